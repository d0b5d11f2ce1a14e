// The whole program on arbitrary standard input, with in-memory streams.
// Checks that it ends, that the screen starts with the banner and ends with
// the closing prompt and a line end, and that refills of any size give the
// same screen where they cannot matter (a regular file, no Ctrl+Z). The
// input's layout is in dialogue_input.h.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialogue_input.h"
#include "program.h"
#include "test_io.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Screen(const std::vector<std::string>& chunks, bool repositionable, bool terminal) {
  zins::ScriptedSource in(chunks, terminal, repositionable);
  zins::ScriptedSink out;
  zins::ScriptedSink err;
  Check(zins::RunProgram(in, out, err) == 0);
  Check(err.written.empty());
  return out.written;
}

// The screen up to the first prompt, which no input changes.
const std::string& Banner() {
  static const std::string banner = [] {
    std::string screen = Screen({}, false, false);
    const std::string prompt = "Geben Sie das Kapital ein (in DM): ";
    return screen.substr(0, screen.find(prompt) + prompt.size());
  }();
  return banner;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zins::DialogueInput input = zins::DecodeDialogueInput(data, size);
  std::vector<std::string> chunks = input.Chunks();
  const std::string closing = std::string("B dr\xFC") + "cken zum Beenden \r\n";
  for (const std::string& screen : {Screen({input.text}, true, false), Screen(chunks, true, false),
                                    Screen(chunks, false, input.terminal)}) {
    Check(screen.compare(0, Banner().size(), Banner()) == 0);
    Check(EndsWith(screen, closing));
  }
  if (input.text.find('\x1A') == std::string::npos) {
    Check(Screen({input.text}, true, false) == Screen(chunks, true, false));
  }
  return 0;
}
