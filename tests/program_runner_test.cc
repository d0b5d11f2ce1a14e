// The runner's own rules, tried on stand-ins for the program: a rule that
// took every program for one that waits would let a program that loses
// bytes on a non-blocking descriptor pass the end-to-end tests.
#include "program_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace zins_test {
namespace {

TEST(ProgramRunnerTest, EmptiesAFullPipeOnlyForAProgramThatWaitsForRoom) {
  // A shell's printf meets the full pipe and fails; written through the
  // pipe opened anew by its /proc path, which blocks, it sleeps in the
  // write until the runner makes room.
  const struct {
    const char* command;
    bool waits;
    const char* out;
  } cases[] = {
      {"printf x", false, ""},
      {"printf x > /proc/self/fd/1", true, "x"},
  };
  for (const auto& c : cases) {
    Outcome outcome = RunStandIn(c.command, Input::kPipe, "", Output::kFullNonBlockingPipe);
    EXPECT_EQ(outcome.met_full_output, c.waits) << c.command << ": " << outcome.stuck;
    EXPECT_EQ(outcome.stuck.empty(), c.waits) << c.command << ": " << outcome.stuck;
    EXPECT_EQ(outcome.out, c.out) << c.command;
  }
}

TEST(ProgramRunnerTest, WritesInputOnlyForAProgramThatWaitsForIt) {
  // After the capital prompt, one stand-in ends without reading; the other
  // reads standard input anew by its /proc path, which blocks, and shows
  // the rate prompt once a line has come.
  const std::string prompt = "printf 'Geben Sie das Kapital ein (in DM): '; ";
  const struct {
    std::string command;
    bool waits;
  } cases[] = {
      {prompt + "exit 0", false},
      {prompt + "read -r line < /proc/self/fd/0; printf 'Geben Sie den Zinsatz ein (in  %%): '",
       true},
  };
  for (const auto& c : cases) {
    Outcome outcome = RunStandIn(c.command, Input::kNonBlockingPipe, "1000\n", Output::kPipe);
    EXPECT_EQ(outcome.met_empty_input, c.waits) << c.command << ": " << outcome.stuck;
    EXPECT_EQ(outcome.stuck.empty(), c.waits) << c.command << ": " << outcome.stuck;
  }
}

}  // namespace
}  // namespace zins_test
