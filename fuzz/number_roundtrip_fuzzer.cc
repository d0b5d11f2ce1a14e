// Number writing against reading: the text written for any finite float
// reads back, as a whole token, to a value within the rounding of six
// digits of the value written (the smallest normal float for subnormals,
// which reading never stores).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/number_reader.h"
#include "console/number_writer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(float)) return 0;
  float value;
  std::memcpy(&value, data, sizeof value);
  if (!std::isfinite(value)) return 0;
  char text[zins::kMaxNumberLength];
  size_t length = zins::FormatNumber(value, text);
  Check(length > 0 && length <= zins::kMaxNumberLength);
  std::string written(text, length);
  zins::NumberToken token;
  for (char c : written) {
    Check(token.Fits(c));
    token.Add(c);
  }
  Check(!token.EndsInBareExponent() && token.ConvertiblePrefix() == written);
  float read = token.ToFloat();
  if (value == 0.0f) {
    Check(written == "0" && read == 0.0f);
    return 0;
  }
  Check(std::signbit(read) == std::signbit(value));
  if (std::fabs(value) < FLT_MIN) {
    Check(std::fabs(read) == FLT_MIN);
    return 0;
  }
  // The decimal exponent of the written value: after "e", or from the
  // digits before the point, or from the zeros after "0.".
  int exponent;
  size_t e = written.find('e');
  size_t start = written[0] == '-' ? 1 : 0;
  if (e != std::string::npos) {
    exponent = std::atoi(written.c_str() + e + 1);
  } else if (written[start] != '0') {
    size_t point = written.find('.');
    exponent = static_cast<int>((point == std::string::npos ? written.size() : point) - start) - 1;
  } else {
    size_t first = written.find_first_not_of("0.", start);
    exponent = -static_cast<int>(first - start - 1);
  }
  double half_digit = 0.5 * std::pow(10.0, exponent - 5);
  double float_step = std::fabs(static_cast<double>(std::nextafter(read, 0.0f)) - read);
  double error = std::fabs(static_cast<double>(read) - static_cast<double>(value));
  Check(error <= half_digit * (1 + 1e-9) + float_step);
  return 0;
}
