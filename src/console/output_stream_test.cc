/*
 * Runs OutputStream against a scripted sink and checks two things: when bytes reach the sink, and
 * which bytes they are after line-end translation. The early tests use a sink that accepts
 * everything; the later ones script short writes and refusals, then let the sink accept the rest.
 * Text is written, the stream is flushed or overfilled, and the sink's record is compared with the
 * translated text. The failure tests flush again afterwards, because refused bytes must still
 * arrive once and in order.
 */
#include "console/output_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_io.h"

namespace zins {
namespace {

// A 63-character line, as the banner's.
const std::string kLine(63, '=');

TEST(OutputStreamTest, HoldsBytesUntilFlush) {
  ScriptedSink sink;
  OutputStream out(sink);
  out.WriteText("Kapital: ");
  out.WriteNumber(4.1666665f);
  EXPECT_EQ(sink.offered.size(), 0u) << "bytes left before Flush";
  out.Flush();
  EXPECT_EQ(sink.written, "Kapital: 4.16667");
  out.Flush();
  EXPECT_EQ(sink.offered.size(), 1u) << "Flush with nothing held called the sink";
}

TEST(OutputStreamTest, LineFeedLeavesAsCarriageReturnLineFeed) {
  ScriptedSink sink;
  OutputStream out(sink);
  out.WriteLineEnd();
  // A carriage return already in the text is an ordinary byte, so "b\r\n" leaves as "b\r\r\n".
  out.WriteText("a\nb\r\n");
  out.WriteLineEnd();
  // The explicit length keeps the NUL in the text; a plain literal would end before it.
  out.WriteText(std::string_view("\xFC\0", 2));
  out.Finish();
  EXPECT_EQ(sink.written, std::string("\r\na\r\nb\r\r\n\r\n\xFC\0", 13));
}

TEST(OutputStreamTest, EightBannerLinesFillTheBufferExactly) {
  ScriptedSink sink;
  OutputStream out(sink);
  for (int i = 0; i < 8; ++i) {
    out.WriteText(kLine);
    out.WriteLineEnd();
  }
  // 8 * (63 + 1) = 512 held bytes. WriteText drains only when another byte arrives and finds the
  // buffer full.
  EXPECT_EQ(sink.offered.size(), 0u) << "a full buffer went out before the next byte";
  out.WriteText("X");
  ASSERT_EQ(sink.offered.size(), 1u);
  EXPECT_EQ(sink.offered[0], 8u * 65) << "the 512 held bytes leave with their carriage returns";
  out.Finish();
  EXPECT_EQ(sink.call_data.back(), "X");
}

TEST(OutputStreamTest, TextCrossingTheBufferEndWithBytesHeldLeavesOneBufferAtATime) {
  const struct {
    size_t held;  // Bytes held before the text.
    size_t text;  // Length of the text.
    std::vector<size_t> offered;
  } cases[] = {
      {500, 30, {512}},         // 12 bytes fill the buffer, 18 stay
      {511, 2, {512}},          // one byte fills it, one stays
      {1, 511, {}},             // fills it exactly: nothing leaves yet
      {1, 512, {512}},          // one byte over
      {100, 1000, {512, 512}},  // two whole buffers, 76 stay
      {0, 1300, {512, 512}},    // nothing held: buffer-sized pieces, 276 stay
  };
  for (const auto& c : cases) {
    std::string where = std::to_string(c.held) + " held, text of " + std::to_string(c.text);
    ScriptedSink sink;
    OutputStream out(sink);
    std::string first(c.held, 'a');
    std::string text;
    // The letters cycle from 'b' to 'u', so no line feed changes the size on the way out, and lost
    // or reordered bytes show.
    for (size_t i = 0; i < c.text; ++i) text += static_cast<char>('b' + i % 20);
    out.WriteText(first);
    out.WriteText(text);
    EXPECT_EQ(sink.offered, c.offered) << where;
    EXPECT_EQ(sink.written, (first + text).substr(0, 512 * c.offered.size())) << where;
    out.Finish();
    EXPECT_EQ(sink.written, first + text) << where;
  }
}

TEST(OutputStreamTest, LoopsOverShortWrites) {
  // The eight translated bytes leave as "ab\r", "\n", "cd" and the rest, so the first cut falls
  // inside a line end.
  ScriptedSink sink({{SinkStep::kAcceptAtMost, 3, 0},
                     {SinkStep::kAcceptAtMost, 1, 0},
                     {SinkStep::kAcceptAtMost, 2, 0}});
  OutputStream out(sink);
  out.WriteText("ab\ncd\n");
  out.Flush();
  EXPECT_EQ(sink.written, "ab\r\ncd\r\n");
  EXPECT_FALSE(out.failed());
}

TEST(OutputStreamTest, FailureKeepsRefusedBytesAndDropsLaterWrites) {
  ScriptedSink sink({{SinkStep::kRefuse, 0, EPIPE}});
  OutputStream out(sink);
  out.WriteText("kept");
  out.Flush();
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), EPIPE);
  out.WriteText(" dropped");
  out.WriteLineEnd();
  // The four refused bytes are still held, so this offers them again. Success does not clear the
  // error.
  out.Finish();
  EXPECT_EQ(sink.written, "kept") << "kept bytes are retried, later ones never written";
  EXPECT_TRUE(out.failed()) << "a failed stream stays failed";
  EXPECT_EQ(out.error(), EPIPE) << "the first error is the one reported";
}

TEST(OutputStreamTest, ARefusalInsideALineEndNeverRepeatsItsCarriageReturn) {
  // Every split point of "a\nb\n" (6 bytes out): accept that many, refuse
  // once or twice (the retry is refused too), then accept everything.
  const std::string expected = "a\r\nb\r\n";
  for (int refusals : {1, 2}) {
    for (size_t accepted = 0; accepted < expected.size(); ++accepted) {
      std::vector<SinkStep> script;
      // Accepting zero bytes is a failure of its own, so a split at 0 scripts refusals only.
      if (accepted > 0) script.push_back({SinkStep::kAcceptAtMost, accepted, 0});
      for (int i = 0; i < refusals; ++i) script.push_back({SinkStep::kRefuse, 0, ENOSPC});
      ScriptedSink sink(script);
      OutputStream out(sink);
      out.WriteText("a\nb\n");
      // After a split at 2 ("a\r" out), a second refusal takes nothing, and DropSent must leave
      // first_cr_sent_ set.
      for (int i = 0; i < refusals; ++i) out.Flush();
      EXPECT_TRUE(out.failed()) << "split after " << accepted;
      out.Flush();
      EXPECT_EQ(sink.written, expected)
          << "split after " << accepted << ", " << refusals << " refusals";
    }
  }
}

TEST(OutputStreamTest, OneByteAtATimeThroughRefusals) {
  // Each retry gets one byte out and is then refused: the bytes still leave
  // in order, every line end whole, whatever byte a refusal falls on.
  std::vector<SinkStep> script;
  for (int i = 0; i < 40; ++i) {
    script.push_back({SinkStep::kAcceptAtMost, 1, 0});
    script.push_back({SinkStep::kRefuse, 0, EAGAIN});
  }
  ScriptedSink sink(script);
  OutputStream out(sink);
  // With adjacent line feeds, first_cr_sent_ must be cleared once the first is out, or the second
  // would lose its carriage return.
  out.WriteText("a\n\nb\n");
  for (int i = 0; i < 10; ++i) out.Flush();
  EXPECT_EQ(sink.written, "a\r\n\r\nb\r\n");
}

TEST(OutputStreamTest, FailureWhileTheBufferIsFullDropsTheNewByte) {
  ScriptedSink sink({{SinkStep::kAcceptAtMost, 100, 0}, {SinkStep::kRefuse, 0, EIO}});
  OutputStream out(sink);
  out.WriteText(std::string(512, 'a'));
  // This write triggers the drain. 100 bytes go out, yet 'b' is dropped despite the freed room;
  // the other 412 stay held for Finish.
  out.WriteText("b");
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(sink.written, std::string(100, 'a'));
  out.Finish();
  EXPECT_EQ(sink.written, std::string(512, 'a'));
}

TEST(OutputStreamTest, ASinkThatTakesNothingFailsInsteadOfSpinning) {
  // Only the first call takes nothing, so a loop that simply tried again would succeed and leave
  // the stream good.
  ScriptedSink sink({{SinkStep::kAcceptAtMost, 0, 0}});
  OutputStream out(sink);
  out.WriteText("x");
  out.Flush();
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), EIO);
}

}  // namespace
}  // namespace zins
