#include "dialogue_input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program.h"
#include "test_io.h"

namespace zins {
namespace {

DialogueInput Decode(const std::string& bytes) {
  return DecodeDialogueInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(DialogueInputTest, TextFirstThenTheRefillsThatDeliverIt) {
  DialogueInput plain = Decode("1000 5 30 B\n");
  EXPECT_EQ(plain.text, "1000 5 30 B\n");
  EXPECT_EQ(plain.refill_sizes, std::vector<size_t>(8, 512));
  EXPECT_FALSE(plain.terminal);

  // 0xFF 0xFF is one 0xFF of text; a lone 0xFF starts the trailer: sizes
  // 3 and 1 (0x258 = 600 wraps to 0, plus one), a short third, the rest
  // defaults.
  const std::string trailer_bytes = {'\x02', '\x00', '\x58', '\x02', '\x07'};
  DialogueInput shaped = Decode(std::string("1\xFF\xFF"
                                            "2\xFF") +
                                trailer_bytes);
  EXPECT_EQ(shaped.text,
            "1\xFF"
            "2");
  EXPECT_EQ(shaped.refill_sizes, (std::vector<size_t>{3, 1, 512, 512, 512, 512, 512, 512}));
  EXPECT_FALSE(shaped.terminal);

  std::string trailer(16, '\0');
  trailer += '\x01';
  DialogueInput terminal = Decode("12345\xFF" + trailer);
  EXPECT_EQ(terminal.refill_sizes, std::vector<size_t>(8, 1));
  EXPECT_TRUE(terminal.terminal);
  EXPECT_EQ(terminal.Chunks(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

// Each kept seed is the text it is named for and drives that dialogue: the
// result it computes and what it leaves unread in a file.
TEST(DialogueInputTest, EachSeedDrivesTheDialogueItIsNamedFor) {
  const struct {
    const char* seed;
    std::string_view result;  // What the result line shows.
    std::string_view rest;    // What a file still holds after the run.
  } cases[] = {
      {"typical", "4.16667", "B\n"},
      {"one_line", "4.16667", "B"},
      // The comma fails the rate read; the rest of the dialogue passes.
      {"comma", "0", ",50\r\n5\r\n"},
      // Ctrl+Z ends a file: only the capital is read.
      {"ctrl_z", "0",
       "\x1A"
       "34\n56\n"},
      // 1e+-5 reads as 1, 1.2.3e as 1.2 and then .3 with the e given back,
      // which fails the closing read.
      {"odd", "1e-005", "e\nB\n"},
  };
  for (const auto& c : cases) {
    std::ifstream file(std::string(ZINS_DIALOGUE_SEED_DIR) + "/" + c.seed, std::ios::binary);
    ASSERT_TRUE(file) << "no seed " << c.seed;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    DialogueInput input = Decode(bytes.str());
    EXPECT_EQ(input.text, bytes.str()) << "seed " << c.seed << " is not plain text";

    ScriptedSource in(input.Chunks(), input.terminal, true);
    ScriptedSink out;
    ScriptedSink err;
    EXPECT_EQ(RunProgram(in, out, err), 0) << "seed " << c.seed;
    std::string line = std::string("Das Ergebnis sind ") + std::string(c.result) + " DM\r\n";
    EXPECT_NE(out.written.find(line), std::string::npos) << "seed " << c.seed << ": " << line;
    int64_t moved = in.moves.empty() ? 0 : in.moves.back();
    EXPECT_EQ(input.text.substr(static_cast<size_t>(in.position)), c.rest)
        << "seed " << c.seed << " moved " << moved;
  }
}

}  // namespace
}  // namespace zins
