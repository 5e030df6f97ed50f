/*
 * Checks the drawing choices that a terminal's counts of colours, pairs and rows lead to, by
 * calling the console's functions directly, with no terminal open. The tests walk tables of cases
 * and name the failing one in the message. Two of them first collect the pairs the console wants
 * defined, then ask for an attribute's style and look its pair up in that collection, so the
 * definitions and the styles have to agree. Colours are compared as PC numbers, so curses numbers
 * go through one translation table first.
 */
#include "bbshost/line/local_console.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

using bbshost::ConsoleColours;

// Curses colour numbers (red 1, blue 4) to PC colour numbers (blue 1, red 4).
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kCursesWhite = 7, kCursesBlack = 0;

// Pairs count as much as colours: eight backgrounds under sixteen foregrounds are 16 x 8 = 128
// combinations, so 16 colours with 64 pairs fall back to Eight, whose 8 x 8 = 64 fit.
TEST(LocalConsoleTest, ColoursByWhatTheTerminalHas) {
  struct Case {
    const char* name;
    int colours, pairs;
    ConsoleColours mode;
  } const kCases[] = {
      {"screen", 8, 64, ConsoleColours::Eight},
      {"linux", 8, 64, ConsoleColours::Eight},
      {"tmux-256color", 256, 65536, ConsoleColours::Sixteen},
      {"xterm-16color", 16, 256, ConsoleColours::Sixteen},
      {"sixteen colours, too few pairs for them", 16, 64, ConsoleColours::Eight},
      {"eight colours, eight pairs", 8, 8, ConsoleColours::Foregrounds},
      {"no colours", 0, 0, ConsoleColours::Mono},
      {"colours without pairs", 8, 0, ConsoleColours::Mono},
  };
  for (const Case& c : kCases) EXPECT_EQ(bbshost::ConsoleColoursFor(c.colours, c.pairs), c.mode) << c.name;
}

// Every PC attribute, drawn in the pairs the console defines, shows its own foreground (the
// bright ones in bold where there are eight colours), background and blinking.
TEST(LocalConsoleTest, EveryPcAttributeShowsInItsColours) {
  struct Case {
    const char* name;
    ConsoleColours mode;
    int pairs;  // the terminal's, which pair numbers must stay below
    bool brightIsBold;
  } const kCases[] = {
      {"eight colours", ConsoleColours::Eight, 64, true},
      {"sixteen colours", ConsoleColours::Sixteen, 256, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Pair 0 is put in by hand because ConsolePairs leaves it out; the emplace below then fails on
    // a pair given twice.
    std::map<short, std::pair<short, short>> defined = {{0, {kCursesWhite, kCursesBlack}}};
    for (const auto& p : bbshost::ConsolePairs(c.mode)) {
      EXPECT_GT(p.pair, 0);
      EXPECT_LT(p.pair, c.pairs);
      EXPECT_TRUE(defined.emplace(p.pair, std::make_pair(p.foreground, p.background)).second)
          << "pair " << p.pair << " twice";
    }
    // An int, because a uint8_t counter would wrap from 255 to 0 and the loop would not end.
    for (int attr = 0; attr < 256; ++attr) {
      const auto style = bbshost::ConsoleStyleOf(static_cast<uint8_t>(attr), c.mode);
      auto it = defined.find(style.pair);
      // ASSERT rather than EXPECT: the next line dereferences the iterator, and the bounds on fg
      // and bg guard the table lookup in the same way.
      ASSERT_NE(it, defined.end()) << "attribute " << attr << " in undefined pair " << style.pair;
      const auto [fg, bg] = it->second;
      ASSERT_LT(fg, 16);
      ASSERT_LT(bg, 8);
      // Traced for 0x1E in eight colours: curses yellow 3 becomes PC 6, bold adds 8, giving 14,
      // the low four bits. In sixteen colours the 8 comes from curses colour 11 instead.
      const int shownFg = kPcColour[fg & 7] | (fg & 8) | (style.bold && c.brightIsBold ? 8 : 0);
      EXPECT_EQ(shownFg, attr & 0x0F) << "attribute " << attr;
      EXPECT_EQ(kPcColour[bg], (attr >> 4) & 7) << "attribute " << attr;
      EXPECT_EQ(style.blink, (attr & 0x80) != 0) << "attribute " << attr;
      EXPECT_FALSE(style.reverse) << "attribute " << attr;
      if (!c.brightIsBold) {
        EXPECT_FALSE(style.bold) << "attribute " << attr;
      }
    }
  }
}

TEST(LocalConsoleTest, WithoutPairsForEveryCombinationBrightIsBoldAndBackgroundsReverse) {
  struct Case {
    const char* name;
    uint8_t attr;
    bool bold, reverse;
  } const kCases[] = {
      {"grey on black", 0x07, false, false},
      {"bright white on black", 0x0F, true, false},
      {"yellow on blue", 0x1E, true, true},
      {"black on grey", 0x70, false, true},
  };
  // Both modes share the expected values: 0x1E is bold for its bright foreground and reversed
  // because its background is not black. They differ in the pair, which has to stay 0 in Mono.
  for (const ConsoleColours mode : {ConsoleColours::Mono, ConsoleColours::Foregrounds}) {
    for (const Case& c : kCases) {
      const auto style = bbshost::ConsoleStyleOf(c.attr, mode);
      EXPECT_EQ(style.bold, c.bold) << c.name;
      EXPECT_EQ(style.reverse, c.reverse) << c.name;
      if (mode == ConsoleColours::Mono) {
        EXPECT_EQ(style.pair, 0) << c.name;
      }
    }
  }
  // Eight foreground colours on black, where there are pairs for them.
  std::map<short, short> foreground = {{0, kCursesWhite}};
  for (const auto& p : bbshost::ConsolePairs(ConsoleColours::Foregrounds)) {
    EXPECT_LT(p.pair, 8);
    EXPECT_EQ(p.background, kCursesBlack);
    foreground[p.pair] = p.foreground;
  }
  for (int fg = 0; fg < 16; ++fg) {
    const auto style = bbshost::ConsoleStyleOf(static_cast<uint8_t>(fg), ConsoleColours::Foregrounds);
    // Checked before the lookup below, since operator[] would add a missing pair as colour 0 and
    // hide the mistake.
    ASSERT_TRUE(foreground.count(style.pair)) << fg;
    EXPECT_EQ(kPcColour[foreground[style.pair]], fg & 7) << fg;
  }
}

// A terminal of 25 rows or more shows the video memory as it is; a shorter one has the
// status line on its last row and the caller's rows above it, down to the cursor's.
TEST(LocalConsoleTest, AShortTerminalShowsTheStatusLineOnItsLastRowAndTheCursorsRow) {
  struct Case {
    const char* name;
    int terminalRows, cursorRow;
    bbshost::ConsoleView view;
  } const kCases[] = {
      {"25 rows", 25, 24, {1, 24, 25}},
      {"50 rows", 50, 10, {1, 24, 25}},
      {"24 rows, the cursor above the last caller row shown", 24, 9, {1, 23, 24}},
      {"24 rows, the cursor on the last one shown", 24, 23, {1, 23, 24}},
      {"24 rows, the cursor on the caller's last row", 24, 24, {2, 23, 24}},
      {"24 rows, no cursor (a module's windows)", 24, 0, {1, 23, 24}},
      {"10 rows, the cursor on row 20", 10, 20, {12, 9, 10}},
      {"1 row: the status line alone", 1, 5, {1, 0, 1}},
  };
  // With 10 rows the status line takes one and leaves 9; to end at the cursor's row 20 they start
  // at 20 - 9 + 1 = 12.
  for (const Case& c : kCases) {
    const bbshost::ConsoleView v = bbshost::ConsoleViewOf(c.terminalRows, c.cursorRow);
    EXPECT_EQ(v.firstCallerRow, c.view.firstCallerRow) << c.name;
    EXPECT_EQ(v.callerRows, c.view.callerRows) << c.name;
    EXPECT_EQ(v.statusRow, c.view.statusRow) << c.name;
  }
}

}  // namespace
