#include "console/byte_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "process_watch.h"

namespace zins {
namespace {

using zins_test::Ready;
using zins_test::Waits;
using zins_test::WaitsOn;

volatile sig_atomic_t interruptions = 0;
int noticed_fd = -1;  // The handler writes a line end here once it has run.
void NoteInterruption(int) {
  interruptions = interruptions + 1;
  char line = '\n';
  if (noticed_fd >= 0) (void)!write(noticed_fd, &line, 1);
}

// A thread that waits until the calling thread sleeps waiting for input on
// descriptor `fd` (in a read of it, or a poll for POLLIN), then runs
// `then`, which is to wake it. Nothing waits for time: where the reader is
// seen waiting for the wrong event, or not at all within the patience,
// the thread runs `then` all the same, so that the read ends, and keeps
// what it saw for the test's message.
class WhenReaderWaits {
 public:
  WhenReaderWaits(int fd, std::function<void()> then)
      : reader_(static_cast<pid_t>(syscall(SYS_gettid))), thread_([this, fd, then] {
          Watch(fd);
          then();
        }) {}
  ~WhenReaderWaits() { Join(); }
  // Waits for the thread's end; returns "" where the reader was seen
  // waiting as it should, or what it was seen in instead.
  const std::string& Join() {
    if (thread_.joinable()) thread_.join();
    return not_waiting_;
  }

 private:
  void Watch(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::string seen;
      Waits waits = WaitsOn(getpid(), reader_, fd, Ready::kForInput, &seen);
      if (waits == Waits::kYes) return;
      if (waits == Waits::kForTheWrongEvent) {
        not_waiting_ = "the reader sleeps in a " + seen + ", which only the pipe's end wakes";
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        not_waiting_ = "the reader was not seen waiting for input within 20 s; it was in: " + seen;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  pid_t reader_;
  std::string not_waiting_;
  std::thread thread_;
};

// Writes all of `bytes` to `fd`.
void WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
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
  pthread_t reader = pthread_self();
  int error = -1;
  std::string bytes;
  {
    WhenReaderWaits writer(fds[0], [&] {
      pthread_kill(reader, SIGUSR1);
      char notice;
      while (read(noticed[0], &notice, 1) < 0 && errno == EINTR) {
      }
      WriteAll(fds[1], "1000\n");
      close(fds[1]);
    });
    bytes = ReadToEnd(fds[0], &error);
    EXPECT_EQ(writer.Join(), "");
  }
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
  // waiting for input on it, then closed: the source waits, delivers the
  // bytes, and then reports the end, never EAGAIN.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  int error = -1;
  std::string bytes;
  {
    WhenReaderWaits writer(fds[0], [&] {
      WriteAll(fds[1], "1000\n5\n");
      close(fds[1]);
    });
    bytes = ReadToEnd(fds[0], &error);
    EXPECT_EQ(writer.Join(), "");
  }
  close(fds[0]);
  EXPECT_EQ(bytes, "1000\n5\n");
  EXPECT_EQ(error, 0) << "the wait was reported as error " << error;
}

}  // namespace
}  // namespace zins
