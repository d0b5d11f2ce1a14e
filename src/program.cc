#include "program.h"

#include <cstring>
#include <string_view>

#include "console/input_stream.h"
#include "console/output_stream.h"
#include "dialogue.h"

namespace zins {
namespace {

// Writes "zinsrechner: write error: <reason>" and a line feed: one line,
// completed over short or interrupted writes, and nothing after it.
void ReportWriteError(int error, ByteSink& standard_error) {
  constexpr std::string_view kPrefix = "zinsrechner: write error: ";
  char line[256];
  std::string_view reason = std::strerror(error);
  size_t room = sizeof line - kPrefix.size() - 1;
  if (reason.size() > room) reason = reason.substr(0, room);
  std::memcpy(line, kPrefix.data(), kPrefix.size());
  std::memcpy(line + kPrefix.size(), reason.data(), reason.size());
  size_t length = kPrefix.size() + reason.size();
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
  if (out.failed()) {
    ReportWriteError(out.error(), standard_error);
    return 1;
  }
  return 0;
}

}  // namespace zins
