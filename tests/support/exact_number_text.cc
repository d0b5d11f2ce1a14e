/*
 * Splits a float's bits into sign, integer mantissa and power of two, and rewrites the magnitude
 * as one big integer times a power of ten. Rounding and layout then work on that integer's digit
 * string alone. No floating-point arithmetic takes part, so the rounding mode cannot change the
 * text.
 */
#include "exact_number_text.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace zins {
namespace {

// A nonnegative integer in base 10^9, least significant limb first.
using BigInt = std::vector<uint64_t>;
constexpr uint64_t kLimbBase = 1000000000;

void MultiplyBy(BigInt& n, uint64_t factor) {  // factor < 2^31: no overflow below
  uint64_t carry = 0;
  for (uint64_t& limb : n) {
    uint64_t product = limb * factor + carry;
    limb = product % kLimbBase;
    carry = product / kLimbBase;
  }
  // The leftover carry can reach factor - 1, which for 2^30 exceeds one limb, hence a loop.
  while (carry > 0) {
    n.push_back(carry % kLimbBase);
    carry /= kLimbBase;
  }
}

std::string ToDecimal(const BigInt& n) {
  std::string text = std::to_string(n.back());
  char limb[16];
  for (size_t i = n.size() - 1; i-- > 0;) {
    // Lower limbs keep their leading zeros: {5, 1} is 1000000005, not 15.
    std::snprintf(limb, sizeof limb, "%09" PRIu64, n[i]);
    text += limb;
  }
  return text;
}

}  // namespace

std::string ExactSixDigitText(uint32_t bits) {
  bool negative = (bits >> 31) != 0;
  int biased = static_cast<int>((bits >> 23) & 0xFF);
  uint64_t fraction = bits & 0x7FFFFF;
  if (biased == 0xFF) return negative ? "-1.#INF" : "1.#INF";
  if (biased == 0 && fraction == 0) return "0";
  uint64_t m = biased == 0 ? fraction : fraction | 0x800000;
  // Subnormals share the exponent of biased 1 but lack the implicit bit. For 1.0, m is 2^23 and e
  // is -23.
  int e = (biased == 0 ? 1 : biased) - 150;  // value = m * 2^e
  BigInt n{m % kLimbBase, m / kLimbBase};
  // A zero top limb would print as a leading digit and shift the exponent x.
  if (n.back() == 0) n.pop_back();
  int scale = 0;  // value = n * 10^scale
  // Multiplies n by base^count in steps of base^step (below 2^31).
  auto multiply_power = [&n](uint64_t base, int count, int step) {
    uint64_t big = 1;
    for (int i = 0; i < step; ++i) big *= base;
    for (; count >= step; count -= step) MultiplyBy(n, big);
    uint64_t small = 1;
    for (int i = 0; i < count; ++i) small *= base;
    MultiplyBy(n, small);
  };
  if (e >= 0) {
    multiply_power(2, e, 30);
  } else {
    // For 0.5, m is 2^23 and e is -24, giving 5 * 10^23: 24 digits, so x is -1.
    multiply_power(5, -e, 13);  // m * 2^e = m * 5^-e / 10^-e
    scale = e;
  }
  std::string digits = ToDecimal(n);
  int x = static_cast<int>(digits.size()) - 1 + scale;
  std::string six = digits.substr(0, 6);
  while (six.size() < 6) six += '0';
  // The digits are exact, so the seventh alone decides. 999999.5 carries through all six nines to
  // 100000 with x = 6, and so takes the exponent form.
  if (digits.size() > 6 && digits[6] >= '5') {
    int i = 5;
    while (i >= 0 && six[static_cast<size_t>(i)] == '9') six[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      six = "100000";
      ++x;
    } else {
      ++six[static_cast<size_t>(i)];
    }
  }
  while (six.size() > 1 && six.back() == '0') six.pop_back();
  std::string text = negative ? "-" : "";
  if (x >= -4 && x <= 5) {
    if (x < 0) {
      text += "0." + std::string(static_cast<size_t>(-x - 1), '0') + six;
    } else if (six.size() <= static_cast<size_t>(x) + 1) {
      text += six + std::string(static_cast<size_t>(x) + 1 - six.size(), '0');
    } else {
      text +=
          six.substr(0, static_cast<size_t>(x) + 1) + "." + six.substr(static_cast<size_t>(x) + 1);
    }
    return text;
  }
  text += six.substr(0, 1);
  if (six.size() > 1) text += "." + six.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
  return text + exponent;
}

}  // namespace zins
