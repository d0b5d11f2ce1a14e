#include "console/byte_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace zins {
namespace {

std::atomic<bool> interrupted{false};
void NoteInterruption(int) { interrupted = true; }

// A pipe whose ends are closed with the fixture.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void CloseWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// Reads `source` to its end or its first error; the error, if any, goes to
// `*error`.
std::string ReadToEnd(FdSource& source, int* error) {
  std::string bytes;
  char block[64];
  for (;;) {
    IoResult result = source.Read(block, sizeof block);
    if (result.error != 0 || result.count == 0) {
      *error = result.error;
      return bytes;
    }
    bytes.append(block, result.count);
  }
}

TEST(FdSourceTest, AReadInterruptedByASignalIsMadeAgain) {
  // SIGALRM without SA_RESTART interrupts the read of an empty pipe; the
  // writer waits for the interruption before it writes.
  struct sigaction action = {};
  action.sa_handler = NoteInterruption;
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  interrupted = false;
  Pipe pipe;
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);  // The writer never takes it.
  std::thread writer([&pipe] {
    while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(write(pipe.fds[1], "1000\n", 5), 5);
    pipe.CloseWriter();
  });
  pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
  struct itimerval timer = {};
  timer.it_value.tv_usec = 20000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  FdSource source(pipe.fds[0]);
  int error = -1;
  std::string bytes = ReadToEnd(source, &error);
  writer.join();
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(bytes, "1000\n");
  EXPECT_EQ(error, 0) << "an interruption was reported: " << error;
}

TEST(FdSourceTest, ANonBlockingPipeIsWaitedForUntilItEnds) {
  // Empty when first read, then written to and closed: the source waits,
  // delivers the bytes, and then reports the end, never EAGAIN.
  Pipe pipe;
  ASSERT_EQ(fcntl(pipe.fds[0], F_SETFL, fcntl(pipe.fds[0], F_GETFL) | O_NONBLOCK), 0);
  std::thread writer([&pipe] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(pipe.fds[1], "1000\n5\n", 7), 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipe.CloseWriter();
  });
  FdSource source(pipe.fds[0]);
  int error = -1;
  std::string bytes = ReadToEnd(source, &error);
  writer.join();
  EXPECT_EQ(bytes, "1000\n5\n");
  EXPECT_EQ(error, 0) << "the wait was reported as error " << error;
}

}  // namespace
}  // namespace zins
