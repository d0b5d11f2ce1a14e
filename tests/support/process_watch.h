// What a process is doing in the kernel, read off /proc: its state, the
// system call a task of it sleeps in, and the descriptor that call waits
// on. Linux only. Asked in ways every Linux processor shares, natively and
// under qemu-user, whose system calls (and so their numbers and the memory
// their arguments point to) are the host's: each call's number, and the
// host's byte order, are learnt once from threads of this process that
// sleep in that call on a pipe of their own.
#ifndef ZINS_TESTS_SUPPORT_PROCESS_WATCH_H_
#define ZINS_TESTS_SUPPORT_PROCESS_WATCH_H_

#include <sys/types.h>

#include <string>

namespace zins_test {

// The state letter of task `tid` of process `pid` (R running, S sleeping,
// Z ended, ...), or '?' where /proc cannot tell.
char TaskState(pid_t pid, pid_t tid);
// The state letter of process `pid`'s main task.
char ProcessState(pid_t pid);

// The line /proc shows for the system call task `tid` of `pid` is in: its
// number and arguments, "running" while it runs, or "" where it cannot be
// read.
std::string SystemCallLine(pid_t pid, pid_t tid);
// The line for process `pid`'s main task.
std::string SystemCallLine(pid_t pid);

// Which way a descriptor is waited on.
enum class Ready {
  kForInput,   // to be read from: a read, or a poll for POLLIN
  kForOutput,  // to be written to: a write, or a poll for POLLOUT
};

// How a task is seen to wait on a descriptor.
enum class Waits {
  kNo,  // It runs, or sleeps in anything else.
  // It sleeps in a read (kForInput) or write (kForOutput) of the
  // descriptor, or of another one open on the same file, or in a poll of
  // one of them for POLLIN (POLLOUT).
  kYes,
  // It sleeps in a poll of the descriptor, or of one on the same file,
  // for events without the one it needs: it would sleep there for ever.
  kForTheWrongEvent,
};

// Whether task `tid` of process `pid` sleeps waiting for its descriptor
// `fd` to be ready `way`. `*seen`, when given, gets what the task was
// seen in, readably ("poll of descriptor 0 for 0x4 (POLLOUT)"), for a
// failure message.
Waits WaitsOn(pid_t pid, pid_t tid, int fd, Ready way, std::string* seen = nullptr);

}  // namespace zins_test

#endif  // ZINS_TESTS_SUPPORT_PROCESS_WATCH_H_
