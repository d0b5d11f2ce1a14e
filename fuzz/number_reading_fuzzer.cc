// Number and integer reading from arbitrary bytes in arbitrary refills, on a
// file, a pipe or a terminal. Checks that stored values are finite and
// normal, that tokens keep to their limits, that a stream that is not good
// consumes nothing, and that what a read stored is what the C library makes
// of the characters it consumed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "console/input_stream.h"
#include "console/number_reader.h"
#include "console/output_stream.h"
#include "strtod_reference.h"
#include "test_io.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsWhiteSpace(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// How many white-space bytes start at `at` in `text`.
size_t WhiteSpaceRun(const std::string& text, size_t at) {
  size_t end = at;
  while (end < text.size() && IsWhiteSpace(text[end])) ++end;
  return end - at;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  bool repositionable = provider.ConsumeBool();
  bool terminal = !repositionable && provider.ConsumeBool();
  uint8_t integer_reads = provider.ConsumeIntegral<uint8_t>();  // Bit i: read i is an integer.
  std::vector<std::string> chunks;
  std::string text;
  while (provider.remaining_bytes() > 0) {
    size_t chunk_size = provider.ConsumeIntegralInRange<size_t>(0, 600);
    chunks.push_back(provider.ConsumeBytesAsString(chunk_size));
    text += chunks.back();
  }
  // With a Ctrl+Z the consumed bytes are no longer one stretch of `text`.
  bool contiguous = text.find('\x1A') == std::string::npos;

  zins::ScriptedSource source(chunks, terminal, repositionable);
  zins::ScriptedSink sink;
  zins::OutputStream out(sink);
  zins::InputStream in(source, out);
  for (int read = 0; read < 8; ++read) {
    bool was_good = in.good();
    int reads_before = source.reads;
    int64_t consumed_before = source.position - in.unconsumed_bytes();
    bool integer = (integer_reads >> read) & 1;
    float number = std::numeric_limits<float>::quiet_NaN();
    int32_t whole = -12345;
    if (integer) {
      in.ReadInteger(whole);
    } else {
      in.ReadNumber(number);
    }
    int64_t consumed_after = source.position - in.unconsumed_bytes();
    Check(consumed_after >= consumed_before);
    Check(in.unconsumed_bytes() >= 0);
    if (!was_good) {
      // Refused at once: nothing read, nothing consumed, nothing stored.
      Check(source.reads == reads_before);
      Check(consumed_after == consumed_before);
      Check(in.failed());
      Check(integer ? whole == -12345 : std::isnan(number));
      continue;
    }
    if (!integer && !std::isnan(number)) {
      Check(std::isfinite(number));
      Check(number == 0.0f || std::fabs(number) >= FLT_MIN);
    }
    if (!contiguous) continue;
    size_t at = static_cast<size_t>(consumed_before);
    size_t skipped = WhiteSpaceRun(text, at);
    size_t consumed = static_cast<size_t>(consumed_after - consumed_before);
    size_t limit = integer ? zins::IntegerToken::kMaxLength : zins::NumberToken::kMaxLength;
    Check(consumed <= skipped + limit);
    if (consumed <= skipped) continue;
    std::string token = text.substr(at + skipped, consumed - skipped);
    if (integer) {
      if (!in.failed()) Check(whole == zins::ReferenceIntegerValue(token));
    } else if (!std::isnan(number)) {
      Check(SameBits(number, zins::ReferenceNumberToFloat(token)));
    }
  }
  return 0;
}
