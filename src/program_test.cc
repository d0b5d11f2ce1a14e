// Fault injection: every write and every read of a run is made to fail in
// turn, once or for good, and the run must still end with the right status,
// an unbroken prefix of its screen and at most one line on standard error.
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "test_io.h"

namespace zins {
namespace {

// A kind of fault: an errno value, or kShortWrite (the call takes half).
constexpr int kShortWrite = -1;

std::string FaultName(int fault) {
  return fault == kShortWrite ? std::string("short write") : std::string(std::strerror(fault));
}

// A sink whose call number `at` (from 1) has `fault`, and with `lasting`
// every call after it too.
class FaultySink : public ByteSink {
 public:
  FaultySink(int at, int fault, bool lasting) : at_(at), fault_(fault), lasting_(lasting) {}
  IoResult Write(const char* data, size_t size) override {
    ++calls;
    // A writer that retried a refusal without end would hang the test;
    // after this many calls the sink gives in and the outcome shows it.
    bool faulty = (calls == at_ || (lasting_ && calls > at_)) && calls < kPatience;
    if (faulty && fault_ == kShortWrite) {
      size_t taken = size > 1 ? size / 2 : size;
      written.append(data, taken);
      return IoResult{taken, 0};
    }
    if (faulty) return IoResult{0, fault_};
    written.append(data, size);
    return IoResult{size, 0};
  }
  int calls = 0;
  std::string written;

 private:
  static constexpr int kPatience = 1000;
  int at_;
  int fault_;
  bool lasting_;
};

// A source of chunks whose read number `at` (from 1) fails with `fault`,
// and with `lasting` every read after it too.
class FaultySource : public ScriptedSource {
 public:
  FaultySource(std::vector<std::string> chunks, int at, int fault, bool lasting)
      : ScriptedSource(std::move(chunks)), at_(at), fault_(fault), lasting_(lasting) {}
  IoResult Read(char* data, size_t size) override {
    ++calls;
    if (calls == at_ || (lasting_ && calls > at_)) return IoResult{0, fault_};
    return ScriptedSource::Read(data, size);
  }
  int calls = 0;

 private:
  int at_;
  int fault_;
  bool lasting_;
};

const std::vector<std::vector<std::string>> kInputs = {
    {"1000\n", "5\n", "30\n", "B\n"},
    {"1000 5 30 B\n"},
    {"1000,50\n"},
    {},
};

std::string Describe(const std::vector<std::string>& chunks) {
  std::string text;
  for (const std::string& chunk : chunks) text += "[" + chunk.substr(0, chunk.size() - 1) + "]";
  return text.empty() ? "(no input)" : text;
}

// The screen of a run without faults.
std::string CleanScreen(const std::vector<std::string>& chunks) {
  ScriptedSource in(chunks);
  ScriptedSink out;
  ScriptedSink err;
  EXPECT_EQ(RunProgram(in, out, err), 0);
  return out.written;
}

TEST(ProgramTest, EveryWriteFailingInTurn) {
  for (const auto& chunks : kInputs) {
    std::string screen = CleanScreen(chunks);
    for (int fault : {ENOSPC, EIO, EPIPE, EPERM, EBADF, EFBIG, kShortWrite}) {
      for (bool lasting : {false, true}) {
        int faulty_runs = 0;
        for (int at = 1;; ++at, ++faulty_runs) {
          ScriptedSource in(chunks);
          FaultySink out(at, fault, lasting);
          ScriptedSink err;
          int status = RunProgram(in, out, err);
          std::string where = Describe(chunks) + ", write " + std::to_string(at) + " " +
                              FaultName(fault) + (lasting ? " for good" : " once");
          if (out.calls < at) break;  // The run ended before the fault.
          if (fault == kShortWrite) {
            EXPECT_EQ(status, 0) << where;
            EXPECT_EQ(out.written, screen) << where;
            EXPECT_EQ(err.written, "") << where;
            continue;
          }
          EXPECT_EQ(status, 1) << where;
          EXPECT_EQ(screen.compare(0, out.written.size(), out.written), 0)
              << where << ": the output is not an unbroken start of the screen";
          EXPECT_LT(out.written.size(), screen.size()) << where;
          EXPECT_EQ(err.written, "zinsrechner: write error: " + FaultName(fault) + "\n") << where;
        }
        EXPECT_GE(faulty_runs, 2) << Describe(chunks) << ": too few writes to fail";
      }
    }
  }
}

TEST(ProgramTest, EveryReadFailingInTurn) {
  for (const auto& chunks : kInputs) {
    for (int fault : {EIO, EBADF}) {
      for (bool lasting : {false, true}) {
        int faulty_runs = 0;
        for (int at = 1;; ++at, ++faulty_runs) {
          FaultySource in(chunks, at, fault, lasting);
          ScriptedSink out;
          ScriptedSink err;
          int status = RunProgram(in, out, err);
          std::string where = Describe(chunks) + ", read " + std::to_string(at) + " " +
                              FaultName(fault) + (lasting ? " for good" : " once");
          if (in.calls < at) break;
          // A failed read is the end of input, the same screen as if input
          // ended there, and then a fault: status 1 and one line saying so.
          std::vector<std::string> until_fault(chunks);
          if (static_cast<size_t>(at - 1) < until_fault.size()) {
            until_fault.resize(static_cast<size_t>(at - 1));
          }
          EXPECT_EQ(status, 1) << where;
          EXPECT_EQ(out.written, CleanScreen(until_fault)) << where;
          EXPECT_EQ(err.written, "zinsrechner: read error: " + FaultName(fault) + "\n") << where;
        }
        EXPECT_GE(faulty_runs, 1) << Describe(chunks) << ": no read was made to fail";
      }
    }
  }
}

TEST(ProgramTest, LostOutputAndAFailedReadAreBothReported) {
  ScriptedSource in({"1000 5"});
  in.AddError(EIO);
  ScriptedSink out({}, EPIPE);
  ScriptedSink err;
  EXPECT_EQ(RunProgram(in, out, err), 1);
  EXPECT_EQ(err.written, "zinsrechner: write error: " + FaultName(EPIPE) +
                             "\n"
                             "zinsrechner: read error: " +
                             FaultName(EIO) + "\n");
}

TEST(ProgramTest, OnlyOneLineOnStandardErrorEvenIfItFailsToo) {
  const std::string line = "zinsrechner: write error: " + FaultName(EPIPE) + "\n";
  struct Case {
    const char* name;
    std::vector<SinkStep> script;  // Standard error's calls, then EIO for every later one.
    std::string written;
    std::vector<size_t> offered;
  };
  const Case cases[] = {
      {"whole", {{}}, line, {line.size()}},
      {"in short writes",
       {{SinkStep::kAcceptAtMost, 10, 0}, {SinkStep::kAcceptAtMost, 5, 0}, {}},
       line,
       {line.size(), line.size() - 10, line.size() - 15}},
      // The third call fails: the line is not offered again, nor anything after it.
      {"failing after 15 bytes",
       {{SinkStep::kAcceptAtMost, 10, 0}, {SinkStep::kAcceptAtMost, 5, 0}},
       line.substr(0, 15),
       {line.size(), line.size() - 10, line.size() - 15}},
      {"failing at once", {}, "", {line.size()}},
  };
  for (const Case& c : cases) {
    ScriptedSource in({"1000 5 30 B\n"});
    ScriptedSink out({}, EPIPE);
    ScriptedSink err(c.script, EIO);
    EXPECT_EQ(RunProgram(in, out, err), 1) << c.name;
    EXPECT_EQ(err.written, c.written) << c.name;
    EXPECT_EQ(err.offered, c.offered) << c.name << ": the calls made to standard error";
  }
}

}  // namespace
}  // namespace zins
