#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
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

#include "process_watch.h"

namespace zins_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);
const char kCapitalPrompt[] = "Geben Sie das Kapital ein (in DM): ";
const char kRatePrompt[] = "Geben Sie den Zinsatz ein (in  %): ";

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

// The argument vector for the program: the path, the arguments, a null
// pointer.
std::vector<char*> ArgumentVector(const std::string& path,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// This process's environment with `extra` entries ("NAME=value") added,
// each replacing an entry of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const std::string& added : extra) {
      replaced =
          replaced || added.compare(0, added.find('=') + 1, text, 0, text.find('=') + 1) == 0;
    }
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Starts the program at `path` with `arguments` and `environment` entries
// added, its descriptors set up by `actions` (destroyed here); in a session
// of its own when `new_session` (so a terminal it opens becomes its
// controlling one). Every
// signal is at its default (a test runner may ignore SIGPIPE, and ignored
// signals survive exec). The runner's own descriptors are all close-on-exec,
// so the program inherits only what `actions` gives it.
//
// posix_spawn rather than fork: under qemu-user a forked 32-bit x86 child
// can spin before it ever reaches exec.
pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, posix_spawn_file_actions_t* actions,
            bool new_session) {
  std::vector<char*> argv = ArgumentVector(path, arguments);
  std::vector<std::string> entries = EnvironmentWith(environment);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  int error = posix_spawn(&pid, path.c_str(), actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(actions);
  if (error != 0) {
    errno = error;
    Die("cannot start " + path);
  }
  return pid;
}

// A pipe whose two ends are close-on-exec.
// Everything readable from `fd` until end of file, from a process `pid`
// that must end by `deadline`: past it the process is killed (status
// 128 + SIGKILL), so that a program that never ends fails its test instead
// of hanging it.
std::string ReadAllBy(int fd, pid_t pid, Clock::time_point deadline) {
  std::string data;
  char chunk[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    struct pollfd readable = {fd, POLLIN, 0};
    int ready = poll(&readable, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      kill(pid, SIGKILL);  // The end of file follows.
      deadline = Clock::time_point::max();
      continue;
    }
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      data.append(chunk, static_cast<size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return data;
    }
  }
}

void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) Die("pipe");
}

// A temporary file holding `contents` from `offset` on (a hole before it),
// opened for reading at `offset`.
int TemporaryInput(const std::string& contents, off_t offset = 0) {
  char name[] = "/tmp/zins_input_XXXXXX";
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) Die("mkostemp");
  unlink(name);
  if (lseek(fd, offset, SEEK_SET) != offset) Die("lseek");
  WriteAll(fd, contents);
  if (lseek(fd, offset, SEEK_SET) != offset) Die("lseek");
  return fd;
}

// A counter of /proc/PID/io ("syscr:"), or -1 if it cannot be read.
// syscr counts read calls, also those that found nothing to read.
long IoCounter(const std::string& io_file, const std::string& name) {
  std::ifstream file(io_file);
  std::string key;
  long value = -1;
  while (file >> key >> value) {
    if (key == name) return value;
  }
  return -1;
}

// How many read calls process `pid` has made, or -1 if unknown.
long ReadCalls(pid_t pid) { return IoCounter("/proc/" + std::to_string(pid) + "/io", "syscr:"); }

// Waits until process `pid` sleeps waiting for its descriptor `fd` to be
// ready `way` (process_watch.h), which `what` names ("waiting for room on
// the full pipe"). Returns "" once it does, or else what was seen instead,
// for the test's failure message: at once where it waits for the wrong
// event or has ended, else once the patience runs out.
std::string WaitUntilWaiting(pid_t pid, int fd, Ready way, const std::string& what) {
  auto deadline = Clock::now() + kPatience;
  for (;;) {
    std::string seen;
    Waits waits = WaitsOn(pid, pid, fd, way, &seen);
    if (waits == Waits::kYes) return "";
    if (waits == Waits::kForTheWrongEvent) {
      return "the program is never " + what + ": it sleeps in a " + seen +
             ", which only the pipe's end would wake";
    }
    // Asleep on the other standard descriptor, it has gone past the wait
    // looked for, and would sleep there until the runner moves.
    int other = fd == 0 ? 1 : 0;
    Ready other_way = fd == 0 ? Ready::kForOutput : Ready::kForInput;
    std::string instead;
    if (WaitsOn(pid, pid, other, other_way, &instead) == Waits::kYes) {
      return "the program is never " + what + ": it went on to a " + instead;
    }
    if (ProcessState(pid) == 'Z') return "the program ended without " + what;
    if (Clock::now() >= deadline) {
      return "waited " + std::to_string(kPatience.count()) + " s in vain to see the program " +
             what + "; it was in: " + seen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void SetNonBlocking(int fd) {
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) Die("O_NONBLOCK");
}

// Fills the non-blocking pipe end `fd` to the last byte; returns how many.
size_t FillPipe(int fd) {
  size_t filled = 0;
  for (size_t chunk : {size_t{4096}, size_t{1}}) {
    std::string bytes(chunk, '#');
    for (;;) {
      ssize_t n = write(fd, bytes.data(), chunk);
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) Die("fill the pipe");
      filled += static_cast<size_t>(n);
    }
  }
  return filled;
}

// Reads from `fd` until `text` has come, the writer is gone, or the
// patience has run out; in the last case `*stuck` says what was waited for
// and what process `pid` was in then.
std::string ReadUntil(int fd, const std::string& text, pid_t pid, const std::string& what,
                      std::string* stuck) {
  std::string data;
  char chunk[4096];
  auto deadline = Clock::now() + kPatience;
  while (data.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    struct pollfd readable = {fd, POLLIN, 0};
    int ready = poll(&readable, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      *stuck = "waited " + std::to_string(kPatience.count()) + " s in vain for " + what +
               "; the program's system call: " + SystemCallLine(pid) + "; it wrote \"" +
               Printable(data) + "\"";
      break;
    }
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  return data;
}

// Takes exactly `size` bytes out of the pipe end `fd`, which holds them.
void Discard(int fd, size_t size) {
  std::string bytes(size, '\0');
  for (size_t done = 0; done < size;) {
    ssize_t n = read(fd, bytes.data(), size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("empty the pipe");
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string ProgramProblem() {
  const char* path = getenv("ZINS_PROGRAM");
  if (path == nullptr || *path == '\0') {
    return "ZINS_PROGRAM is not set: it names the program these tests run (ctest sets it to "
           "the one it built)";
  }
  if (access(path, X_OK) != 0) {
    return std::string("ZINS_PROGRAM=") + path + ": cannot run it: " + std::strerror(errno);
  }
  return "";
}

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

std::ostream& operator<<(std::ostream& out, Input kind) {
  switch (kind) {
    case Input::kFile:
      return out << "file";
    case Input::kPipe:
      return out << "pipe";
    case Input::kClosed:
      return out << "closed";
    case Input::kDevNull:
      return out << "/dev/null";
    case Input::kDirectory:
      return out << "directory";
    case Input::kLargeFile:
      return out << "file 3 GiB in";
    case Input::kNonBlockingPipe:
      return out << "empty non-blocking pipe";
  }
  return out << "input kind " << static_cast<int>(kind);
}

std::ostream& operator<<(std::ostream& out, Output kind) {
  switch (kind) {
    case Output::kPipe:
      return out << "pipe";
    case Output::kDevFull:
      return out << "/dev/full";
    case Output::kPipeWithoutReader:
      return out << "pipe without reader";
    case Output::kSealedFile:
      return out << "sealed file";
    case Output::kFullNonBlockingPipe:
      return out << "full non-blocking pipe";
    case Output::kClosed:
      return out << "closed";
    case Output::kDevFullWithoutStandardError:
      return out << "/dev/full without standard error";
  }
  return out << "output kind " << static_cast<int>(kind);
}

namespace {

// RunProgram, with the program at `path`.
Outcome Run(const std::string& path, Input input_kind, const std::string& input, Output output_kind,
            const std::vector<std::string>& environment,
            const std::vector<std::string>& arguments) {
  int input_fd = -1;
  int input_writer = -1;
  if (input_kind == Input::kFile) {
    input_fd = TemporaryInput(input);
  } else if (input_kind == Input::kLargeFile) {
    input_fd = TemporaryInput(input, off_t{3} << 30);
  } else if (input_kind == Input::kPipe || input_kind == Input::kNonBlockingPipe) {
    int fds[2];
    MakePipe(fds);
    input_fd = fds[0];
    input_writer = fds[1];
    if (input_kind == Input::kNonBlockingPipe) SetNonBlocking(input_fd);
  } else if (input_kind == Input::kDevNull) {
    input_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else if (input_kind == Input::kDirectory) {
    input_fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  int out_pipe[2];
  int err_pipe[2];
  MakePipe(out_pipe);
  MakePipe(err_pipe);
  int output_fd = out_pipe[1];
  if (output_kind == Output::kDevFull || output_kind == Output::kDevFullWithoutStandardError) {
    output_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  }
  if (output_kind == Output::kSealedFile) {
    output_fd = memfd_create("zins_output", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    if (output_fd < 0 || fcntl(output_fd, F_ADD_SEALS, F_SEAL_WRITE) != 0) Die("sealed file");
  }
  size_t filler = 0;  // Bytes put into the output pipe before the program.
  if (output_kind == Output::kFullNonBlockingPipe) {
    fcntl(output_fd, F_SETPIPE_SZ, 4096);  // The smallest; a page may be more.
    SetNonBlocking(output_fd);
    filler = FillPipe(output_fd);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 0);
  }
  if (output_kind == Output::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  }
  if (output_kind == Output::kDevFullWithoutStandardError) {
    posix_spawn_file_actions_addclose(&actions, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  }
  pid_t pid = Spawn(path, arguments, environment, &actions, false);
  Outcome outcome;
  // A run takes well under a second; a minute allows for an emulator.
  Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
  close(err_pipe[1]);
  close(out_pipe[1]);
  if (output_fd != out_pipe[1]) close(output_fd);
  if (output_kind == Output::kPipeWithoutReader) close(out_pipe[0]);
  // Each wait below that is not met leaves its reason in outcome.stuck;
  // the program is then killed and what it wrote so far collected.
  auto wait_until_waiting = [&](int fd, Ready way, const std::string& what) {
    if (outcome.stuck.empty()) outcome.stuck = WaitUntilWaiting(pid, fd, way, what);
    if (!outcome.stuck.empty()) kill(pid, SIGKILL);
    return outcome.stuck.empty();
  };
  auto read_until = [&](const std::string& text, const std::string& what) {
    if (!outcome.stuck.empty()) return;
    outcome.out += ReadUntil(out_pipe[0], text, pid, what, &outcome.stuck);
    if (!outcome.stuck.empty()) kill(pid, SIGKILL);
  };
  if (output_kind == Output::kFullNonBlockingPipe) {
    // The filler is taken out only once the program has met the full
    // pipe: it has tried to write to descriptor 1 and sleeps until there
    // is room.
    outcome.met_full_output =
        wait_until_waiting(1, Ready::kForOutput, "waiting for room on the full pipe");
    Discard(out_pipe[0], filler);  // Still in the pipe, met or not.
  }
  if (input_kind == Input::kNonBlockingPipe) {
    // Nothing to read when the program first asks: the input is written
    // only once it has found the pipe empty and sleeps until input comes.
    read_until(kCapitalPrompt, "the capital prompt");
    outcome.met_empty_input =
        wait_until_waiting(0, Ready::kForInput, "waiting for input on the empty pipe");
  }
  if (input_writer >= 0) {
    // The pipe holds far more than any test input, so this cannot block.
    WriteAll(input_writer, input);
    if (input_kind == Input::kNonBlockingPipe && !input.empty()) {
      // The pipe stays open until the program has taken the first answer:
      // a read that waits for the wrong event would be woken by nothing
      // but the pipe's end, and hangs here.
      read_until(kRatePrompt, "the rate prompt, with the input written and its pipe still open");
    }
    close(input_writer);
    input_writer = -1;
  }
  if (output_kind == Output::kPipe || output_kind == Output::kFullNonBlockingPipe) {
    outcome.out += ReadAllBy(out_pipe[0], pid, deadline);
    close(out_pipe[0]);
  } else if (output_kind != Output::kPipeWithoutReader) {
    close(out_pipe[0]);
  }
  outcome.err = ReadAllBy(err_pipe[0], pid, deadline);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = DecodeStatus(status);
  if (input_kind == Input::kFile || input_kind == Input::kLargeFile) {
    // The child shared this open file: it stands where the program left it.
    outcome.rest = ReadAll(input_fd);
  }
  if (input_fd >= 0) close(input_fd);
  if (input_writer >= 0) close(input_writer);
  return outcome;
}

}  // namespace

Outcome RunProgram(Input input_kind, const std::string& input, Output output_kind,
                   const std::vector<std::string>& environment,
                   const std::vector<std::string>& arguments) {
  return Run(ProgramPath(), input_kind, input, output_kind, environment, arguments);
}

Outcome RunStandIn(const std::string& command, Input input_kind, const std::string& input,
                   Output output_kind) {
  return Run("/bin/sh", input_kind, input, output_kind, {}, {"-c", command});
}

// The one child of process `pid`, once it has one; -1 if it has none within
// the patience.
pid_t OnlyChild(pid_t pid) {
  std::string children =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  pid_t child = -1;
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    std::ifstream file(children);
    if (file >> child) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

Session::Session(Mode mode) : mode_(mode) {
  std::string path = ProgramPath();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (mode != Mode::kPipe) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Die("pseudo-terminal");
    std::string terminal_path = ptsname(master);
    int terminal_fd = open(terminal_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_fd < 0) Die("open " + terminal_path);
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
    modes.c_cc[VSUSP] = mode == Mode::kJob ? 0x1A : _POSIX_VDISABLE;
    modes.c_cc[VMIN] = 1;
    cfsetispeed(&modes, B38400);
    cfsetospeed(&modes, B38400);
    if (tcsetattr(terminal_fd, TCSANOW, &modes) != 0) Die("tcsetattr");
    // Opened anew in the program's own session, the terminal becomes its
    // controlling terminal, as under a shell.
    posix_spawn_file_actions_addopen(&actions, 0, terminal_path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    if (mode == Mode::kJob) {
      // The shell leads the session and runs the program as a job of its
      // own: a job whose parent is outside the session would be orphaned,
      // and the terminal's suspend key would not stop it.
      std::string script = std::string("\"$0\"; s=$?; while [ $s = 148 ]; do printf '") +
                           kSuspendedMark + "'; fg > /dev/null; s=$?; done; exit $s";
      child_ = Spawn("/bin/sh", {"-m", "-c", script, path}, {}, &actions, true);
      pid_ = OnlyChild(child_);
      if (pid_ < 0) throw std::runtime_error("the shell started no program");
    } else {
      child_ = pid_ = Spawn(path, {}, {}, &actions, true);
    }
    // Kept to ask how much typed input waits unread.
    pending_fd_ = terminal_fd;
    input_fd_ = master;
    output_fd_ = master;
  } else {
    int in_pipe[2];
    int out_pipe[2];
    MakePipe(in_pipe);
    MakePipe(out_pipe);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    child_ = pid_ = Spawn(path, {}, {}, &actions, false);
    close(in_pipe[0]);
    close(out_pipe[1]);
    input_fd_ = in_pipe[1];
    output_fd_ = out_pipe[0];
    pending_fd_ = input_fd_;  // Either end of a pipe tells what it holds.
  }
  SetNonBlocking(output_fd_);
}

Session::~Session() {
  if (!exited_ && child_ > 0) {
    if (pid_ > 0 && pid_ != child_) kill(pid_, SIGKILL);
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (pending_fd_ >= 0 && pending_fd_ != input_fd_) close(pending_fd_);
  if (input_fd_ >= 0) close(input_fd_);
  if (output_fd_ >= 0 && output_fd_ != input_fd_) close(output_fd_);
}

void Session::Drain(Wait* wait) {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(output_fd_, chunk, sizeof chunk);
    if (n > 0) {
      wait->shown.append(chunk, static_cast<size_t>(n));
      screen_.append(chunk, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // EAGAIN, end of file, or EIO once a terminal's program is gone
    }
  }
}

Wait Session::Close(Wait wait, Wait::End end) {
  Drain(&wait);
  wait.end = end;
  wait.screen = screen_;
  wait.step = last_typed_;
  wait.system_call = end == Wait::End::kEnded ? "" : SystemCallLine(pid_);
  if (end == Wait::End::kEnded) wait.status = status_;
  return wait;
}

bool Session::WaitsForInput() {
  // The program sleeps waiting for input on descriptor 0 (a read of it,
  // natively or by a runtime such as node, which sleeps in other calls
  // too, but never in one of descriptor 0 but when it waits for input),
  // and nothing typed is left for it to read.
  if (WaitsOn(pid_, pid_, 0, Ready::kForInput) != Waits::kYes) return false;
  int pending = -1;
  return ioctl(pending_fd_, FIONREAD, &pending) == 0 && pending == 0;
}

bool Session::IgnoredSuspend() {
  if (mode_ != Mode::kJob || last_typed_.find('\x1A') == std::string::npos) return false;
  if (ReadsDone() != reads_at_last_wait_ || !WaitsForInput()) return false;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key, mask;
  while (status >> key) {
    if (key == "SigIgn:") {
      status >> mask;
      unsigned long long ignored = std::stoull(mask, nullptr, 16);
      return (ignored >> (SIGTSTP - 1) & 1) != 0;
    }
  }
  return false;
}

long Session::ReadsDone() { return ReadCalls(pid_); }

bool Session::Exited() {
  if (exited_) return true;
  int status = 0;
  if (waitpid(child_, &status, WNOHANG) == child_) {
    exited_ = true;
    status_ = DecodeStatus(status);
  }
  return exited_;
}

Wait Session::WaitForRead() {
  Wait wait;
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (Exited()) return Close(wait, Wait::End::kEnded);
    // Blocked in a read that started after the last wait: a read that was
    // waiting then counts as done once typed bytes woke it. (A busy machine
    // may not have run the program since the bytes were typed.)
    long reads_done = ReadsDone();
    if (reads_done > reads_at_last_wait_ && WaitsForInput() && ReadsDone() == reads_done) {
      reads_at_last_wait_ = reads_done;
      return Close(wait, Wait::End::kReading);
    }
    if (IgnoredSuspend()) return Close(wait, Wait::End::kIgnoredSuspend);
    Drain(&wait);  // So that the screen so far is whole when the wait runs out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return Close(wait, Wait::End::kTimedOut);
}

void Session::Type(const std::string& bytes) {
  last_typed_ = bytes;
  WriteAll(input_fd_, bytes);
}

Wait Session::Finish() {
  Wait wait;
  auto deadline = Clock::now() + kPatience;
  while (!Exited()) {
    Drain(&wait);
    if (Clock::now() > deadline) return Close(wait, Wait::End::kTimedOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return Close(wait, Wait::End::kEnded);
}

std::ostream& operator<<(std::ostream& out, const Wait& wait) {
  switch (wait.end) {
    case Wait::End::kReading:
      out << "the program waits for input";
      break;
    case Wait::End::kEnded:
      out << "the program ended with status " << wait.status;
      break;
    case Wait::End::kIgnoredSuspend:
      out << "the program ignored the suspend key (SIGTSTP): it waits in the same read";
      break;
    case Wait::End::kTimedOut:
      out << "the program neither waited for input nor ended within " << kPatience.count() << " s";
      break;
  }
  out << "\n  after typing: \"" << Printable(wait.step) << "\"";
  if (!wait.system_call.empty()) out << "\n  its system call: " << wait.system_call;
  out << "\n  the screen so far:\n" << Printable(wait.screen);
  return out;
}

}  // namespace zins_test
