#include "console/input_stream.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "console/number_reader.h"

namespace zins {
namespace {

// The six white-space bytes: 0x09 to 0x0D and the space.
bool IsWhiteSpace(unsigned char c) { return c == ' ' || static_cast<unsigned char>(c - 0x09) < 5; }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Whether `c` is a digit of `base` (8, 10 or 16).
bool IsDigitOf(int c, int base) {
  if (base == 8) return c >= '0' && c <= '7';
  if (base == 10) return IsDigit(c);
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char kCtrlZ = 0x1A;

}  // namespace

void InputStream::ReadNumber(float& value) {
  if (!BeginRead()) return;
  char token[kNumberTokenLimit];
  size_t length = 0;
  bool has_point = false;
  bool has_exponent_mark = false;
  bool has_exponent_digit = false;
  bool has_mantissa_digit = false;
  while (length < kNumberTokenLimit) {
    int c = Peek();
    if (c < 0) {
      end_of_input_ = true;
      break;
    }
    bool fits;
    if (c == '+' || c == '-') {
      fits = length == 0 || (has_exponent_mark && !has_exponent_digit);
    } else if (c == '.') {
      fits = !has_point && !has_exponent_mark;
      has_point = has_point || fits;
    } else if (c == 'e' || c == 'E') {
      fits = !has_exponent_mark;
      has_exponent_mark = true;
    } else if (IsDigit(c)) {
      fits = true;
      (has_exponent_mark ? has_exponent_digit : has_mantissa_digit) = true;
    } else {
      fits = false;
    }
    if (!fits) break;
    Take();
    token[length++] = static_cast<char>(c);
  }
  // An exponent mark with no digit after it: the last character goes back.
  if (has_exponent_mark && !has_exponent_digit) {
    if (GiveBack(token[length - 1])) {
      --length;
    } else {
      failed_ = true;
    }
  }
  if (!has_mantissa_digit || length == kNumberTokenLimit) failed_ = true;
  if (length == 0) return;
  value = ConvertNumberToken(std::string_view(token, length));
}

void InputStream::ReadInteger(int32_t& value) {
  if (!BeginRead()) return;
  char token[kIntegerTokenLimit];
  size_t length = 0;
  // Takes the next character if it satisfies `fits`; false otherwise.
  auto take_if = [&](auto fits) {
    if (length == kIntegerTokenLimit) return false;
    int c = Peek();
    if (c < 0) {
      end_of_input_ = true;
      return false;
    }
    if (!fits(c)) return false;
    Take();
    token[length++] = static_cast<char>(c);
    return true;
  };
  take_if([](int c) { return c == '+' || c == '-'; });
  int base = 10;
  bool has_digit = false;
  if (take_if([](int c) { return c == '0'; })) {
    if (take_if([](int c) { return c == 'x' || c == 'X'; })) {
      base = 16;
    } else {
      base = 8;
      has_digit = true;
    }
  }
  while (take_if([base](int c) { return IsDigitOf(c, base); })) has_digit = true;

  if (!has_digit) {
    failed_ = true;
    while (length > 0) {
      if (!GiveBack(token[length - 1])) {
        bad_ = true;
        break;
      }
      --length;
    }
    value = 0;
    return;
  }
  value = ConvertIntegerToken(std::string_view(token, length));
}

void InputStream::Finish() {
  if (unconsumed_ > 0 && source_.CanReposition()) source_.MoveBy(-unconsumed_);
}

bool InputStream::BeginRead() {
  if (!good()) {
    failed_ = true;
    return false;
  }
  tied_.Flush();
  return SkipWhiteSpace();
}

bool InputStream::SkipWhiteSpace() {
  // Characters given back are parts of tokens, never white space.
  if (given_back_count_ > 0) return true;
  for (;;) {
    const char* block = buffer();
    size_t start = next_;
    while (next_ < usable_ && IsWhiteSpace(static_cast<unsigned char>(block[next_]))) ++next_;
    unconsumed_ -= static_cast<int64_t>(next_ - start);
    if (next_ < usable_) return true;
    if (!Refill()) {
      end_of_input_ = true;
      failed_ = true;
      return false;
    }
  }
}

int InputStream::Peek() {
  if (given_back_count_ > 0) return static_cast<unsigned char>(given_back_[given_back_count_ - 1]);
  if (next_ == usable_ && !Refill()) return -1;
  return static_cast<unsigned char>(buffer()[next_]);
}

void InputStream::Take() {
  // Characters given back are read before the block (see GiveBack).
  if (given_back_count_ > 0) {
    --given_back_count_;
  } else {
    ++next_;
  }
  --unconsumed_;
}

bool InputStream::GiveBack(char c) {
  // While characters are given back from an earlier block, next_ is 0, so
  // next_ > 0 means the last character taken is the one before next_.
  if (next_ > 0) {
    --next_;
  } else if (given_back_count_ < kIntegerTokenLimit && source_.CanReposition()) {
    given_back_[given_back_count_++] = c;
  } else {
    return false;
  }
  ++unconsumed_;
  end_of_input_ = false;
  return true;
}

bool InputStream::Refill() {
  if (input_over_) return false;
  char* spare = blocks_[1 - current_];
  IoResult result;
  do {
    result = source_.Read(spare, kRefillSize);
  } while (result.error == EINTR);
  if (result.error != 0 || result.count == 0) {
    // A terminal can deliver more after an end of input; nothing else can.
    if (result.error != 0 || !source_.IsTerminal()) input_over_ = true;
    return false;
  }
  unconsumed_ += static_cast<int64_t>(result.count);
  size_t usable = result.count;
  if (const void* ctrl_z = std::memchr(spare, kCtrlZ, result.count)) {
    usable = static_cast<size_t>(static_cast<const char*>(ctrl_z) - spare);
    if (!source_.IsTerminal()) input_over_ = true;
    if (usable == 0) return false;
  }
  current_ = 1 - current_;
  next_ = 0;
  usable_ = usable;
  return true;
}

}  // namespace zins
