#include "console/byte_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace zins {
namespace {

volatile sig_atomic_t interruptions = 0;
void NoteInterruption(int) { interruptions = interruptions + 1; }

// Whether thread `tid` of this process sleeps in the kernel (state S), as a
// thread does in a read of an empty pipe or in poll.
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t end_of_name = text.rfind(')');
  return end_of_name != std::string::npos && text.compare(end_of_name, 3, ") S") == 0;
}

// A thread that waits until the calling thread sleeps (in its read), runs
// `meanwhile`, then writes `bytes` into `fd` and closes it. Nothing waits
// for time: each step waits for the state the step before it made.
std::thread StartWriter(int fd, std::string bytes, std::function<void()> meanwhile) {
  auto reader = static_cast<pid_t>(syscall(SYS_gettid));
  return std::thread([=] {
    while (!Sleeping(reader)) sched_yield();
    meanwhile();
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  });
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
  pthread_t reader = pthread_self();
  std::thread writer = StartWriter(fds[1], "1000\n", [reader] {
    pthread_kill(reader, SIGUSR1);
    while (interruptions == 0) sched_yield();
  });
  int error = -1;
  std::string bytes = ReadToEnd(fds[0], &error);
  writer.join();
  close(fds[0]);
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
  std::thread writer = StartWriter(fds[1], "1000\n5\n", [] {});
  int error = -1;
  std::string bytes = ReadToEnd(fds[0], &error);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(bytes, "1000\n5\n");
  EXPECT_EQ(error, 0) << "the wait was reported as error " << error;
}

}  // namespace
}  // namespace zins
