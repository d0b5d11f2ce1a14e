// Speed of number writing and reading against the standard library.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/byte_io.h"
#include "console/input_stream.h"
#include "console/number_reader.h"
#include "console/number_writer.h"
#include "console/output_stream.h"

namespace {

// Random finite floats, uniform over their bit patterns.
const std::vector<float>& RandomFloats() {
  static const std::vector<float> values = [] {
    std::mt19937 random(42);
    std::vector<float> v;
    while (v.size() < 4096) {
      uint32_t bits = static_cast<uint32_t>(random());
      if (((bits >> 23) & 0xFF) == 0xFF) continue;
      float f;
      std::memcpy(&f, &bits, sizeof f);
      v.push_back(f);
    }
    return v;
  }();
  return values;
}

void BM_FormatNumber(benchmark::State& state) {
  const auto& values = RandomFloats();
  char text[zins::kMaxNumberLength];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zins::FormatNumber(values[i++ & 4095], text));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatNumber);

// The exact integer path alone, which the fast path leaves only a few
// floats and every exact tie.
void BM_FormatNumberExactly(benchmark::State& state) {
  const auto& values = RandomFloats();
  char text[zins::kMaxNumberLength];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zins::FormatNumberExactly(values[i++ & 4095], text));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatNumberExactly);

void BM_ToCharsScientific5(benchmark::State& state) {
  const auto& values = RandomFloats();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    auto result = std::to_chars(text, text + sizeof text, values[i++ & 4095],
                                std::chars_format::scientific, 5);
    benchmark::DoNotOptimize(result.ptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ToCharsScientific5);

void BM_SnprintfG6(benchmark::State& state) {
  const auto& values = RandomFloats();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::snprintf(text, sizeof text, "%.6g", static_cast<double>(values[i++ & 4095])));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SnprintfG6);

// Number tokens: kind 0 as people type them (whole numbers and amounts
// with two decimals), kind 1 random floats written with nine digits (mostly
// with large exponents), kind 2 both mixed half and half.
std::vector<std::string> Tokens(int kind) {
  std::mt19937 random(7);
  std::vector<std::string> tokens;
  const auto& values = RandomFloats();
  for (size_t i = 0; i < 4096; ++i) {
    char text[32];
    int shape = kind == 0 ? static_cast<int>(i % 2) : kind == 1 ? 2 : static_cast<int>(i % 4) % 3;
    if (shape == 0) {
      std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(random() % 1000000));
    } else if (shape == 1) {
      std::snprintf(text, sizeof text, "%u.%02u", static_cast<unsigned>(random() % 100000),
                    static_cast<unsigned>(random() % 100));
    } else {
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(values[i]));
    }
    tokens.emplace_back(text);
  }
  return tokens;
}

std::string TokenText(int kind) {
  std::string text;
  for (const std::string& token : Tokens(kind)) text += token + " ";
  return text;
}

// Delivers the same text again and again in 512-byte refills.
class LoopingSource : public zins::ByteSource {
 public:
  explicit LoopingSource(std::string text) : text_(std::move(text)) {}
  zins::IoResult Read(char* data, size_t size) override {
    size_t n = text_.size() - offset_ < size ? text_.size() - offset_ : size;
    std::memcpy(data, text_.data() + offset_, n);
    offset_ = (offset_ + n) % text_.size();
    return zins::IoResult{n, 0};
  }
  bool IsTerminal() override { return false; }
  bool CanReposition() override { return false; }
  bool MoveBy(int64_t) override { return false; }

 private:
  std::string text_;
  size_t offset_ = 0;
};

class NullSink : public zins::ByteSink {
 public:
  zins::IoResult Write(const char*, size_t size) override { return zins::IoResult{size, 0}; }
};

void BM_ReadNumber(benchmark::State& state) {
  LoopingSource source(TokenText(static_cast<int>(state.range(0))));
  NullSink sink;
  zins::OutputStream out(sink);
  zins::InputStream in(source, out);
  float value = 0;
  for (auto _ : state) {
    in.ReadNumber(value);
    benchmark::DoNotOptimize(value);
  }
  if (!in.good()) state.SkipWithError("the stream failed");
}
BENCHMARK(BM_ReadNumber)->DenseRange(0, 2);

// Scanning and converting one token, without the stream around it.
void BM_NumberToken(benchmark::State& state) {
  const auto tokens = Tokens(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    zins::NumberToken token;
    for (char c : tokens[i++ & 4095]) token.Add(c);
    benchmark::DoNotOptimize(token.ToFloat());
  }
}
BENCHMARK(BM_NumberToken)->DenseRange(0, 2);

void BM_Strtof(benchmark::State& state) {
  // The same text, scanned the same way: skip a space, convert a token.
  std::string text = TokenText(static_cast<int>(state.range(0)));
  const char* p = text.c_str();
  for (auto _ : state) {
    if (*p == '\0') p = text.c_str();
    while (*p == ' ') ++p;
    char* end;
    float value = std::strtof(p, &end);
    p = end;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Strtof)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
