// The program's input stream: refills of up to 512 bytes from a byte source,
// white space skipped before every read, numbers and integers read by the
// character rules below, and three sticky marks.
//
// Line ends: 0x0D 0x0A counts as one line feed. A 0x0D or 0x0A is only ever
// skipped as white space or left unread, never part of a number, so the
// stream keeps the raw bytes and counts them as they are consumed.
//
// Ctrl+Z: a 0x1A byte drops itself and the rest of its refill. From a file or
// a pipe input then ends for good; from a terminal the next refill asks again,
// and a refill with nothing before the 0x1A is end of input.
//
// Marks: end of input, failed, bad. The stream is good while none is set.
// A read error ends input like an end of file and is kept in read_error().
// A read on a stream that is not good sets the failed mark and returns at
// once; a read on a good stream first flushes the tied output stream.
#ifndef ZINS_CONSOLE_INPUT_STREAM_H_
#define ZINS_CONSOLE_INPUT_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "console/byte_io.h"
#include "console/number_reader.h"
#include "console/output_stream.h"

namespace zins {

class InputStream {
 public:
  // Most bytes one refill asks for.
  static constexpr size_t kRefillSize = 512;

  // Reads from `source` and flushes `tied` before each read; both must
  // outlive the stream.
  InputStream(ByteSource& source, OutputStream& tied) : source_(source), tied_(tied) {}
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Reads a NumberToken (number_reader.h) and stores its ToFloat() in
  // `value`: never infinite, never subnormal. An exponent mark without a
  // digit at the end goes back (if it cannot, the read fails). Leaves
  // `value` alone when no character could be taken. Sets failed when the
  // token has no mantissa digit or is 20 characters long.
  void ReadNumber(float& value);
  // Reads an IntegerToken (number_reader.h) and stores its value, saturated
  // at the 32-bit limits. Without any digit: stores 0, sets failed and
  // gives back what it took, last first (bad if a character cannot go back).
  void ReadInteger(int32_t& value);
  // At the end of the program: moves a regular-file source back to just
  // after the last byte consumed, so whatever reads it next goes on there.
  void Finish();

  // True while no mark is set.
  bool good() const { return !end_of_input_ && !failed_ && !bad_; }
  bool end_of_input() const { return end_of_input_; }
  bool failed() const { return failed_; }
  bool bad() const { return bad_; }
  // The errno value of the first read that failed (it ended input like an
  // end of file), or 0 while none has. Other reasons input ended (end of
  // file, Ctrl+Z) are no errors.
  int read_error() const { return read_error_; }
  // Bytes read from the source and not consumed yet: what Finish() would
  // move a regular file back by.
  int64_t unconsumed_bytes() const { return unconsumed_; }

 private:
  // Shared start of both reads: refuses on a stream that is not good,
  // flushes, skips white space. False when the read cannot go on.
  bool BeginRead() {
    if (!good()) {
      failed_ = true;
      return false;
    }
    tied_.Flush();
    return SkipWhiteSpace();
  }
  // Takes characters into `token` while they fit and it is not full; sets
  // end of input if input ends first.
  template <typename Token>
  void Collect(Token& token);
  // Skips white space; false (end-of-input and failed marks set) if input
  // ends first.
  bool SkipWhiteSpace();
  // The next character without taking it, or -1 at end of input.
  int Peek();
  // Takes the character Peek() returned.
  void Take();
  // Gives back `c`, the last character taken. False if it cannot go back
  // (it came from an earlier refill and the source cannot be repositioned).
  bool GiveBack(char c);
  // Fills the buffer with the next block; false at end of input, when the
  // buffer keeps what it had so its characters can still be given back.
  bool Refill();

  // The block being read.
  const char* buffer() const { return blocks_[current_]; }

  ByteSource& source_;
  OutputStream& tied_;
  // Two blocks: a refill reads into the one not in use and switches to it
  // only when it brought data, so an empty refill keeps the old block.
  char blocks_[2][kRefillSize];
  int current_ = 0;
  size_t next_ = 0;    // Next unread byte of the current block.
  size_t usable_ = 0;  // Bytes of the current block before any 0x1A cut.
  // Bytes read from the source and not consumed: unread bytes of the block,
  // bytes cut by 0x1A, characters given back. Skipped white space counts as
  // consumed.
  int64_t unconsumed_ = 0;
  // Characters given back after they left the buffer (repositionable source
  // only), read before the buffer; the last one given back is on top.
  char given_back_[IntegerToken::kMaxLength];
  size_t given_back_count_ = 0;
  bool input_over_ = false;  // No refill will bring data again.
  int read_error_ = 0;
  bool end_of_input_ = false;
  bool failed_ = false;
  bool bad_ = false;
};

}  // namespace zins

#endif  // ZINS_CONSOLE_INPUT_STREAM_H_
