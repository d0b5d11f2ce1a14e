/*
 * Plays back queued results to stream code and records how it was called. Each call uses the front
 * entry, but a chunk larger than the read buffer keeps its remainder there for the next call.
 * Refusals and errors report zero bytes along with their errno.
 */
#include "test_io.h"

#include <cstring>

namespace zins {

IoResult ScriptedSink::Write(const char* data, size_t size) {
  offered.push_back(size);
  SinkStep step;
  if (!script_.empty()) {
    step = script_.front();
    script_.pop_front();
  } else if (refuse_after_script_ != 0) {
    step = SinkStep{SinkStep::kRefuse, 0, refuse_after_script_};
  }
  if (step.kind == SinkStep::kRefuse) {
    // The empty entry keeps call_data in step with offered, index by index.
    call_data.emplace_back();
    return IoResult{0, step.error};
  }
  size_t taken = size;
  if (step.kind == SinkStep::kAcceptAtMost && step.limit < taken) taken = step.limit;
  written.append(data, taken);
  call_data.emplace_back(data, taken);
  return IoResult{taken, 0};
}

ScriptedSource::ScriptedSource(std::vector<std::string> chunks, bool terminal, bool repositionable)
    : terminal_(terminal), repositionable_(repositionable) {
  for (std::string& chunk : chunks) chunks_.push_back(Chunk{std::move(chunk), 0});
}

IoResult ScriptedSource::Read(char* data, size_t size) {
  ++reads;
  if (chunks_.empty()) return IoResult{0, 0};
  Chunk& chunk = chunks_.front();
  if (chunk.error != 0) {
    int error = chunk.error;
    // The error is delivered once; the next read goes on to what follows it.
    chunks_.pop_front();
    return IoResult{0, error};
  }
  size_t n = chunk.bytes.size() < size ? chunk.bytes.size() : size;
  std::memcpy(data, chunk.bytes.data(), n);
  if (n == chunk.bytes.size()) {
    chunks_.pop_front();
  } else {
    chunk.bytes.erase(0, n);
  }
  position += static_cast<int64_t>(n);
  return IoResult{n, 0};
}

bool ScriptedSource::MoveBy(int64_t offset) {
  if (!repositionable_) return false;
  moves.push_back(offset);
  // Only the count moves: bytes already delivered are not queued again.
  position += offset;
  return true;
}

}  // namespace zins
