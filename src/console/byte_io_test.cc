#include "console/byte_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zins {
namespace {

volatile sig_atomic_t interruptions = 0;
int noticed_fd = -1;  // The handler writes a line end here once it has run.
void NoteInterruption(int) {
  interruptions = interruptions + 1;
  char line = '\n';
  if (noticed_fd >= 0) (void)!write(noticed_fd, &line, 1);
}

// Starts a shell that waits until this process sleeps (in its read), then
// sends it SIGUSR1 where `noticed` is a descriptor and waits until the
// handler has written a line there, then writes `bytes` (no quote in them)
// into `fd` and exits. Nothing waits for time: each step waits for the
// state the step before it made. (A shell, not a fork of this process: a
// forked emulated process may hang under qemu-user.)
pid_t StartWriter(int fd, const std::string& bytes, int noticed) {
  std::string reader = std::to_string(getpid());
  std::string script = "until grep -q ') S' /proc/" + reader + "/stat; do :; done; " +
                       (noticed >= 0 ? "kill -USR1 " + reader + " && read -r notice && " : "") +
                       "printf '" + bytes + "'";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  if (noticed >= 0) posix_spawn_file_actions_adddup2(&actions, noticed, 0);
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start /bin/sh";
  return pid;
}

// Reaps the writer `pid`, which must have done its part.
void Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed: " << status;
}

// Reads from `fd` through an FdSource to the end or the first error, which
// goes to `*error`.
std::string ReadToEnd(int fd, int* error) {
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
  return bytes;
}

TEST(FdSourceTest, AReadInterruptedByASignalIsMadeAgain) {
  // SIGUSR1 without SA_RESTART makes the read of an empty pipe return
  // EINTR. The bytes are written only once the handler has run, so they
  // can come only through a read made again after the interrupted one.
  struct sigaction action = {};
  action.sa_handler = NoteInterruption;
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  interruptions = 0;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int noticed[2];
  ASSERT_EQ(pipe(noticed), 0);
  noticed_fd = noticed[1];
  pid_t writer = StartWriter(fds[1], "1000\\n", noticed[0]);
  close(fds[1]);
  int error = -1;
  std::string bytes = ReadToEnd(fds[0], &error);
  Reap(writer);
  close(fds[0]);
  noticed_fd = -1;
  close(noticed[0]);
  close(noticed[1]);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(interruptions, 1);
  EXPECT_EQ(bytes, "1000\n");
  EXPECT_EQ(error, 0) << "an interruption was reported: " << error;
}

TEST(FdSourceTest, ANonBlockingPipeIsWaitedForUntilItEnds) {
  // Empty when first read (EAGAIN), written to only once the reader sleeps
  // waiting for it, then closed: the source waits, delivers the bytes, and
  // then reports the end, never EAGAIN.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  pid_t writer = StartWriter(fds[1], "1000\\n5\\n", -1);
  close(fds[1]);
  int error = -1;
  std::string bytes = ReadToEnd(fds[0], &error);
  Reap(writer);
  close(fds[0]);
  EXPECT_EQ(bytes, "1000\n5\n");
  EXPECT_EQ(error, 0) << "the wait was reported as error " << error;
}

}  // namespace
}  // namespace zins
