#include "process_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace zins_test {
namespace {

using Clock = std::chrono::steady_clock;
// How long a learning thread may take to fall asleep in its call.
constexpr auto kLearningPatience = std::chrono::seconds(20);

std::string TaskDirectory(pid_t pid, pid_t tid) {
  return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
}

pid_t ThisTask() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// A system call line taken apart: the call's number as /proc writes it
// and its arguments; `number` is "" while the task runs or where the line
// could not be read.
struct CallLine {
  std::string number;
  std::vector<uint64_t> arguments;
};

CallLine Parse(const std::string& line) {
  std::istringstream fields(line);
  CallLine parsed;
  fields >> parsed.number;
  if (parsed.number == "running") parsed.number.clear();
  std::string argument;
  while (parsed.arguments.size() < 6 && fields >> argument) {
    parsed.arguments.push_back(std::strtoull(argument.c_str(), nullptr, 16));
  }
  return parsed;
}

// Reads `size` bytes of process `pid`'s memory at `address`; false if not.
bool ReadMemory(pid_t pid, uint64_t address, unsigned char* data, size_t size) {
  int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = pread(fd, data, size, static_cast<off_t>(address));
  close(fd);
  return n == static_cast<ssize_t>(size);
}

// One entry of a poll's array (struct pollfd: int fd, short events, short
// revents) as the host's memory holds it, in its byte order.
struct PollEntry {
  int fd = -1;
  unsigned events = 0;
};
constexpr size_t kPollEntrySize = 8;

PollEntry DecodePollEntry(const unsigned char* bytes, bool big_endian) {
  auto number = [&](size_t at, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
      unsigned char byte = bytes[at + (big_endian ? i : size - 1 - i)];
      value = value << 8 | byte;
    }
    return value;
  };
  PollEntry entry;
  entry.fd = static_cast<int>(number(0, 4));
  entry.events = number(4, 2);
  return entry;
}

// The system calls as /proc shows them where this process runs, learnt
// from threads of its own.
struct LearntCalls {
  std::string read, write, poll;
  bool host_big_endian = false;
};

// Starts `block` on a thread, which is to sleep in one system call, and
// waits until `identifies(line)` holds for the line /proc shows of it;
// then `release()` must wake it. Returns the call's number, or "" where
// the thread was never seen in it.
template <typename Block, typename Identify, typename Release>
std::string LearnCall(Block block, Identify identifies, Release release) {
  std::atomic<pid_t> task{0};
  std::thread sleeper([&] {
    task = ThisTask();
    block();
  });
  std::string learnt;
  for (auto deadline = Clock::now() + kLearningPatience; learnt.empty() && Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
    if (task == 0) continue;
    std::string line = SystemCallLine(getpid(), task);
    CallLine parsed = Parse(line);
    if (!parsed.number.empty() && parsed.arguments.size() >= 2 && identifies(parsed)) {
      learnt = parsed.number;
    }
  }
  release();
  sleeper.join();
  return learnt;
}

void WriteByte(int fd) {
  char byte = 0;
  while (write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

std::string LearnRead() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  std::string number = LearnCall(
      [&] {
        char byte;
        while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
      },
      [&](const CallLine& line) { return line.arguments[0] == static_cast<uint64_t>(fds[0]); },
      [&] { WriteByte(fds[1]); });
  close(fds[0]);
  close(fds[1]);
  return number;
}

std::string LearnWrite() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return "";
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::string filler(4096, '#');
  for (size_t chunk : {filler.size(), size_t{1}}) {
    while (write(fds[1], filler.data(), chunk) > 0) {
    }
  }
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
  std::string number = LearnCall(
      [&] { WriteByte(fds[1]); },
      [&](const CallLine& line) { return line.arguments[0] == static_cast<uint64_t>(fds[1]); },
      [&] {
        std::string room(filler.size(), '\0');
        (void)!read(fds[0], room.data(), room.size());
      });
  close(fds[0]);
  close(fds[1]);
  return number;
}

// The poll call, and the byte order of its array in the host's memory:
// the one in which the sleeping thread's entry reads as its own.
std::string LearnPoll(bool* big_endian) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  std::string number = LearnCall(
      [&] {
        struct pollfd entry = {fds[0], POLLIN, 0};
        while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
      },
      [&](const CallLine& line) {
        unsigned char bytes[kPollEntrySize];
        if (!ReadMemory(getpid(), line.arguments[0], bytes, sizeof bytes)) return false;
        for (bool order : {false, true}) {
          PollEntry entry = DecodePollEntry(bytes, order);
          if (entry.fd == fds[0] && entry.events == POLLIN) {
            *big_endian = order;
            return true;
          }
        }
        return false;
      },
      [&] { WriteByte(fds[1]); });
  close(fds[0]);
  close(fds[1]);
  return number;
}

const LearntCalls& Calls() {
  static const LearntCalls calls = [] {
    LearntCalls learnt;
    learnt.read = LearnRead();
    learnt.write = LearnWrite();
    learnt.poll = LearnPoll(&learnt.host_big_endian);
    return learnt;
  }();
  return calls;
}

// Whether descriptors `a` and `b` of process `pid` are open on one file.
bool SameFile(pid_t pid, int a, int b) {
  if (a == b) return true;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  struct stat first, second;
  return stat((fds + std::to_string(a)).c_str(), &first) == 0 &&
         stat((fds + std::to_string(b)).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// What the learnt calls lack, for a message ("" when all were learnt).
std::string Unlearnt(const LearntCalls& calls) {
  std::string missing;
  if (calls.read.empty()) missing += " read";
  if (calls.write.empty()) missing += " write";
  if (calls.poll.empty()) missing += " poll";
  return missing.empty() ? "" : "; not learnt here, the number of:" + missing;
}

}  // namespace

char TaskState(pid_t pid, pid_t tid) {
  std::ifstream stat(TaskDirectory(pid, tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t name_end = line.rfind(')');  // The name in parentheses may hold anything.
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return '?';
  return line[name_end + 2];
}

char ProcessState(pid_t pid) { return TaskState(pid, pid); }

std::string SystemCallLine(pid_t pid, pid_t tid) {
  std::ifstream file(TaskDirectory(pid, tid) + "/syscall");
  std::string line;
  std::getline(file, line);
  return line;
}

std::string SystemCallLine(pid_t pid) { return SystemCallLine(pid, pid); }

Waits WaitsOn(pid_t pid, pid_t tid, int fd, Ready way, std::string* seen) {
  const LearntCalls& calls = Calls();
  char state = TaskState(pid, tid);
  std::string line = SystemCallLine(pid, tid);
  CallLine call = Parse(line);
  auto tell = [&](const std::string& what) {
    if (seen != nullptr) *seen = what;
  };
  tell("state " + std::string(1, state) + ", system call " + (line.empty() ? "unknown" : line) +
       Unlearnt(calls));
  if (state != 'S' || call.number.empty() || call.arguments.size() < 2) return Waits::kNo;
  bool input = way == Ready::kForInput;
  const std::string& transfer = input ? calls.read : calls.write;
  int named = static_cast<int>(call.arguments[0]);
  if (call.number == transfer && SameFile(pid, named, fd)) {
    tell(std::string(input ? "read" : "write") + " of descriptor " + std::to_string(named));
    return Waits::kYes;
  }
  if (call.number != calls.poll) return Waits::kNo;
  unsigned wanted = input ? POLLIN : POLLOUT;
  uint64_t entries = call.arguments[1];
  for (uint64_t i = 0; i < entries && i < 16; ++i) {
    unsigned char bytes[kPollEntrySize];
    if (!ReadMemory(pid, call.arguments[0] + i * kPollEntrySize, bytes, sizeof bytes)) {
      tell("poll, whose array cannot be read from /proc/" + std::to_string(pid) + "/mem");
      return Waits::kNo;
    }
    PollEntry entry = DecodePollEntry(bytes, calls.host_big_endian);
    if (entry.fd < 0 || !SameFile(pid, entry.fd, fd)) continue;
    tell("poll of descriptor " + std::to_string(entry.fd) + " for events " + Hex(entry.events) +
         " (POLLIN is " + Hex(POLLIN) + ", POLLOUT " + Hex(POLLOUT) + ")");
    return (entry.events & wanted) != 0 ? Waits::kYes : Waits::kForTheWrongEvent;
  }
  return Waits::kNo;
}

}  // namespace zins_test
