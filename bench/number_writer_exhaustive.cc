// Checks number writing on every 32-bit pattern (NaNs aside) against a slow,
// exact reference that shares nothing with the writer: the float's value is
// expanded into all of its decimal digits with big-integer arithmetic and
// rounded by hand. Prints the count, the mismatches and the time taken.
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

namespace {

// A nonnegative integer in base 10^9, least significant limb first.
using BigInt = std::vector<uint64_t>;
constexpr uint64_t kLimbBase = 1000000000;

void MultiplyBy(BigInt& n, uint64_t factor) {  // factor < 2^31: no overflow below
  uint64_t carry = 0;
  for (uint64_t& limb : n) {
    uint64_t product = limb * factor + carry;
    limb = product % kLimbBase;
    carry = product / kLimbBase;
  }
  while (carry > 0) {
    n.push_back(carry % kLimbBase);
    carry /= kLimbBase;
  }
}

std::string ToDecimal(const BigInt& n) {
  std::string text = std::to_string(n.back());
  char limb[16];
  for (size_t i = n.size() - 1; i-- > 0;) {
    std::snprintf(limb, sizeof limb, "%09" PRIu64, n[i]);
    text += limb;
  }
  return text;
}

// The reference: exact digits, rounded half up on the magnitude (which is
// ties away from zero), then laid out by the fixed/exponent rule.
std::string Reference(uint32_t bits) {
  bool negative = (bits >> 31) != 0;
  int biased = static_cast<int>((bits >> 23) & 0xFF);
  uint64_t fraction = bits & 0x7FFFFF;
  if (biased == 0xFF) return negative ? "-1.#INF" : "1.#INF";
  if (biased == 0 && fraction == 0) return "0";
  uint64_t m = biased == 0 ? fraction : fraction | 0x800000;
  int e = (biased == 0 ? 1 : biased) - 150;  // value = m * 2^e
  BigInt n{m % kLimbBase, m / kLimbBase};
  if (n.back() == 0) n.pop_back();
  int scale = 0;  // value = n * 10^scale
  // Multiplies n by base^count in steps of base^step (below 2^31).
  auto multiply_power = [&n](uint64_t base, int count, int step) {
    uint64_t big = 1;
    for (int i = 0; i < step; ++i) big *= base;
    for (; count >= step; count -= step) MultiplyBy(n, big);
    uint64_t small = 1;
    for (int i = 0; i < count; ++i) small *= base;
    MultiplyBy(n, small);
  };
  if (e >= 0) {
    multiply_power(2, e, 30);
  } else {
    multiply_power(5, -e, 13);  // m * 2^e = m * 5^-e / 10^-e
    scale = e;
  }
  std::string digits = ToDecimal(n);
  int x = static_cast<int>(digits.size()) - 1 + scale;
  std::string six = digits.substr(0, 6);
  while (six.size() < 6) six += '0';
  if (digits.size() > 6 && digits[6] >= '5') {
    int i = 5;
    while (i >= 0 && six[static_cast<size_t>(i)] == '9') six[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      six = "100000";
      ++x;
    } else {
      ++six[static_cast<size_t>(i)];
    }
  }
  while (six.size() > 1 && six.back() == '0') six.pop_back();
  std::string text = negative ? "-" : "";
  if (x >= -4 && x <= 5) {
    if (x < 0) {
      text += "0." + std::string(static_cast<size_t>(-x - 1), '0') + six;
    } else if (six.size() <= static_cast<size_t>(x) + 1) {
      text += six + std::string(static_cast<size_t>(x) + 1 - six.size(), '0');
    } else {
      text +=
          six.substr(0, static_cast<size_t>(x) + 1) + "." + six.substr(static_cast<size_t>(x) + 1);
    }
    return text;
  }
  text += six.substr(0, 1);
  if (six.size() > 1) text += "." + six.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
  return text + exponent;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t first = 0;
  uint64_t last = 0xFFFFFFFF;
  if (argc == 3) {
    first = std::strtoull(argv[1], nullptr, 0);
    last = std::strtoull(argv[2], nullptr, 0);
  }
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  std::atomic<uint64_t> checked{0};
  std::atomic<uint64_t> mismatches{0};
  std::mutex report;
  auto start = std::chrono::steady_clock::now();
  auto work = [&](unsigned index) {
    uint64_t local_checked = 0;
    for (uint64_t b = first + index; b <= last; b += threads) {
      uint32_t bits = static_cast<uint32_t>(b);
      if (((bits >> 23) & 0xFF) == 0xFF && (bits & 0x7FFFFF) != 0) continue;  // NaN
      float value;
      std::memcpy(&value, &bits, sizeof value);
      char text[zins::kMaxNumberLength];
      std::string written(text, zins::FormatNumber(value, text));
      std::string expected = Reference(bits);
      ++local_checked;
      if (written != expected) {
        if (mismatches++ < 20) {
          std::lock_guard<std::mutex> lock(report);
          std::printf("mismatch: bits 0x%08X (%.9g) wrote \"%s\", expected \"%s\"\n", bits,
                      static_cast<double>(value), written.c_str(), expected.c_str());
        }
      }
    }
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
