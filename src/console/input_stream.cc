#include "console/input_stream.h"

#include <cstring>
#include <string_view>

namespace zins {
namespace {

// The six white-space bytes: 0x09 to 0x0D and the space.
bool IsWhiteSpace(unsigned char c) { return c == ' ' || static_cast<unsigned char>(c - 0x09) < 5; }

constexpr char kCtrlZ = 0x1A;

}  // namespace

template <typename Token>
void InputStream::Collect(Token& token) {
  // A full token asks for nothing more: the next character may lie in a
  // refill that would wait for the terminal.
  while (!token.full()) {
    int c = Peek();
    if (c < 0) {
      end_of_input_ = true;
      return;
    }
    if (!token.Fits(static_cast<char>(c))) return;
    Take();
    token.Add(static_cast<char>(c));
  }
}

void InputStream::ReadNumber(float& value) {
  if (!BeginRead()) return;
  NumberToken token;
  Collect(token);
  if (token.EndsInBareExponent()) {
    if (GiveBack(token.last())) {
      token.RemoveLast();
    } else {
      failed_ = true;
    }
  }
  if (!token.has_mantissa_digit() || token.full()) failed_ = true;
  if (!token.empty()) value = token.ToFloat();
}

void InputStream::ReadInteger(int32_t& value) {
  if (!BeginRead()) return;
  IntegerToken token;
  Collect(token);
  if (token.has_digit()) {
    value = token.value();
    return;
  }
  failed_ = true;
  std::string_view taken = token.text();
  for (size_t i = taken.size(); i > 0; --i) {
    if (!GiveBack(taken[i - 1])) {
      bad_ = true;
      break;
    }
  }
  value = 0;
}

void InputStream::Finish() {
  if (unconsumed_ > 0 && source_.CanReposition()) source_.MoveBy(-unconsumed_);
}

bool InputStream::SkipWhiteSpace() {
  // Characters given back are parts of tokens, never white space.
  if (given_back_count_ > 0) return true;
  for (;;) {
    const char* block = buffer();
    size_t i = next_;
    while (i < usable_ && IsWhiteSpace(static_cast<unsigned char>(block[i]))) ++i;
    unconsumed_ -= static_cast<int64_t>(i - next_);
    next_ = i;
    if (i < usable_) return true;
    if (!Refill()) {
      end_of_input_ = true;
      failed_ = true;
      return false;
    }
  }
}

int InputStream::Peek() {
  if (given_back_count_ > 0) return static_cast<unsigned char>(given_back_[given_back_count_ - 1]);
  if (next_ == usable_ && !Refill()) return -1;
  return static_cast<unsigned char>(buffer()[next_]);
}

void InputStream::Take() {
  // Characters given back are read before the block (see GiveBack).
  if (given_back_count_ > 0) {
    --given_back_count_;
  } else {
    ++next_;
  }
  --unconsumed_;
}

bool InputStream::GiveBack(char c) {
  // While characters are given back from an earlier block, next_ is 0, so
  // next_ > 0 means the last character taken is the one before next_.
  if (next_ > 0) {
    --next_;
  } else if (given_back_count_ < sizeof given_back_ && source_.CanReposition()) {
    given_back_[given_back_count_++] = c;
  } else {
    return false;
  }
  ++unconsumed_;
  end_of_input_ = false;
  return true;
}

bool InputStream::Refill() {
  if (input_over_) return false;
  char* spare = blocks_[1 - current_];
  IoResult result = source_.Read(spare, kRefillSize);
  if (result.error != 0) {
    // Counts as end of input, and is remembered for the exit status.
    if (read_error_ == 0) read_error_ = result.error;
    input_over_ = true;
    return false;
  }
  if (result.count == 0) {
    // A terminal can deliver more after an end of input; nothing else can.
    if (!source_.IsTerminal()) input_over_ = true;
    return false;
  }
  unconsumed_ += static_cast<int64_t>(result.count);
  size_t usable = result.count;
  if (const void* ctrl_z = std::memchr(spare, kCtrlZ, result.count)) {
    usable = static_cast<size_t>(static_cast<const char*>(ctrl_z) - spare);
    if (!source_.IsTerminal()) input_over_ = true;
    if (usable == 0) return false;
  }
  current_ = 1 - current_;
  next_ = 0;
  usable_ = usable;
  return true;
}

}  // namespace zins
