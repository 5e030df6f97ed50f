/*
 * Feeds byte strings to InputDecoder and compares the keys that come out. Times are plain numbers
 * handed to feed and nextKey, so the time-out is tested without sleeping. The table covers single
 * inputs and their finished key lists; the tests after it cover when a held Esc falls due, input
 * cut at different places, and the bound on the queue.
 */
#include "bbshost/line/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/line/keys.h"

namespace bbshost {
namespace {

// One call of feed: what a single read brought, and when.
struct Chunk {
  std::string bytes;
  int64_t atMs;
};

// utf8 stands last with a default, so the rows for a CP437 terminal can leave it out.
struct Case {
  const char* name;
  std::vector<Chunk> chunks;
  int64_t askAtMs;  // when the keys are read
  std::vector<int> keys;
  bool utf8 = false;
};

constexpr int kEsc = 0x1B;
// Neighbouring function keys are 0x100 apart, from F2 at 0x3C00 to F9 at 0x4300.
constexpr int kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00, kF6 = 0x4000;
constexpr int kF7 = 0x4100, kF8 = 0x4200, kF9 = 0x4300;

// The time-out counts from the last byte and is reached at exactly 250 ms: an Esc at 1000 is a key
// at 1250 and still held at 1249. Strings with a NUL need their length given. The euro sign's last
// byte is written in octal because a hex escape would swallow the e behind it. In the broken UTF-8
// row, E0 80 80 decodes to 0, below the 0x800 a three-byte character must reach, and C0 can start
// no character, so both are dropped.
const Case kCases[] = {
    {"plain text", {{"Hello 1", 0}}, 0, {'H', 'e', 'l', 'l', 'o', ' ', '1'}},
    {"cursor keys", {{"\x1b[A\x1b[B\x1b[D\x1b[C", 0}}, 0, {'8', '2', '4', '6'}},
    {"cursor keys in application mode", {{"\x1bOA\x1bOB\x1bOD\x1bOC", 0}}, 0, {'8', '2', '4', '6'}},
    {"cursor keys with a modifier", {{"\x1b[1;5A\x1b[1;2D", 0}}, 0, {'8', '4'}},
    {"home", {{"\x1b[H\x1b[1~\x1b[7~\x1bOH", 0}}, 0, {'7', '7', '7', '7'}},
    {"end", {{"\x1b[F\x1b[4~\x1b[8~\x1bOF\x1b[K", 0}}, 0, {'1', '1', '1', '1', '1'}},
    {"page up and down", {{"\x1b[5~\x1b[6~\x1b[V\x1b[U", 0}}, 0, {'9', '3', '9', '3'}},
    {"delete", {{"\x1b[3~", 0}}, 0, {kKeyDel}},
    {"function keys",
     {{"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", 0}},
     0,
     {kKeyF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kKeyF10}},
    {"function keys as numbers", {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", 0}}, 0, {kKeyF1, kF2, kF3, kF4}},
    {"the Linux console's function keys", {{"\x1b[[A\x1b[[E", 0}}, 0, {kKeyF1, kF5}},
    {"a lone Esc after the time-out", {{"\x1b", 1000}}, 1250, {kEsc}},
    {"a lone Esc is held until the time-out", {{"\x1b", 1000}}, 1249, {}},
    {"a sequence split across reads", {{"\x1b", 0}, {"[", 100}, {"A", 200}}, 200, {'8'}},
    {"Esc, a pause, then [A typed", {{"\x1b", 0}, {"[A", 300}}, 300, {kEsc, '[', 'A'}},
    {"Esc and a key typed quickly", {{"\x1bx", 0}}, 0, {kEsc, 'x'}},
    {"two Escs", {{"\x1b\x1b", 0}}, 300, {kEsc, kEsc}},
    {"Esc and a bracket alone", {{"\x1b[", 0}}, 250, {kEsc, '['}},
    {"unknown sequences are swallowed whole",
     {{"\x1b[99~x\x1b[?25hy\x1b[200~z\x1bOzw\x1b[2~v\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17qu", 0}},
     0,
     {'x', 'y', 'z', 'w', 'v', 'u'}},
    {"a sequence cut short by a control", {{"\x1b[12\rq", 0}}, 0, {'\r', 'q'}},
    {"a sequence cut short by the time-out", {{"\x1b[12", 0}}, 1000, {}},
    {"CR LF is one Enter", {{"a\r\nb", 0}}, 0, {'a', '\r', 'b'}},
    {"CR NUL is one Enter", {{std::string("a\r\0b", 4), 0}}, 0, {'a', '\r', 'b'}},
    {"CR and LF in separate reads", {{"\r", 0}, {"\n", 10}}, 10, {'\r'}},
    {"two Enters", {{"\r\r\n\r", 0}}, 0, {'\r', '\r', '\r'}},
    {"LF alone stays", {{"\n", 0}}, 0, {'\n'}},
    {"DEL is backspace", {{"\x7f\x08", 0}}, 0, {0x08, 0x08}},
    {"NUL alone is nothing", {{std::string("\0a", 2), 0}}, 0, {'a'}},
    {"CP437 bytes as they are", {{"\x84\xc4\xff", 0}}, 0, {0x84, 0xC4, 0xFF}},
    {"UTF-8 to CP437", {{"\xc3\xa4\xe2\x94\x80", 0}}, 0, {0x84, 0xC4}, true},
    {"UTF-8 split across reads", {{"\xc3", 0}, {"\xa4", 5}}, 5, {0x84}, true},
    {"UTF-8 the PC has no glyph for", {{"\xe2\x82\254e", 0}}, 0, {'e'}, true},
    {"broken UTF-8", {{"\xc3x\xa4y\xe0\x80\x80z\xc0\xafw", 0}}, 0, {'x', 'y', 'z', 'w'}, true},
    {"UTF-8 and sequences mixed", {{"\xc3\xa4\x1b[A\xc3\xb6", 0}}, 0, {0x84, '8', 0x94}, true},
};

TEST(InputDecoderTest, BytesBecomeKeys) {
  for (const Case& c : kCases) {
    // A fresh decoder for each row, so that no held Esc or half character carries over.
    InputDecoder decoder(c.utf8);
    // All chunks go in before any key is read; a row that needs the time-out to pass sets a later
    // askAtMs.
    for (const Chunk& chunk : c.chunks) decoder.feed(chunk.bytes, chunk.atMs);
    std::vector<int> keys;
    while (int key = decoder.nextKey(c.askAtMs)) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(InputDecoderTest, TheHeldEscFallsDueAtTheTimeOut) {
  InputDecoder decoder;
  EXPECT_EQ(decoder.dueAt(), -1);
  // The a is queued while the Esc is held, so the key can be read without settling the Esc.
  decoder.feed("a\x1b", 1000);
  EXPECT_EQ(decoder.nextKey(1000), 'a');
  EXPECT_EQ(decoder.dueAt(), 1000 + InputDecoder::kEscTimeoutMs);
  // One millisecond early, at 1249, the Esc is still held.
  EXPECT_EQ(decoder.nextKey(1000 + InputDecoder::kEscTimeoutMs - 1), 0);
  decoder.feed("[", 1100);  // the sequence goes on: the time-out starts again
  EXPECT_EQ(decoder.dueAt(), 1100 + InputDecoder::kEscTimeoutMs);
  decoder.feed("B", 1200);
  // The final byte completed the sequence, so no time-out is pending although a key is queued.
  EXPECT_EQ(decoder.dueAt(), -1);
  EXPECT_EQ(decoder.nextKey(1200), '2');
  EXPECT_EQ(decoder.nextKey(5000), 0);
}

TEST(InputDecoderTest, ChunksMakeNoDifferenceWithinTheTimeOut) {
  const std::string bytes = "ab\x1b[A\r\n\x1bOP\x1b[21~\x7f\x1b[3~z\x1b[[C\x1b[1;5B";
  InputDecoder whole;
  whole.feed(bytes, 0);
  std::vector<int> expected;
  while (int key = whole.nextKey(0)) expected.push_back(key);
  // a, b, Up, Enter, F1, F10, Backspace, Del, z, F3 and Down. The count guards against comparing
  // two equally short lists.
  ASSERT_EQ(expected.size(), 11u);
  for (size_t step = 1; step <= 4; ++step) {
    InputDecoder split;
    std::vector<int> keys;
    for (size_t i = 0; i < bytes.size(); i += step) {
      // The index serves as the time, so pieces are at most 4 ms apart, far inside the time-out.
      // Keys are read after each piece, which would expose an Esc given out before its sequence
      // was complete.
      split.feed(std::string_view(bytes).substr(i, step), static_cast<int64_t>(i));
      while (int key = split.nextKey(static_cast<int64_t>(i))) keys.push_back(key);
    }
    EXPECT_EQ(keys, expected) << "in pieces of " << step;
  }
}

}  // namespace
}  // namespace bbshost

namespace {

// A caller flooding the line while the node is busy: the queue keeps what a keyboard buffer
// would and counts the rest as dropped; the node's memory does not grow with the flood.
TEST(InputDecoderTest, TheQueueIsBounded) {
  bbshost::InputDecoder d;
  const std::string flood(100000, 'a');
  d.feed(flood, 0);
  d.feed("\x1B[A", 0);  // a cursor key behind the flood is one more dropped key
  // 100000 letters and one cursor key less the 256 kept: 99745.
  EXPECT_EQ(d.takeDropped(), flood.size() + 1 - bbshost::InputDecoder::kMaxQueuedKeys);
  EXPECT_EQ(d.takeDropped(), 0u) << "counted once";
  // The cursor key would come out as 8 and end this loop, so the count covers the letters alone.
  size_t taken = 0;
  while (d.nextKey(0) == 'a') ++taken;
  EXPECT_EQ(taken, bbshost::InputDecoder::kMaxQueuedKeys);
  d.feed("q", 1);
  EXPECT_EQ(d.nextKey(1), 'q') << "keys come through again once there is room";
}

}  // namespace
