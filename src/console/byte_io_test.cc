#include "console/byte_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zins {
namespace {

volatile sig_atomic_t interrupted = 0;
void NoteInterruption(int) { interrupted = 1; }

// Starts a shell that, once this process sleeps (in a read), sends it
// `signal` if one is named, then writes `bytes` (no quote in them) into
// `fd` after a pause and exits, closing its end of the pipe.
pid_t StartWriter(int fd, const std::string& bytes, const std::string& signal) {
  std::string reader = std::to_string(getpid());
  std::string script = "until grep -q ') S' /proc/" + reader + "/stat; do sleep 0.01; done; " +
                       (signal.empty() ? "" : "kill -" + signal + " " + reader + "; ") +
                       "sleep 0.05; printf '" + bytes + "'";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start /bin/sh";
  return pid;
}

// Reads from `fd` through an FdSource to the end or the first error, which
// goes to `*error`; then reaps the writer `pid`.
std::string ReadToEnd(int fd, pid_t pid, int* error) {
  FdSource source(fd);
  std::string bytes;
  char block[64];
  for (;;) {
    IoResult result = source.Read(block, sizeof block);
    if (result.error != 0 || result.count == 0) {
      *error = result.error;
      break;
    }
    bytes.append(block, result.count);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed: " << status;
  return bytes;
}

TEST(FdSourceTest, AReadInterruptedByASignalIsMadeAgain) {
  // SIGUSR1 without SA_RESTART interrupts the read of an empty pipe.
  struct sigaction action = {};
  action.sa_handler = NoteInterruption;
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  interrupted = 0;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t writer = StartWriter(fds[1], "1000\\n", "USR1");
  close(fds[1]);
  int error = -1;
  std::string bytes = ReadToEnd(fds[0], writer, &error);
  close(fds[0]);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(bytes, "1000\n");
  EXPECT_EQ(error, 0) << "an interruption was reported: " << error;
}

TEST(FdSourceTest, ANonBlockingPipeIsWaitedForUntilItEnds) {
  // Empty when first read, then written to and closed: the source waits,
  // delivers the bytes, and then reports the end, never EAGAIN.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  pid_t writer = StartWriter(fds[1], "1000\\n5\\n", "");
  close(fds[1]);
  int error = -1;
  std::string bytes = ReadToEnd(fds[0], writer, &error);
  close(fds[0]);
  EXPECT_EQ(bytes, "1000\n5\n");
  EXPECT_EQ(error, 0) << "the wait was reported as error " << error;
}

}  // namespace
}  // namespace zins
