// The character rules of number and integer tokens, and their conversion.
//
// The input stream feeds a token one character at a time, across refills:
// it asks Fits(c) of the next character and Add(c)s it while it fits and the
// token is not full. Each token then knows where it ends, which part of it
// converts and what it is worth; nothing reads the text a second time.
#ifndef ZINS_CONSOLE_NUMBER_READER_H_
#define ZINS_CONSOLE_NUMBER_READER_H_

#include <cassert>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zins {

// A number token: signs, digits, "." and "e"/"E", at most kMaxLength of
// them, taken by these rules:
//   "+" or "-"  first, or right after the exponent mark while the exponent
//               has no digit (several in a row there);
//   "."         once, before the exponent mark;
//   "e" or "E"  once (the exponent mark), also before any digit;
//   "0" to "9"  always: mantissa digits before the mark, exponent digits
//               after it.
// Every token these rules build is valid input to every member below.
class NumberToken {
 public:
  // Most characters of a token; a token this long fails its read.
  static constexpr size_t kMaxLength = 20;

  // Whether `c` may come next by the rules above. False once full().
  bool Fits(char c) const {
    if (full()) return false;
    if (c >= '0' && c <= '9') return true;
    if (c == '+' || c == '-') return size_ == 0 || EndsInBareExponent();
    if (c == '.') return !has_point_ && !has_exponent_mark();
    if (c == 'e' || c == 'E') return !has_exponent_mark();
    return false;
  }
  // Appends `c`. Requires Fits(c).
  void Add(char c);
  // True when the token ends in an exponent mark that has no digit, with
  // or without signs after it: its last character has to go back.
  bool EndsInBareExponent() const { return has_exponent_mark() && !has_exponent_digit_; }
  // Removes the last character. Requires EndsInBareExponent().
  void RemoveLast();

  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == kMaxLength; }
  // The last character. Requires !empty().
  char last() const {
    assert(!empty());
    return text_[size_ - 1];
  }
  bool has_mantissa_digit() const { return has_mantissa_digit_; }
  // Every character taken, in order.
  std::string_view text() const { return std::string_view(text_, size_); }

  // The part that reads as a decimal number: the whole token, or the part
  // before an exponent mark that has no digit or more than one sign; empty
  // when there is no mantissa digit.
  std::string_view ConvertiblePrefix() const;

  // The convertible prefix as a double, correctly rounded (round to
  // nearest, ties to even); +0 when the prefix is empty. Beyond the double
  // range it is infinity of the sign. A nonzero value whose magnitude is
  // below the smallest normal double, 2^-1022 (about 2.2250738585072014e-308),
  // is +0; no token's value lies close enough below 2^-1022 to round up to
  // it. A typed zero keeps its sign: "-0" is negative zero.
  double ToDouble() const;
  // The value a read stores: ClampToFloat(ToDouble()).
  float ToFloat() const;

 private:
  bool has_exponent_mark() const { return exponent_at_ >= 0; }

  char text_[kMaxLength];
  size_t size_ = 0;
  int exponent_at_ = -1;  // Index of the exponent mark; -1 while none.
  int exponent_signs_ = 0;
  bool has_point_ = false;
  bool has_mantissa_digit_ = false;
  bool has_nonzero_mantissa_digit_ = false;
  bool has_exponent_digit_ = false;
};

// An integer token, at most kMaxLength characters: an optional "+" or "-"
// first; then, when the first digit is "0" followed by "x" or "X", those two
// and hexadecimal digits; when it is "0" otherwise, octal digits; else
// decimal digits. The leading "0" of an octal token is one of its digits;
// the "0x" of a hexadecimal token is not.
class IntegerToken {
 public:
  // Most characters of a token; the rest stays unread, unmarked.
  static constexpr size_t kMaxLength = 15;

  // Whether `c` may come next by the rules above. False once full().
  bool Fits(char c) const;
  // Appends `c`. Requires Fits(c).
  void Add(char c);

  bool full() const { return size_ == kMaxLength; }
  bool has_digit() const { return has_digit_; }
  // Every character taken, in order.
  std::string_view text() const { return std::string_view(text_, size_); }
  // The value in the token's base, saturated to INT32_MIN or INT32_MAX by
  // sign; 0 without digits.
  int32_t value() const;

 private:
  // What the next character may be.
  enum class Stage : uint8_t {
    kStart,      // nothing taken
    kAfterSign,  // a sign, no digit yet
    kAfterZero,  // a leading "0": "x" or "X", or more octal digits
    kHexStart,   // "0x", no hexadecimal digit yet
    kDigits,     // digits of `base_`
  };

  char text_[kMaxLength];
  size_t size_ = 0;
  Stage stage_ = Stage::kStart;
  unsigned base_ = 10;
  bool negative_ = false;
  bool has_digit_ = false;
  // At most 15 characters: below 16^14, far inside 64 bits.
  uint64_t magnitude_ = 0;
};

// The double-to-single stage of a number read, tested in this order: above
// the largest float (FLT_MAX) gives FLT_MAX, below -FLT_MAX gives -FLT_MAX;
// above 0 and below the smallest normal float (FLT_MIN) gives FLT_MIN, below
// 0 and above -FLT_MIN gives -FLT_MIN; anything else rounds to nearest, ties
// to even (a zero keeps its sign). Never infinite, never subnormal. NaN,
// which no token gives, stays NaN.
inline float ClampToFloat(double value) {
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  if (value > 0 && value < FLT_MIN) return FLT_MIN;
  if (value < 0 && value > -FLT_MIN) return -FLT_MIN;
  return static_cast<float>(value);
}

inline float NumberToken::ToFloat() const { return ClampToFloat(ToDouble()); }

}  // namespace zins

#endif  // ZINS_CONSOLE_NUMBER_READER_H_
