// Runs the built program as a separate process, the way a shell would, and
// watches it: its standard output, standard error, exit status and each
// moment it waits for input.
#ifndef ZINS_TESTS_PROGRAM_RUNNER_H_
#define ZINS_TESTS_PROGRAM_RUNNER_H_

#include <sys/types.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zins_test {

// The program under test: $ZINS_PROGRAM.
std::string ProgramPath();
// Why $ZINS_PROGRAM cannot be run (unset, missing, not executable), or ""
// when it can.
std::string ProgramProblem();
// The bytes of a file in tests/fixtures.
std::string Fixture(const std::string& name);
// Shows bytes readably for failure messages.
std::string Printable(const std::string& bytes);

// What standard input is. kLargeFile holds the input 3 GiB into a sparse
// file, standing there; kNonBlockingPipe is a pipe the program finds in
// non-blocking mode and empty, with the input written only once it sleeps
// waiting for input there, and the pipe kept open until the rate prompt
// shows.
enum class Input { kFile, kPipe, kClosed, kDevNull, kDirectory, kLargeFile, kNonBlockingPipe };
// What standard output is. A sealed file refuses every write with EPERM.
// kFullNonBlockingPipe is a pipe in non-blocking mode, full when the
// program starts and emptied by the reader only once the program sleeps
// waiting for room there. kClosed: no standard output at all
// (zinsrechner >&-); kDevFullWithoutStandardError: /dev/full, and no
// standard error (zinsrechner > /dev/full 2>&-).
enum class Output {
  kPipe,
  kDevFull,
  kPipeWithoutReader,
  kSealedFile,
  kFullNonBlockingPipe,
  kClosed,
  kDevFullWithoutStandardError
};

struct Outcome {
  std::string out;   // Standard output (kPipe only).
  std::string err;   // Standard error.
  int status = -1;   // Exit status, or 128 + signal number if killed.
  std::string rest;  // kFile, kLargeFile: what the file still held for the next reader.
  // What the runner waited for in vain, with the program's system call
  // then ("" when every wait was met); the program was killed.
  std::string stuck;
  // Seen before the runner made room or wrote input: the program slept
  // waiting for room on the full pipe (kFullNonBlockingPipe), and for
  // input on the empty pipe (kNonBlockingPipe).
  bool met_full_output = false;
  bool met_empty_input = false;
};

// The kind's name, for failure messages ("non-blocking pipe").
std::ostream& operator<<(std::ostream& out, Input kind);
std::ostream& operator<<(std::ostream& out, Output kind);

// Runs the program to its end on `input`, with extra environment entries
// and command-line arguments.
Outcome RunProgram(Input input_kind, const std::string& input, Output output_kind = Output::kPipe,
                   const std::vector<std::string>& environment = {},
                   const std::vector<std::string>& arguments = {});

// RunProgram with a shell command line (run by /bin/sh) in the program's
// place: for the runner's own tests, with stand-ins that do and do not
// wait where the program must.
Outcome RunStandIn(const std::string& command, Input input_kind, const std::string& input,
                   Output output_kind);

// What one wait on an interactive run saw, for the test to assert on and
// to print: how it ended, what the program wrote, and where it stood.
struct Wait {
  enum class End {
    kReading,  // Blocked reading standard input, with nothing typed left unread.
    kEnded,    // The program ended; `status` says how.
    // Still in the read it was in before the suspend key was typed, with
    // SIGTSTP ignored: the key did not stop it.
    kIgnoredSuspend,
    kTimedOut,  // None of these within the runner's patience.
  };
  End end = End::kTimedOut;
  int status = -1;          // kEnded: exit status, or 128 + signal number.
  std::string shown;        // What the program wrote since the previous wait.
  std::string screen;       // Everything it wrote so far.
  std::string step;         // What was typed last ("" before anything).
  std::string system_call;  // /proc/PID/syscall as the wait ended ("" once ended).

  bool reading() const { return end == End::kReading; }
  bool ended() const { return end == End::kEnded; }
};
// The wait for a failure message: how it ended, the step, the system call
// and the screen so far, readably.
std::ostream& operator<<(std::ostream& out, const Wait& wait);

// An interactive run: standard input is a pipe or a pseudo-terminal that the
// test types into; standard output is the same pipe or terminal.
class Session {
 public:
  // How the program is started.
  enum class Mode {
    kPipe,      // on pipes
    kTerminal,  // on a terminal whose suspend key is off, so Ctrl+Z arrives as 0x1A
    // On a terminal whose suspend key is Ctrl+Z, run as a job by a shell
    // with job control that resumes it (fg) each time it is suspended,
    // first writing kSuspendedMark.
    kJob,
  };
  // What the job's shell writes when the program has been suspended.
  static constexpr const char* kSuspendedMark = "angehalten\n";

  // Starts the program. A terminal session has echo and output processing
  // off (the bytes are the program's own).
  explicit Session(bool terminal) : Session(terminal ? Mode::kTerminal : Mode::kPipe) {}
  explicit Session(Mode mode);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Waits until the program blocks reading standard input or ends, within
  // the runner's patience.
  Wait WaitForRead();
  // Sends bytes as typed.
  void Type(const std::string& bytes);
  // Waits for the end (kEnded with its status), within the runner's patience.
  Wait Finish();

 private:
  // Appends what the program wrote since the last call to `wait`.
  void Drain(Wait* wait);
  // `wait` as it ends with `end`: the output up to now, the screen, the
  // step and the system call.
  Wait Close(Wait wait, Wait::End end);
  // True while the program sleeps in the read it slept in at the last
  // wait, after the suspend key, with SIGTSTP ignored.
  bool IgnoredSuspend();
  // True while the program sleeps in a read of standard input with no
  // typed input left unread.
  bool WaitsForInput();
  // Read calls the program has completed, from /proc; -1 if unknown.
  long ReadsDone();
  bool Exited();

  pid_t pid_ = -1;      // The program.
  pid_t child_ = -1;    // What this process started and waits for: the program, or the job's shell.
  int input_fd_ = -1;   // Where typed bytes go.
  int output_fd_ = -1;  // Where the program's output comes from.
  int pending_fd_ = -1;  // Where unread typed input can be counted (FIONREAD).
  long reads_at_last_wait_ = -1;
  Mode mode_;
  std::string screen_;      // Everything the program wrote so far.
  std::string last_typed_;  // The bytes of the last Type().
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace zins_test

#endif  // ZINS_TESTS_PROGRAM_RUNNER_H_
