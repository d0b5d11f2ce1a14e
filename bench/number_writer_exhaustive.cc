// Checks number writing on every 32-bit pattern (NaNs aside) against a slow,
// exact reference that shares nothing with the writer (tests/support/
// exact_number_text.h). Prints the count, the mismatches and the time taken.
//
//   number_writer_exhaustive [first_bits last_bits]
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/number_writer.h"
#include "exact_number_text.h"

// Deals the bit patterns out to the threads in strides, so none is checked twice, then joins them
// all before reading the totals. The exit status is 1 on any mismatch.
int main(int argc, char** argv) {
  uint64_t first = 0;
  uint64_t last = 0xFFFFFFFF;
  if (argc == 3) {
    // Base 0 takes both 0x7F800000 and decimal; `last` is included.
    first = std::strtoull(argv[1], nullptr, 0);
    last = std::strtoull(argv[2], nullptr, 0);
  }
  unsigned threads = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0, which would start no thread and report success with nothing
  // checked.
  if (threads == 0) threads = 1;
  std::atomic<uint64_t> checked{0};
  std::atomic<uint64_t> mismatches{0};
  std::mutex report;
  auto start = std::chrono::steady_clock::now();
  auto work = [&](unsigned index) {
    uint64_t local_checked = 0;
    // With 4 threads, index 1 takes first + 1, first + 5 and so on. The counter has 64 bits
    // because a 32-bit one would wrap at 0xFFFFFFFF and never pass `last`.
    for (uint64_t b = first + index; b <= last; b += threads) {
      uint32_t bits = static_cast<uint32_t>(b);
      if (((bits >> 23) & 0xFF) == 0xFF && (bits & 0x7FFFFF) != 0) continue;  // NaN
      float value;
      std::memcpy(&value, &bits, sizeof value);
      char text[zins::kMaxNumberLength];
      std::string written(text, zins::FormatNumber(value, text));
      std::string expected = zins::ExactSixDigitText(bits);
      ++local_checked;
      if (written != expected) {
        // The old count decides, so at most 20 lines are printed across the threads while counting
        // goes on.
        if (mismatches++ < 20) {
          std::lock_guard<std::mutex> lock(report);
          std::printf("mismatch: bits 0x%08X (%.9g) wrote \"%s\", expected \"%s\"\n", bits,
                      static_cast<double>(value), written.c_str(), expected.c_str());
        }
      }
    }
    // Added once per thread, which spares an atomic update per value.
    checked += local_checked;
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work, i);
  for (std::thread& t : pool) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("checked %" PRIu64 " values, %" PRIu64 " mismatches, %.1f s on %u threads\n",
              checked.load(), mismatches.load(), seconds, threads);
  return mismatches.load() == 0 ? 0 : 1;
}
