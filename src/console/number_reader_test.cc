#include "console/number_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "strtod_reference.h"

namespace zins {
namespace {

// Feeds `text` to a token as the input stream does: characters while they
// fit, then an exponent mark without digit goes back.
NumberToken ScanNumber(const std::string& text) {
  NumberToken token;
  for (char c : text) {
    if (!token.Fits(c)) break;
    token.Add(c);
  }
  if (token.EndsInBareExponent()) token.RemoveLast();
  return token;
}

IntegerToken ScanInteger(const std::string& text) {
  IntegerToken token;
  for (char c : text) {
    if (!token.Fits(c)) break;
    token.Add(c);
  }
  return token;
}

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Checks both stages of `token` bit for bit against the C library; true if
// they agree. `where` names the case in the failure message.
bool MatchesReference(const std::string& text, const std::string& where) {
  NumberToken token = ScanNumber(text);
  std::string taken(token.text());
  double value = token.ToDouble();
  double expected = ReferenceNumberToDouble(taken);
  float stored = token.ToFloat();
  float expected_stored = ReferenceNumberToFloat(taken);
  EXPECT_EQ(Bits(value), Bits(expected))
      << where << "token \"" << taken << "\" gives " << std::hexfloat << value << ", the C library "
      << expected << std::defaultfloat;
  EXPECT_EQ(Bits(stored), Bits(expected_stored))
      << where << "token \"" << taken << "\" stores " << std::hexfloat << stored
      << ", the C library " << expected_stored << std::defaultfloat;
  return Bits(value) == Bits(expected) && Bits(stored) == Bits(expected_stored);
}

TEST(NumberTokenTest, EndsWhereTheCharacterRulesSay) {
  const struct {
    const char* input;
    std::string_view token;   // What stays in the token, after any give-back.
    std::string_view prefix;  // The part that converts.
  } cases[] = {
      {"1000\n", "1000", "1000"},
      {"+5 ", "+5", "+5"},
      {"-.25x", "-.25", "-.25"},
      {"1.", "1.", "1."},
      {"1.2.3", "1.2", "1.2"},
      {"1,50", "1", "1"},  // never a comma
      {"0x10", "0", "0"},
      {"12-5", "12", "12"},  // a sign only starts a number or an exponent
      {"+-5", "+", ""},
      {"5e2e3", "5e2", "5e2"},
      {"1e5+3", "1e5", "1e5"},
      {"1e5.5", "1e5", "1e5"},  // no point after the exponent mark
      {"2.5E-3", "2.5E-3", "2.5E-3"},
      // An exponent mark without digits: the last character goes back and
      // the mark does not convert.
      {"1e\n", "1", "1"},
      {"1e+\n", "1e", "1"},
      {"1e+-\n", "1e+", "1"},
      // Several signs before the exponent digits: taken, not converted.
      {"1e+-5", "1e+-5", "1"},
      {"1e--5", "1e--5", "1"},
      // No mantissa digit: nothing converts.
      {"e5", "e5", ""},
      {"-.e5", "-.e5", ""},
      {".", ".", ""},
      {"-", "-", ""},
      {"\xFC", "", ""},
      // Twenty characters at most.
      {"1234567890123456789012345", "12345678901234567890", "12345678901234567890"},
      {"1234567890123456789e5", "1234567890123456789", "1234567890123456789"},
      {"2.2250738585072014e-308", "2.2250738585072014e", "2.2250738585072014"},
      {"0.00000000001e5 ", "0.00000000001e5", "0.00000000001e5"},
  };
  for (const auto& c : cases) {
    NumberToken token = ScanNumber(c.input);
    EXPECT_EQ(token.text(), c.token) << "input \"" << c.input << "\"";
    EXPECT_EQ(token.ConvertiblePrefix(), c.prefix) << "input \"" << c.input << "\"";
    EXPECT_EQ(token.full(), token.text().size() == NumberToken::kMaxLength);
  }
}

TEST(NumberTokenTest, RemovingTheLastCharacterUndoesIt) {
  // What the token takes after a removal follows the rules as if the
  // removed character had never come.
  const struct {
    const char* added;
    std::string_view then;  // Added after the last character is removed.
    std::string_view prefix;
  } cases[] = {
      {"1e+-", "5", "1e+5"},  // one sign left: the exponent converts
      {"1e+-", "-5", "1"},    // two signs again: it does not
      {"1e", ".5", "1.5"},    // the mark gone, a point fits again
      {"2.5E", "e1", "2.5e1"},
  };
  for (const auto& c : cases) {
    NumberToken token;
    for (const char* p = c.added; *p; ++p) token.Add(*p);
    token.RemoveLast();
    for (char next : c.then) {
      ASSERT_TRUE(token.Fits(next)) << c.added << " less its last, then " << next;
      token.Add(next);
    }
    EXPECT_EQ(std::string(token.ConvertiblePrefix()), c.prefix)
        << c.added << " less its last, then " << c.then;
  }
}

TEST(NumberTokenTest, ConvertsToTheValuesTheRulesName) {
  const struct {
    std::string_view token;
    double value;
  } cases[] = {
      {"1000", 1000.0},
      {"+5", 5.0},
      {"-1000", -1000.0},
      {"3.5", 3.5},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"2.5e-1", 0.25},
      {"1e+-5", 1.0},
      {"0.1", 0.1},
      {"0.3", 0.3},
      {"12345678901234567890", 12345678901234567890.0},
      {"-", 0.0},
      {"e5", 0.0},
      // Beyond the double range: infinity of the number's sign, whatever
      // the exponent's sign says.
      {"1e999", HUGE_VAL},
      {"-1e+999", -HUGE_VAL},
      {"1.8e308", HUGE_VAL},
      {"1797693134862316e293", HUGE_VAL},
      {"1E+0999", HUGE_VAL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanNumber(std::string(c.token)).ToDouble(), c.value)
        << "token \"" << c.token << "\"";
  }
  for (const char* token : {"-0", "-0.0", "-0e5", "-.0", "-0e-999"}) {
    double value = ScanNumber(token).ToDouble();
    EXPECT_TRUE(value == 0.0 && std::signbit(value)) << "token \"" << token << "\": " << value;
  }
  EXPECT_FALSE(std::signbit(ScanNumber("0e999999").ToDouble()));
}

TEST(NumberTokenTest, BelowTheSmallestNormalDoubleIsPositiveZero) {
  for (const char* token : {"1e-999", "-1e-999", "1e-320", "-4.9e-324", "2.2250738585072e-308",
                            "-22250738585072e-321", "0.0000000001e-300",
                            // The nearest a token comes to 2^-1022 from below.
                            "222507385850720e-322"}) {
    double value = ScanNumber(token).ToDouble();
    EXPECT_EQ(value, 0.0) << "token \"" << token << "\"";
    EXPECT_FALSE(std::signbit(value)) << "token \"" << token << "\" gave negative zero";
  }
  // The nearest from above is a normal double; leading zeros are not
  // significant digits.
  for (const char* token :
       {"222507385850721e-322", "-22250738585073e-321", "0.22250738585073e-307"}) {
    double value = ScanNumber(token).ToDouble();
    EXPECT_GE(std::fabs(value), DBL_MIN) << "token \"" << token << "\"";
  }
}

TEST(NumberTokenTest, HardCasesMatchTheCLibrary) {
  for (const char* token :
       {// Halfway between two doubles, and a hair either side.
        "9007199254740993", "9007199254740992.5", "9007199254740993.1", "900719925474099.3e1",
        "18014398509481990", "18014398509481989", "18014398509481991",
        // Products of a whole and a power of ten that a library computing
        // in wider registers rounds twice.
        "812718395685e22", "000812718395685e22", "0000812718395685e22", "8127183956.85e24",
        "-812718395685E+22", "1118429964519464e10", "106272203095850e22", "50581506605236e13",
        // A double halfway between two floats goes to the even float.
        "0.9000004827976227", "1.0000000596046448", "1.0000001788139343", "16777217",
        "33554434.00000001",
        // Around the largest and smallest floats.
        "34028234663852886e22", "34028235677973366e22", "34028235677973365e22",
        "-3402823567797337e23", "1175494350822287e-53", "1.1754942e-38", "1e-50", "-1e-40",
        "1.4e-45",
        // Around the largest double.
        "1797693134862315e293", "1797693134862316e293", "-179769313486231e294",
        // Long mantissas and long exponents.
        "0.000000000000000001", "123456789012345678.9", "1e0999", "1e99999", "1e-0999",
        "00000000000000000001", "0.000000001e-307",
        // Plain tokens of each form, and the powers of ten either side of
        // the last one a double holds exactly (1e22), and of the smallest
        // normal and the smallest subnormal double.
        "0.000001", "1e10", "2.5e3", "12E-3", "1234567890123456789", "1e22", "1e23", "1.5e-22",
        "1.5e-23", "4.9e-324", "2.2250738585e-308", "2.2250738586e-308"}) {
    EXPECT_EQ(ScanNumber(token).text(), std::string(token)) << "not a whole token";
    MatchesReference(token, "");
  }
}

// Seeded random tokens of at most 20 characters, each compared bit for bit
// with the C library. Raw engine output only, so every standard library draws
// the same tokens.
class RandomTokens {
 public:
  explicit RandomTokens(uint64_t seed) : engine_(seed) {}

  // A number below `bound`.
  size_t Below(size_t bound) { return static_cast<size_t>(engine_() % bound); }
  std::string Digits(size_t count) {
    std::string digits;
    for (size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + Below(10));
    return digits;
  }
  // Sign, 1 to 19 digits with a point somewhere or none, and an exponent of
  // up to three digits (either sign) or none, cut to 20 characters.
  std::string Decimal() {
    std::string token;
    if (Below(3) == 0) token += Below(2) ? '-' : '+';
    std::string digits = Digits(1 + Below(19));
    size_t point = Below(digits.size() + 2);
    if (point <= digits.size()) digits.insert(point, ".");
    token += digits;
    if (Below(3) != 0) {
      token += Below(2) ? 'e' : 'E';
      if (Below(2)) token += Below(2) ? '-' : '+';
      token += std::to_string(Below(1000));
    }
    return token.substr(0, NumberToken::kMaxLength);
  }
  // `exact` (digits of a decimal value, with or without a point) as it is,
  // or with its last digit one up or down.
  std::string Nudged(std::string exact) {
    size_t last = exact.find_last_of("0123456789");
    uint64_t nudge = Below(3);
    if (nudge == 1 && exact[last] < '9') ++exact[last];
    if (nudge == 2 && exact[last] > '0') --exact[last];
    return exact;
  }
  // A value halfway between two doubles, an integer from 2^53 to 2^64, with
  // the point moved into it and an exponent that makes up for it.
  std::string DoubleMidpoint() {
    unsigned shift = static_cast<unsigned>(Below(11));  // spacing 2^(shift+1)
    uint64_t below = (engine_() | (uint64_t{1} << 63)) >> (10 - shift);
    below &= ~((uint64_t{2} << shift) - 1);
    std::string digits = Nudged(std::to_string(below + (uint64_t{1} << shift)));
    size_t moved = Below(digits.size());
    if (moved == 0) return digits;
    digits.insert(digits.size() - moved, ".");
    return (digits + "e" + std::to_string(moved)).substr(0, NumberToken::kMaxLength);
  }
  // A value halfway between two floats of 2^8 to 2^64, written exactly;
  // empty where that takes more than 20 characters.
  std::string FloatMidpoint() {
    int exponent = 8 + static_cast<int>(Below(56));
    uint32_t significand = (1u << 23) | static_cast<uint32_t>(Below(1u << 23));
    // (2 * significand + 1) * 2^(exponent - 24) needs 25 bits: exact.
    double midpoint = std::ldexp(2.0 * significand + 1.0, exponent - 24);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", exponent >= 24 ? 0 : 24 - exponent, midpoint);
    std::string exact = text;
    return exact.size() <= NumberToken::kMaxLength ? Nudged(exact) : std::string();
  }
  // The first 1 to 19 digits of `digits` (a value written from its first
  // significant digit) with `exponent`, or with the point moved one place.
  std::string Around(const std::string& digits, int exponent) {
    std::string mantissa = Nudged(digits.substr(0, 1 + Below(16)));
    switch (Below(3)) {
      case 0:
        mantissa.insert(1, ".");
        break;
      case 1:
        mantissa = "0." + mantissa;
        ++exponent;
        break;
      default:
        mantissa.insert(std::min<size_t>(2, mantissa.size()), ".");
        --exponent;
    }
    std::string token = (Below(2) ? "-" : "") + mantissa + "e" + std::to_string(exponent);
    return token.substr(0, NumberToken::kMaxLength);
  }

 private:
  std::mt19937_64 engine_;
};

TEST(NumberTokenTest, RandomTokensMatchTheCLibrary) {
  // The decimal expansions of the boundaries the range rules and rounding
  // care about, from their first significant digit.
  const std::string smallest_normal_double = "22250738585072013830902327173324";
  const std::string largest_double_midpoint = "17976931348623158079372897140530";
  const std::string largest_float_midpoint = "34028235677973366163753939545814";
  const std::string smallest_normal_float = "11754943508222875079687365372222";
  RandomTokens random(20261214);
  int failures = 0;
  for (int i = 0; i < 60000 && failures < 20; ++i) {
    std::vector<std::string> tokens = {
        random.Decimal(),
        random.DoubleMidpoint(),
        random.FloatMidpoint(),
        random.Around(smallest_normal_double, -308),
        random.Around(largest_double_midpoint, 308),
        random.Around(largest_float_midpoint, 38),
        random.Around(smallest_normal_float, -38),
    };
    for (const std::string& token : tokens) {
      if (token.empty()) continue;
      if (!MatchesReference(token, "random case " + std::to_string(i) + ": ")) ++failures;
    }
  }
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

TEST(IntegerTokenTest, ReadsEachBaseAndSaturates) {
  const struct {
    const char* input;
    std::string_view token;  // What the token takes.
    bool has_digit;
    int32_t value;
  } cases[] = {
      {"12\n", "12", true, 12},
      {"+12", "+12", true, 12},
      {"-12", "-12", true, -12},
      {"017", "017", true, 15},
      {"0178", "017", true, 15},  // 8 ends an octal token, also after more digits
      {"0179a", "017", true, 15},
      {"08", "0", true, 0},  // 8 is no octal digit
      {"0", "0", true, 0},
      {"-0", "-0", true, 0},
      {"0x1A", "0x1A", true, 26},
      {"0X1ag", "0X1a", true, 26},
      {"-0x10", "-0x10", true, -16},
      {"0x0", "0x0", true, 0},
      {"2147483647", "2147483647", true, INT32_MAX},
      {"2147483648", "2147483648", true, INT32_MAX},
      {"99999999999", "99999999999", true, INT32_MAX},
      {"-2147483648", "-2147483648", true, INT32_MIN},
      {"-2147483649", "-2147483649", true, INT32_MIN},
      {"0xFFFFFFFF", "0xFFFFFFFF", true, INT32_MAX},
      {"-0xFFFFFFFFFFFF", "-0xFFFFFFFFFFFF", true, INT32_MIN},
      {"077777777777777", "077777777777777", true, INT32_MAX},
      // Fifteen characters at most, the largest value they can hold.
      {"0xFFFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFF", true, INT32_MAX},
      {"-999999999999999999", "-99999999999999", true, INT32_MIN},
      {"1234567890123456789", "123456789012345", true, INT32_MAX},
      // No digit.
      {"B", "", false, 0},
      {"-", "-", false, 0},
      {"+-1", "+", false, 0},
      {"0x", "0x", false, 0},
      {"0xg", "0x", false, 0},
      {"x1", "", false, 0},
  };
  for (const auto& c : cases) {
    IntegerToken token = ScanInteger(c.input);
    EXPECT_EQ(token.text(), c.token) << "input \"" << c.input << "\"";
    EXPECT_EQ(token.has_digit(), c.has_digit) << "input \"" << c.input << "\"";
    if (!c.has_digit) continue;
    EXPECT_EQ(token.value(), c.value) << "input \"" << c.input << "\"";
    EXPECT_EQ(token.value(), ReferenceIntegerValue(std::string(c.token)))
        << "input \"" << c.input << "\"";
  }
}

}  // namespace
}  // namespace zins
