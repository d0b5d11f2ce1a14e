// Scripted byte sinks and sources for the stream tests.
#ifndef ZINS_TESTS_SUPPORT_TEST_IO_H_
#define ZINS_TESTS_SUPPORT_TEST_IO_H_

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/byte_io.h"

namespace zins {

// What a ScriptedSink does on one Write call.
struct SinkStep {
  enum Kind { kAccept, kAcceptAtMost, kRefuse } kind = kAccept;
  size_t limit = 0;  // kAcceptAtMost: most bytes taken.
  int error = 0;     // kRefuse: the errno reported.
};

// Records accepted bytes and the size of every call. Calls follow the
// script step by step; past its end every call is accepted whole, or, with
// `refuse_after_script`, refused with that errno.
class ScriptedSink : public ByteSink {
 public:
  ScriptedSink() = default;
  explicit ScriptedSink(std::vector<SinkStep> script, int refuse_after_script = 0)
      : script_(script.begin(), script.end()), refuse_after_script_(refuse_after_script) {}
  IoResult Write(const char* data, size_t size) override;

  std::string written;                 // Every byte accepted, in order.
  std::vector<size_t> offered;         // Size offered by each call.
  std::vector<std::string> call_data;  // Bytes accepted by each call.

 private:
  std::deque<SinkStep> script_;
  int refuse_after_script_ = 0;
};

// Delivers one chunk per Read (a chunk longer than asked for is split),
// then end of input. A chunk can instead be an error. Counts reads and
// records moves of the position.
class ScriptedSource : public ByteSource {
 public:
  struct Chunk {
    std::string bytes;
    int error = 0;  // Nonzero: the read fails with this errno.
  };
  explicit ScriptedSource(std::vector<std::string> chunks, bool terminal = false,
                          bool repositionable = false);
  // Adds an error in place of the next chunk after those already given.
  void AddError(int error) { chunks_.push_back(Chunk{std::string(), error}); }
  // Adds a chunk after those already given (also after an error).
  void AddChunk(std::string bytes) { chunks_.push_back(Chunk{std::move(bytes), 0}); }

  IoResult Read(char* data, size_t size) override;
  bool IsTerminal() override { return terminal_; }
  bool CanReposition() override { return repositionable_; }
  bool MoveBy(int64_t offset) override;

  int reads = 0;               // Read calls made.
  int64_t position = 0;        // Bytes read minus bytes moved back.
  std::vector<int64_t> moves;  // Every MoveBy offset.

 private:
  std::deque<Chunk> chunks_;
  bool terminal_;
  bool repositionable_;
};

}  // namespace zins

#endif  // ZINS_TESTS_SUPPORT_TEST_IO_H_
