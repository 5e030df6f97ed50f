#include "uikit/window.h"

#include <array>
#include <climits>

#include "uikit/uikit_fixture.h"

namespace {

using uikit::FrameLines;
using uikit::Window;

class WindowTest : public UikitTest {};

struct Frame {
  char topLeft, topRight, bottomLeft, bottomRight, vertical, horizontal;
};
constexpr Frame kSingle = {'\xDA', '\xBF', '\xC0', '\xD9', '\xB3', '\xC4'};
constexpr Frame kDouble = {'\xC9', '\xBB', '\xC8', '\xBC', '\xBA', '\xCD'};

// A framed window with its title and its shadow, cell by cell: the statistics window's cells
// and colours, in both frames.
TEST_F(WindowTest, FrameTitleTextAndShadowAtTheirCells) {
  struct Case {
    const char* name;
    FrameLines lines;
    const Frame& frame;
  } kCases[] = {{"single", FrameLines::Single, kSingle}, {"double", FrameLines::Double, kDouble}};
  for (const auto& c : kCases) {
    pattern();
    const auto before = snapshot();
    auto under = [&](int column, int row) { return before[static_cast<size_t>((row - 1) * kColumns + column - 1)]; };
    Window w(20, 3, 59, 19, 0x3F, uikit::kWindowFrame | uikit::kWindowShadow, c.lines, 0x3E, " Statistics ");
    ASSERT_TRUE(runKit([&] {
      ASSERT_TRUE(w.open());
      EXPECT_FALSE(w.open());  // already open
      w.writeAt(1, 1, 0x3F, "Times called");
      w.printAt(2, 15, 0x3E, "%-5u|", 42u);
    })) << c.name;
    // Top line: corners, the title centred between them (38 cells, 12 of title: 13 before).
    EXPECT_EQ(text(20, 3, 40), std::string(1, c.frame.topLeft) + std::string(13, c.frame.horizontal) + " Statistics " +
                                   std::string(13, c.frame.horizontal) + c.frame.topRight)
        << c.name;
    EXPECT_EQ(text(20, 19, 40),
              std::string(1, c.frame.bottomLeft) + std::string(38, c.frame.horizontal) + c.frame.bottomRight)
        << c.name;
    for (int r = 4; r <= 18; ++r) {
      EXPECT_EQ(cell(20, r).ch, static_cast<uint8_t>(c.frame.vertical)) << c.name << " row " << r;
      EXPECT_EQ(cell(59, r).ch, static_cast<uint8_t>(c.frame.vertical)) << c.name << " row " << r;
      EXPECT_EQ(attr(20, r), 0x3E) << c.name;
      EXPECT_EQ(attr(59, r), 0x3E) << c.name;
      EXPECT_EQ(attr(21, r), 0x3F) << c.name << " the left margin, row " << r;
      EXPECT_EQ(attr(58, r), 0x3F) << c.name << " the right margin, row " << r;
    }
    for (int col = 20; col <= 59; ++col) {
      EXPECT_EQ(attr(col, 3), 0x3E) << c.name << " column " << col;
      EXPECT_EQ(attr(col, 19), 0x3E) << c.name << " column " << col;
    }
    // The text area starts two columns right of the frame and a row below it; cleared.
    EXPECT_EQ(text(21, 4, 38), " Times called" + std::string(25, ' ')) << c.name;
    EXPECT_EQ(attr(22, 4), 0x3F) << c.name;
    EXPECT_EQ(text(23, 18, 6), "42   |") << c.name;
    EXPECT_EQ(attr(23, 18), 0x3E) << c.name;
    EXPECT_EQ(text(21, 10, 38), std::string(38, ' ')) << c.name;
    EXPECT_EQ(attr(40, 10), 0x3F) << c.name;
    // The shadow: two columns to the right from the second row down, one row below from the
    // third column on; darkened, characters kept. The two corners it leaves out stay as they were.
    for (int r = 4; r <= 20; ++r)
      for (int col : {60, 61})
        EXPECT_EQ(cell(col, r), (bbshost::Cell{under(col, r).ch, 0x08})) << c.name << " " << col << "," << r;
    for (int col = 22; col <= 61; ++col)
      EXPECT_EQ(cell(col, 20), (bbshost::Cell{under(col, 20).ch, 0x08})) << c.name << " " << col;
    for (auto [col, r] : {std::pair{60, 3}, {61, 3}, {20, 20}, {21, 20}, {62, 4}, {40, 21}, {19, 10}})
      EXPECT_EQ(cell(col, r), under(col, r)) << c.name << " " << col << "," << r;
    ASSERT_TRUE(runKit([&] { w.close(); })) << c.name;
    EXPECT_EQ(firstDifference(snapshot(), before), "") << c.name;
  }
}

// Positions in the text area by style; row 0 and the row after the last are the frame lines,
// and writes stop at the frame's sides or the window's edge.
TEST_F(WindowTest, WritesLandRelativeToTheTextAreaAndStayInTheWindow) {
  struct Case {
    const char* name;
    unsigned style;
    int column, row;
    const char* write;
    int atColumn, atRow;  // where the first character lands
    const char* shown;    // what the window shows from there
  } kCases[] = {
      {"framed", uikit::kWindowFrame, 1, 1, "abc", 12, 6, "abc"},
      {"framed, no margin", uikit::kWindowFrame | uikit::kWindowNoMargin, 1, 1, "abc", 11, 6, "abc"},
      {"no frame", 0, 1, 1, "abc", 11, 5, "abc"},
      {"no frame, no margin", uikit::kWindowNoMargin, 1, 1, "abc", 10, 5, "abc"},
      {"the top frame line", uikit::kWindowFrame, 3, 0, " [ESC]: Quit ", 14, 5, " [ESC]: Quit "},
      {"the bottom frame line", uikit::kWindowFrame, 5, 6, "Last", 16, 11, "Last"},
      {"cut before the right side", uikit::kWindowFrame, 25, 2, "0123456789", 36, 7, "0123"},
      {"the margin at column 0", uikit::kWindowFrame, 0, 3, "m", 11, 8, "m"},
      {"cut at the left side", uikit::kWindowFrame, -1, 3, "xyz", 11, 8, "yz"},
      {"cut at the window's edge without a frame", uikit::kWindowNoMargin, 28, 1, "0123456789", 37, 5, "0123"},
      {"below the bottom frame line", uikit::kWindowFrame, 1, 7, "below", 12, 12, ""},
      {"above the top frame line", uikit::kWindowFrame, 1, -1, "above", 12, 4, ""},
      {"below the last row without a frame", 0, 1, 8, "below", 11, 12, ""},
  };
  for (const auto& c : kCases) {
    pattern();
    const auto before = snapshot();
    Window w(10, 5, 40, 11, 0x1F, c.style, FrameLines::Single, 0x1E);
    ASSERT_TRUE(runKit([&] {
      ASSERT_TRUE(w.open());
      const auto opened = snapshot();
      w.writeAt(c.column, c.row, 0x4E, c.write);
      const std::string shown = c.shown;
      const auto after = snapshot();
      int changed = 0;
      for (int i = 0; i < kCells; ++i) changed += !(after[static_cast<size_t>(i)] == opened[static_cast<size_t>(i)]);
      EXPECT_EQ(changed, static_cast<int>(shown.size())) << c.name;
      EXPECT_EQ(text(c.atColumn, c.atRow, static_cast<int>(shown.size())), shown) << c.name;
      if (!shown.empty()) {
        EXPECT_EQ(attr(c.atColumn, c.atRow), 0x4E) << c.name;
      }
      w.close();
    })) << c.name;
    EXPECT_EQ(firstDifference(snapshot(), before), "") << c.name;
  }
}

TEST_F(WindowTest, NoClearLeavesTheInsideAsItWas) {
  pattern();
  const auto before = snapshot();
  Window w(10, 5, 40, 11, 0x1F, uikit::kWindowFrame | uikit::kWindowNoClear, FrameLines::Double, 0x1E);
  ASSERT_TRUE(runKit([&] { w.open(); }));
  for (int r = 6; r <= 10; ++r)
    for (int col = 11; col <= 39; ++col)
      EXPECT_EQ(cell(col, r), before[static_cast<size_t>((r - 1) * kColumns + col - 1)]) << col << "," << r;
  EXPECT_EQ(cell(10, 5), (bbshost::Cell{0xC9, 0x1E}));
  EXPECT_EQ(cell(40, 8), (bbshost::Cell{0xBA, 0x1E}));
  // Without the style the inside is blanks in the text attribute.
  Window cleared(10, 5, 40, 11, 0x1F, uikit::kWindowFrame, FrameLines::Double, 0x1E);
  ASSERT_TRUE(runKit([&] {
    cleared.open();
    EXPECT_EQ(cell(25, 8), (bbshost::Cell{' ', 0x1F}));
    cleared.close();
  }));
}

TEST_F(WindowTest, SetTitleReplacesTheOldOneAndIsCutBetweenTheCorners) {
  Window w(57, 1, 78, 21, 0x5E, uikit::kWindowFrame, FrameLines::Double, 0x5E);
  ASSERT_TRUE(runKit([&] {
    w.setTitle(" A title before opening ", 0x5F);  // kept for the open
    w.open();
    EXPECT_EQ(text(57, 1, 22), "\xC9 A title before open\xBB");
    w.setTitle(" Templates ", 0x5F);
  }));
  // 20 cells between the corners, 11 of title: 4 before it.
  EXPECT_EQ(text(57, 1, 22), "\xC9\xCD\xCD\xCD\xCD Templates \xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(attr(62, 1), 0x5F);
  EXPECT_EQ(attr(72, 1), 0x5F);
  EXPECT_EQ(attr(61, 1), 0x5E);
  EXPECT_EQ(attr(73, 1), 0x5E);
}

// The user window with the statistics over it: each close puts back what its open covered.
TEST_F(WindowTest, StackedWindowsCloseInReverseOrderAndRestoreExactly) {
  pattern();
  const auto original = snapshot();
  Window user(1, 1, 79, 22, 0x1F, uikit::kWindowFrame | uikit::kWindowShadow, FrameLines::Single, 0x1E);
  Window stats(20, 3, 59, 19, 0x3F, uikit::kWindowFrame | uikit::kWindowShadow, FrameLines::Single, 0x3E,
               " Statistics ");
  std::vector<bbshost::Cell> withUser;
  ASSERT_TRUE(runKit([&] {
    user.open();
    user.writeAt(1, 2, 0x1F, "User name......: ");
    user.writeAt(37, 21, 0x1E, " Last Call ");
    withUser = snapshot();
    // Its shadow reaches column 81 and row 23: columns 80 and row 23 from column 3 are there.
    EXPECT_EQ(attr(80, 10), 0x08);
    EXPECT_EQ(attr(3, 23), 0x08);
    EXPECT_EQ(cell(2, 23), original[22 * 80 + 1]);
    stats.open();
    stats.writeAt(1, 2, 0x3F, "Times called ..............: ");
    EXPECT_NE(firstDifference(snapshot(), withUser), "");
    stats.close();
    EXPECT_EQ(firstDifference(snapshot(), withUser), "");
    user.close();
  }));
  EXPECT_EQ(firstDifference(snapshot(), original), "");
}

TEST_F(WindowTest, CellsWrittenBesideTheShadowSurviveTheClose) {
  pattern();
  Window w(10, 5, 40, 11, 0x1F, uikit::kWindowFrame | uikit::kWindowShadow, FrameLines::Single, 0x1E);
  ASSERT_TRUE(runKit([&] {
    w.open();
    // The corners of the shadow's bounding box that it leaves out.
    uikit::PutScreenString(41, 5, "ab", 0x70);
    uikit::PutScreenString(10, 12, "cd", 0x70);
    w.close();
  }));
  EXPECT_EQ(text(41, 5, 2), "ab");
  EXPECT_EQ(text(10, 12, 2), "cd");
}

TEST_F(WindowTest, OpenAndCloseAreEachShownOnce) {
  Window w(10, 5, 40, 11, 0x1F, uikit::kWindowFrame | uikit::kWindowShadow, FrameLines::Single, 0x1E, " T ");
  ASSERT_TRUE(runKit([&] {
    w.open();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(shown[4 * 80 + 9].ch, 0xDA);  // the refresh came after the whole window was drawn
    EXPECT_EQ(shown[10 * 80 + 39].ch, 0xD9);
    w.writeAt(1, 1, 0x1F, "text");
    EXPECT_EQ(refreshes, 2);
    w.close();
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(shown[4 * 80 + 9].ch, ' ');
    w.writeAt(1, 1, 0x1F, "closed: not written");
    EXPECT_EQ(refreshes, 3);
  }));
  EXPECT_EQ(text(12, 6, 6), "      ");
}

// Windows partly or wholly off a 40 x 10 screen, and far off it: the cells on the screen are
// drawn, the close puts them back, and nothing outside the video memory changes.
TEST_F(WindowTest, AWindowOffTheScreenIsClipped) {
  struct Case {
    const char* name;
    int left, top, right, bottom;
    int column, row;  // a cell on the screen and what it shows once open
    uint8_t ch, at;
  } kCases[] = {
      {"over the right and bottom edges", 30, 5, 50, 15, 30, 5, 0xDA, 0x1E},
      {"the right side off the screen", 30, 5, 50, 15, 40, 5, 0xC4, 0x1E},
      {"over the left and top edges", -10, -5, 5, 3, 5, 3, 0xD9, 0x1E},
      {"its shadow on the screen", -10, -5, 5, 3, 7, 4, 0x00, 0x08},
      {"the shadow's right edge", 1, 1, 38, 5, 40, 6, 0x00, 0x08},
      {"larger than the screen", -100, -100, 100, 100, 20, 5, ' ', 0x1F},
      {"wholly to the right", 41, 1, 60, 5, 1, 1, 0x00, 0x00},
      {"wholly below, shadow too", 1, 12, 40, 20, 1, 10, 0x00, 0x00},
      {"far away", INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, 40, 10, 0x00, 0x00},
      {"far all round", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 3, 3, ' ', 0x1F},
  };
  for (const auto& c : kCases) {
    OwnScreen screen(40, 10);
    Window w(c.left, c.top, c.right, c.bottom, 0x1F, uikit::kWindowFrame | uikit::kWindowShadow, FrameLines::Single,
             0x1E);
    ASSERT_TRUE(run([&] {
      screen.bind();
      ASSERT_TRUE(w.open()) << c.name;
      EXPECT_EQ(screen.cell(c.column, c.row), (uikit::ScreenCell{c.ch, c.at})) << c.name;
      w.writeAt(1, 1, 0x4E, std::string(200, 'w'));
      w.writeAt(INT_MAX, INT_MAX, 0x4E, "x");
      w.writeAt(INT_MIN, INT_MIN, 0x4E, "x");
      w.writeAt(INT_MIN, 1, 0x4E, std::string(100, 'x'));
      w.printAt(-5, 0, 0x4E, "%s", "title line");
      w.setTitle(std::string(300, 't'), 0x4F);
      EXPECT_TRUE(screen.guardsIntact()) << c.name;
      w.close();
    })) << c.name;
    EXPECT_EQ(screen.written(), 0) << c.name;
    EXPECT_TRUE(screen.guardsIntact()) << c.name;
  }
}

TEST_F(WindowTest, AWindowWithoutCellsDoesNotOpen) {
  pattern();
  const auto before = snapshot();
  ASSERT_TRUE(runKit([&] {
    for (auto [l, t, r, b] : {std::array{10, 5, 9, 8}, std::array{10, 5, 20, 4}, std::array{INT_MAX, 1, INT_MIN, 5}}) {
      Window w(l, t, r, b, 0x1F, uikit::kWindowFrame | uikit::kWindowShadow);
      EXPECT_FALSE(w.open());
      w.writeAt(1, 1, 0x1F, "nothing");
      w.close();
    }
  }));
  EXPECT_EQ(firstDifference(snapshot(), before), "");
}

}  // namespace
