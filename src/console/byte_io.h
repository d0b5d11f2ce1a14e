// Byte sinks and sources: the seam between the console streams and the
// process's standard descriptors. Tests put their own implementations here
// to accept, refuse or split writes and to deliver chosen read chunks.
#ifndef ZINS_CONSOLE_BYTE_IO_H_
#define ZINS_CONSOLE_BYTE_IO_H_

#include <cstddef>
#include <cstdint>

namespace zins {

// Outcome of one read or write call: `count` bytes moved, or `error` (an errno
// value, never 0) when the call failed. A read with count 0 and error 0 is
// end of input. Neither EINTR nor EAGAIN is ever an outcome: a sink or
// source that meets them tries again itself, so callers need not.
struct IoResult {
  size_t count = 0;
  int error = 0;
};

// Somewhere written bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Hands up to `size` bytes to the sink; may take fewer than offered.
  virtual IoResult Write(const char* data, size_t size) = 0;
};

// Where read bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes: at least one, or end of input, or an error.
  virtual IoResult Read(char* data, size_t size) = 0;
  // True when the source is an interactive terminal.
  virtual bool IsTerminal() = 0;
  // True when the source is a regular file, whose position can be moved.
  virtual bool CanReposition() = 0;
  // Moves the read position by `offset` bytes (negative: back); false if not.
  virtual bool MoveBy(int64_t offset) = 0;
};

// Hands all `size` bytes at `data` to `sink` in as many calls as it needs.
// Returns how many bytes it took; if it refused the rest,
// stores the errno in `*error` (EIO for a call that took nothing without
// an error, which would otherwise be asked forever).
size_t WriteFully(ByteSink& sink, const char* data, size_t size, int* error);

// A sink over a file descriptor (standard output in the program). A call
// interrupted by a signal is made again, and a non-blocking descriptor is
// waited for (poll) instead of failing.
class FdSink : public ByteSink {
 public:
  // Writes go to `fd`, which stays owned by the caller.
  explicit FdSink(int fd) : fd_(fd) {}
  IoResult Write(const char* data, size_t size) override;

 private:
  int fd_;
};

// A source over a file descriptor (standard input in the program). What kind
// of file it is is asked only when first needed and then remembered, so
// start-up makes no system call. A call interrupted by a signal is made
// again, and a non-blocking descriptor is waited for (poll) instead of
// reading as end of input.
class FdSource : public ByteSource {
 public:
  // Reads come from `fd`, which stays owned by the caller.
  explicit FdSource(int fd) : fd_(fd) {}
  IoResult Read(char* data, size_t size) override;
  bool IsTerminal() override;
  bool CanReposition() override;
  bool MoveBy(int64_t offset) override;

 private:
  enum class Answer : uint8_t { kUnknown, kNo, kYes };
  int fd_;
  Answer terminal_ = Answer::kUnknown;
  Answer regular_file_ = Answer::kUnknown;
};

// Prepares the process's standard descriptors for byte-exact use: a reader
// that has gone away becomes an ordinary write error (EPIPE) instead of a
// fatal signal, and where the platform translates line ends itself, both
// descriptors are switched to binary so the streams alone decide the bytes.
void PrepareStandardDescriptors();

}  // namespace zins

#endif  // ZINS_CONSOLE_BYTE_IO_H_
