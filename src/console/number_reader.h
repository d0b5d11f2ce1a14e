// Converting the tokens the input stream collects into values.
#ifndef ZINS_CONSOLE_NUMBER_READER_H_
#define ZINS_CONSOLE_NUMBER_READER_H_

#include <cfloat>
#include <cstdint>
#include <string_view>

namespace zins {

// Converts a number token (signs, digits, ".", "e"/"E") to single precision.
//
// Decimal to double: the longest prefix of the form
//   [+-] digits [. digits] [(e|E) [+-] digits]   (at least one mantissa digit)
// is converted, correctly rounded and independent of the locale, so "1e+-5"
// is 1 and a token without mantissa digit is +0. Beyond the double range the
// result is infinity of the sign; a nonzero magnitude below the smallest
// normal double (2.2250738585072014e-308) is +0; "-0" is negative zero.
//
// Double to single, in this order: above the largest float gives the largest
// float, below its negative its negative; above 0 and below the smallest
// normal float (1.17549435e-38) gives that smallest normal float, below 0 and
// above its negative its negative; anything else rounds to nearest, ties to
// even. The result is never infinite and never subnormal.
float ConvertNumberToken(std::string_view token);

// Converts an integer token: optional sign, then "0x"/"0X" and hexadecimal
// digits, or "0" and octal digits, or decimal digits (at least one digit).
// Values beyond the 32-bit range saturate at INT32_MAX or INT32_MIN by sign.
int32_t ConvertIntegerToken(std::string_view token);

// The decimal-to-double stage of ConvertNumberToken.
double DecimalToDouble(std::string_view token);

// DecimalToDouble for a token that is all convertible prefix: it must match
// [+-] digits [. digits] [(e|E) [+-] digits] with at least one mantissa
// digit. For callers that checked the form while collecting the token.
double DecimalPrefixToDouble(std::string_view number);

// Converts whole * 10^exponent, negated when `negative`, to the correctly
// rounded double where one operation does it: `whole` below 2^53 and
// `exponent` from -22 to 22, so both operands are exact doubles and the
// product or quotient is rounded once. Otherwise returns false and stores
// nothing, and the caller converts the text with DecimalPrefixToDouble.
// Inline: the input stream calls it for every plain number it reads.
inline bool ExactDecimalToDouble(uint64_t whole, int exponent, bool negative, double* value) {
  // 10^0 .. 10^22, every one exact in double.
  static constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (whole >= (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  double mantissa = static_cast<double>(whole);
  double magnitude = exponent >= 0 ? mantissa * kExactPowersOfTen[exponent]
                                   : mantissa / kExactPowersOfTen[-exponent];
  *value = negative ? -magnitude : magnitude;
  return true;
}

// The double-to-single stage of ConvertNumberToken.
inline float ClampToFloat(double value) {
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  if (value > 0 && value < FLT_MIN) return FLT_MIN;
  if (value < 0 && value > -FLT_MIN) return -FLT_MIN;
  return static_cast<float>(value);
}

}  // namespace zins

#endif  // ZINS_CONSOLE_NUMBER_READER_H_
