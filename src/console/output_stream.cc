#include "console/output_stream.h"

#include <cstring>

#include "console/number_writer.h"

namespace zins {

void OutputStream::WriteText(std::string_view text) {
  while (!text.empty() && !failed()) {
    if (held_ == kBufferSize) {
      Drain();
      if (failed()) return;
    }
    size_t room = kBufferSize - held_;
    size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer_ + held_, text.data(), n);
    held_ += n;
    text.remove_prefix(n);
  }
}

void OutputStream::WriteLineEnd() { WriteText(std::string_view("\n", 1)); }

void OutputStream::WriteNumber(float value) {
  char text[kMaxNumberLength];
  WriteText(std::string_view(text, FormatNumber(value, text)));
}

void OutputStream::Drain() {
  // Translated form: every line feed preceded by a carriage return, except
  // the first one when its carriage return is already out. At most twice the
  // buffer.
  char out[2 * kBufferSize];
  char* o = out;
  const char* p = buffer_;
  const char* end = buffer_ + held_;
  if (first_cr_sent_) *o++ = *p++;  // Then buffer_[0] is that line feed.
  while (p < end) {
    const void* line_feed = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* run_end = line_feed != nullptr ? static_cast<const char*>(line_feed) : end;
    std::memcpy(o, p, static_cast<size_t>(run_end - p));
    o += run_end - p;
    p = run_end;
    if (p < end) {
      *o++ = '\r';
      *o++ = *p++;
    }
  }
  size_t out_size = static_cast<size_t>(o - out);
  int error = 0;
  size_t taken = WriteFully(sink_, out, out_size, &error);
  if (error != 0 && error_ == 0) error_ = error;
  if (taken == out_size) {
    held_ = 0;
    first_cr_sent_ = false;
  } else {
    DropSent(taken);
  }
}

void OutputStream::DropSent(size_t taken) {
  size_t sent = 0;  // Held bytes that went out whole.
  while (sent < held_ && taken > 0) {
    bool two_bytes = buffer_[sent] == '\n' && !(sent == 0 && first_cr_sent_);
    if (two_bytes && taken == 1) {
      // Only the carriage return of this line feed went out.
      std::memmove(buffer_, buffer_ + sent, held_ - sent);
      held_ -= sent;
      first_cr_sent_ = true;
      return;
    }
    taken -= two_bytes ? 2 : 1;
    ++sent;
  }
  std::memmove(buffer_, buffer_ + sent, held_ - sent);
  if (sent > 0) first_cr_sent_ = false;
  held_ -= sent;
}

}  // namespace zins
