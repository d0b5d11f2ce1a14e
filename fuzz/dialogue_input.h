// How the dialogue fuzzer reads its input: the text that goes to standard
// input first, then what shapes its delivery. A plain text stays that text,
// so a seed is written as the keys it stands for.
//
//   input   = text [0xFF trailer]    in the text, 0xFF 0xFF stands for 0xFF
//   trailer = eight refill sizes (two bytes each, little-endian, 1 to 600)
//             and a byte whose lowest bit makes standard input a terminal
//
// A missing trailer, or a short one, leaves the rest at 512-byte refills
// from a file.
#ifndef ZINS_FUZZ_DIALOGUE_INPUT_H_
#define ZINS_FUZZ_DIALOGUE_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zins {

struct DialogueInput {
  std::string text;                         // Standard input's bytes.
  std::vector<size_t> refill_sizes;         // Eight sizes, used in turn.
  bool terminal = false;                    // Standard input is a terminal.
  std::vector<std::string> Chunks() const;  // `text` cut by the sizes in turn.
};

// Splits fuzzer input into a DialogueInput as laid out above.
inline DialogueInput DecodeDialogueInput(const uint8_t* data, size_t size) {
  DialogueInput input;
  size_t i = 0;
  for (; i < size; ++i) {
    if (data[i] != 0xFF) {
      input.text += static_cast<char>(data[i]);
    } else if (i + 1 < size && data[i + 1] == 0xFF) {
      input.text += '\xFF';
      ++i;
    } else {
      ++i;  // The trailer starts after this 0xFF.
      break;
    }
  }
  for (int k = 0; k < 8; ++k, i += 2) {
    size_t bytes = i + 1 < size ? (data[i] | size_t{data[i + 1]} << 8) % 600 + 1 : 512;
    input.refill_sizes.push_back(bytes);
  }
  input.terminal = i < size && (data[i] & 1) != 0;
  return input;
}

inline std::vector<std::string> DialogueInput::Chunks() const {
  std::vector<std::string> chunks;
  for (size_t at = 0, k = 0; at < text.size(); ++k) {
    size_t n = refill_sizes[k % refill_sizes.size()];
    chunks.push_back(text.substr(at, n));
    at += n;
  }
  return chunks;
}

}  // namespace zins

#endif  // ZINS_FUZZ_DIALOGUE_INPUT_H_
