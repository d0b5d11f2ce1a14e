#include "console/number_reader.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zins {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a decimal number that decide its range.
struct DecimalParts {
  bool negative = false;
  // The significant digits (leading zeros and the point left out, at most 24
  // kept) and the power of ten of the first one; no digits for zero.
  char digits[24];
  int digit_count = 0;
  long long exponent = 0;
};

// Splits `token` into DecimalParts. False when it has no mantissa digit.
bool ParseDecimal(std::string_view token, DecimalParts* parts) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    parts->negative = token[i] == '-';
    ++i;
  }
  int digits_before_point = 0;
  int digits_seen = 0;
  int first_nonzero = -1;  // Index of the first nonzero mantissa digit.
  for (bool seen_point = false; i < token.size(); ++i) {
    char c = token[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    if (!seen_point) ++digits_before_point;
    if (c != '0' && first_nonzero < 0) first_nonzero = digits_seen;
    if (first_nonzero >= 0 && parts->digit_count < static_cast<int>(sizeof parts->digits)) {
      parts->digits[parts->digit_count++] = c;
    }
    ++digits_seen;
  }
  bool any_digit = digits_seen > 0;
  if (!any_digit) return false;
  long long exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    size_t j = i + 1;
    bool negative = false;
    if (j < token.size() && (token[j] == '+' || token[j] == '-')) negative = token[j++] == '-';
    if (j < token.size() && IsDigit(token[j])) {
      for (; j < token.size() && IsDigit(token[j]); ++j) {
        // Far beyond any double, whatever more digits follow.
        if (exponent < 1000000000) exponent = exponent * 10 + (token[j] - '0');
      }
      if (negative) exponent = -exponent;
    }
  }
  // The first nonzero digit stands digits_before_point - 1 - first_nonzero
  // places left of the ones place.
  parts->exponent = digits_before_point - 1 - first_nonzero + exponent;
  return true;
}

// Whether the nonzero decimal in `parts` is below the smallest normal double,
// 2.22507385850720138309...e-308. Decided on the digits, exactly: a token's
// at most 20 characters hold fewer digits than the comparison needs.
bool BelowSmallestNormal(const DecimalParts& parts) {
  if (parts.exponent != -308) return parts.exponent < -308;
  static constexpr char kSmallestNormal[] = "222507385850720138309";
  for (int i = 0; i < static_cast<int>(sizeof kSmallestNormal) - 1; ++i) {
    char digit = i < parts.digit_count ? parts.digits[i] : '0';
    if (digit != kSmallestNormal[i]) return digit < kSmallestNormal[i];
  }
  return true;  // Equal on more digits than a token can hold: below.
}

// The end of the longest prefix of `token` that reads as a decimal number
// (at least one mantissa digit); 0 when there is none.
size_t ConvertiblePrefix(std::string_view token) {
  size_t i = 0;
  size_t size = token.size();
  if (i < size && (token[i] == '+' || token[i] == '-')) ++i;
  bool any_digit = false;
  while (i < size && IsDigit(token[i])) {
    ++i;
    any_digit = true;
  }
  if (i < size && token[i] == '.') {
    ++i;
    while (i < size && IsDigit(token[i])) {
      ++i;
      any_digit = true;
    }
  }
  if (!any_digit) return 0;
  if (i < size && (token[i] == 'e' || token[i] == 'E')) {
    size_t j = i + 1;
    if (j < size && (token[j] == '+' || token[j] == '-')) ++j;
    if (j < size && IsDigit(token[j])) {
      while (j < size && IsDigit(token[j])) ++j;
      i = j;
    }
  }
  return i;
}

// The value of `parts` as whole * 10^exponent. False when that whole number
// needs more than 19 digits even without trailing zeros, or when
// ParseDecimal may have dropped digits it had no room for.
bool WholeTimesPowerOfTen(const DecimalParts& parts, uint64_t* whole, int* exponent) {
  int count = parts.digit_count;
  if (count == static_cast<int>(sizeof parts.digits)) return false;
  // Trailing zeros leave the whole number only as far as it must shrink:
  // each one raises the exponent, which may then leave the range
  // ExactDecimalToDouble takes.
  while (count > 19 && parts.digits[count - 1] == '0') --count;
  if (count > 19 || parts.exponent < -1000 || parts.exponent > 1000) return false;
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + static_cast<unsigned>(parts.digits[i] - '0');
  *whole = value;
  // parts.exponent is the power of ten of the first digit; zero has none.
  *exponent = count == 0 ? 0 : static_cast<int>(parts.exponent) - (count - 1);
  return true;
}

}  // namespace

double DecimalToDouble(std::string_view token) {
  size_t end = ConvertiblePrefix(token);
  return end == 0 ? 0.0 : DecimalPrefixToDouble(token.substr(0, end));
}

double DecimalPrefixToDouble(std::string_view number) {
  DecimalParts parts;
  ParseDecimal(number, &parts);
  // Where one operation gives the correctly rounded double, that goes first:
  // a library built for the x87 does the same operation in wider registers
  // and can round twice.
  uint64_t whole = 0;
  int exponent = 0;
  double exact = 0.0;
  if (WholeTimesPowerOfTen(parts, &whole, &exponent) &&
      ExactDecimalToDouble(whole, exponent, parts.negative, &exact)) {
    return exact;
  }
  // from_chars takes no leading "+"; a "-" it reads itself.
  const char* first = number.data() + (number[0] == '+' ? 1 : 0);
  double value = 0.0;
  auto result =
      std::from_chars(first, number.data() + number.size(), value, std::chars_format::general);
  bool out_of_range = result.ec == std::errc::result_out_of_range;
  if (!out_of_range && !(value != 0.0 && std::fabs(value) <= DBL_MIN)) return value;
  // Rare: beyond the double range, or at or below its smallest normal value.
  if (out_of_range) {
    // from_chars leaves the value alone both ways; the exponent tells which.
    if (parts.exponent > 0) return parts.negative ? -HUGE_VAL : HUGE_VAL;
    return 0.0;
  }
  // Subnormal, or rounded up to the smallest normal from below it.
  if (std::fabs(value) < DBL_MIN || BelowSmallestNormal(parts)) return 0.0;
  return value;
}

float ConvertNumberToken(std::string_view token) { return ClampToFloat(DecimalToDouble(token)); }

int32_t ConvertIntegerToken(std::string_view token) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  unsigned base = 10;
  if (i < token.size() && token[i] == '0') {
    base = 8;
    if (i + 1 < token.size() && (token[i + 1] == 'x' || token[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
  }
  // At most 15 characters: below 16^13, far inside 64 bits.
  unsigned long long magnitude = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    unsigned digit;
    if (IsDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    magnitude = magnitude * base + digit;
  }
  if (negative) {
    return magnitude > 2147483648ULL ? INT32_MIN
                                     : static_cast<int32_t>(0 - static_cast<long long>(magnitude));
  }
  return magnitude > 2147483647ULL ? INT32_MAX : static_cast<int32_t>(magnitude);
}

}  // namespace zins
