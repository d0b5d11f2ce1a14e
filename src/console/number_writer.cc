#include "console/number_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zins {
namespace {

// A value rounded to six significant digits: `digits` in [100000, 999999],
// worth digits * 10^(exponent - 5), so `exponent` is the power of ten of the
// first digit.
struct SixDigits {
  uint32_t digits;
  int exponent;
};

// 10^0 .. 10^10, all exact in double.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// Rounds the positive finite `magnitude` to six digits, exact ties to even.
// std::to_chars rounds the exact binary value correctly, but ties to even.
SixDigits RoundTiesToEven(double magnitude) {
  char text[32];
  auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 5);
  // text is "d.ddddde+XX" or "d.ddddde-XXX".
  uint32_t digits = static_cast<uint32_t>(text[0] - '0');
  for (int i = 2; i < 7; ++i) digits = digits * 10 + static_cast<uint32_t>(text[i] - '0');
  int exponent = 0;
  for (const char* p = text + 9; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (text[8] == '-') exponent = -exponent;
  return SixDigits{digits, exponent};
}

// If the positive `magnitude` lies exactly halfway between two six-digit
// values, stores the one away from zero in `rounded` and returns true.
//
// Where ties can happen: a tie is T * 10^s with T a seven-digit integer
// ending in 5, so odd. The float is m * 2^e with m odd and below 2^24.
//  - s >= 0: the odd part of the integer T * 2^s * 5^s is T * 5^s = m, which
//    is below 2^24 only for s <= 1 (T >= 10^6): magnitudes in [1e6, 1e8).
//  - s < 0: T / 10^-s is dyadic only if 5^-s divides T, and T <= 9999995
//    bounds -s by 10: magnitudes in [1e-4, 1e6).
// So nothing outside [1e-4, 1e8) is a tie. Inside, with X the decimal
// exponent of the magnitude, y = magnitude * 10^(6-X) lies in [1e6, 1e7) and
// the value is a tie exactly when y is an integer ending in 5. For X <= 6 the
// product is exact: 10^k = 5^k * 2^k with 5^10 < 2^24, so it needs at most
// 48 significand bits. For X = 7 the float is an integer (its spacing there is
// at least 1) and the test is done on integers.
bool RoundTieAwayFromZero(double magnitude, SixDigits* rounded) {
  if (!(magnitude >= 1e-4 && magnitude < 1e8)) return false;
  // Decimal exponent X of the magnitude. A float never equals a power of ten
  // below 1 and differs from one by far more than the double's rounding of
  // that power, so comparing with 1e-1 .. 1e-4 decides correctly.
  int x;
  if (magnitude >= 1.0) {
    x = 7;
    while (magnitude < kPowersOfTen[x]) --x;
  } else {
    x = -1;
    while (magnitude < 1.0 / kPowersOfTen[-x]) --x;
  }
  uint64_t seven_digits;
  if (x == 7) {
    uint64_t whole = static_cast<uint64_t>(magnitude);
    if (whole % 100 != 50) return false;
    seven_digits = whole / 10;
  } else {
    double y = magnitude * kPowersOfTen[6 - x];
    if (y != std::floor(y)) return false;
    seven_digits = static_cast<uint64_t>(y);
    if (seven_digits % 10 != 5) return false;
  }
  uint32_t digits = static_cast<uint32_t>(seven_digits / 10) + 1;
  if (digits == 1000000) {
    rounded->digits = 100000;
    rounded->exponent = x + 1;
  } else {
    rounded->digits = digits;
    rounded->exponent = x;
  }
  return true;
}

// Writes the `count` characters of `digits` (most significant first) to out.
char* WriteDigits(uint32_t digits, int count, char* out) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  return out + count;
}

// Writes `rounded` in fixed or exponent form, without trailing zeros.
char* WriteSixDigits(SixDigits rounded, char* out) {
  uint32_t digits = rounded.digits;
  int significant = 6;
  while (digits % 10 == 0) {  // digits >= 100000, so this stops.
    digits /= 10;
    --significant;
  }
  int x = rounded.exponent;
  if (x >= -4 && x <= 5) {
    if (x < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -x - 1; ++i) *out++ = '0';
      return WriteDigits(digits, significant, out);
    }
    // Digits before the point: x + 1; after it: whatever is left.
    if (significant <= x + 1) {
      out = WriteDigits(digits, significant, out);
      for (int i = significant; i < x + 1; ++i) *out++ = '0';
      return out;
    }
    char* point = out + x + 1;
    WriteDigits(digits, significant, out);
    std::memmove(point + 1, point, static_cast<size_t>(significant - (x + 1)));
    *point = '.';
    return out + significant + 1;
  }
  out = WriteDigits(digits, significant, out);
  if (significant > 1) {
    // Move the digits after the first one place right to make room for '.'.
    std::memmove(out - significant + 2, out - significant + 1,
                 static_cast<size_t>(significant - 1));
    out[-significant + 1] = '.';
    ++out;
  }
  *out++ = 'e';
  *out++ = x < 0 ? '-' : '+';
  int magnitude = x < 0 ? -x : x;  // At most 45 for a float.
  return WriteDigits(static_cast<uint32_t>(magnitude), 3, out);
}

}  // namespace

size_t FormatNumber(float value, char* out) {
  char* start = out;
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  if (value == 0.0f) {
    *out = '0';
    return 1;
  }
  if (std::signbit(value)) *out++ = '-';
  double magnitude = std::fabs(static_cast<double>(value));
  if (std::isinf(magnitude)) {
    std::memcpy(out, "1.#INF", 6);
    return static_cast<size_t>(out + 6 - start);
  }
  SixDigits rounded;
  if (!RoundTieAwayFromZero(magnitude, &rounded)) rounded = RoundTiesToEven(magnitude);
  return static_cast<size_t>(WriteSixDigits(rounded, out) - start);
}

}  // namespace zins
