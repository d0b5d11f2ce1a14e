// End-to-end tests: the built program run as a separate process, compared
// byte for byte with the expected screens in tests/fixtures.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "program_runner.h"

namespace zins_test {
namespace {

const char kRatePrompt[] = "Geben Sie den Zinsatz ein (in  %): ";
const char kDaysPrompt[] = "Geben Sie die Tage ein:            ";

// What follows the days prompt up to and including the closing prompt.
std::string ResultScreen(const std::string& result) {
  return "\r\n" + std::string(74, '_') + "\r\n\r\nDas Ergebnis sind " + result +
         " DM\r\n\r\nB dr\xFC"
         "cken zum Beenden ";
}

// The whole screen of a run that never waits for more input.
std::string WholeScreen(const std::string& result) {
  return Fixture("start.out") + kRatePrompt + kDaysPrompt + ResultScreen(result) + "\r\n";
}

// Stops the run before the first test, naming the problem, when there is no
// program to test; otherwise every test would fail on an empty screen.
class ProgramUnderTest : public testing::Environment {
 public:
  void SetUp() override {
    std::string problem = ProgramProblem();
    if (!problem.empty()) GTEST_FAIL() << problem;
  }
};
const testing::Environment* const kProgramUnderTest =
    testing::AddGlobalTestEnvironment(new ProgramUnderTest);

#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Printable(actual), Printable(expected))

TEST(EndToEndTest, WholeDialogueFromAFileAndAPipe) {
  // "1e-" ends the first 512-byte refill: the "-" goes back on a file (the
  // rate is then -.5) but cannot on a pipe, where the capital read fails.
  const std::string refill_edge = std::string(509, ' ') + "1e-.5 30 B\n";
  // Ctrl+Z ends a file or a pipe for good: the next refill is never read.
  const std::string ctrl_z_then_more = "1000 \x1A" + std::string(600, ' ') + "5 30 B\n";
  const struct {
    Input kind;
    std::string input;
    std::string expected;
  } cases[] = {
      {Input::kFile, "1000\n5\n30\nB\n", Fixture("typical.out")},
      {Input::kFile, "1000\r\n5\r\n30\r\nB\r\n", Fixture("typical.out")},
      {Input::kPipe, "1000\n5\n30\nB\n", Fixture("typical.out")},
      {Input::kPipe, "1000 5 30 B", Fixture("typical.out")},
      {Input::kPipe, "1000,50\n5\n30\nB\n", Fixture("zero.out")},
      {Input::kFile, "", Fixture("zero.out")},
      {Input::kDevNull, "", Fixture("zero.out")},
      {Input::kFile, refill_edge, WholeScreen("-0.000416667")},
      {Input::kPipe, refill_edge, WholeScreen("0")},
      {Input::kFile, ctrl_z_then_more, Fixture("zero.out")},
      {Input::kPipe, ctrl_z_then_more, Fixture("zero.out")},
  };
  for (const auto& c : cases) {
    Outcome outcome = RunProgram(c.kind, c.input);
    std::ostringstream where_text;
    where_text << "input \"" << Printable(c.input) << "\" from a " << c.kind;
    std::string where = where_text.str();
    EXPECT_BYTES(outcome.out, c.expected) << where;
    EXPECT_EQ(outcome.status, 0) << where;
    EXPECT_EQ(outcome.err, "") << where;
  }
}

TEST(EndToEndTest, AFailedReadEndsInputAndIsAnError) {
  // The screen is that of an empty input; the fault is told on standard
  // error and in the exit status.
  const struct {
    Input kind;
    const char* message;
  } cases[] = {
      {Input::kDirectory, "zinsrechner: read error: Is a directory\n"},
      {Input::kClosed, "zinsrechner: read error: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    Outcome outcome = RunProgram(c.kind, "");
    EXPECT_BYTES(outcome.out, Fixture("zero.out")) << c.message;
    EXPECT_EQ(outcome.status, 1) << c.message;
    EXPECT_EQ(outcome.err, c.message);
  }
}

TEST(EndToEndTest, NonBlockingDescriptorsAreWaitedFor) {
  // Standard input that is empty when first read, standard output that is
  // full when first written: the program sleeps until each is ready, and
  // writes every byte once. Input that ends after the wait is the end of
  // input, as on a blocking pipe.
  const struct {
    Input input;
    Output output;
    const char* typed;
  } cases[] = {
      {Input::kNonBlockingPipe, Output::kPipe, "1000 5 30 B\n"},
      {Input::kPipe, Output::kFullNonBlockingPipe, "1000 5 30 B\n"},
      {Input::kNonBlockingPipe, Output::kFullNonBlockingPipe, "1000 5 30 B\n"},
      {Input::kNonBlockingPipe, Output::kPipe, "1000\n5\n"},
      {Input::kNonBlockingPipe, Output::kFullNonBlockingPipe, ""},
  };
  for (const auto& c : cases) {
    std::ostringstream where;
    where << "input: " << c.input << ", output: " << c.output << ", typed \"" << Printable(c.typed)
          << "\"";
    Outcome outcome = RunProgram(c.input, c.typed, c.output);
    EXPECT_EQ(outcome.stuck, "") << where.str();
    if (!outcome.stuck.empty()) continue;  // The program was killed: the rest says nothing more.
    EXPECT_EQ(outcome.met_empty_input, c.input == Input::kNonBlockingPipe) << where.str();
    EXPECT_EQ(outcome.met_full_output, c.output == Output::kFullNonBlockingPipe) << where.str();
    EXPECT_BYTES(outcome.out, RunProgram(Input::kPipe, c.typed).out) << where.str();
    EXPECT_EQ(outcome.status, 0) << where.str();
    EXPECT_EQ(outcome.err, "") << where.str();
  }
  EXPECT_BYTES(RunProgram(Input::kPipe, "1000 5 30 B\n").out, Fixture("typical.out"));
}

TEST(EndToEndTest, IgnoresLocaleArgumentsAndEnvironment) {
  Outcome outcome = RunProgram(Input::kPipe, "1000 5 30 B\n", Output::kPipe,
                               {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "LC_NUMERIC=de_DE"});
  EXPECT_BYTES(outcome.out, Fixture("typical.out"));
  // Options mean nothing to it: they start the dialogue like any start.
  for (const char* argument : {"--help", "--version", "-h"}) {
    outcome = RunProgram(Input::kPipe, "1000 5 30 B\n", Output::kPipe, {}, {argument});
    EXPECT_BYTES(outcome.out, Fixture("typical.out")) << "argument " << argument;
    EXPECT_EQ(outcome.status, 0) << "argument " << argument;
  }
}

TEST(EndToEndTest, ShowsEachPromptWhileWaitingAndNothingAfterIt) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    Session session(terminal);
    // Each step: what is typed, then what the program shows until it
    // waits again (Enter alone: no prompt again, still waiting).
    const struct {
      const char* typed;
      std::string shown;
    } steps[] = {
        {"", Fixture("start.out")},
        {"1000\n", kRatePrompt},
        {"\n\n5\n", kDaysPrompt},
        {"30\n", ResultScreen("4.16667")},
        {"\n", ""},  // Enter alone does not end the program
    };
    bool waiting = true;
    for (const auto& step : steps) {
      if (*step.typed != '\0') session.Type(step.typed);
      Wait wait = session.WaitForRead();
      EXPECT_TRUE(wait.reading()) << wait;
      EXPECT_BYTES(wait.shown, step.shown) << wait;
      waiting = wait.reading();
      if (!waiting) break;
    }
    if (!waiting) continue;
    session.Type("B\n");
    Wait end = session.Finish();
    EXPECT_TRUE(end.ended() && end.status == 0) << end;
    EXPECT_BYTES(end.shown, "\r\n") << end;
  }
}

// Sessions typed on a pipe or a terminal, step by step: after each piece
// typed, whether the program waits for more or ends, and what it wrote in
// between (from the rate prompt on; the first screen is the sample's).
TEST(EndToEndTest, TypedSessionsWaitAndEndWhereTheyShould) {
  struct Step {
    std::string typed;
    bool waits;         // It waits for more input (else it ends).
    std::string shown;  // What it wrote meanwhile; "-": not compared.
  };
  const std::string rate = kRatePrompt, days = kDaysPrompt;
  const struct {
    const char* name;
    bool terminal;
    std::vector<Step> steps;
  } sessions[] = {
      {"three numbers on one line answer three prompts",
       false,
       {{"1000 5 30\n", true, rate + days + ResultScreen("4.16667")}, {"7\n", false, "-"}}},
      {"text left over answers the closing prompt",
       false,
       {{"1000\n5\n", true, "-"}, {"30 B\n", false, ResultScreen("4.16667") + "\r\n"}}},
      // The input pipe stays open: a wait would hang until the test gives up.
      {"a failed read runs to the end without waiting",
       false,
       {{"1000,50\n", false, rate + days + ResultScreen("0") + "\r\n"}}},
      {"Ctrl+D on a terminal ends input",
       true,
       {{"\x04", false, rate + days + ResultScreen("0") + "\r\n"}}},
      // "1e" and Ctrl+D: the capital 1 is read and the "e" goes back. Unlike
      // a file or a pipe, the terminal may bring more, so the rate read
      // waits, and asks the terminal again after a second Ctrl+D; the "e"
      // has no mantissa digit, so the rate read then fails.
      {"a terminal is asked again after Ctrl+D",
       true,
       {{"1e\x04", true, "-"},
        {"\x04", true, rate},
        {"\n", false, days + ResultScreen("0") + "\r\n"}}},
      {"Ctrl+Z and Enter at the start of a line on a terminal: end of input",
       true,
       {{"1000\n", true, "-"}, {"\x1A\n", false, days + ResultScreen("0") + "\r\n"}}},
      {"Ctrl+Z later in a line on a terminal: only the rest of that line goes",
       true,
       {{"1000 \x1A"
         "99 99\n",
         true, rate},
        {"5\n30\nB\n", false, days + ResultScreen("4.16667") + "\r\n"}}},
      {"Ctrl+Z ending the first 512-byte piece of a long line cuts nothing after it",
       true,
       {{"1000" + std::string(507, ' ') + "\x1A" + "5 30 B\n", false,
         rate + days + ResultScreen("4.16667") + "\r\n"}}},
  };
  for (const auto& session_case : sessions) {
    SCOPED_TRACE(session_case.name);
    Session session(session_case.terminal);
    Wait first = session.WaitForRead();
    if (!first.reading()) {
      ADD_FAILURE() << "it should wait for the capital: " << first;
      continue;  // the next sessions still run
    }
    bool as_expected = true;
    for (const Step& step : session_case.steps) {
      session.Type(step.typed);
      Wait wait = session.WaitForRead();
      as_expected = wait.reading() == step.waits && (step.waits || wait.ended());
      EXPECT_TRUE(as_expected) << (step.waits ? "it should wait: " : "it should end: ") << wait;
      if (step.shown != "-") {
        EXPECT_BYTES(wait.shown, step.shown) << wait;
      }
      if (!as_expected) break;
    }
    if (!as_expected) continue;
    Wait end = session.Finish();
    EXPECT_TRUE(end.ended() && end.status == 0) << end;
  }
}

// Ctrl+Z on a Linux terminal, as a shell with job control runs the
// program: the terminal stops it, the shell takes over and resumes it
// (fg), and the program goes on waiting at the same prompt with nothing
// lost or written twice. The 0x1A never reaches it: a line that began
// with it would end input.
TEST(EndToEndTest, CtrlZSuspendsAndFgResumesOnATerminal) {
  Session session(Session::Mode::kJob);
  const struct {
    std::string typed;
    std::string shown;
  } steps[] = {
      {"", Fixture("start.out")},
      {"1000\n", kRatePrompt},
      {"\x1A", Session::kSuspendedMark},  // suspended, resumed: the same prompt waits
      {"\x1A", Session::kSuspendedMark},
      {"5\n30\n", std::string(kDaysPrompt) + ResultScreen("4.16667")},
  };
  for (const auto& step : steps) {
    if (!step.typed.empty()) session.Type(step.typed);
    Wait wait = session.WaitForRead();
    ASSERT_TRUE(wait.reading()) << wait;
    EXPECT_BYTES(wait.shown, step.shown) << wait;
  }
  session.Type("B\n");
  Wait end = session.Finish();
  EXPECT_TRUE(end.ended() && end.status == 0) << end;
  EXPECT_BYTES(end.shown, "\r\n") << end;
}

TEST(EndToEndTest, LostOutputIsAnErrorNotASuccess) {
  const struct {
    Output kind;
    const char* message;
  } cases[] = {
      {Output::kDevFull, "zinsrechner: write error: No space left on device\n"},
      {Output::kPipeWithoutReader, "zinsrechner: write error: Broken pipe\n"},
      {Output::kSealedFile, "zinsrechner: write error: Operation not permitted\n"},
      {Output::kClosed, "zinsrechner: write error: Bad file descriptor\n"},
      // Nowhere to say it: the status alone tells, and the program ends.
      {Output::kDevFullWithoutStandardError, ""},
  };
  for (const auto& c : cases) {
    for (const char* input : {"1000 5 30 B\n", ""}) {
      Outcome outcome = RunProgram(Input::kPipe, input, c.kind);
      EXPECT_EQ(outcome.status, 1) << c.message << " input \"" << Printable(input) << "\"";
      EXPECT_EQ(outcome.err, c.message) << " input \"" << Printable(input) << "\"";
    }
  }
}

TEST(EndToEndTest, AFileStandsAfterTheLastByteUsed) {
  const struct {
    const char* input;
    const char* rest;
  } cases[] = {
      {"1000\n5\n30\nB\nnext\n", "B\nnext\n"},
      {"1000\r\n5\r\n30\r\nB\r\nnext\r\n", "B\r\nnext\r\n"},
      {"1000 5 30 7\nnext\n", "\nnext\n"},
      {"1000 5 30 7\x1A"
       "after",
       "\x1A"
       "after"},
      {"1000 5 30 7 \x1A"
       "after",
       " \x1A"
       "after"},
      {"1000,50\nnext\n", ",50\nnext\n"},
  };
  for (const auto& c : cases) {
    Outcome outcome = RunProgram(Input::kFile, c.input);
    EXPECT_BYTES(outcome.rest, c.rest) << "input \"" << Printable(c.input) << "\"";
  }
  // Past 4 GiB's half, where a 32-bit file offset no longer reaches.
  Outcome outcome = RunProgram(Input::kLargeFile, "1000 5 30 B\nrest\n");
  EXPECT_BYTES(outcome.out, Fixture("typical.out")) << "3 GiB into the file";
  EXPECT_BYTES(outcome.rest, "B\nrest\n") << "3 GiB into the file";
}

}  // namespace
}  // namespace zins_test
