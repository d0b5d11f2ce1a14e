#include "program.h"

#include <cstring>
#include <string_view>

#include "console/input_stream.h"
#include "console/output_stream.h"
#include "dialogue.h"

namespace zins {
namespace {

// Writes "zinsrechner: <what> error: <reason>" and a line feed: one line,
// completed over short or interrupted writes, and nothing after it.
void ReportError(std::string_view what, int error, ByteSink& standard_error) {
  char line[256];
  size_t length = 0;
  auto append = [&](std::string_view text) {
    size_t room = sizeof line - 1 - length;  // One byte stays for the line feed.
    if (text.size() > room) text = text.substr(0, room);
    std::memcpy(line + length, text.data(), text.size());
    length += text.size();
  };
  append("zinsrechner: ");
  append(what);
  append(" error: ");
  append(std::strerror(error));
  line[length++] = '\n';
  int ignored = 0;  // Nothing more can be reported if this fails too.
  WriteFully(standard_error, line, length, &ignored);
}

}  // namespace

int RunProgram(ByteSource& standard_input, ByteSink& standard_output, ByteSink& standard_error) {
  OutputStream out(standard_output);
  InputStream in(standard_input, out);
  RunDialogue(out, in);
  out.Finish();
  in.Finish();
  if (out.failed()) ReportError("write", out.error(), standard_error);
  if (in.read_error() != 0) ReportError("read", in.read_error(), standard_error);
  return out.failed() || in.read_error() != 0 ? 1 : 0;
}

}  // namespace zins
