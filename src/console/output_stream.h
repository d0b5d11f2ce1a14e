// The program's output stream: a 512-byte buffer in front of a byte sink.
//
// Bytes are held in the buffer and handed to the sink at exactly three
// moments: when a byte is written while the buffer is full (the 512 held
// bytes go out first), at Flush(), and at Finish(). A line feed is held as one
// byte and becomes carriage return plus line feed only on the way out, so
// eight 63-character lines with their line feeds fill the buffer exactly.
//
// When the sink refuses bytes the stream fails for good: the refused bytes
// stay held and are offered again at every later Flush() and at Finish(),
// while every later write is dropped. No byte is ever sent twice.
#ifndef ZINS_CONSOLE_OUTPUT_STREAM_H_
#define ZINS_CONSOLE_OUTPUT_STREAM_H_

#include <cstddef>
#include <string_view>

#include "console/byte_io.h"

namespace zins {

class OutputStream {
 public:
  // Size of the buffer, counted in held bytes (a line feed is one).
  static constexpr size_t kBufferSize = 512;

  // The stream writes to `sink`, which must outlive it.
  explicit OutputStream(ByteSink& sink) : sink_(sink) {}
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Appends the bytes of `text` unchanged; dropped once the stream failed.
  void WriteText(std::string_view text);
  // Appends one line feed, which leaves as 0x0D 0x0A.
  void WriteLineEnd();
  // Appends `value` with six significant digits (see number_writer.h).
  void WriteNumber(float value);
  // Hands every held byte to the sink now (also retries after a failure).
  void Flush() {
    if (held_ > 0) Drain();
  }
  // Hands every held byte to the sink at the end of the program.
  void Finish() { Flush(); }

  // True once the sink refused bytes; never cleared.
  bool failed() const { return error_ != 0; }
  // The errno value of the first refusal, or 0 while the stream is good.
  int error() const { return error_; }

 private:
  // Offers the held bytes to the sink; keeps whatever it did not take.
  void Drain();
  // Drops the first `taken` bytes of the translated form of the buffer.
  void DropSent(size_t taken);

  ByteSink& sink_;
  char buffer_[kBufferSize];
  size_t held_ = 0;  // Bytes held in buffer_.
  // True when the carriage return of the first held line feed already went
  // out, so that line feed leaves as 0x0A alone.
  bool first_cr_sent_ = false;
  int error_ = 0;
};

}  // namespace zins

#endif  // ZINS_CONSOLE_OUTPUT_STREAM_H_
