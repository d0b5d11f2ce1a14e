// zinsrechner: computes simple interest in a console dialogue.
#include <cstring>
#include <string_view>

#include "console/byte_io.h"
#include "console/input_stream.h"
#include "console/output_stream.h"
#include "dialogue.h"

namespace {

// Tells the user, on standard error, that standard output lost bytes.
void ReportWriteError(int error) {
  char message[256] = "zinsrechner: write error: ";
  size_t length = std::strlen(message);
  std::string_view reason = std::strerror(error);
  if (reason.size() > sizeof message - length - 1)
    reason = reason.substr(0, sizeof message - length - 1);
  std::memcpy(message + length, reason.data(), reason.size());
  length += reason.size();
  message[length++] = '\n';
  zins::FdSink standard_error(2);
  standard_error.Write(message, length);
}

}  // namespace

int main() {
  zins::PrepareStandardDescriptors();
  zins::FdSink standard_output(1);
  zins::FdSource standard_input(0);
  zins::OutputStream out(standard_output);
  zins::InputStream in(standard_input, out);

  zins::RunDialogue(out, in);

  out.Finish();
  in.Finish();
  if (out.failed()) {
    ReportWriteError(out.error());
    return 1;
  }
  return 0;
}
