/*
 * Tests the readers that turn ANSI and AVATAR bytes into cells of a screen model, and the service
 * that picks a screen file and draws it for a caller. The reader tests feed bytes straight into a
 * fresh model and compare row text, attributes and cursor. The service tests write files into a
 * temporary TEXT directory, set the caller's attributes and call showTextFile inside run, then
 * look at the node's screen, the log and the keys left over. Most tests are tables of cases, each
 * named in its failure message. Positions are 1-based and given column first.
 */
#include "bbshost/node/text_screens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bbshost/term/encoder.h"
#include "tests/harness.h"

namespace {

using bbshost::ScreenModel;
using bbshost::ShowAnsi;
using bbshost::ShowAvatar;
using bbshost::StripSauce;

// A SAUCE record: "SAUCE00", the fields we do not read blank, the comment count at 104.
std::string Sauce(int comments) {
  // The record has a fixed size of 128 bytes, so everything after the seven letters is filled with
  // blanks. The count goes in as a raw byte, not as a digit: Sauce(2) stores the value 2 at offset
  // 104.
  std::string record = "SAUCE00";
  record.resize(128, ' ');
  record[104] = static_cast<char>(comments);
  return record;
}

// Each comment line takes exactly 64 bytes without a line end, so Comments(2) is 5 + 128 = 133
// bytes. Every line has a letter of its own, which makes a wrong cut easy to recognise in a failed
// comparison.
std::string Comments(int lines) {
  std::string block = "COMNT";
  for (int i = 0; i < lines; ++i) block += std::string(64, static_cast<char>('a' + i));
  return block;
}

// Trailing blanks are dropped so that the tables can give short texts instead of full rows. An
// erased row therefore compares equal to an empty string, and a blank that was drawn cannot be
// told from a cell never touched.
std::string Text(const ScreenModel& s, int row) {
  std::string text = s.rowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The cut has to be worked out backwards from the end of the file: 128 bytes for the record, then
// 5 + 64 bytes per comment line if the block really starts with its marker, then a single 0x1A if
// one stands there. A count of 3 with no block before the record must remove only the record and
// the 0x1A. Searching for the first 0x1A instead would stop the body right after "top" and its
// repeat command.
TEST(StripSauceTest, CutsRecordCommentsAndEofByTheirOffsets) {
  // The body holds 0x1A twice, as AVATAR arguments do; only the record's offsets may cut.
  const std::string body = std::string("top\x19=\x1Amid\x16\x01\032end\r\n");
  struct Case {
    const char* name;
    std::string file;
    std::string content;
  } cases[] = {
      {"no record", body, body},
      {"record", body + Sauce(0), body},
      {"eof and record", body + "\x1A" + Sauce(0), body},
      {"eof, two comment lines, record", body + "\x1A" + Comments(2) + Sauce(2), body},
      {"comment count without a comment block", body + "\x1A" + Sauce(3), body},
      {"record of another version", body + "SAUCE01" + std::string(121, ' '), body + "SAUCE01" + std::string(121, ' ')},
      {"shorter than a record", "SAUCE00", "SAUCE00"},
      {"a record and nothing else", Sauce(0), ""},
      {"the record's text inside, not at the end", "SAUCE00" + std::string(200, 'x'),
       "SAUCE00" + std::string(200, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(StripSauce(c.file), c.content) << c.name;
}

// A PC attribute holds the foreground in bits 0-2, bright in bit 3, the background in bits 4-6 and
// blink in bit 7. ANSI counts red as 1 and blue as 4, the PC the other way round, so 31 gives 0x04
// and 34 gives 0x01. For 5;34;47 the sum is 0x80 + 0x70 + 0x01 = 0xF1. Reverse swaps the two
// colours: 31;44 is 0x14 and becomes 0x41.
TEST(AnsiTest, ColoursBecomePcAttributes) {
  struct Case {
    const char* sequence;
    uint8_t attr;
  } cases[] = {
      // ANSI's colour order against the PC's bits
      {"\x1B[30m", 0x00},
      {"\x1B[31m", 0x04},
      {"\x1B[32m", 0x02},
      {"\x1B[33m", 0x06},
      {"\x1B[34m", 0x01},
      {"\x1B[35m", 0x05},
      {"\x1B[36m", 0x03},
      {"\x1B[37m", 0x07},
      {"\x1B[40;30m", 0x00},
      {"\x1B[41m", 0x47},
      {"\x1B[42m", 0x27},
      {"\x1B[43m", 0x67},
      {"\x1B[44m", 0x17},
      {"\x1B[45m", 0x57},
      {"\x1B[46m", 0x37},
      {"\x1B[47m", 0x77},
      {"\x1B[1;31m", 0x0C},            // bold is bright
      {"\x1B[5;34;47m", 0xF1},         // blink, blue on white
      {"\x1B[1;33;44m\x1B[0m", 0x07},  // reset
      {"\x1B[1;32m\x1B[m", 0x07},      // no parameter is a reset
      {"\x1B[1;36m\x1B[22m", 0x03},    // bold off keeps the colour
      {"\x1B[31;44m\x1B[7m", 0x41},    // reverse
  };
  for (const auto& c : cases) {
    ScreenModel s;
    // The sequence alone draws nothing, so a letter is sent after it to carry the resulting
    // attribute into a cell that can be read.
    ShowAnsi(s, std::string(c.sequence) + "X");
    // Adding 1 skips the escape byte, which would otherwise go raw to the terminal that shows the
    // failure.
    EXPECT_EQ(s.at(1, 1).ch, 'X') << c.sequence + 1;
    EXPECT_EQ(s.at(1, 1).attr, c.attr) << c.sequence + 1;
  }
}

// The X or Y in a case marks where the cursor ended up. In "up, right" it goes from (5,3) two rows
// up and three columns right to (8,1), X lands there and the cursor stops at 9. In "tab,
// backspace" the tab goes from column 5 to 9, X moves on to 10, and two backspaces lead to 8 for
// Y. Erasing includes the cursor's own cell in both directions, so "erase to cursor" blanks
// columns 1 to 5.
TEST(AnsiTest, CursorAndEraseSequences) {
  // Each case starts from a screen whose rows 1-5 read "abcdefghij" with the cursor at (5,3).
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;  // rows 1..5 afterwards
    // Where the cursor must stand after all the bytes, including the step to the right that a
    // drawn letter makes.
    int column, row;
  } cases[] = {
      {"position", "\x1B[5;10HX", {"abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghiX"}, 11, 5},
      {"position defaults home",
       "\x1B[HX",
       {"Xbcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"},
       2,
       1},
      {"f as H", "\x1B[2;3fX", {"abcdefghij", "abXdefghij", "abcdefghij", "abcdefghij", "abcdefghij"}, 4, 2},
      {"up, right", "\x1B[2A\x1B[3CX", {"abcdefgXij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"}, 9, 1},
      {"down, left", "\x1B[B\x1B[2DX", {"abcdefghij", "abcdefghij", "abcdefghij", "abXdefghij", "abcdefghij"}, 4, 4},
      {"moves stop at the edge",
       "\x1B[99A\x1B[99DX",
       {"Xbcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"},
       2,
       1},
      {"erase to line end", "\x1B[K", {"abcdefghij", "abcdefghij", "abcd", "abcdefghij", "abcdefghij"}, 5, 3},
      {"erase to cursor", "\x1B[1K", {"abcdefghij", "abcdefghij", "     fghij", "abcdefghij", "abcdefghij"}, 5, 3},
      {"erase line", "\x1B[2K", {"abcdefghij", "abcdefghij", "", "abcdefghij", "abcdefghij"}, 5, 3},
      {"erase to screen end", "\x1B[J", {"abcdefghij", "abcdefghij", "abcd", "", ""}, 5, 3},
      {"erase from screen start", "\x1B[1J", {"", "", "     fghij", "abcdefghij", "abcdefghij"}, 5, 3},
      {"clear screen homes", "\x1B[2JX", {"X", "", "", "", ""}, 2, 1},
      {"save and restore",
       "\x1B[s\x1B[1;1HX\x1B[uY",
       {"Xbcdefghij", "abcdefghij", "abcdYfghij", "abcdefghij", "abcdefghij"},
       6,
       3},
      {"unknown sequences swallowed",
       "\x1B[?7h\x1B[6n\x1B[=1;2zX",
       {"abcdefghij", "abcdefghij", "abcdXfghij", "abcdefghij", "abcdefghij"},
       6,
       3},
      {"two-byte escape swallowed",
       "\033cX",
       {"abcdefghij", "abcdefghij", "abcdXfghij", "abcdefghij", "abcdefghij"},
       6,
       3},
      {"truncated sequence at the end",
       "X\x1B[1;3",
       {"abcdefghij", "abcdefghij", "abcdXfghij", "abcdefghij", "abcdefghij"},
       6,
       3},
      {"broken sequence shows what follows",
       "\x1B[3\rX",
       {"abcdefghij", "abcdefghij", "Xbcdefghij", "abcdefghij", "abcdefghij"},
       2,
       3},
      {"line feed keeps the column",
       "\nX",
       {"abcdefghij", "abcdefghij", "abcdefghij", "abcdXfghij", "abcdefghij"},
       6,
       4},
      {"tab, backspace", "\tX\x08\x08Y", {"abcdefghij", "abcdefghij", "abcdefgYXj", "abcdefghij", "abcdefghij"}, 9, 3},
      {"end of text at 0x1A", "X\x1AY", {"abcdefghij", "abcdefghij", "abcdXfghij", "abcdefghij", "abcdefghij"}, 6, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel s;
    // Five filled rows let a case show both what it changed and that the rows around it stayed as
    // they were.
    for (int r = 1; r <= 5; ++r) {
      s.gotoXY(1, r);
      for (char ch : std::string("abcdefghij")) s.put(static_cast<uint8_t>(ch));
    }
    s.gotoXY(5, 3);
    ShowAnsi(s, c.bytes);
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(Text(s, r), c.rows[r - 1]) << "row " << r;
    EXPECT_EQ(s.column(), c.column);
    EXPECT_EQ(s.row(), c.row);
  }
}

// An erase that only blanked the characters would lose the background colour: with 44 in force the
// cells must become 0x17, blue behind the default foreground 7. Row 2 held nothing but blanks
// already, so the colour is the only difference that the encoder has to notice.
TEST(AnsiTest, ErasedCellsTakeTheCurrentColourAndCountAsAChange) {
  ScreenModel s;
  s.gotoXY(1, 2);
  // A sender whose terminal shows the model before the erase.
  const bbshost::Encoder encoder(bbshost::TerminalKind::Ansi, false);
  // This is the encoder's record of what the terminal displays. The first encode brings it level
  // with the model, so whatever the second one produces comes from the erase alone.
  bbshost::TerminalState shown;
  std::string bytes;
  encoder.encode(s, shown, bytes);
  ShowAnsi(s, "\x1B[44m\x1B[2K");
  EXPECT_EQ(s.at(1, 2).attr, 0x17);
  EXPECT_EQ(s.at(80, 2).attr, 0x17);
  EXPECT_EQ(s.at(1, 1).attr, 0x07);
  // Without this the bytes of the first encode could still be in the string and the check for
  // output would prove nothing.
  bytes.clear();
  encoder.encode(s, shown, bytes);
  EXPECT_NE(bytes, "") << "the sender would miss the erase";
  // Both ends of the row are compared, so an update that stopped before column 80 would be caught.
  EXPECT_TRUE(encoder.looksSame(shown.at(1, 2), s.at(1, 2)));
  EXPECT_TRUE(encoder.looksSame(shown.at(80, 2), s.at(80, 2)));
}

// Locate takes the row before the column, so the bytes 5 and 10 put C at column 10 of row 5. A
// fill takes attribute, character, rows and columns: from (2,2), 2 rows by 3 columns reach (4,3).
// Arguments may be control bytes themselves, as the count 0x1A shows by giving 26 dashes. A
// command cut off by the end of the data draws nothing. Octal escapes stand where the next
// character is a hex digit, because a \x escape would swallow it.
TEST(AvatarTest, CommandsIntoTheModel) {
  struct Case {
    const char* name;
    std::string bytes;
    int column, row;   // a cell to look at
    std::string text;  // that row from column 1
    uint8_t attr;      // the cell's attribute
  } cases[] = {
      {"attribute", std::string("\x16\x01\036A"), 1, 1, "A", 0x1E},
      {"attribute without blink, blink on", std::string("\x16\x01\x9C\x16\002B"), 1, 1, "B", 0x9C},
      {"locate row column", std::string("\x16\x08\x05\012C"), 10, 5, "         C", 0x07},
      {"repeat", std::string("\x19=\x05"), 5, 1, "=====", 0x07},
      {"repeat count 0x1A", std::string("\x19-\x1A|"), 27, 1, std::string(26, '-') + "|", 0x07},
      {"clear sets cyan", std::string("xyz\014D"), 1, 1, "D", 0x03},
      {"up, right", std::string("\x16\x08\x03\x03\x16\x03\x16\006E"), 4, 2, "   E", 0x07},
      {"down, left", std::string("\x16\x08\x03\x03\x16\x04\x16\005F"), 2, 4, " F", 0x07},
      {"clear to line end", std::string("abcdef\x16\x08\x01\x03\x16\x07"), 1, 1, "ab", 0x07},
      {"delete character", std::string("abcdef\x16\x08\x01\x02\x16\x0E"), 1, 1, "acdef", 0x07},
      {"insert mode", std::string("abcd\x16\x08\x01\x02\x16\x09XY"), 1, 1, "aXYbcd", 0x07},
      {"pattern repeat", std::string("\x16\x19\x02<>\x03"), 1, 1, "<><><>", 0x07},
      {"fill area", std::string("\x16\x08\x02\x02\x16\x0D\x4F#\x02\x03"), 4, 3, " ###", 0x4F},
      {"truncated locate", std::string("G\x16\x08\x05"), 1, 1, "G", 0x07},
      {"truncated repeat", std::string("H\x19="), 1, 1, "H", 0x07},
      {"truncated pattern", std::string("I\x16\x19\011ab"), 1, 1, "I", 0x07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel s;
    ShowAvatar(s, c.bytes);
    EXPECT_EQ(Text(s, c.row), c.text);
    EXPECT_EQ(s.at(c.column, c.row).attr, c.attr);
  }
}

// A megabyte of repeats asks for billions of cells; the display ends at a bound any real
// screen stays far below, and says so, instead of keeping the node from answering.
TEST(AvatarTest, WorkPerFileIsBounded) {
  struct Case {
    const char* name;
    std::string bytes;
    // The expected return value of ShowAvatar: true when the bytes were worked through to the end,
    // false when the bound stopped it.
    bool whole;
  } kCases[] = {
      {"pattern repeats",
       [] {
         // One copy is 259 bytes long and asks for a 255-byte pattern 255 times, which makes
         // 65,025 cells.
         std::string one = std::string("\x16\x19\xFF") + std::string(255, 'x') + "\xFF";
         std::string all;
         while (all.size() < (1u << 20)) all += one;
         return all;
       }(),
       false},
      {"fills of the whole screen",
       [] {
         // Ten bytes home the cursor and fill 0x19 = 25 rows by 0x50 = 80 columns, so each copy
         // asks for 2,000 cells.
         std::string all;
         while (all.size() < (1u << 20)) all += std::string("\x16\x08\x01\x01\x16\x0D\x1F#\x19\x50");
         return all;
       }(),
       false},
      {"a screenful of ordinary repeats",
       [] {
         // The counterpart that must not hit the bound: 25 lines of 0x4F = 79 repeated characters,
         // 1,975 cells in all.
         std::string all;
         for (int r = 0; r < 25; ++r) all += std::string("\x19\xC4\x4F\r\n");
         return all;
       }(),
       true},
  };
  for (const auto& c : kCases) {
    ScreenModel s;
    EXPECT_EQ(ShowAvatar(s, c.bytes), c.whole) << c.name;
  }
}

// Each row is filled with its own digit, so the text shows which row a cell came from. The
// arguments are the number of lines, then top, left, bottom and right. The second scroll works on
// the result of the first: rows 2 and 3 get their digits back, while the cells pushed out at the
// top are lost and leave row 1 blank in columns 2 to 4.
TEST(AvatarTest, ScrollAreaMovesOnlyTheArea) {
  ScreenModel s;
  for (int r = 1; r <= 4; ++r) {
    s.gotoXY(1, r);
    for (int c = 0; c < 6; ++c) s.put(static_cast<uint8_t>('0' + r));
  }
  // up one line in rows 1-3, columns 2-4
  ShowAvatar(s, std::string("\x16\x0A\x01\x01\x02\x03\x04"));
  EXPECT_EQ(Text(s, 1), "122211");
  EXPECT_EQ(Text(s, 2), "233322");
  EXPECT_EQ(Text(s, 3), "3   33");
  EXPECT_EQ(Text(s, 4), "444444");
  // down one line in the same area
  ShowAvatar(s, std::string("\x16\x0B\x01\x01\x02\x03\x04"));
  EXPECT_EQ(Text(s, 1), "1   11");
  EXPECT_EQ(Text(s, 2), "222222");
  EXPECT_EQ(Text(s, 3), "333333");
  EXPECT_EQ(Text(s, 4), "444444");
}

// --- the service, through a node ---

class TextScreenTest : public ModuleTest {
 protected:
  // The members are initialised before this body runs, so the TextScreens object is built while
  // the directory does not exist yet. Its constructor must not depend on finding it.
  TextScreenTest() { mkdir(path("TEXT").c_str(), 0755); }
  void text(const std::string& name, const std::string& bytes) const { writeFile("TEXT/" + name, bytes); }
  // The service keeps a reference to the caller's record, so a test may change the attributes
  // after this point and the next call sees them. The directory is passed without its closing
  // slash.
  bbshost::TextScreens screens{node.screen(), node.vars().user, node.logSink(), [this] { return node.keyPressed(); },
                               dir + "TEXT"};
};

// A caller falls back only to simpler formats: AVT, then ANS, then ASC. A file the terminal could
// not show is never chosen, so an ANSI caller with only an AVT file gets the missing code.
TEST_F(TextScreenTest, TerminalKindChoosesTheFile) {
  constexpr uint32_t kAvatar = USER_AVATAR_AVT0 | USER_ATTR_ANSI, kAnsi = USER_ATTR_ANSI, kPlain = 0;
  struct Case {
    const char* name;
    uint32_t attributes;
    std::vector<const char*> files;
    const char* shown;  // nullptr: missing
  } cases[] = {
      {"avatar, all", kAvatar, {"AVT", "ANS", "ASC"}, "AVT"},
      {"avatar plus, all", USER_AVATAR_AVT0PLUS, {"AVT", "ANS", "ASC"}, "AVT"},
      {"avatar, no AVT", kAvatar, {"ANS", "ASC"}, "ANS"},
      {"avatar, ASC only", kAvatar, {"ASC"}, "ASC"},
      {"ansi, all", kAnsi, {"AVT", "ANS", "ASC"}, "ANS"},
      {"ansi, no ANS", kAnsi, {"AVT", "ASC"}, "ASC"},
      {"ansi, AVT only", kAnsi, {"AVT"}, nullptr},
      {"plain, all", kPlain, {"AVT", "ANS", "ASC"}, "ASC"},
      {"plain, no ASC", kPlain, {"AVT", "ANS"}, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each case keeps the files written for earlier cases out of the search.
    std::string name = "HELP" + std::to_string(++n);
    // The form feed clears the screen first, and the text names the extension, so row 1 tells
    // which file was drawn.
    for (const char* ext : c.files) text(name + "." + ext, std::string("\x0C") + ext + " screen");
    node.vars().user.attributes = c.attributes;
    node.screen().clear();
    int result = 0;
    ASSERT_TRUE(run([&] { result = screens.showTextFile(name.c_str(), ""); }));
    if (c.shown) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(row(1), std::string(c.shown) + " screen");
    } else {
      EXPECT_EQ(result, HOST_TEXT_MISSING);
      EXPECT_EQ(row(1), "");
    }
  }
}

// "Levels" finds the file spelled that way although an upper-case one exists too; "levels" has no
// exact match and gets LEVELS.ANS. The test needs a file system that tells case apart, or the
// first two files would be one.
TEST_F(TextScreenTest, ExactCaseFirstThenUpperCase) {
  text("Levels.ANS", "exact");
  text("LEVELS.ANS", "upper");
  text("FLAGS.ANS", "flags upper");
  struct Case {
    const char* asked;
    const char* shown;
  } cases[] = {{"Levels", "exact"}, {"levels", "upper"}, {"flags", "flags upper"}, {"Flags", "flags upper"}};
  for (const auto& c : cases) {
    node.screen().clear();
    int result = -1;
    ASSERT_TRUE(run([&] { result = screens.showTextFile(c.asked, ""); }));
    EXPECT_EQ(result, 0) << c.asked;
    EXPECT_EQ(row(1), c.shown) << c.asked;
  }
}

TEST_F(TextScreenTest, AvatarScreenWithEofArgumentAndSauceShownWhole) {
  node.vars().user.attributes = USER_AVATAR_AVT0PLUS;
  // ^Y '*' 26: the count is 0x1A; then ^V^A with 0x1A (blue on green), then text.
  std::string body = std::string("\x0C\x19*\x1A\x16\x01\032after");
  // No end-of-file byte before the comments: only the record's offsets keep them off screen.
  text("BANNER.AVT", body + Comments(1) + Sauce(1));
  int result = -1;
  ASSERT_TRUE(run([&] { result = screens.showTextFile("BANNER", ""); }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(row(1), std::string(26, '*') + "after");
  EXPECT_EQ(node.screen().at(27, 1).attr, 0x1A);
  // The comment block and record are 5 + 64 + 128 = 197 bytes. Drawn after the 31 characters of
  // row 1 they would run on into the rows below, so blank rows prove they were cut.
  for (int r = 2; r <= 24; ++r) EXPECT_EQ(row(r), "") << "row " << r << "\n" << screenDump();
}

// 1;33;44 gives 0x0E + 0x10 = 0x1E for "Warn", and the "o" at column 6 is back at 0x07 after the
// reset. The file ends in green, which must not stay in force after the call. The cursor, unlike
// the attribute, remains where the file left it.
TEST_F(TextScreenTest, AnsiColoursLandInTheNodesCells) {
  text("MENU.ANS", "\x1B[2J\x1B[1;33;44mWarn\x1B[0m ok\x1B[3;5H\x1B[32mgreen\r\n" + Sauce(0));
  // A colour set before the call makes the restore visible; with the default in force, a plain
  // reset to 0x07 would pass as well.
  node.setColour(6);
  const uint8_t before = node.screen().attr();
  ASSERT_TRUE(run([&] { EXPECT_EQ(screens.showTextFile("MENU", nullptr), 0); }));
  EXPECT_EQ(row(1), "Warn ok");
  EXPECT_EQ(node.screen().at(1, 1).attr, 0x1E);
  EXPECT_EQ(node.screen().at(4, 1).attr, 0x1E);
  EXPECT_EQ(node.screen().at(6, 1).attr, 0x07);
  EXPECT_EQ(row(3), "    green");
  EXPECT_EQ(node.screen().at(5, 3).attr, 0x02);
  EXPECT_EQ(cursor(), (std::pair<int, int>{1, 4}));
  EXPECT_EQ(node.screen().attr(), before) << "the screen's colour leaked into what follows";
}

TEST_F(TextScreenTest, NamesThatCouldLeaveTheTextDirectoryAreMissingAndLogged) {
  writeFile("SECRET.ANS", "outside");
  mkdir(path("TEXT/SUB").c_str(), 0755);
  text("SUB/INNER.ANS", "inner");
  // Exactly kMaxBaseName characters, the longest name accepted. The list below has the same name
  // with one character more.
  text(std::string(64, 'L') + ".ANS", "long but allowed");
  // SECRET.ANS and SUB/INNER.ANS really exist, so a name check that let these through would
  // display them instead of reporting them missing.
  const std::string refused[] = {"../SECRET",   "..",   "SUB/INNER",          "SUB\\INNER",
                                 "/etc/passwd", "a..b", std::string(65, 'L'), ""};
  for (const auto& name : refused) {
    size_t logged = logLines().size();
    int result = 0;
    ASSERT_TRUE(run([&] { result = screens.showTextFile(name.c_str(), ""); }));
    EXPECT_EQ(result, HOST_TEXT_MISSING) << name;
    // One line for each refusal, no more. This is an ASSERT because the next check reads the last
    // line and needs it to be there.
    ASSERT_EQ(logLines().size(), logged + 1) << name;
    EXPECT_NE(logLines().back().find("text screen refused"), std::string::npos) << logLines().back();
  }
  EXPECT_EQ(row(1), "");
  int result = -1;
  ASSERT_TRUE(run([&] { result = screens.showTextFile(std::string(64, 'L').c_str(), ""); }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(row(1), "long but allowed");
}

// A name that is acceptable but has no file is an ordinary answer to the module, so unlike a
// refused name it must leave the log empty.
TEST_F(TextScreenTest, MissingScreenIsReportedWithoutALogLine) {
  mkdir(path("TEXT/DIR.ANS").c_str(), 0755);  // a directory of the name is no screen
  int result = 0;
  ASSERT_TRUE(run([&] { result = screens.showTextFile("NOSUCH", ""); }));
  EXPECT_EQ(result, HOST_TEXT_MISSING);
  ASSERT_TRUE(run([&] { result = screens.showTextFile("DIR", ""); }));
  EXPECT_EQ(result, HOST_TEXT_MISSING);
  EXPECT_TRUE(logLines().empty());
}

TEST_F(TextScreenTest, HotKeyEndsTheDisplay) {
  std::string lines;
  for (int i = 1; i <= 20; ++i) lines += "line " + std::to_string(i) + "\r\n";
  text("LONG.ANS", lines);
  struct Case {
    const char* name;
    const char* hotKeys;
    std::string typed;
    std::string lastRow;  // row 20
    size_t keysLeft;
  } cases[] = {
      {"hot key, lower case typed", "QX", "q", "", 0},
      {"other key dropped, no stop", "Q", "z", "line 20", 0},
      {"no hot keys: keys left alone", "", "q", "line 20", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops keys that an earlier case left unread, so that the order of the cases does not matter.
    script.clear();
    keys(c.typed);
    node.screen().clear();
    ASSERT_TRUE(run([&] { EXPECT_EQ(screens.showTextFile("LONG", c.hotKeys), 0); }));
    EXPECT_EQ(row(1), "line 1");
    EXPECT_EQ(row(20), c.lastRow);
    if (c.lastRow.empty()) {
      EXPECT_EQ(row(2), "");
    }
    // Keys are taken from the queue only when there are hot keys to compare them with; otherwise
    // they stay for whoever reads next.
    EXPECT_EQ(script.empty(), c.keysLeft == 0);
  }
}

}  // namespace
