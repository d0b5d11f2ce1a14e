#include "console/number_reader.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <system_error>

namespace zins {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void NumberToken::Add(char c) {
  assert(Fits(c));
  if (IsDigit(c)) {
    if (has_exponent_mark()) {
      has_exponent_digit_ = true;
    } else {
      has_mantissa_digit_ = true;
      if (c != '0') has_nonzero_mantissa_digit_ = true;
    }
  } else if (c == '.') {
    has_point_ = true;
  } else if (c == 'e' || c == 'E') {
    exponent_at_ = static_cast<int>(size_);
  } else if (has_exponent_mark()) {
    ++exponent_signs_;
  }
  text_[size_++] = c;
}

void NumberToken::RemoveLast() {
  assert(EndsInBareExponent());
  --size_;
  if (static_cast<int>(size_) == exponent_at_) {
    exponent_at_ = -1;
  } else {
    --exponent_signs_;
  }
}

std::string_view NumberToken::ConvertiblePrefix() const {
  if (!has_mantissa_digit_) return {};
  if (has_exponent_mark() && (!has_exponent_digit_ || exponent_signs_ > 1)) {
    return std::string_view(text_, static_cast<size_t>(exponent_at_));
  }
  return text();
}

double NumberToken::ToDouble() const {
  std::string_view number = ConvertiblePrefix();
  if (number.empty()) return 0.0;
  // fast_float reads a leading "-" but not a "+", and rounds correctly for
  // any number of digits, to infinity beyond the double range and to
  // subnormals and zero below it. From release 4.0 on it also says
  // result_out_of_range for the infinities and for a zero rounded from a
  // nonzero value, and stores them all the same; earlier releases say
  // nothing. Either way the stored value is the one wanted here.
  const char* first = number.data() + (number[0] == '+' ? 1 : 0);
  const char* last = number.data() + number.size();
  double value = 0.0;
  auto result = fast_float::from_chars(first, last, value);
  assert((result.ec == std::errc() || result.ec == std::errc::result_out_of_range) &&
         result.ptr == last);
  static_cast<void>(result);
  // A nonzero value below 2^-1022 gives +0. fast_float rounded it, so a
  // value just below 2^-1022 could have become 2^-1022 itself, but no token
  // holds one: near 10^-308 the exponent takes five characters, leaving at
  // most 15 significant digits, and the decimal of at most 15 digits nearest
  // to 2^-1022 is 222507385850720e-322, 6e-16 of it away, while rounding to
  // 2^-1022 needs 2^-53 (1.1e-16). So "rounded below" is "below".
  static_assert(NumberToken::kMaxLength <= 20, "longer tokens can round up to 2^-1022");
  if (std::fabs(value) < DBL_MIN && has_nonzero_mantissa_digit_) return 0.0;
  return value;
}

bool IntegerToken::Fits(char c) const {
  if (full()) return false;
  bool decimal_digit = IsDigit(c);
  switch (stage_) {
    case Stage::kStart:
      return c == '+' || c == '-' || decimal_digit;
    case Stage::kAfterSign:
      return decimal_digit;
    case Stage::kAfterZero:
      return c == 'x' || c == 'X' || (c >= '0' && c <= '7');
    case Stage::kHexStart:
    case Stage::kDigits:
      if (base_ == 8) return c >= '0' && c <= '7';
      if (base_ == 10) return decimal_digit;
      return decimal_digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  return false;
}

void IntegerToken::Add(char c) {
  assert(Fits(c));
  text_[size_++] = c;
  if (c == '+' || c == '-') {
    negative_ = c == '-';
    stage_ = Stage::kAfterSign;
    return;
  }
  if (c == 'x' || c == 'X') {
    // The "0" before it was the prefix, not a digit.
    base_ = 16;
    has_digit_ = false;
    stage_ = Stage::kHexStart;
    return;
  }
  if (stage_ == Stage::kStart || stage_ == Stage::kAfterSign) {
    // The first digit decides between octal and decimal.
    base_ = c == '0' ? 8 : 10;
    stage_ = c == '0' ? Stage::kAfterZero : Stage::kDigits;
  } else {
    stage_ = Stage::kDigits;
  }
  unsigned digit =
      IsDigit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
  magnitude_ = magnitude_ * base_ + digit;
  has_digit_ = true;
}

int32_t IntegerToken::value() const {
  if (negative_) {
    return magnitude_ > 2147483648u ? INT32_MIN
                                    : static_cast<int32_t>(-static_cast<int64_t>(magnitude_));
  }
  return magnitude_ > 2147483647u ? INT32_MAX : static_cast<int32_t>(magnitude_);
}

}  // namespace zins
