#include "console/number_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace zins {
namespace {

struct DoubleCase {
  const char* token;
  double expected;
};

TEST(DecimalToDoubleTest, ConvertsTheLongestDecimalPrefix) {
  const DoubleCase cases[] = {
      {"1000", 1000.0},
      {"+5", 5.0},
      {"-1000", -1000.0},
      {"3.5", 3.5},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.25", -0.25},
      {"1e3", 1000.0},
      {"1E3", 1000.0},
      {"1e+3", 1000.0},
      {"2.5e-1", 0.25},
      {"1e+-5", 1.0},  // two signs: the exponent is not read
      {"1e--5", 1.0},
      {"1e", 1.0},  // exponent mark without digits
      {"1e+", 1.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"0.1", 0.1},  // correctly rounded
      {"2.2250738585072014e-308", DBL_MIN},
      {"1.7976931348623157e308", DBL_MAX},
      // No mantissa digit: zero.
      {"-", 0.0},
      {"+", 0.0},
      {".", 0.0},
      {"e5", 0.0},
      {"-e5", 0.0},
  };
  for (const DoubleCase& c : cases) {
    EXPECT_EQ(DecimalToDouble(c.token), c.expected) << "token \"" << c.token << "\"";
  }
}

TEST(DecimalToDoubleTest, OutOfRangeGivesInfinityOrPositiveZero) {
  // The exponent's own sign decides the direction, the number's its sign.
  const DoubleCase huge[] = {{"1e999", HUGE_VAL},    {"-1e999", -HUGE_VAL}, {"1e+999", HUGE_VAL},
                             {"-1e+999", -HUGE_VAL}, {"+1e+999", HUGE_VAL}, {"-1E+0999", -HUGE_VAL},
                             {"1e-999", 0.0},        {"-1e-999", 0.0}};
  for (const DoubleCase& c : huge) {
    EXPECT_EQ(DecimalToDouble(c.token), c.expected) << "token \"" << c.token << "\"";
  }
  EXPECT_EQ(DecimalToDouble("1.8e308"), HUGE_VAL);
  const char* tiny[] = {"1e-999", "-1e-999", "1e-320", "-4.9e-324", "2.2250738585072e-308",
                        "2.2250738585072011e-308",  // rounds down to a subnormal
                        "-2.2250738585072011e-308",
                        // Below the smallest normal, yet rounded up to it.
                        "2.22507385850720114e-308", "2.2250738585072013e-308",
                        "-2.2250738585072013e-308", "22.250738585072013e-309",
                        "0.22250738585072013e-307",     // a leading zero is not significant
                        "2.225073858507201383e-308",    // shorter than the comparison
                        "2.22507385850720138309e-308",  // equal on every digit compared
                        "0.0000000001e-300"};
  for (const char* token : tiny) {
    double value = DecimalToDouble(token);
    EXPECT_EQ(value, 0.0) << "token \"" << token << "\"";
    EXPECT_FALSE(std::signbit(value)) << "token \"" << token << "\" gave negative zero";
  }
  // Above the smallest normal, rounded down to it; leading zeros are not
  // significant digits.
  for (const char* token : {"2.2250738585072015e-308", "2.22507385850720139e-308",
                            "2.2250738585072013831e-308", "0.22250738585072014e-307"}) {
    EXPECT_EQ(DecimalToDouble(token), DBL_MIN) << "token \"" << token << "\"";
  }
  EXPECT_EQ(DecimalToDouble("-2.2250738585072014e-308"), -DBL_MIN);
}

TEST(DecimalToDoubleTest, ProductsOfAWholeAndAPowerOfTenRoundOnce) {
  // Each exact value lies so near the midpoint of two doubles that a product
  // first rounded to 64 bits lands on the midpoint and then goes the wrong
  // way: what a standard library built for the x87 gives.
  const DoubleCase cases[] = {
      {"812718395685e22", 0x1.90b37babc2217p+112},
      {"000812718395685e22", 0x1.90b37babc2217p+112},  // leading zeros
      // Leading zeros are no significant digits: still one operation.
      {"00000000812718395685e22", 0x1.90b37babc2217p+112},
      {"8127183956.85e24", 0x1.90b37babc2217p+112},  // a point
      {"-812718395685E+22", -0x1.90b37babc2217p+112},
      {"1118429964519464e10", 0x1.280bc328292bbp+83},
      // The trailing zero stays in the whole number: without it the power
      // of ten would be 10^23, beyond one operation.
      {"106272203095850e22", 0x1.99587ba07bb31p+119},
      {"50581506605236e13", 0x1.a26681acab993p+88},
  };
  for (const DoubleCase& c : cases) {
    EXPECT_EQ(DecimalToDouble(c.token), c.expected) << "token \"" << c.token << "\"";
  }
}

TEST(ExactDecimalToDoubleTest, TakesOneOperationOnlyWhereItIsCorrectlyRounded) {
  constexpr uint64_t kTwoTo53 = uint64_t{1} << 53;
  const struct {
    uint64_t whole;
    int exponent;
    bool negative;
    const char* text;  // nullptr: not done in one operation
  } cases[] = {
      {1000, 0, false, "1000"},
      {5, 0, true, "-5"},
      {0, 0, true, "-0"},
      {325, -2, false, "3.25"},
      {1, 10, false, "1e10"},
      {15, -7, false, "15e-7"},
      {1, 22, false, "1e22"},
      {123456789, -22, true, "-123456789e-22"},
      {kTwoTo53 - 1, 22, false, "9007199254740991e22"},
      {kTwoTo53 - 1, -22, false, "9007199254740991e-22"},
      {1, 23, false, nullptr},
      {1, -23, false, nullptr},
      {kTwoTo53, 0, false, nullptr},
      {kTwoTo53 + 1, 0, false, nullptr},
  };
  for (const auto& c : cases) {
    std::string where = std::to_string(c.whole) + "e" + std::to_string(c.exponent) +
                        (c.negative ? " negative" : "");
    double value = -7.0;
    bool done = ExactDecimalToDouble(c.whole, c.exponent, c.negative, &value);
    EXPECT_EQ(done, c.text != nullptr) << where;
    if (c.text == nullptr) {
      EXPECT_EQ(value, -7.0) << where << ": stored a value";
      continue;
    }
    double expected = DecimalToDouble(c.text);
    EXPECT_EQ(value, expected) << where;
    EXPECT_EQ(std::signbit(value), std::signbit(expected)) << where;
  }
}

TEST(DecimalToDoubleTest, TypedMinusZeroIsNegativeZero) {
  for (const char* token : {"-0", "-0.0", "-0e5", "-.0"}) {
    double value = DecimalToDouble(token);
    EXPECT_EQ(value, 0.0) << "token \"" << token << "\"";
    EXPECT_TRUE(std::signbit(value)) << "token \"" << token << "\"";
  }
  EXPECT_FALSE(std::signbit(DecimalToDouble("0e999999")));
}

TEST(ClampToFloatTest, KeepsEveryValueFiniteAndNormal) {
  const float smallest_subnormal = 1.4e-45f;
  const struct {
    double value;
    float expected;
  } cases[] = {
      {HUGE_VAL, FLT_MAX},
      {-HUGE_VAL, -FLT_MAX},
      {1e39, FLT_MAX},
      {3.4028235677973366e38, FLT_MAX},  // would round to infinity
      {-1e39, -FLT_MAX},
      {1e-50, FLT_MIN},
      {-1e-50, -FLT_MIN},
      {1.1754942e-38, FLT_MIN},  // just below the smallest normal
      {static_cast<double>(smallest_subnormal), FLT_MIN},
      {static_cast<double>(FLT_MIN), FLT_MIN},
      {1.0000000596046448, 1.0f},                 // tie between 1 and the next float: even
      {1.0000001788139343, 1.0000002384185791f},  // tie, rounds up to even
      {0.1, 0.1f},
      {1000.0, 1000.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampToFloat(c.value), c.expected) << "value " << c.value;
  }
  EXPECT_TRUE(std::signbit(ClampToFloat(-0.0)));
  EXPECT_FALSE(std::signbit(ClampToFloat(0.0)));
}

TEST(ConvertNumberTokenTest, ChainsBothStages) {
  EXPECT_EQ(ConvertNumberToken("1e999"), FLT_MAX);
  EXPECT_EQ(ConvertNumberToken("1e+999"), FLT_MAX);
  EXPECT_EQ(ConvertNumberToken("-1e+999"), -FLT_MAX);
  EXPECT_EQ(ConvertNumberToken("1e-50"), FLT_MIN);
  EXPECT_EQ(ConvertNumberToken("1e-999"), 0.0f);
  EXPECT_FALSE(std::signbit(ConvertNumberToken("-1e-999")));
  EXPECT_EQ(ConvertNumberToken("1.2"), 1.2f);
  EXPECT_EQ(ConvertNumberToken("-1e-40"), -FLT_MIN);
}

TEST(ConvertIntegerTokenTest, ReadsEachBaseAndSaturates) {
  const struct {
    const char* token;
    int32_t expected;
  } cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"017", 15},
      {"0", 0},
      {"-0", 0},
      {"0x1A", 26},
      {"0X1a", 26},
      {"-0x10", -16},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"0xFFFFFFFF", INT32_MAX},
      {"-0xFFFFFFFFFFFF", INT32_MIN},
      {"077777777777777", INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertIntegerToken(c.token), c.expected) << "token \"" << c.token << "\"";
  }
}

}  // namespace
}  // namespace zins
