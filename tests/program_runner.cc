#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zins_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

[[noreturn]] void Die(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Everything readable from `fd` until end of file.
std::string ReadAll(int fd) {
  std::string data;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      data.append(chunk, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return data;
    }
  }
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Die("write to the program");
    done += static_cast<size_t>(n);
  }
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// In the child: default signal handling (a test runner may ignore SIGPIPE,
// and ignored signals survive exec), the environment, then the program at
// `path` with the argument vector `argv` (all prepared before the fork, so
// the child never throws or allocates).
[[noreturn]] void ExecProgram(const std::string& path, const std::vector<std::string>& environment,
                              std::vector<char*>& argv) {
  signal(SIGPIPE, SIG_DFL);
  for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
  execv(path.c_str(), argv.data());
  _exit(127);
}

// The argument vector for execv: the path, the arguments, a null pointer.
std::vector<char*> ArgumentVector(const std::string& path,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A temporary file holding `contents`, opened for reading at its start.
int TemporaryInput(const std::string& contents) {
  char name[] = "/tmp/zins_input_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) Die("mkstemp");
  unlink(name);
  WriteAll(fd, contents);
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

std::string ProgramPath() {
  const char* path = getenv("ZINS_PROGRAM");
  if (path == nullptr || *path == '\0') throw std::runtime_error("ZINS_PROGRAM is not set");
  return path;
}

std::string Fixture(const std::string& name) {
  std::ifstream file(std::string(ZINS_FIXTURE_DIR) + "/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("missing fixture " + name);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (char byte : bytes) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == '\n') {
      text += "\\n\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

Outcome RunProgram(Input input_kind, const std::string& input, Output output_kind,
                   const std::vector<std::string>& environment,
                   const std::vector<std::string>& arguments) {
  std::string path = ProgramPath();
  std::vector<char*> argv = ArgumentVector(path, arguments);
  int input_fd = -1;
  int input_writer = -1;
  if (input_kind == Input::kFile) {
    input_fd = TemporaryInput(input);
  } else if (input_kind == Input::kPipe) {
    int fds[2];
    if (pipe(fds) != 0) Die("pipe");
    input_fd = fds[0];
    input_writer = fds[1];
  } else if (input_kind == Input::kDevNull) {
    input_fd = open("/dev/null", O_RDONLY);
  }
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) Die("pipe");
  int output_fd = out_pipe[1];
  if (output_kind == Output::kDevFull) output_fd = open("/dev/full", O_WRONLY);
  if (output_kind == Output::kSealedFile) {
    output_fd = memfd_create("zins_output", MFD_ALLOW_SEALING);
    if (output_fd < 0 || fcntl(output_fd, F_ADD_SEALS, F_SEAL_WRITE) != 0) Die("sealed file");
  }

  pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    if (input_fd >= 0) {
      dup2(input_fd, 0);
    } else {
      close(0);
    }
    dup2(output_fd, 1);
    dup2(err_pipe[1], 2);
    for (int fd = 3; fd < 64; ++fd) {
      if (fd != input_fd || input_kind != Input::kFile) close(fd);
    }
    if (input_kind == Input::kFile) close(input_fd);
    ExecProgram(path, environment, argv);
  }
  close(err_pipe[1]);
  close(out_pipe[1]);
  if (output_kind != Output::kPipe) close(output_fd);
  if (output_kind == Output::kPipeWithoutReader) close(out_pipe[0]);
  if (input_writer >= 0) {
    // The pipe holds far more than any test input, so this cannot block.
    WriteAll(input_writer, input);
    close(input_writer);
  }
  Outcome outcome;
  if (output_kind == Output::kPipe) {
    outcome.out = ReadAll(out_pipe[0]);
    close(out_pipe[0]);
  } else if (output_kind != Output::kPipeWithoutReader) {
    close(out_pipe[0]);
  }
  outcome.err = ReadAll(err_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = DecodeStatus(status);
  if (input_kind == Input::kFile) {
    // The child shared this open file: it stands where the program left it.
    outcome.rest = ReadAll(input_fd);
  }
  if (input_fd >= 0) close(input_fd);
  return outcome;
}

Session::Session(bool terminal) {
  std::string path = ProgramPath();
  std::vector<char*> argv = ArgumentVector(path, {});
  if (terminal) {
    struct termios modes;
    std::memset(&modes, 0, sizeof modes);
    modes.c_iflag = ICRNL;
    modes.c_oflag = 0;  // no output processing: the program's bytes as they are
    modes.c_cflag = CS8 | CREAD;
    modes.c_lflag = ICANON | ISIG;  // line editing, no echo
    modes.c_cc[VINTR] = 3;
    modes.c_cc[VQUIT] = 0x1C;
    modes.c_cc[VERASE] = 0x7F;
    modes.c_cc[VKILL] = 0x15;
    modes.c_cc[VEOF] = 4;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    modes.c_cc[VMIN] = 1;
    cfsetispeed(&modes, B38400);
    cfsetospeed(&modes, B38400);
    int master = -1;
    pid_ = forkpty(&master, nullptr, &modes, nullptr);
    if (pid_ < 0) Die("forkpty");
    if (pid_ == 0) ExecProgram(path, {}, argv);
    input_fd_ = master;
    output_fd_ = master;
  } else {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) Die("pipe");
    pid_ = fork();
    if (pid_ < 0) Die("fork");
    if (pid_ == 0) {
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
      for (int fd = 3; fd < 64; ++fd) close(fd);
      ExecProgram(path, {}, argv);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    input_fd_ = in_pipe[1];
    output_fd_ = out_pipe[0];
  }
  fcntl(output_fd_, F_SETFL, fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
}

Session::~Session() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_fd_ >= 0) close(input_fd_);
  if (output_fd_ >= 0 && output_fd_ != input_fd_) close(output_fd_);
}

void Session::Drain(std::string* shown) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(output_fd_, chunk, sizeof chunk);
    if (n > 0) {
      shown->append(chunk, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // EAGAIN, end of file, or EIO once a terminal's program is gone
    }
  }
}

bool Session::BlockedInRead() {
  // A process sleeping in read(0, ...) shows "0 0x0 ..." here (x86-64).
  std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
  std::string call, fd;
  file >> call >> fd;
  return call == "0" && fd == "0x0";
}

long Session::ReadsDone() {
  // The "syscr" line counts read calls that have returned.
  std::ifstream file("/proc/" + std::to_string(pid_) + "/io");
  std::string key;
  long value = -1;
  while (file >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

bool Session::Exited() {
  if (exited_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = DecodeStatus(status);
  }
  return exited_;
}

bool Session::WaitForRead(std::string* shown) {
  shown->clear();
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (Exited()) {
      Drain(shown);
      return false;
    }
    // Blocked in a read that started after the last wait: a read that was
    // waiting then counts as done once typed bytes woke it. (A busy machine
    // may not have run the program since the bytes were typed.)
    long reads_done = ReadsDone();
    if (reads_done > reads_at_last_wait_ && BlockedInRead() && ReadsDone() == reads_done) {
      reads_at_last_wait_ = reads_done;
      Drain(shown);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  throw std::runtime_error("the program neither waited for input nor ended");
}

void Session::Type(const std::string& bytes) { WriteAll(input_fd_, bytes); }

int Session::Finish(std::string* shown) {
  shown->clear();
  auto deadline = Clock::now() + kPatience;
  while (!Exited()) {
    Drain(shown);
    if (Clock::now() > deadline) throw std::runtime_error("the program did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Drain(shown);
  return status_;
}

}  // namespace zins_test
