// The tests' AVATAR terminal is what the AVATAR encoder is checked against: its own commands
// must do what the protocol says, and what it does not know must show up as strays.
#include "tests/avatar_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bbshost_test::AvatarDecoder;

// Rows 1 to 6 start with the letters A to F, each in attribute 0x10 + row.
void Letters(AvatarDecoder& t) {
  for (int r = 1; r <= 6; ++r) {
    t.feed(std::string{'\x16', '\x08', static_cast<char>(r), '\x01'});
    t.feed(std::string{'\x16', '\x01', static_cast<char>(0x10 + r)});
    t.feed(std::string(5, static_cast<char>('A' + r - 1)));
  }
}

// The first column of rows 1 to 6 as letters, '.' for a blank.
std::string Column(const AvatarDecoder& t, int column) {
  std::string s;
  for (int r = 1; r <= 6; ++r) s += t.at(column, r).glyph == U' ' ? '.' : static_cast<char>(t.at(column, r).glyph);
  return s;
}

TEST(AvatarDecoderTest, AreaScrollsOnAnAvt0PlusTerminal) {
  struct Case {
    const char* name;
    std::string command;  // after Letters(), with the attribute 0x4E in effect
    const char* column1;  // rows 1-6 of column 1 afterwards
    const char* column5;
  };
  const Case cases[] = {
      // Rows 2 to 5, columns 1 to 3, up by one: E's row moves into D's, row 5 blanks.
      {"up by one", std::string("\x16\x0a\x01\x02\x01\x05\x03", 7), "ACDE.F", "ABCDEF"},
      {"down by two", std::string("\x16\x0b\x02\x02\x01\x05\x03", 7), "A..BCF", "ABCDEF"},
      // As many lines as the area has, or 0: the area is cleared.
      {"up by the area's height", std::string("\x16\x0a\x04\x02\x01\x05\x05", 7), "A....F", "A....F"},
      {"0 lines", std::string("\x16\x0a\x00\x01\x01\x06\x50", 7), "......", "......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvatarDecoder t(false, true);
    Letters(t);
    t.feed(std::string("\x16\x08\x0a\x0a\x16\x01\x4e", 7));
    const int before = t.commands();
    t.feed(c.command);
    EXPECT_EQ(Column(t, 1), c.column1);
    EXPECT_EQ(Column(t, 5), c.column5);
    EXPECT_EQ(t.commands(), before + 1);
    EXPECT_EQ(t.areaScrolls(), 1);
    EXPECT_EQ(t.strays() + t.badArguments(), 0);
    EXPECT_TRUE(t.idle());
    // The cursor stays; what was moved keeps its attribute, what was blanked takes the one in effect.
    EXPECT_EQ(t.column(), 10);
    EXPECT_EQ(t.row(), 10);
    for (int r = 1; r <= 6; ++r) {
      const auto& cell = t.at(1, r);
      if (cell.glyph == U' ')
        EXPECT_EQ(cell.attr, 0x4E) << "row " << r;
      else
        EXPECT_EQ(cell.attr, 0x10 + (cell.glyph - U'A' + 1)) << "row " << r;
    }
  }
}

TEST(AvatarDecoderTest, AreaOutsideTheScreenIsABadArgument) {
  const std::string bad[] = {
      std::string("\x16\x0a\x01\x00\x01\x05\x03", 7),  // row 0
      std::string("\x16\x0a\x01\x05\x01\x02\x03", 7),  // upper below lower
      std::string("\x16\x0a\x01\x01\x01\x19\x50", 7),  // row 25
      std::string("\x16\x0b\x01\x01\x04\x05\x51", 7),  // column 81
  };
  for (const std::string& command : bad) {
    AvatarDecoder t(false, true);
    Letters(t);
    t.feed(command);
    EXPECT_EQ(t.badArguments(), 1);
    EXPECT_EQ(t.areaScrolls(), 0);
    EXPECT_EQ(Column(t, 1), "ABCDEF") << "nothing moves";
    EXPECT_TRUE(t.idle());
  }
}

TEST(AvatarDecoderTest, AnAvt0TerminalDoesNotKnowTheAreaCommands) {
  AvatarDecoder t(false, false);
  Letters(t);
  t.feed(std::string("\x16\x0a", 2));
  EXPECT_EQ(t.strays(), 1);
  EXPECT_EQ(t.areaScrolls(), 0);
  EXPECT_EQ(Column(t, 1), "ABCDEF");
}

}  // namespace
