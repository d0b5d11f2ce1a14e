#include "strtod_reference.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace zins {
namespace {

// strtod of `token` under the rounding mode `mode`.
double StrtodRounding(const std::string& token, int mode) {
  if (std::fesetround(mode) != 0) std::abort();
  double value = std::strtod(token.c_str(), nullptr);
  std::fesetround(FE_TONEAREST);
  return value;
}

}  // namespace

double ReferenceNumberToDouble(const std::string& token) {
  double nearest = StrtodRounding(token, FE_TONEAREST);
  if (std::fabs(nearest) > DBL_MIN) return nearest;
  // Zero, subnormal or the smallest normal: was the exact value zero, and
  // if not, was it below 2^-1022?
  bool exactly_zero =
      StrtodRounding(token, FE_UPWARD) == 0.0 && StrtodRounding(token, FE_DOWNWARD) == 0.0;
  if (exactly_zero) return nearest;
  if (std::fabs(StrtodRounding(token, FE_TOWARDZERO)) < DBL_MIN) return 0.0;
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
