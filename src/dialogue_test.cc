#include "dialogue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "test_io.h"

namespace zins {
namespace {

// Runs the whole dialogue on `input` (one chunk) and returns every byte
// written, after both streams are finished.
std::string Transcript(const std::string& input) {
  ScriptedSink sink;
  ScriptedSource source({input});
  OutputStream out(sink);
  InputStream in(source, out);
  RunDialogue(out, in);
  out.Finish();
  in.Finish();
  return sink.written;
}

// The result line of a transcript, without its line end.
std::string ResultLine(const std::string& transcript) {
  size_t start = transcript.find("Das Ergebnis sind ");
  if (start == std::string::npos) return "(no result line)";
  return transcript.substr(start, transcript.find("\r\n", start) - start);
}

TEST(DialogueTest, WorkedExamples) {
  const struct {
    const char* input;
    std::string_view result;
  } cases[] = {
      {"1000\n5\n30\nB\n", "Das Ergebnis sind 4.16667 DM"},
      {"2500 4 90 B", "Das Ergebnis sind 25 DM"},
      {"10000 3.5 360 B", "Das Ergebnis sind 350 DM"},
      {"1000 5 1 B", "Das Ergebnis sind 0.138889 DM"},
      {"100000 6 365 B", "Das Ergebnis sind 6083.33 DM"},
      {"10000000 10 360 B", "Das Ergebnis sind 1e+006 DM"},
      {"1234565 100 360 B", "Das Ergebnis sind 1.23457e+006 DM"},
      {"1 1 1 B", "Das Ergebnis sind 2.77778e-005 DM"},
      {"-1000 5 30 B", "Das Ergebnis sind -4.16667 DM"},
      {"-1000 0 30 B", "Das Ergebnis sind 0 DM"},  // negative zero written "0"
      {"1000 5 0 B", "Das Ergebnis sind 0 DM"},
      {"1e38 1e38 1 B", "Das Ergebnis sind 1.#INF DM"},
      {"-1e38 1e38 1 B", "Das Ergebnis sind -1.#INF DM"},
      // Each lands exactly between two floats once rounded to double, and
      // only the double rounding gives the even neighbour (see below).
      {"2738371 75886 0.181658745 B", "Das Ergebnis sind 1.0486e+006 DM"},
      {"0.9000004827976227 36000 1 B", "Das Ergebnis sind 0.9 DM"},
      // A failed read leaves the value at 0.
      {"abc", "Das Ergebnis sind 0 DM"},
      {"1000,50 5 30", "Das Ergebnis sind 0 DM"},
      {"", "Das Ergebnis sind 0 DM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultLine(Transcript(c.input)), c.result) << "input \"" << c.input << "\"";
  }
}

TEST(DialogueTest, ComputesInDoubleAndRoundsOnceToFloat) {
  EXPECT_EQ(ComputeInterest(1000.0f, 5.0f, 30.0f), 4.1666665f);
  // Rounded once: the double quotient, not a float product.
  float k = 16777215.0f, z = 16777213.0f, t = 3.0f;
  double exact = static_cast<double>(k) * z * t / 36000.0;
  EXPECT_EQ(ComputeInterest(k, z, t), static_cast<float>(exact));
  // The double quotient is 1048594.9375, exactly halfway between the floats
  // 1048594.875 and 1048595, and goes to the even one. Kept any wider, the
  // quotient lies just below that half and would round down.
  EXPECT_EQ(ComputeInterest(2738371.0f, 75886.0f, 0.181658745f), 1048595.0f);
  EXPECT_TRUE(std::isinf(ComputeInterest(FLT_MAX, FLT_MAX, 1.0f)));
  EXPECT_EQ(ComputeInterest(FLT_MIN, FLT_MIN, 1.0f), 0.0f);
}

TEST(DialogueTest, WritesEveryScreenTextInOrder) {
  // The screen of the sample session, byte for byte as the fixture holds it.
  std::ifstream fixture(std::string(ZINS_FIXTURE_DIR) + "/typical.out", std::ios::binary);
  ASSERT_TRUE(fixture) << "no " << ZINS_FIXTURE_DIR << "/typical.out";
  std::string expected((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Transcript("1000 5 30 B\n"), expected);
}

}  // namespace
}  // namespace zins
