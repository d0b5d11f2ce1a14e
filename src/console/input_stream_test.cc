#include "console/input_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "strtod_reference.h"
#include "test_io.h"

namespace zins {
namespace {

// A stream over scripted chunks, with its tied output stream.
struct Harness {
  explicit Harness(std::vector<std::string> chunks, bool terminal = false,
                   bool repositionable = false)
      : source(std::move(chunks), terminal, repositionable), out(sink), in(source, out) {}

  // Reads a number into a variable that starts at -7 (so "left alone" shows).
  float Number() {
    float value = -7.0f;
    in.ReadNumber(value);
    return value;
  }
  int32_t Integer() {
    int32_t value = -7;
    in.ReadInteger(value);
    return value;
  }
  // The marks as a short string: "good" or any of "eof", "fail", "bad".
  std::string Marks() const {
    if (in.good()) return "good";
    std::string marks;
    if (in.end_of_input()) marks += "eof ";
    if (in.failed()) marks += "fail ";
    if (in.bad()) marks += "bad ";
    marks.pop_back();
    return marks;
  }

  ScriptedSink sink;
  ScriptedSource source;
  OutputStream out;
  InputStream in;
};

// Describes the input of a table case for failure messages.
std::string Describe(const std::vector<std::string>& chunks) {
  std::ostringstream text;
  for (const std::string& chunk : chunks) {
    text << '[';
    for (char ch : chunk) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c < 0x7F) {
        text << c;
      } else {
        text << "\\x" << std::hex << static_cast<int>(c) << std::dec;
      }
    }
    text << ']';
  }
  return text.str();
}

struct NumberCase {
  std::vector<std::string> chunks;
  bool repositionable;
  // Per read: the value it leaves (-7: left alone) and the marks after it.
  std::vector<float> values;
  std::vector<const char*> marks;
};

TEST(InputStreamTest, ReadsNumbersByTheTokenRules) {
  const float kLeft = -7.0f;
  const NumberCase cases[] = {
      {{"1000\n"}, false, {1000.0f, kLeft}, {"good", "eof fail"}},
      {{"1000\n", "5\n"}, false, {1000.0f, 5.0f}, {"good", "good"}},
      {{"\n\n  \t1000\n"}, false, {1000.0f}, {"good"}},
      {{"1000,50\n"}, false, {1000.0f, kLeft, kLeft}, {"good", "fail", "fail"}},
      {{"abc\n"}, false, {kLeft}, {"fail"}},
      {{"-\n"}, false, {0.0f}, {"fail"}},
      {{"+\n"}, false, {0.0f}, {"fail"}},
      {{".\n"}, false, {0.0f}, {"fail"}},
      {{"e5\n"}, false, {0.0f}, {"fail"}},
      {{"1.2.3\n"}, false, {1.2f, 0.3f}, {"good", "good"}},
      {{"0x10\n"}, false, {0.0f, kLeft}, {"good", "fail"}},
      {{"1e\n"}, false, {1.0f, kLeft}, {"good", "fail"}},
      {{"1e+\n"}, false, {1.0f, 0.0f}, {"good", "fail"}},  // "+" goes back, then fails alone
      {{"1e+-5\n"}, false, {1.0f}, {"good"}},
      {{"1e999\n"}, false, {FLT_MAX}, {"good"}},
      {{"-1e999\n"}, false, {-FLT_MAX}, {"good"}},
      {{"1e+999\n"}, false, {FLT_MAX}, {"good"}},  // an explicit "+" changes nothing
      {{"-1e+999\n"}, false, {-FLT_MAX}, {"good"}},
      // The double nearest to this is exactly halfway between two floats
      // and goes to the even one, 0x1.ccccdcp-1. Rounded to float straight
      // from the exact quotient, or from a wider register, it would go up.
      {{"0.9000004827976227\n"}, false, {0x1.ccccdcp-1f}, {"good"}},
      {{"1e-50\n"}, false, {FLT_MIN}, {"good"}},
      {{"1e-999\n"}, false, {0.0f}, {"good"}},
      {{"-1e-999\n"}, false, {0.0f}, {"good"}},
      {{"3.5e2x"}, false, {350.0f, kLeft}, {"good", "fail"}},
      {{"E"}, false, {kLeft}, {"fail"}},  // the E goes back: no longer at the end
      // 25 digits: 20 taken and converted, the read fails, 5 stay.
      {{"1234567890123456789012345\n"}, false, {12345678901234567890.0f}, {"fail"}},
      // End of input inside a token: the token still counts.
      {{"12"}, false, {12.0f, kLeft}, {"eof", "eof fail"}},
      {{""}, false, {kLeft, kLeft}, {"eof fail", "eof fail"}},
      // A carriage return alone is white space; CR LF split across refills.
      {{"1000\r", "\n5\r\n"}, false, {1000.0f, 5.0f}, {"good", "good"}},
      {{"7\r8\n"}, false, {7.0f, 8.0f}, {"good", "good"}},
      // "1e" split across refills: the "e" goes back only on a file.
      {{"1e", "\n"}, true, {1.0f, kLeft}, {"good", "fail"}},
      {{"1e", "\n"}, false, {1.0f, kLeft}, {"fail", "fail"}},
      {{"1e-", "5\n"}, false, {1e-5f}, {"good"}},  // the "5" came in time
      {{"1e", "-", "\n"}, true, {1.0f, 0.0f}, {"good", "fail"}},
      // A 20-character token ending at a refill: not extended by the next.
      {{"12345678901234567890", "5\n"}, false, {12345678901234567890.0f, kLeft}, {"fail", "fail"}},
      // The exponent mark going back from a 20-character token shortens it.
      {{"1234567890123456789e\n"}, false, {1234567890123456789.0f, kLeft}, {"good", "fail"}},
      // Ctrl+Z on a file or pipe: the rest of its refill goes, input ends.
      {{"12\x1A"
        "34\n",
        "56\n"},
       false,
       {12.0f, kLeft},
       {"eof", "eof fail"}},
      {{"\x1A"
        "12\n",
        "56\n"},
       false,
       {kLeft},
       {"eof fail"}},
      // A refill is 512 bytes: the "-" below is the last byte of the first.
      // Giving it back works on a file, never on a pipe, where the token
      // keeps it and fails.
      {{std::string(509, ' ') + "1e-.5\n"}, true, {1.0f, -0.5f}, {"good", "good"}},
      {{std::string(509, ' ') + "1e-.5\n"}, false, {1.0f, kLeft}, {"fail", "fail"}},
  };
  for (const NumberCase& c : cases) {
    Harness h(c.chunks, false, c.repositionable);
    for (size_t i = 0; i < c.values.size(); ++i) {
      float value = h.Number();
      std::string where = Describe(c.chunks) + " read " + std::to_string(i + 1);
      EXPECT_EQ(value, c.values[i]) << where;
      EXPECT_EQ(h.Marks(), c.marks[i]) << where;
    }
  }
}

TEST(InputStreamTest, OnlyTheSixWhiteSpaceBytesAreSkipped) {
  for (char space : {'\t', '\n', '\v', '\f', '\r', ' '}) {
    Harness h({std::string(1, space) + "5" + std::string(1, space) + "6\n"});
    std::string where = "byte " + Describe({std::string(1, space)});
    EXPECT_EQ(h.Number(), 5.0f) << where;
    EXPECT_EQ(h.Number(), 6.0f) << where;
    EXPECT_EQ(h.Marks(), "good") << where;
  }
  // Their neighbours and the usual look-alikes are neither white space nor
  // digits: before a number they fail the read, after one they end it.
  for (char other : {'\x00', '\x08', '\x0E', '\x1B', '\x1F', '\x21', '\x7F', '\x80', '\x85', '\xA0',
                     '\xFC', '\xFF'}) {
    std::string where = "byte " + Describe({std::string(1, other)});
    Harness before({std::string(1, other) + "5\n"});
    EXPECT_EQ(before.Number(), -7.0f) << where;
    EXPECT_EQ(before.Marks(), "fail") << where;
    Harness after({"5" + std::string(1, other) + "6\n"});
    EXPECT_EQ(after.Number(), 5.0f) << where;
    EXPECT_EQ(after.Number(), -7.0f) << where;
    EXPECT_EQ(after.Marks(), "fail") << where;
    Harness integer({std::string(1, other) + "5\n"});
    EXPECT_EQ(integer.Integer(), 0) << where;
    EXPECT_EQ(integer.Marks(), "fail") << where;
  }
}

TEST(InputStreamTest, MinusZeroAndTinyNegativesKeepTheirSigns) {
  Harness h({"-0 -1e-999 -1e-40\n"});
  float value = h.Number();
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(std::signbit(value)) << "typed -0 must be negative zero";
  value = h.Number();
  EXPECT_FALSE(std::signbit(value)) << "-1e-999 underflows to +0";
  EXPECT_EQ(h.Number(), -FLT_MIN);
}

TEST(InputStreamTest, ReadsIntegersInEachBase) {
  const struct {
    const char* input;
    int32_t value;
    std::string_view marks;
    std::string_view next;  // What a number read takes next, as text of its value.
  } cases[] = {
      {"12\n", 12, "good", "eof fail"},
      {"017\n", 15, "good", "eof fail"},
      {"0x1A\n", 26, "good", "eof fail"},
      {"0xfF\n", 255, "good", "eof fail"},
      {"0xAfg\n", 175, "good", "fail"},  // g is no hexadecimal digit
      {"08\n", 0, "good", "8"},
      {"99999999999\n", INT32_MAX, "good", "eof fail"},
      {"-99999999999\n", INT32_MIN, "good", "eof fail"},
      {"1234567890123456789\n", INT32_MAX, "good", "6789"},  // 15 taken, 4 stay unmarked
      {"B\n", 0, "fail", "fail"},
      {"b\n", 0, "fail", "fail"},
      {"12B", 12, "good", "fail"},
      // Input ending inside the token: the token counts, end of input is set.
      {"12", 12, "eof", "eof fail"},
      {"-0x1f", -31, "eof", "eof fail"},
      {"-", 0, "fail", "fail"},  // giving the sign back clears end of input
  };
  for (const auto& c : cases) {
    Harness h({c.input});
    EXPECT_EQ(h.Integer(), c.value) << "input \"" << c.input << "\"";
    EXPECT_EQ(h.Marks(), c.marks) << "input \"" << c.input << "\"";
    float next = h.Number();
    std::string next_text = h.in.good() ? std::to_string(static_cast<int>(next)) : h.Marks();
    EXPECT_EQ(next_text, c.next) << "input \"" << c.input << "\", the read after";
  }
}

TEST(InputStreamTest, IntegerWithoutDigitsGivesBackWhatItTookLastFirst) {
  // "-0x" then "z": no hexadecimal digit. On a file every character goes
  // back, even those of an earlier refill, and a later read sees them again.
  Harness file({"-0", "xz\n"}, false, true);
  EXPECT_EQ(file.Integer(), 0);
  EXPECT_EQ(file.Marks(), "fail");
  file.in.Finish();
  EXPECT_EQ(file.source.moves, (std::vector<int64_t>{-5})) << "-0xz\\n unread";

  // On a pipe the characters of the earlier refill cannot go back.
  Harness pipe({"-0", "xz\n"});
  EXPECT_EQ(pipe.Integer(), 0);
  EXPECT_EQ(pipe.Marks(), "fail bad");

  // Within one refill, even a pipe gives back.
  Harness one({"+0x?\n"});
  EXPECT_EQ(one.Integer(), 0);
  EXPECT_EQ(one.Marks(), "fail");
}

TEST(InputStreamTest, AReadFlushesOnlyWhenTheStreamIsGood) {
  Harness h({"abc\n"});
  h.out.WriteText("Prompt: ");
  h.Number();
  EXPECT_EQ(h.sink.written, "Prompt: ");
  h.out.WriteText("later");
  int reads = h.source.reads;
  h.Number();
  h.Integer();
  EXPECT_EQ(h.sink.written, "Prompt: ") << "a read on a failed stream flushed";
  EXPECT_EQ(h.source.reads, reads) << "a read on a failed stream read input";
}

TEST(InputStreamTest, FlushHappensBeforeTheFirstRefill) {
  // The prompt must be out before the program waits for the terminal.
  struct OrderSource : ScriptedSource {
    OrderSource(ScriptedSink& sink) : ScriptedSource({"5\n"}, true), sink(sink) {}
    IoResult Read(char* data, size_t size) override {
      written_at_read = sink.written;
      return ScriptedSource::Read(data, size);
    }
    ScriptedSink& sink;
    std::string written_at_read;
  };
  ScriptedSink sink;
  OrderSource source(sink);
  OutputStream out(sink);
  InputStream in(source, out);
  out.WriteText("Tage: ");
  float value = 0;
  in.ReadNumber(value);
  EXPECT_EQ(source.written_at_read, "Tage: ");
}

TEST(InputStreamTest, CtrlZOnATerminalCutsOnlyItsRefill) {
  // Ctrl+Z later in a line cuts the rest of that line; the next refill asks
  // the terminal again.
  Harness later({"12 \x1A"
                 "34\n",
                 "56\n"},
                true);
  EXPECT_EQ(later.Number(), 12.0f);
  EXPECT_EQ(later.Number(), 56.0f);
  EXPECT_EQ(later.Marks(), "good");
  // A terminal line longer than a refill comes in 512-byte pieces: a
  // Ctrl+Z ending the first piece cuts nothing of the second.
  Harness long_line({"1000" + std::string(507, ' ') + "\x1A" + "5 30\n"}, true);
  EXPECT_EQ(long_line.Number(), 1000.0f);
  EXPECT_EQ(long_line.Number(), 5.0f);
  EXPECT_EQ(long_line.Number(), 30.0f);
  // Ctrl+Z then Enter at the start of a line: end of input.
  Harness start({"\x1A\n", "56\n"}, true);
  EXPECT_EQ(start.Number(), -7.0f);
  EXPECT_EQ(start.Marks(), "eof fail");
  // Ctrl+D on a terminal is an empty read; a later refill may bring more.
  Harness ctrl_d({"1e", "", "5\n"}, true);
  EXPECT_EQ(ctrl_d.Number(), 1.0f);
  EXPECT_EQ(ctrl_d.Marks(), "good") << "the e went back and cleared end of input";
}

TEST(InputStreamTest, EndOfInputOnAPipeIsFinal) {
  Harness h({"1e", "", "5\n"});
  EXPECT_EQ(h.Number(), 1.0f);
  EXPECT_EQ(h.Number(), -7.0f);
  EXPECT_EQ(h.Marks(), "fail") << "the e went back again";
  EXPECT_EQ(h.source.reads, 2) << "read again after end of input on a pipe";
}

TEST(InputStreamTest, AFailedReadEndsInputForGood) {
  // The source would deliver more after failing; nothing more is asked of it.
  // "1e" meets the error, and the "e" goes back, which leaves the stream
  // good: the next read takes the "e" again and needs the next character.
  Harness h({"1e"});
  h.source.AddError(EIO);
  h.source.AddChunk("5 2\n");
  EXPECT_EQ(h.Number(), 1.0f) << "1e, then an error, then 5 2";
  EXPECT_EQ(h.Marks(), "good");
  EXPECT_EQ(h.source.reads, 2);
  EXPECT_EQ(h.Number(), -7.0f) << "the e given back, then the end";
  EXPECT_EQ(h.Marks(), "fail");
  EXPECT_EQ(h.source.reads, 2) << "the source was read again after it failed";
}

TEST(InputStreamTest, FinishLeavesAFileJustAfterTheLastConsumedByte) {
  const struct {
    std::vector<std::string> chunks;
    int numbers;  // Number reads before the closing integer read.
    int64_t move;
  } cases[] = {
      // Plain line feeds: the unread bytes exactly, whatever the line ends.
      {{"1000\n5\n30\nB\nrest\n"}, 3, -7},            // "B\nrest\n"
      {{"1000\r\n5\r\n30\r\nB\r\nrest\r\n"}, 3, -9},  // "B\r\nrest\r\n"
      {{"1000 5 30 7\nrest\n"}, 3, -6},               // the 7 was consumed
      {{"1000\r", "\n5\r\n30\r\n7\r\nnext"}, 3, -6},  // split CR LF
      // Ctrl+Z ends input: the file stands just before it.
      {{"1000 5 30 7 \x1A"
        "after\n"},
       3,
       -8},
      // Everything consumed: nothing to move.
      {{"1000 5 30 7"}, 3, 0},
      // Repositioning covers whole refills that were never looked at.
      {{"1\n", "2\n", "3\n", "x"}, 1, -1},
  };
  for (const auto& c : cases) {
    Harness h(c.chunks, false, true);
    for (int i = 0; i < c.numbers; ++i) h.Number();
    h.Integer();
    EXPECT_EQ(h.in.unconsumed_bytes(), -c.move) << Describe(c.chunks);
    h.in.Finish();
    int64_t moved = h.source.moves.empty() ? 0 : h.source.moves[0];
    EXPECT_EQ(moved, c.move) << Describe(c.chunks);
    EXPECT_LE(h.source.moves.size(), 1u) << Describe(c.chunks);
  }
}

TEST(InputStreamTest, FinishDoesNotMoveAPipe) {
  Harness h({"1 2 3 B\n"});
  h.Integer();
  EXPECT_EQ(h.in.unconsumed_bytes(), 7) << "\" 2 3 B\\n\" is unread";
  h.in.Finish();
  EXPECT_TRUE(h.source.moves.empty());
}

}  // namespace
}  // namespace zins

namespace zins {
namespace {

// Where a read ends and what it stores, whether the token lies whole in one
// refill or arrives a byte at a time, so that each look ahead (a sign, an
// exponent mark, a second dot, the 20th character) meets a refill; the
// value as the C library reads the token. (Which characters a token takes
// and how its digits round are the number reader's rules, with their own
// tables in number_reader_test.cc; these rows are the ones whose end the
// stream finds by looking ahead.)
TEST(InputStreamTest, TakesTheTokenAndStoresItsValueWholeOrSplit) {
  const struct {
    const char* input;
    std::string_view token;  // What the read must take.
    bool fails = false;      // Whether it is marked failed (20 characters taken).
  } cases[] = {
      {"1000 ", "1000"},
      {"+5 ", "+5"},
      {"-0 ", "-0"},
      {"3.25\n", "3.25"},
      {"9007199254740993 ", "9007199254740993"},  // above 2^53: digits gathered over refills
      {"12345678901234567.5 ", "12345678901234567.5"},
      {"7e+15 ", "7e+15"},
      {"-4e-9 ", "-4e-9"},
      {"2.2250738585072014e-308 ", "2.2250738585072014e"},  // 20 taken, "-" back
      {"1e+5x", "1e+5"},
      {"1e-5.5", "1e-5"},
      {"5e2e3", "5e2"},
      {"12-5", "12"},  // a sign only starts a number or an exponent
      {"1e5+3", "1e5"},
      {"1234567890.1234567890123", "1234567890.123456789", true},
      {"00000000000000000001 ", "00000000000000000001", true},
      {"0.00000000001e5 ", "0.00000000001e5"},
  };
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      std::vector<std::string> chunks;
      if (split) {
        for (const char* p = c.input; *p; ++p) chunks.emplace_back(1, *p);
      } else {
        chunks.emplace_back(c.input);
      }
      Harness h(chunks);
      float value = h.Number();
      std::string where = std::string("input \"") + c.input + (split ? "\" split" : "\"");
      float expected = ReferenceNumberToFloat(std::string(c.token));
      EXPECT_EQ(value, expected) << where;
      EXPECT_EQ(std::signbit(value), std::signbit(expected)) << where;
      int64_t consumed = h.source.position - h.in.unconsumed_bytes();
      EXPECT_EQ(consumed, static_cast<int64_t>(c.token.size())) << where << ": token length";
      h.in.Finish();
      EXPECT_EQ(h.in.failed(), c.fails) << where;
    }
  }
}

}  // namespace
}  // namespace zins
