// Writing a single-precision number with six significant digits.
//
// The float is widened exactly to double and its exact binary value is
// rounded to six significant decimal digits; an exact tie (seventh digit 5,
// nothing after it) rounds away from zero. With X the decimal exponent of
// the rounded value, X from -4 to 5 gives fixed form, anything else exponent
// form with a sign and at least three exponent digits. Trailing zeros after
// the point go, and the point with them when nothing follows it:
//
//   4.1666665f -> "4.16667"      999999.375f -> "999999"   999999.5f -> "1e+006"
//   1234565.f  -> "1.23457e+006"  0.0001f    -> "0.0001"   0.00001f  -> "1e-005"
//   -123456.5f -> "-123457"       either zero -> "0"        infinities -> "1.#INF", "-1.#INF"
//
// No fill, no "+" before the number, no forced point. NaN never reaches the
// program's output; it is written "nan".
#ifndef ZINS_CONSOLE_NUMBER_WRITER_H_
#define ZINS_CONSOLE_NUMBER_WRITER_H_

#include <cstddef>

namespace zins {

// The longest text FormatNumber writes: "-1.23457e-045".
inline constexpr size_t kMaxNumberLength = 13;

// Writes `value` as described above into `out`, which has room for
// kMaxNumberLength characters, and returns how many it wrote (no NUL).
size_t FormatNumber(float value, char* out);

// Writes the same text as FormatNumber, but rounds every finite nonzero
// value by exact integer comparisons alone, without the double-arithmetic
// shortcut that decides most values; for tests and benchmarks of that path.
size_t FormatNumberExactly(float value, char* out);

}  // namespace zins

#endif  // ZINS_CONSOLE_NUMBER_WRITER_H_
