#include "console/number_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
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
  std::string_view expected;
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
    std::string_view expected;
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
    EXPECT_EQ(Format(-FromBits(c.bits)), "-" + std::string(c.expected))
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

// Every positive float that the double arithmetic leaves to the exact
// integer comparisons and that is not a tie (490 floats in 105 runs of
// neighbours, found by trying every float): each is written as its exact
// expansion says, with both signs.
TEST(FormatNumberTest, WritesEveryFloatTheDoublesCannotDecide) {
  struct Run {
    uint32_t first_bits;
    uint32_t count;
  };
  const Run runs[] = {
      {0x006CE3EB, 4}, {0x01E9FA95, 1}, {0x02081CE6, 5}, {0x0269FA95, 1}, {0x03AA2420, 5},
      {0x04893092, 1}, {0x0554AD27, 7}, {0x0704EC39, 4}, {0x08A62747, 5}, {0x09BDA3ED, 1},
      {0x0A4FB118, 7}, {0x0C01CEAF, 5}, {0x0DA2425B, 5}, {0x0ED19A99, 1}, {0x0F4AD2F2, 6},
      {0x10FD87AE, 8}, {0x117C050C, 1}, {0x129E74CD, 5}, {0x14461200, 7}, {0x147EB11A, 1},
      {0x15F79680, 8}, {0x162AECEC, 1}, {0x179ABE10, 5}, {0x17D5A827, 1}, {0x19416D94, 7},
      {0x1A8F8E43, 1}, {0x1AF1C8F9, 8}, {0x1B0F8E43, 1}, {0x1C971D9C, 5}, {0x1E3CE503, 6},
      {0x1FEC1E43, 8}, {0x219392EA, 5}, {0x233877A5, 6}, {0x24E6958E, 7}, {0x25200F88, 1},
      {0x26901D79, 4}, {0x26C8136A, 1}, {0x283424D7, 6}, {0x29E12E0C, 8}, {0x2A7CE46F, 1},
      {0x2B8CBCC8, 5}, {0x2D2FEBFA, 6}, {0x2EDBE6F8, 7}, {0x3089705B, 5}, {0x31E6B4E2, 1},
      {0x322BCC72, 6}, {0x336984D5, 1}, {0x33D6BF8E, 7}, {0x358637B9, 5}, {0x3727C5A7, 6},
      {0x38D1B711, 7}, {0x3A83126B, 4}, {0x3C23D705, 6}, {0x3DCCCCC7, 6}, {0x3F7FFFF8, 8},
      {0x411FFFFB, 5}, {0x42C7FFFA, 6}, {0x4479FFF8, 8}, {0x461C3FFB, 5}, {0x47C34FFA, 6},
      {0x497423F9, 7}, {0x4B18967C, 4}, {0x4CBEBC1A, 6}, {0x4E6E6B21, 7}, {0x501502F5, 4},
      {0x51BA43B2, 6}, {0x5368D49E, 8}, {0x551184E3, 5}, {0x56B5E61B, 6}, {0x58635FA2, 8},
      {0x5A0E1BC6, 4}, {0x5BB1A2B7, 6}, {0x5CDE23CE, 1}, {0x5D5E0B64, 8}, {0x5E431D18, 1},
      {0x5F0AC71F, 5}, {0x5FF3E45E, 1}, {0x60AD78E7, 5}, {0x6127EC64, 1}, {0x6258D720, 7},
      {0x627BE296, 1}, {0x62D1E77D, 1}, {0x64078674, 5}, {0x65A96811, 6}, {0x6753C215, 7},
      {0x6904594E, 4}, {0x6AA56FA1, 5}, {0x6C4ECB89, 7}, {0x6E013F36, 4}, {0x6EE5CA5B, 1},
      {0x6FA18F03, 5}, {0x70A7DAD8, 1}, {0x7149F2C4, 6}, {0x7251D18E, 1}, {0x72FC6F74, 9},
      {0x749DC5A9, 5}, {0x76453713, 7}, {0x77D09555, 1}, {0x77F684D8, 8}, {0x78FE8434, 1},
      {0x799A1307, 5}, {0x7B4097C9, 6}, {0x7CA7B58A, 1}, {0x7CF0BDBB, 8}, {0x7E967695, 5},
  };
  for (const Run& run : runs) {
    for (uint32_t bits = run.first_bits; bits < run.first_bits + run.count; ++bits) {
      std::string expected = ExactSixDigitText(bits);
      EXPECT_EQ(Format(FromBits(bits)), expected) << "bits 0x" << std::hex << bits;
      EXPECT_EQ(Format(-FromBits(bits)), "-" + expected)
          << "bits 0x" << std::hex << bits << ", negated";
    }
  }
}

std::string FormatExactly(float value) {
  char text[kMaxNumberLength];
  return std::string(text, FormatNumberExactly(value, text));
}

// The exact path alone, on random floats of every magnitude and on exact
// ties of every kind. A tie is a seven-digit integer T ending in 5 times
// 10^s; as a float it is q * 2^s with q odd and below 2^24: q = T / 5^-s
// for s from -10 to -1, and q = T * 5^s for s of 0 and 1.
TEST(FormatNumberTest, ExactPathAloneAgreesWithTheExactExpansion) {
  std::vector<float> values;
  std::mt19937_64 random(28);
  while (values.size() < 50000) {
    uint32_t bits = static_cast<uint32_t>(random());
    if ((bits & 0x7F800000) != 0x7F800000) values.push_back(FromBits(bits));
  }
  for (int s = -10; s <= 1; ++s) {
    uint64_t power = 1;  // 5^|s|
    for (int i = 0; i < (s < 0 ? -s : s); ++i) power *= 5;
    for (int i = 0; i < 400; ++i) {
      uint64_t t = 1000005 + 10 * (random() % 900000);  // seven digits, ending in 5
      // For s < 0 an odd q makes q * 5^-s odd and a multiple of five, so it
      // ends in 5.
      uint64_t q = s < 0 ? (t / power | 1) : t * power;
      if (s < 0 && (q * power < 1000000 || q * power >= 10000000)) continue;
      if (q >= (uint64_t{1} << 24)) continue;
      float tie = std::ldexp(static_cast<float>(q), s);
      values.push_back(tie);
      values.push_back(-tie);
    }
  }
  int failures = 0;
  for (float value : values) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::string expected = ExactSixDigitText(bits);
    std::string written = FormatExactly(value);
    if (written != expected && failures++ < 20) {
      ADD_FAILURE() << "bits 0x" << std::hex << bits << ": wrote " << written << ", exactly "
                    << expected;
    }
  }
  EXPECT_EQ(failures, 0);
}

// The first and the last float of every binade [2^b, 2^(b+1)), subnormal
// ones included: the decimal exponent's estimate depends on b alone, so
// these take it through each of its values, at both ends of the range in
// which it may be one too low.
TEST(FormatNumberTest, ExactPathAtBothEndsOfEveryBinade) {
  for (int b = -149; b <= 127; ++b) {
    const float ends[] = {std::ldexp(1.0f, b), std::nextafter(std::ldexp(1.0f, b + 1), 0.0f)};
    for (float value : ends) {
      uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      EXPECT_EQ(FormatExactly(value), ExactSixDigitText(bits))
          << "2^" << b << " binade, bits 0x" << std::hex << bits;
    }
  }
}

TEST(FormatNumberTest, NeverWritesMoreThanTheLongestForm) {
  // The longest forms: a negative number with six digits and a three-digit
  // exponent. Each is written into a buffer larger than kMaxNumberLength
  // whose bytes are marked first: a byte written past the longest form
  // changes a mark, whatever the count returned says.
  const float values[] = {-1.23456e-38f, -1.23457e-38f, -FromBits(0x00654321), -0.000123457f,
                          -123456.7f,    -3.33333e-30f, -FromBits(0x00000001)};
  constexpr char kMark = '\x7f';
  for (float value : values) {
    for (auto format : {FormatNumber, FormatNumberExactly}) {
      char text[kMaxNumberLength + 16];
      std::memset(text, kMark, sizeof text);
      size_t length = format(value, text);
      EXPECT_LE(length, kMaxNumberLength) << "value " << value;
      for (size_t i = length; i < sizeof text; ++i) {
        EXPECT_EQ(text[i], kMark) << "value " << value << ": byte " << i
                                  << " written past the count";
      }
    }
  }
  EXPECT_EQ(Format(-1.23457e-38f).size(), kMaxNumberLength);
}

}  // namespace
}  // namespace zins
