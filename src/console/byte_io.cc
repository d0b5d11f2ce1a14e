#include "console/byte_io.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __wasi__
#include <signal.h>
#endif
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
// A 32-bit off_t would make files past 2 GiB unreadable and the position
// wrong after moving back; the build asks for the 64-bit calls.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

// Sleeps until `fd` is ready for `events` (POLLIN or POLLOUT). If it cannot
// wait, returns false with errno as it found it.
bool WaitUntilReady(int fd, short events) {
  int not_ready = errno;
  struct pollfd ready = {fd, events, 0};
  int result;
  do {
    result = poll(&ready, 1, -1);
  } while (result < 0 && errno == EINTR);
  errno = not_ready;
  return result > 0;
}

// Makes `call`, a read or write on `fd`, until it gives an answer: again at
// once after a signal interrupted it, and again once `fd` is ready for
// `events` where a non-blocking descriptor was not. Another process may
// leave standard input or output non-blocking; the program then waits as on
// any other descriptor, instead of taking it for end of input or a lost
// write. Returns what the last call returned, with errno from it.
template <typename Call>
long long WhenReady(int fd, short events, Call call) {
  for (;;) {
    long long returned = call();
    if (returned >= 0) return returned;
    if (errno == EINTR) continue;
    bool not_ready = errno == EAGAIN || errno == EWOULDBLOCK;
    if (!not_ready || !WaitUntilReady(fd, events)) return returned;
  }
}

long long SystemWrite(int fd, const char* data, size_t size) {
  return WhenReady(fd, POLLOUT, [&] { return write(fd, data, size); });
}
long long SystemRead(int fd, char* data, size_t size) {
  return WhenReady(fd, POLLIN, [&] { return read(fd, data, size); });
}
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
#elif !defined(__wasi__)  // WebAssembly has no signals: a write fails plainly.
  signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace zins
