#include "console/byte_io.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zins {
namespace {

// The platform's calls, under one set of names.
#ifdef _WIN32
// The C runtime's calls take an unsigned int count.
long long SystemWrite(int fd, const char* data, size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
long long SystemRead(int fd, char* data, size_t size) {
  return _read(fd, data, static_cast<unsigned>(size));
}
bool SystemIsTerminal(int fd) { return _isatty(fd) != 0; }
bool SystemIsRegularFile(int fd) {
  struct _stat64 info;
  return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}
bool SystemMoveBy(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_CUR) >= 0; }
#else
long long SystemWrite(int fd, const char* data, size_t size) { return write(fd, data, size); }
long long SystemRead(int fd, char* data, size_t size) { return read(fd, data, size); }
bool SystemIsTerminal(int fd) { return isatty(fd) != 0; }
bool SystemIsRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
bool SystemMoveBy(int fd, int64_t offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_CUR) != static_cast<off_t>(-1);
}
#endif

// Turns a system call's return value into an IoResult.
IoResult ToResult(long long returned) {
  if (returned < 0) return IoResult{0, errno != 0 ? errno : EIO};
  return IoResult{static_cast<size_t>(returned), 0};
}

}  // namespace

size_t WriteFully(ByteSink& sink, const char* data, size_t size, int* error) {
  size_t done = 0;
  while (done < size) {
    IoResult result = sink.Write(data + done, size - done);
    if (result.error == EINTR) continue;
    if (result.error != 0 || result.count == 0) {
      *error = result.error != 0 ? result.error : EIO;
      break;
    }
    done += result.count;
  }
  return done;
}

IoResult FdSink::Write(const char* data, size_t size) {
  return ToResult(SystemWrite(fd_, data, size));
}

IoResult FdSource::Read(char* data, size_t size) { return ToResult(SystemRead(fd_, data, size)); }

bool FdSource::IsTerminal() {
  if (terminal_ == Answer::kUnknown) {
    terminal_ = SystemIsTerminal(fd_) ? Answer::kYes : Answer::kNo;
  }
  return terminal_ == Answer::kYes;
}

bool FdSource::CanReposition() {
  if (regular_file_ == Answer::kUnknown) {
    regular_file_ = SystemIsRegularFile(fd_) ? Answer::kYes : Answer::kNo;
  }
  return regular_file_ == Answer::kYes;
}

bool FdSource::MoveBy(int64_t offset) { return CanReposition() && SystemMoveBy(fd_, offset); }

void PrepareStandardDescriptors() {
#ifdef _WIN32
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
#else
  signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace zins
