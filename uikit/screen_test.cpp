/*
 * Checks the kit's direct screen writes, its monochrome attribute mapping, when writes reach the
 * display, and its key input. Tests use either the node's own 80 x 25 screen, where the fixture
 * counts flushes and copies the video memory at each, or an OwnScreen of chosen size and mode,
 * whose cells sit between guard bytes. Calls into the kit belong inside run or runKit; an
 * OwnScreen must be bound there first, while runKit does the setup itself. Most results are then
 * read straight from video memory, so a write is judged by the bytes it left.
 */
#include "uikit/screen.h"

#include <climits>

#include "host/key_codes.h"
#include "uikit/uikit_fixture.h"

namespace {

using uikit::ScreenCell;

class ScreenTest : public UikitTest {};

TEST_F(ScreenTest, SetupTakesTheHostsScreenAndItsVideoMode) {
  struct Case {
    const char* name;
    int columns, rows, mode;
    bool monochrome;
  } kCases[] = {
      {"the node's colour screen", 80, 25, 3, false},
      {"a monochrome screen", 80, 25, 7, true},
      {"a wider, taller colour screen", 132, 43, 3, false},
  };
  for (const auto& c : kCases) {
    OwnScreen screen(c.columns, c.rows, c.mode);
    ASSERT_TRUE(run([&] {
      screen.bind();
      EXPECT_EQ(uikit::ScreenColumns(), c.columns) << c.name;
      EXPECT_EQ(uikit::ScreenRows(), c.rows) << c.name;
      EXPECT_EQ(uikit::ScreenIsMonochrome(), c.monochrome) << c.name;
      // The last cell is reachable, the one after it is not.
      uikit::PutScreenString(c.columns - 1, c.rows, "xyz", 0x1F);
    })) << c.name;
    // The text starts one cell before the end of the last row, so x and y fill columns 79 and 80
    // of an 80 x 25 screen and z has to be cut. An uncut z would land in the guard bytes right
    // behind the video memory.
    EXPECT_EQ(screen.cell(c.columns - 1, c.rows), (ScreenCell{'x', c.monochrome ? uint8_t{0x0F} : uint8_t{0x1F}}))
        << c.name;
    EXPECT_EQ(screen.cell(c.columns, c.rows), (ScreenCell{'y', c.monochrome ? uint8_t{0x0F} : uint8_t{0x1F}}))
        << c.name;
    EXPECT_TRUE(screen.guardsIntact()) << c.name;
  }
}

// The pairs fix the mapping: background 7 stays reverse and drops the foreground (0x74 gives
// 0x70), other backgrounds go black, a bright foreground stays bright (0x5E gives 0x0F), and the
// blink bit 0x80 passes through (0x9F gives 0x8F).
TEST_F(ScreenTest, MonochromeKeepsReverseBrightBlinkAndTheShadow) {
  struct Case {
    uint8_t colour, mono;
  } kCases[] = {
      {0x07, 0x07}, {0x0F, 0x0F}, {0x1F, 0x0F}, {0x5E, 0x0F}, {0x4E, 0x0F}, {0x17, 0x07}, {0x30, 0x07},
      {0x70, 0x70}, {0x7F, 0x70}, {0x74, 0x70}, {0x08, 0x08}, {0x00, 0x00}, {0x9F, 0x8F}, {0xF0, 0xF0},
  };
  OwnScreen mono(80, 25, 7);
  ASSERT_TRUE(run([&] {
    mono.bind();
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
      EXPECT_EQ(uikit::ScreenAttribute(kCases[i].colour), kCases[i].mono) << std::hex << int{kCases[i].colour};
      uikit::PutScreenBlanks(1, i + 1, 1, kCases[i].colour);
    }
  }));
  // The stored bytes are checked as well as the function's result, since a write could skip the
  // mapping. Case i sits in row i + 1, so the table can't outgrow the 25 rows.
  for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
    EXPECT_EQ(mono.cell(1, i + 1).attr, kCases[i].mono) << std::hex << int{kCases[i].colour};
  // In colour every attribute is itself.
  ASSERT_TRUE(runKit([&] {
    for (const auto& c : kCases) EXPECT_EQ(uikit::ScreenAttribute(c.colour), c.colour);
  }));
}

TEST_F(ScreenTest, DirectWritesPutTextOrBlanksAlongARow) {
  pattern();
  const auto before = snapshot();
  ASSERT_TRUE(runKit([] {
    uikit::PutScreenBlanks(1, 25, 80, 0x70);
    uikit::PutScreenString(31, 25, "Press [F1] for help");  // the blanks' attribute kept
    uikit::PutScreenString(5, 3, "Hi\x01\xC4", 0x4E);       // control bytes and box characters are glyphs
  }));
  EXPECT_EQ(text(1, 25, 80), std::string(30, ' ') + "Press [F1] for help" + std::string(31, ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(attr(c, 25), 0x70) << c;
  // Six cells from column 4 take in one untouched neighbour on each side of the four written at 5
  // to 8. Index 2 * 80 + 3 is column 4 of row 3.
  EXPECT_EQ(text(4, 3, 6), std::string(1, static_cast<char>(before[2 * 80 + 3].ch)) + "Hi\x01\xC4" +
                               static_cast<char>(before[2 * 80 + 8].ch));
  EXPECT_EQ(attr(5, 3), 0x4E);
  EXPECT_EQ(attr(8, 3), 0x4E);
  EXPECT_EQ(attr(9, 3), before[2 * 80 + 8].attr);
  EXPECT_EQ(attr(4, 3), before[2 * 80 + 3].attr);
}

// Positions off the screen, near it and far from it: what is on the screen is written, nothing
// else, and nothing outside the video memory.
TEST_F(ScreenTest, DirectWritesOffTheScreenAreCutNotWrittenOutside) {
  struct Case {
    const char* name;
    int column, row, count;
    // Column -3 with 6 cells covers -3 to 2, so 2 are visible; column 38 with 10 shows 38 to 40,
    // so 3. INT_MIN with INT_MAX cells ends at column -2, so none.
    int written;  // cells written on the 40 x 10 screen
  } kCases[] = {
      {"left of the screen, partly on it", -3, 2, 6, 2},
      {"right of the screen, partly on it", 38, 2, 10, 3},
      {"wider than the screen", -100, 5, 300, 40},
      {"row 0", 1, 0, 10, 0},
      {"below the last row", 1, 11, 10, 0},
      {"far to the right", INT_MAX, 1, 10, 0},
      {"far to the left, reaching the screen", INT_MIN, 1, INT_MAX, 0},
      {"far above", 1, INT_MIN, 10, 0},
      {"far below", 1, INT_MAX, 10, 0},
      {"a negative count", 5, 5, -7, 0},
  };
  for (const auto& c : kCases) {
    OwnScreen screen(40, 10);
    ASSERT_TRUE(run([&] {
      screen.bind();
      uikit::PutScreenBlanks(c.column, c.row, c.count, 0x1F);
    })) << c.name;
    EXPECT_EQ(screen.written(), c.written) << c.name;
    EXPECT_TRUE(screen.guardsIntact()) << c.name;

    OwnScreen strings(40, 10);
    // The cap keeps the INT_MAX case from building a huge string, and a negative count must become
    // 0 before it turns into an unsigned length.
    const std::string long_text(c.count > 0 ? std::min(c.count, 300) : 0, 'w');
    ASSERT_TRUE(run([&] {
      strings.bind();
      uikit::PutScreenString(c.column, c.row, long_text, 0x1F);
      uikit::PutScreenString(c.column, c.row, long_text);
    })) << c.name;
    EXPECT_TRUE(strings.guardsIntact()) << c.name;
  }
}

TEST_F(ScreenTest, WithoutALocalScreenNothingIsWritten) {
  OwnScreen screen(80, 25);
  ASSERT_TRUE(run([&] {
    // Only the video pointer is null; the table still says 80 x 25, so the 0 columns below must
    // come from the missing video memory.
    screen.bind(false);
    EXPECT_FALSE(uikit::SetupScreen());
    EXPECT_EQ(uikit::ScreenColumns(), 0);
    uikit::PutScreenBlanks(1, 1, 80, 0x1F);
    uikit::PutScreenString(1, 2, "text", 0x1F);
    EXPECT_EQ(uikit::GetCell(1, 1), (ScreenCell{0, 0}));
  }));
  EXPECT_EQ(screen.written(), 0);
  EXPECT_TRUE(screen.guardsIntact());
}

TEST_F(ScreenTest, EachWriteIsShownAndABatchIsShownOnceAtItsEnd) {
  ASSERT_TRUE(runKit([&] {
    uikit::PutScreenString(1, 1, "one", 0x1F);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(shown[0].ch, 'o');
    {
      uikit::ScreenBatch batch;
      uikit::PutScreenString(1, 2, "two", 0x1F);
      {
        uikit::ScreenBatch inner;
        uikit::PutScreenBlanks(1, 3, 5, 0x2F);
      }
      uikit::PutScreenString(1, 4, "four", 0x1F);
      // The inner batch has already ended here, so only the outermost one may refresh.
      EXPECT_EQ(refreshes, 1);
    }
    EXPECT_EQ(refreshes, 2);
    // Rows are 80 cells apart, so 80, 160 and 240 are the first cells of rows 2, 3 and 4, all
    // carried by the one refresh.
    EXPECT_EQ(shown[80].ch, 't');
    EXPECT_EQ(shown[160].attr, 0x2F);
    EXPECT_EQ(shown[240].ch, 'f');
    // Nothing new written: no refresh.
    uikit::Refresh();
    { uikit::ScreenBatch idle; }
    uikit::PutScreenString(1, 99, "off the screen", 0x1F);
    EXPECT_EQ(refreshes, 2);
    // A cell on its own too.
    uikit::PutCell(1, 5, {'c', 0x1F});
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(shown[320].ch, 'c');
    uikit::SetCellAttribute(1, 5, 0x4E);
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(shown[320].attr, 0x4E);
  }));
}

TEST_F(ScreenTest, KeysArriveUpperCasedOrAsScanCodes) {
  // '{' directly follows 'z' in ASCII, so it catches an upper-casing range that runs one too far.
  const int typed[] = {
      'a', 'z', 'Q', '1', ' ', '{', HOST_KEY_ESCAPE, HOST_KEY_ENTER, HOST_KEY_F10, HOST_KEY_DEL, HOST_KEY_PAGE_DOWN};
  for (int key : typed) local.push(key);
  std::vector<int> got;
  ASSERT_TRUE(runKit([&] {
    for (int i = 0; i < 11; ++i) got.push_back(uikit::GetKey());
  }));
  EXPECT_EQ(got, (std::vector<int>{'A', 'Z', 'Q', '1', ' ', '{', HOST_KEY_ESCAPE, HOST_KEY_ENTER, HOST_KEY_F10,
                                   HOST_KEY_DEL, HOST_KEY_PAGE_DOWN}));
}

// The host hands a waiting key out once; KeyPressed keeps it for GetKey.
TEST_F(ScreenTest, KeyPressedLeavesTheKeyForGetKey) {
  local.push('x');
  local.push(HOST_KEY_F1);
  std::vector<int> got;
  ASSERT_TRUE(runKit([&] {
    EXPECT_TRUE(uikit::KeyPressed());
    // A second call that fetched another key from the host would lose the x or take the F1 behind
    // it.
    EXPECT_TRUE(uikit::KeyPressed());
    got.push_back(uikit::GetKey());
    got.push_back(uikit::GetKey());
    EXPECT_FALSE(uikit::KeyPressed());
  }));
  EXPECT_EQ(got, (std::vector<int>{'X', HOST_KEY_F1}));
}

}  // namespace
