#include "console/number_writer.h"

#include <cassert>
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

// 10^k for k from -46 to 50, each the double nearest to it (exact for k
// from 0 to 22).
constexpr int kMinPower = -46;
constexpr double kPowers[] = {
    1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34,
    1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21,
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,
    1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,
    1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,
    1e45,  1e46,  1e47,  1e48,  1e49,  1e50};
static_assert(sizeof kPowers / sizeof kPowers[0] == 50 - kMinPower + 1);

double PowerOfTen(int k) { return kPowers[k - kMinPower]; }

// The estimate of the decimal exponent of the positive finite `magnitude`,
// a widened float: floor(b * log10(2)) for the binary exponent b, so that
// 2^b <= magnitude < 2^(b+1). b lies in [-149, 127], and the integer form
// below equals floor(b * log10(2)) for every b from -160 to 140 (checked
// against exact powers); it avoids relying on how >> treats negative
// numbers.
//
// The estimate x is never too high and at most one too low: 10^x <= 2^b <=
// magnitude, and b * log10(2) < x + 1 gives magnitude < 2^(b+1) = 2 * 2^b <
// 2 * 10^(x+1) < 10^(x+2).
int DecimalExponentEstimate(double magnitude) {
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  // Every float is a normal double, so the exponent field is b + 1023.
  int b = static_cast<int>(bits >> 52) - 1023;
  return (b * 78913 + 1000 * 262144) / 262144 - 1000;
}

// The fast path: rounds the positive `magnitude` (a widened nonzero float)
// to six digits with double arithmetic, and returns false where that might
// be wrong, leaving those values to the exact path.
//
// X is estimated and corrected by one comparison. Then y = magnitude *
// 10^(5-X) should lie in [1e5, 1e6). The power of ten and the product are
// each rounded once, so y is off by less than 2^-52 of itself, below 2.3e-10
// for y < 1e6. Wherever y is farther than 1e-8 from a half-integer, rounding
// y to an integer rounds the exact value the same way; this also excludes
// every exact tie, which the exact path handles. An estimate of X one too
// high or low shows as y outside the range, and the value goes to the exact
// path too.
bool RoundFast(double magnitude, SixDigits* rounded) {
  int x = DecimalExponentEstimate(magnitude);
  if (magnitude >= PowerOfTen(x + 1)) ++x;
  double y = magnitude * PowerOfTen(5 - x);
  if (!(y >= 100000.0 && y < 999999.5 - 1e-8)) return false;
  double whole = static_cast<double>(static_cast<uint32_t>(y));
  double fraction = y - whole;  // Exact: both are close doubles.
  if (fraction > 0.5 - 1e-8 && fraction < 0.5 + 1e-8) return false;
  rounded->digits = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
  rounded->exponent = x;
  return true;
}

// An unsigned integer of up to 128 bits in 32-bit limbs, least significant
// first. The comparisons below need at most 126 bits (see
// CompareWithDecimal).
class Wide {
 public:
  explicit Wide(uint32_t value) : limbs_{value} {}

  // Multiplies by `factor`; the product must fit in 128 bits.
  void MultiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    assert(carry == 0);
  }

  // Multiplies by 5^count, in steps of 5^13, the largest power below 2^32.
  void MultiplyByPowerOfFive(int count) {
    for (; count >= 13; count -= 13) MultiplyBy(1220703125);
    uint32_t rest = 1;
    for (; count > 0; --count) rest *= 5;
    MultiplyBy(rest);
  }

  // Multiplies by 2^count; the product must fit in 128 bits.
  void ShiftLeft(int count) {
    assert(count >= 0 && BitLength() + count <= 32 * kLimbs);
    int whole = count / 32;
    int bits = count % 32;
    for (int i = kLimbs - 1; i >= 0; --i) {
      uint64_t wide = i - whole >= 0 ? limbs_[i - whole] : 0;
      uint64_t lower = i - whole - 1 >= 0 ? limbs_[i - whole - 1] : 0;
      limbs_[i] = static_cast<uint32_t>(((wide << 32 | lower) << bits) >> 32);
    }
  }

  // The number of bits up to and including the highest one (0 for zero).
  // Zero limbs at the top are skipped whole.
  int BitLength() const {
    int top = kLimbs - 1;
    while (top >= 0 && limbs_[top] == 0) --top;
    if (top < 0) return 0;
    int length = 32 * top + 1;
    for (uint32_t rest = limbs_[top] >> 1; rest != 0; rest >>= 1) ++length;
    return length;
  }

  // -1, 0 or 1 as `a` is below, equal to or above `b`.
  friend int Compare(const Wide& a, const Wide& b) {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  static constexpr int kLimbs = 4;
  uint32_t limbs_[kLimbs];
};

// -1, 0 or 1 as m * 2^e is below, equal to or above k * 10^j, exactly.
// Needs m and k nonzero, and the side that takes the power of five below
// 2^128 with it: m * 5^-j for j < 0, k * 5^j for j >= 0 (MultiplyBy
// asserts it). A bound on j alone does not give that: m < 2^24 allows
// j >= -44 only, yet RoundExactly's j runs from -50 to 39. Its calls keep
// the products below 2^126 all the same, since each compares the value
// with a decimal near it, k * 10^j with x - 5 <= j <= x + 1 for the
// value's decimal exponent x: m * 5^-j then stays below about
// 2^(150 + x) * 5^6, largest (2^125) for the subnormals just below
// 10^-38, and k * 5^j below 1999999 * 5^33 < 2^98.
//
// With 10^j = 5^j * 2^j the power of five goes to the side where it is an
// integer factor, and the powers of two are then lined up by a shift of
// e - j. Where the lined-up bit lengths differ they decide at once. The
// shift is made only where they are equal, so the shifted side then has
// the bit length of the other, unshifted side, which fits: the shift
// cannot overflow, whatever its size.
int CompareWithDecimal(uint32_t m, int e, uint32_t k, int j) {
  Wide binary(m);
  Wide decimal(k);
  if (j >= 0) {
    decimal.MultiplyByPowerOfFive(j);
  } else {
    binary.MultiplyByPowerOfFive(-j);
  }
  int shift = e - j;  // binary * 2^shift against decimal
  int binary_length = binary.BitLength() + shift;
  int decimal_length = decimal.BitLength();
  if (binary_length != decimal_length) return binary_length < decimal_length ? -1 : 1;
  if (shift >= 0) {
    binary.ShiftLeft(shift);
  } else {
    decimal.ShiftLeft(-shift);
  }
  return Compare(binary, decimal);
}

// Rounds the positive finite `magnitude` to six digits by exact integer
// comparisons, an exact tie away from zero. The double arithmetic only
// proposes the decimal exponent and the digits; each is then corrected by
// comparing the float's exact value m * 2^e with decimals.
SixDigits RoundExactly(float magnitude) {
  uint32_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  int biased = static_cast<int>(bits >> 23);
  uint32_t m = bits & 0x7FFFFF;
  if (biased != 0) m |= 0x800000;
  int e = (biased == 0 ? 1 : biased) - 150;  // magnitude = m * 2^e, m < 2^24
  double value = static_cast<double>(magnitude);

  // x: the largest with 10^x <= magnitude; the estimate is at most one too
  // low and never too high.
  int x = DecimalExponentEstimate(value);
  assert(CompareWithDecimal(m, e, 1, x) >= 0);
  if (CompareWithDecimal(m, e, 1, x + 1) >= 0) ++x;

  // digits: floor(magnitude * 10^(5-x)), in [100000, 999999] by the choice
  // of x, from an estimate off by at most one.
  double estimate = value * PowerOfTen(5 - x);
  uint32_t digits = estimate < 100000.0   ? 100000u
                    : estimate > 999999.0 ? 999999u
                                          : static_cast<uint32_t>(estimate);
  // Both walks stay in that range, so a wrong comparison gives a wrong
  // digit, never a walk without end.
  while (digits < 999999 && CompareWithDecimal(m, e, digits + 1, x - 5) >= 0) ++digits;
  while (digits > 100000 && CompareWithDecimal(m, e, digits, x - 5) < 0) --digits;

  // Up where 2 * magnitude reaches the midpoint (2 * digits + 1) * 10^(x-5):
  // an exact tie goes away from zero.
  if (CompareWithDecimal(m, e + 1, 2 * digits + 1, x - 5) >= 0) ++digits;
  if (digits == 1000000) return SixDigits{100000, x + 1};
  return SixDigits{digits, x};
}

// "00" to "99", two characters each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the two digits of `pair` (below 100) to out.
void WritePair(uint32_t pair, char* out) { std::memcpy(out, kDigitPairs + 2 * pair, 2); }

// Writes `rounded` in fixed or exponent form, without trailing zeros.
char* WriteSixDigits(SixDigits rounded, char* out) {
  char digits[6];
  WritePair(rounded.digits / 10000, digits);
  WritePair(rounded.digits / 100 % 100, digits + 2);
  WritePair(rounded.digits % 100, digits + 4);
  size_t significant = 6;
  while (digits[significant - 1] == '0') --significant;  // digits[0] is never '0'.

  int x = rounded.exponent;
  if (x >= -4 && x <= 5) {
    if (x < 0) {
      // "0." and -x-1 zeros, then the digits.
      std::memcpy(out, "0.0000", static_cast<size_t>(1 - x));
      out += 1 - x;
      std::memcpy(out, digits, significant);
      return out + significant;
    }
    size_t before_point = static_cast<size_t>(x) + 1;
    if (significant <= before_point) {
      // Whole number: the digits, then zeros up to the ones place (the
      // digits after the significant ones are zeros already).
      std::memcpy(out, digits, before_point);
      return out + before_point;
    }
    std::memcpy(out, digits, before_point);
    out[before_point] = '.';
    std::memcpy(out + before_point + 1, digits + before_point, significant - before_point);
    return out + significant + 1;
  }
  *out++ = digits[0];
  if (significant > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, significant - 1);
    out += significant - 1;
  }
  *out++ = 'e';
  *out++ = x < 0 ? '-' : '+';
  uint32_t magnitude = static_cast<uint32_t>(x < 0 ? -x : x);  // At most 45 for a float.
  *out++ = '0';
  WritePair(magnitude, out);
  return out + 2;
}

// FormatNumber, with the fast path taken where it decides (`allow_fast`)
// or never.
size_t Format(float value, bool allow_fast, char* out) {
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
  if (!allow_fast || !RoundFast(magnitude, &rounded)) rounded = RoundExactly(std::fabs(value));
  return static_cast<size_t>(WriteSixDigits(rounded, out) - start);
}

}  // namespace

size_t FormatNumber(float value, char* out) { return Format(value, true, out); }

size_t FormatNumberExactly(float value, char* out) { return Format(value, false, out); }

}  // namespace zins
