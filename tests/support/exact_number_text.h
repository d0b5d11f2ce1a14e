// The text of a float with six significant digits, worked out slowly and
// exactly, sharing nothing with the program's number writing: the float's
// value is expanded into all of its decimal digits with big-integer
// arithmetic, rounded half up on the magnitude (which is ties away from
// zero), and laid out by the fixed/exponent rule. For tests and the
// exhaustive check to compare the writer with.
#ifndef ZINS_TESTS_SUPPORT_EXACT_NUMBER_TEXT_H_
#define ZINS_TESTS_SUPPORT_EXACT_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

namespace zins {

// The text for the float with the bit pattern `bits` (not a NaN): "0",
// "1.#INF", "-4.16667", "1e+006", "2.77778e-005" and the like.
std::string ExactSixDigitText(uint32_t bits);

}  // namespace zins

#endif  // ZINS_TESTS_SUPPORT_EXACT_NUMBER_TEXT_H_
