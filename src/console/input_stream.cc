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

// The value of the digit character `c`.
unsigned Digit(char c) { return static_cast<unsigned>(c - '0'); }

// Whether `c` is a digit of `base` (8, 10 or 16).
bool IsDigitOf(int c, int base) {
  if (base == 8) return c >= '0' && c <= '7';
  if (base == 10) return IsDigit(c);
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char kCtrlZ = 0x1A;

// A number token as it is collected: which character may come next, and
// which part of it reads as a decimal number.
class NumberToken {
 public:
  bool full() const { return length_ == InputStream::kNumberTokenLimit; }
  bool empty() const { return length_ == 0; }
  char last() const { return text_[length_ - 1]; }
  bool has_mantissa_digit() const { return has_mantissa_digit_; }
  bool has_exponent_mark() const { return exponent_at_ >= 0; }
  bool has_exponent_digit() const { return has_exponent_digit_; }

  // Whether `c` may be the next character: a sign first or right after the
  // exponent mark (several there), one point before the exponent mark, one
  // exponent mark anywhere, digits always.
  bool Fits(char c) const {
    if (IsDigit(c)) return true;
    if (c == '+' || c == '-') return length_ == 0 || (has_exponent_mark() && !has_exponent_digit_);
    if (c == '.') return !has_point_ && !has_exponent_mark();
    if (c == 'e' || c == 'E') return !has_exponent_mark();
    return false;
  }
  // Appends `c`, which Fits().
  void Add(char c) {
    if (IsDigit(c)) {
      (has_exponent_mark() ? has_exponent_digit_ : has_mantissa_digit_) = true;
    } else if (c == '.') {
      has_point_ = true;
    } else if (c == 'e' || c == 'E') {
      exponent_at_ = static_cast<int>(length_);
    } else if (has_exponent_mark()) {
      ++exponent_signs_;
    }
    text_[length_++] = c;
  }
  // Removes the last character, an exponent mark or a sign after it.
  void RemoveLast() {
    --length_;
    if (static_cast<int>(length_) == exponent_at_) {
      exponent_at_ = -1;
    } else {
      --exponent_signs_;
    }
  }
  // The longest prefix that reads as a decimal number: all of it, or the
  // part before an exponent mark without digits or with several signs, or
  // nothing when there is no mantissa digit.
  std::string_view ConvertiblePrefix() const {
    if (!has_mantissa_digit_) return {};
    if (has_exponent_mark() && (!has_exponent_digit_ || exponent_signs_ > 1)) {
      return std::string_view(text_, static_cast<size_t>(exponent_at_));
    }
    return std::string_view(text_, length_);
  }

 private:
  char text_[InputStream::kNumberTokenLimit];
  size_t length_ = 0;
  int exponent_at_ = -1;  // Index of the exponent mark, -1 while none.
  int exponent_signs_ = 0;
  bool has_point_ = false;
  bool has_mantissa_digit_ = false;
  bool has_exponent_digit_ = false;
};

}  // namespace

void InputStream::ReadNumber(float& value) {
  if (!BeginRead()) return;
  if (given_back_count_ == 0 && ReadPlainNumber(value)) return;
  // Anything else, one character at a time.
  NumberToken token;
  while (!token.full()) {
    int c = Peek();
    if (c < 0) {
      end_of_input_ = true;
      break;
    }
    if (!token.Fits(static_cast<char>(c))) break;
    Take();
    token.Add(static_cast<char>(c));
  }
  // An exponent mark with no digit after it: the last character goes back.
  if (token.has_exponent_mark() && !token.has_exponent_digit()) {
    if (GiveBack(token.last())) {
      token.RemoveLast();
    } else {
      failed_ = true;
    }
  }
  if (!token.has_mantissa_digit() || token.full()) failed_ = true;
  if (token.empty()) return;
  std::string_view prefix = token.ConvertiblePrefix();
  value = ClampToFloat(prefix.empty() ? 0.0 : DecimalPrefixToDouble(prefix));
}

bool InputStream::ReadPlainNumber(float& value) {
  const char* start = buffer() + next_;
  size_t available = usable_ - next_;
  const char* end = start + (available < kNumberTokenLimit ? available : kNumberTokenLimit);
  // [sign] digits [. digits] [(e|E) [sign] digits], at most 19 mantissa
  // digits so they fit in 64 bits, at most 4 exponent digits; nothing else
  // is plain.
  const char* p = start;
  bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  uint64_t mantissa = 0;
  int mantissa_digits = 0;
  int exponent = 0;
  for (; p < end && IsDigit(*p); ++p, ++mantissa_digits) mantissa = mantissa * 10 + Digit(*p);
  if (p < end && *p == '.') {
    for (++p; p < end && IsDigit(*p); ++p, ++mantissa_digits, --exponent) {
      mantissa = mantissa * 10 + Digit(*p);
    }
  }
  if (mantissa_digits == 0 || mantissa_digits > 19) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool negative_exponent = q < end && *q == '-';
    if (q < end && (*q == '+' || *q == '-')) ++q;
    // No digit: the token takes the mark and maybe more signs; not plain.
    if (!(q < end && IsDigit(*q))) return false;
    int written = 0;
    const char* digits = q;
    for (; q < end && IsDigit(*q) && q - digits < 4; ++q) written = written * 10 + (*q - '0');
    if (q < end && IsDigit(*q)) return false;
    exponent += negative_exponent ? -written : written;
    p = q;
  }
  size_t length = static_cast<size_t>(p - start);
  if (length == available && length < kNumberTokenLimit) return false;  // May go on.
  // After a complete number nothing else can continue the token: a digit,
  // a point or an exponent mark that could was taken above.
  double number;
  if (!ExactDecimalToDouble(mantissa, exponent, negative, &number)) {
    // The scan above checked the form the careful conversion requires.
    number = DecimalPrefixToDouble(std::string_view(start, length));
  }
  next_ += length;
  unconsumed_ -= static_cast<int64_t>(length);
  if (length == kNumberTokenLimit) failed_ = true;
  value = ClampToFloat(number);
  return true;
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

bool InputStream::SkipWhiteSpace() {
  // Characters given back are parts of tokens, never white space.
  if (given_back_count_ > 0) return true;
  for (;;) {
    const char* block = buffer();
    size_t i = next_;
    while (i < usable_ && IsWhiteSpace(static_cast<unsigned char>(block[i]))) ++i;
    unconsumed_ -= static_cast<int64_t>(i - next_);
    next_ = i;
    if (i < usable_) return true;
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
