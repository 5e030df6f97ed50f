/*
 * Checks the console routines by what they leave on a simulated 80-column screen: characters,
 * colours and cursor position. Each test queues any keys it needs, calls the routine inside run,
 * and then reads the screen back. Where untouched cells matter, the rows are filled with 'x'
 * first, so a missing write and a write too many both show.
 */
#include "common/console.h"

#include <string>

#include "tests/harness.h"

namespace {

class ConsoleTest : public ModuleTest {
 protected:
  // Rows first to last filled with 'x' in colour 1, so that untouched cells can be told apart.
  void prefill(int first, int last) {
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= 80; ++c) node.screen().set(c, r, bbshost::Cell{'x', node.theme().attrOf(0x01)});
  }
};

std::string Blanks(int n) { return std::string(n, ' '); }

TEST_F(ConsoleTest, DrawBoxFramesAndFillsOrLeavesTheInside) {
  struct Case {
    const char* name;
    int16_t style;
    int16_t fill;
    // Exactly four bytes with no terminator, so these are read by index and never as a string.
    char corners[4];  // top-left, top-right, bottom-left, bottom-right
    char vertical;
    char horizontal;
    // 'x' is the prefill showing through an unfilled box; its colour 1 must survive as well.
    char inside;
    int insideColour;
  } kCases[] = {
      {"double, not filled", kFrameDouble, 0, {'\xC9', '\xBB', '\xC8', '\xBC'}, '\xBA', '\xCD', 'x', 1},
      {"double, filled", kFrameDouble, 1, {'\xC9', '\xBB', '\xC8', '\xBC'}, '\xBA', '\xCD', ' ', 5},
      {"single, not filled", kFrameSingle, 0, {'\xDA', '\xBF', '\xC0', '\xD9'}, '\xB3', '\xC4', 'x', 1},
  };
  for (const auto& c : kCases) {
    // Repeated for each case, or the previous box would hide what this one fails to draw.
    prefill(1, 24);
    ASSERT_TRUE(run([&] { DrawBox(2, 1, 79, 20, 5, c.style, c.fill); })) << c.name;
    // Columns 2 to 79 hold two corners and 79 - 2 - 1 = 76 cells between them; columns 1 and 80
    // stay 'x'.
    const std::string run76(76, c.horizontal);
    EXPECT_EQ(rowRaw(1), "x" + std::string(1, c.corners[0]) + run76 + c.corners[1] + "x") << c.name;
    EXPECT_EQ(rowRaw(20), "x" + std::string(1, c.corners[2]) + run76 + c.corners[3] + "x") << c.name;
    EXPECT_EQ(colourAt(2, 1), 5) << c.name;
    EXPECT_EQ(colourAt(40, 20), 5) << c.name;
    EXPECT_EQ(colourAt(79, 20), 5) << c.name;
    for (int r = 2; r <= 19; ++r) {
      EXPECT_EQ(rowRaw(r), "x" + std::string(1, c.vertical) + std::string(76, c.inside) + c.vertical + "x")
          << c.name << " row " << r;
      EXPECT_EQ(colourAt(79, r), 5) << c.name << " row " << r;
    }
    EXPECT_EQ(colourAt(40, 10), c.insideColour) << c.name;
    EXPECT_EQ(row(21), std::string(80, 'x')) << c.name;
  }
}

// The box characters take up cells but do not count: 20 visible letters give (80 - 20) / 2 = 30
// blanks, although 22 cells are printed.
TEST_F(ConsoleTest, PrintCentredCountsOnlyPlainCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  } kCases[] = {
      {"colour code not counted", "\x07Press", Blanks(37) + "Press"},
      {"box characters not counted", "\xC4\xC4" + std::string(20, 'b'), Blanks(30) + "\xC4\xC4" + std::string(20, 'b')},
      {"a percent sign in a value printed once", "rate 50%d%s", Blanks(34) + "rate 50%d%s"},
      {"wider than the screen from column 1", std::string(90, 'w'), std::string(80, 'w')},
  };
  for (const auto& c : kCases) {
    // PrintCentred does not erase the rest of its row, so a longer earlier text would remain
    // beside a shorter one.
    node.screen().clear();
    ASSERT_TRUE(run([&] { PrintCentred(5, "%s", c.text.c_str()); })) << c.name;
    EXPECT_EQ(row(5), c.shown) << c.name << "\n" << screenDump();
  }
}

TEST_F(ConsoleTest, PrintCentredFormatsAndKeepsColourCodes) {
  ASSERT_TRUE(run([] { PrintCentred(12, "\x06%s \x02%d", "Level", 250); }));
  // "Level 250": 9 visible, column 36.
  EXPECT_EQ(row(12), Blanks(35) + "Level 250");
  EXPECT_EQ(colourAt(36, 12), 6);
  // "Level " fills columns 36 to 41, so the number and its own colour start at 42.
  EXPECT_EQ(colourAt(42, 12), 2);
}

TEST_F(ConsoleTest, ClearRowsClearsOnlyItsRange) {
  struct Case {
    const char* name;
    int first, last;
  } kCases[] = {
      {"prompt area", 21, 24},
      {"one row", 7, 7},
      {"first after last clears nothing", 24, 21},
  };
  for (const auto& c : kCases) {
    prefill(1, 24);
    ASSERT_TRUE(run([&] { ClearRows(c.first, c.last); })) << c.name;
    for (int r = 1; r <= 24; ++r) {
      // With first 24 and last 21 this holds for no row, so the whole prefill must remain.
      const bool cleared = r >= c.first && r <= c.last;
      EXPECT_EQ(row(r), cleared ? "" : std::string(80, 'x')) << c.name << " row " << r;
    }
  }
}

TEST_F(ConsoleTest, WaitForEnterWithoutRowPrintsNothingAndKeepsTheCursor) {
  // 'a' and 'b' must be passed over, and Enter must end the wait without taking the 'Z' queued
  // behind it.
  keys("ab\r");
  key('Z');
  ASSERT_TRUE(run([] {
    HostGotoXY(10, 5);
    WaitForEnter(0);
  }));
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(r), "") << "row " << r;
  EXPECT_EQ(cursor(), std::make_pair(10, 5));
  // Other keys went by unheeded; the one after Enter is still there.
  int next = 0;
  ASSERT_TRUE(run([&] { next = HostGetKey(); }));
  EXPECT_EQ(next, 'Z');
}

TEST_F(ConsoleTest, WaitForEnterShowsThePromptAndParksTheCursor) {
  // A letter, a blank and Escape come before Enter: none of them may end the wait.
  keys("x \x1B\r");
  key('Z');
  ASSERT_TRUE(run([] { WaitForEnter(23); }));
  // 26 visible characters: column 28.
  EXPECT_EQ(row(23), Blanks(27) + "Press [ENTER] to continue.") << screenDump();
  // "Press " takes columns 28 to 33, which puts the brackets at 34 and 40 with ENTER between them.
  EXPECT_EQ(colourAt(28, 23), 7);
  EXPECT_EQ(colourAt(34, 23), 7);  // '['
  EXPECT_EQ(colourAt(35, 23), 3);  // 'E'
  EXPECT_EQ(colourAt(39, 23), 3);  // 'R'
  EXPECT_EQ(colourAt(40, 23), 7);  // ']'
  EXPECT_EQ(cursor(), std::make_pair(1, 24));
  int next = 0;
  ASSERT_TRUE(run([&] { next = HostGetKey(); }));
  EXPECT_EQ(next, 'Z');
}

TEST_F(ConsoleTest, WaitForEnterKeepsWaitingWithoutEnter) {
  keys("yes");
  // No Enter is queued, so the wait cannot complete and run must report false.
  EXPECT_FALSE(run([] { WaitForEnter(23); }));
}

}  // namespace
