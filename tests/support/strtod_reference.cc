#include "strtod_reference.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace zins {
namespace {

// Two ways to tell whether a token's exact value is zero, and whether it
// lies below 2^-1022 in magnitude.
//
// By rounding: strtod rounding up, down and toward zero. Only where the C
// library rounds as the mode says: one built for software floating point
// (armel) takes the mode and still rounds to nearest.
//
// By digits: zero when no digit strtod reads in the mantissa is nonzero;
// below 2^-1022 as strtold says, rounding to nearest. Exact for tokens of at
// most 20 characters even where long double is double: the nearest such
// decimal to 2^-1022 lies 6e-16 of it away, more than the 1.1e-16 a
// rounding to double can move it.

#if defined(FE_UPWARD) && defined(FE_DOWNWARD) && defined(FE_TOWARDZERO)
constexpr bool kHasRoundingModes = true;

// strtod of `token` under the rounding mode `mode`.
double StrtodRounding(const std::string& token, int mode) {
  if (std::fesetround(mode) != 0) std::abort();
  double value = std::strtod(token.c_str(), nullptr);
  std::fesetround(FE_TONEAREST);
  return value;
}

bool ExactlyZeroByRounding(const std::string& token) {
  return StrtodRounding(token, FE_UPWARD) == 0.0 && StrtodRounding(token, FE_DOWNWARD) == 0.0;
}
bool BelowSmallestNormalByRounding(const std::string& token) {
  return std::fabs(StrtodRounding(token, FE_TOWARDZERO)) < DBL_MIN;
}
#else
constexpr bool kHasRoundingModes = false;  // WebAssembly
bool ExactlyZeroByRounding(const std::string&) { std::abort(); }
bool BelowSmallestNormalByRounding(const std::string&) { std::abort(); }
#endif

bool ExactlyZeroByDigits(const std::string& token) {
  char* end = nullptr;
  std::strtod(token.c_str(), &end);
  std::string read(token.c_str(), static_cast<size_t>(end - token.c_str()));
  return read.substr(0, read.find_first_of("eE")).find_first_of("123456789") == std::string::npos;
}
bool BelowSmallestNormalByDigits(const std::string& token) {
  return std::fabs(std::strtold(token.c_str(), nullptr)) < DBL_MIN;
}

// Whether strtod follows the rounding mode: 10^-400 rounded up is the
// smallest subnormal, not zero.
bool StrtodFollowsRoundingModes() {
  static const bool follows = kHasRoundingModes && !ExactlyZeroByRounding("1e-400");
  return follows;
}

bool ExactlyZero(const std::string& token) {
  return StrtodFollowsRoundingModes() ? ExactlyZeroByRounding(token) : ExactlyZeroByDigits(token);
}
bool BelowSmallestNormal(const std::string& token) {
  return StrtodFollowsRoundingModes() ? BelowSmallestNormalByRounding(token)
                                      : BelowSmallestNormalByDigits(token);
}

}  // namespace

double ReferenceNumberToDouble(const std::string& token) {
  double nearest = std::strtod(token.c_str(), nullptr);
  if (std::fabs(nearest) > DBL_MIN) return nearest;
  // Zero, subnormal or the smallest normal: was the exact value zero, and
  // if not, was it below 2^-1022?
  if (ExactlyZero(token)) return nearest;
  if (BelowSmallestNormal(token)) return 0.0;
  return nearest;
}

float ReferenceNumberToFloat(const std::string& token) {
  double value = ReferenceNumberToDouble(token);
  double magnitude = std::fabs(value);
  float sign = std::signbit(value) ? -1.0f : 1.0f;
  if (magnitude > FLT_MAX) return sign * FLT_MAX;
  if (magnitude > 0 && magnitude < FLT_MIN) return sign * FLT_MIN;
  return static_cast<float>(value);
}

int32_t ReferenceIntegerValue(const std::string& token) {
  long long value = std::strtoll(token.c_str(), nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace zins
