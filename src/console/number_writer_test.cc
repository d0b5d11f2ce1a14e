#include "console/number_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "exact_number_text.h"

namespace zins {
namespace {

std::string Format(float value) {
  char text[kMaxNumberLength];
  return std::string(text, FormatNumber(value, text));
}

float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

struct Case {
  float value;
  const char* expected;
};

TEST(FormatNumberTest, WritesSixSignificantDigitsInTheShorterForm) {
  const Case cases[] = {
      // Worked examples.
      {4.1666665f, "4.16667"},
      {12.5f, "12.5"},
      {100000.0f, "100000"},
      {0.0001f, "0.0001"},
      {0.00001f, "1e-005"},
      {2.7777778e-05f, "2.77778e-005"},
      {0.13888889f, "0.138889"},
      {6083.3335f, "6083.33"},
      {25.0f, "25"},
      {350.0f, "350"},
      {12345.25f, "12345.3"},
      // Carry out of 999999 raises the exponent and switches form.
      {999999.375f, "999999"},
      {999999.5f, "1e+006"},
      {1000000.0f, "1e+006"},
      {9999995.0f, "1e+007"},
      {9999996.0f, "1e+007"},  // whole, not a tie, yet past the quick rounding
      {-9999998.0f, "-1e+007"},
      {-999999.5f, "-1e+006"},
      // Exact ties round away from zero, both signs, every tie range.
      {1234565.0f, "1.23457e+006"},
      {-1234565.0f, "-1.23457e+006"},
      {123456.5f, "123457"},
      {-123456.5f, "-123457"},
      {1234.625f, "1234.63"},  // 1234.625 is a tie at six digits
      {0.5f, "0.5"},
      {2.5f, "2.5"},
      {1000002.5f, "1e+006"},         // not a tie: 7th digit 2
      {12345650.0f, "1.23457e+007"},  // tie with X = 7
      {12345850.0f, "1.23459e+007"},  // 8th digit 5, 7th 8: plain rounding
      {-12345650.0f, "-1.23457e+007"},
      {0.00015625f, "0.00015625"},          // exact, short
      {3.0517578125e-05f, "3.05176e-005"},  // 2^-15: rounds up, not a tie
      // Decade edges: n-1 and n in both forms.
      {99999.0f, "99999"},
      {100000.0f, "100000"},
      {999999.0f, "999999"},
      {0.001f, "0.001"},
      {0.00099999993f, "0.001"},
      {0.000099999997f, "0.0001"},
      {9.99999e-5f, "9.99999e-005"},
      {9.99999f, "9.99999"},
      {10.0f, "10"},
      // Range ends.
      {FLT_MAX, "3.40282e+038"},
      {-FLT_MAX, "-3.40282e+038"},
      {FLT_MIN, "1.17549e-038"},
      {FromBits(1), "1.4013e-045"},
      {-FromBits(1), "-1.4013e-045"},
      {1e38f, "1e+038"},
      // Exponent form with two to five significant digits.
      {1.5e6f, "1.5e+006"},
      {-2.5e-5f, "-2.5e-005"},
      {1.25e7f, "1.25e+007"},
      {1.234e10f, "1.234e+010"},
      {5.4321e-7f, "5.4321e-007"},
      {1.2345e-5f, "1.2345e-005"},
      // Zeros and infinities.
      {0.0f, "0"},
      {-0.0f, "0"},
      {std::numeric_limits<float>::infinity(), "1.#INF"},
      {-std::numeric_limits<float>::infinity(), "-1.#INF"},
      // Not a number never comes out of the interest formula; it has a text
      // all the same, without a sign.
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "nan"},
      // Negative values keep their sign.
      {-4.1666665f, "-4.16667"},
      {-0.0001f, "-0.0001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.value), c.expected)
        << "value " << c.value << " (bits 0x" << std::hex << [&] {
             uint32_t bits;
             std::memcpy(&bits, &c.value, sizeof bits);
             return bits;
           }();
  }
}

// Values whose seventh digit and beyond lie too close to a half for double
// arithmetic to decide, and values just below a power of ten, whose rounding
// carries into the next decade (and may switch form). The expected texts come
// from the exact decimal expansion of each float.
TEST(FormatNumberTest, DecidesCloseCallsOnTheExactValue) {
  struct BitsCase {
    uint32_t bits;
    const char* expected;
  };
  const BitsCase cases[] = {
      // Just below a half: rounds down.
      {0x01E9FA95, "8.59502e-038"},  // 8.59502499999997e-38
      {0x25200F88, "1.3883e-016"},   // 1.3883049999999274e-16
      {0x09BDA3ED, "4.56542e-033"},  // 4.5654249999999251e-33
      {0x17D5A827, "1.38072e-024"},  // 1.3807249999999037e-24
      {0x336984D5, "5.43703e-008"},  // 5.4370349999999235e-08
      {0x5FF3E45E, "3.51485e+019"},  // 3.5148549999999058e+19
      // Just above a half: rounds up.
      {0x5CDE23CE, "5.00215e+017"},  // 5.0021450000000614e+17
      {0x77D09555, "8.46115e+033"},  // 8.4611450000000153e+33
      {0x7CA7B58A, "6.96637e+036"},  // 6.9663650000000331e+36
      {0x627BE296, "1.16162e+021"},  // 1.1616150000000439e+21
      // Just below a power of ten: the carry raises the exponent.
      {0x3F7FFFFD, "1"},       // 0.99999982118606567
      {0x47C34FFF, "100000"},  // 99999.9921875
      {0x38D1B711, "0.0001"},  // 9.9999953818041831e-05
      {0x3727C5A8, "1e-005"},  // 9.9999961093999445e-06, to exponent form
      {0x4E6E6B26, "1e+009"},  // 999999872
      {0x006CE3EB, "1e-038"},  // 9.999995146561011e-39, a subnormal
  };
  for (const BitsCase& c : cases) {
    EXPECT_EQ(Format(FromBits(c.bits)), c.expected) << "bits 0x" << std::hex << c.bits;
    EXPECT_EQ(Format(-FromBits(c.bits)), std::string("-") + c.expected)
        << "bits 0x" << std::hex << c.bits << ", negated";
  }
}

// Against the exact decimal expansion: random floats of every magnitude, and
// runs of neighbouring floats where the double arithmetic cannot decide and
// the exact comparisons do (below powers of ten, near halves, the smallest
// subnormals and the largest floats).
TEST(FormatNumberTest, AgreesWithTheExactExpansion) {
  std::vector<uint32_t> patterns;
  std::mt19937_64 random(2026);
  for (int i = 0; i < 200000; ++i) patterns.push_back(static_cast<uint32_t>(random()));
  for (uint32_t start : {0x00000000u, 0x006CE000u, 0x01E9FA00u, 0x3727C500u, 0x3F7FF000u,
                         0x47C34000u, 0x4E6E6B00u, 0x5CDE2300u, 0x7F7FF000u}) {
    for (uint32_t i = 0; i < 0x1000; ++i) patterns.push_back(start + i);
  }
  int failures = 0;
  for (uint32_t bits : patterns) {
    if ((bits & 0x7F800000) == 0x7F800000 && (bits & 0x7FFFFF) != 0) continue;  // NaN
    std::string expected = ExactSixDigitText(bits);
    std::string written = Format(FromBits(bits));
    if (written != expected && failures++ < 20) {
      ADD_FAILURE() << "bits 0x" << std::hex << bits << ": wrote " << written << ", exactly "
                    << expected;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(FormatNumberTest, NeverWritesMoreThanTheLongestForm) {
  const float values[] = {-1.23456e-38f, -FromBits(0x00654321), -0.000123457f, -123456.7f,
                          -3.33333e-30f};
  for (float value : values) {
    EXPECT_LE(Format(value).size(), kMaxNumberLength) << "value " << value;
  }
  EXPECT_EQ(Format(-1.23457e-38f).size(), kMaxNumberLength);
}

}  // namespace
}  // namespace zins
