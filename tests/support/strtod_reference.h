// What number reading should give, worked out by the C library instead of
// the program's own code: the yardstick of the number-reading tests and
// fuzzer. glibc's strtod and strtoll read the same grammar independently
// and round correctly in every rounding mode.
#ifndef ZINS_TESTS_SUPPORT_STRTOD_REFERENCE_H_
#define ZINS_TESTS_SUPPORT_STRTOD_REFERENCE_H_

#include <cstdint>
#include <string>

namespace zins {

// The double a number token of signs, digits, "." and "e"/"E" stands for:
// strtod of its longest decimal prefix (0 when there is none), except that a
// nonzero value below the smallest normal double in magnitude gives +0.
// "Below" is decided by strtod rounding toward zero, so exactly (without
// rounding modes, by strtold: see the .cc).
double ReferenceNumberToDouble(const std::string& token);

// ReferenceNumberToDouble narrowed to what a read stores: beyond +-FLT_MAX
// that limit, nonzero below FLT_MIN in magnitude +-FLT_MIN, else the nearest
// float.
float ReferenceNumberToFloat(const std::string& token);

// The value of an integer token with at least one digit: strtoll in base 0
// (a "0x" prefix is hexadecimal, a leading "0" octal), saturated to 32 bits.
int32_t ReferenceIntegerValue(const std::string& token);

}  // namespace zins

#endif  // ZINS_TESTS_SUPPORT_STRTOD_REFERENCE_H_
