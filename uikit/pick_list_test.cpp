/*
 * Checks PickList from the outside, by the cells it leaves on the screen, the entries it asks to
 * have drawn and the bar positions it reports. A test queues its keys first, then runs the list
 * inside runKit, where the list takes them in order; the queue therefore has to hold a key that
 * ends the run. The fixture's callbacks note each call in drawn and highlighted, which tests clear
 * when they want only the calls of one step.
 */
#include "uikit/pick_list.h"

#include <cstdio>

#include "host/key_codes.h"
#include "uikit/uikit_fixture.h"

namespace {

using uikit::FrameLines;
using uikit::PickList;
using uikit::Window;

// The three attributes differ so that a cell's colour tells who wrote it last: the window, the
// entry's text or the bar.
constexpr uint8_t kListAttr = 0x5E;
constexpr uint8_t kEntryAttr = 0x5F;
constexpr uint8_t kBar = 0x70;
constexpr int kFirstColumn = 59, kLastColumn = 76, kFirstRow = 2, kRowsShown = 19;

// The text is 10 characters for the indexes used here, 0 giving " 1 - entry", so the last of the
// 18 columns is never covered by it.
std::string EntryText(int index) {
  char text[32];
  std::snprintf(text, sizeof text, "%2d - entry", index + 1);
  return text;
}

// The template pick window: 19 text rows of 18 columns from (59, 2).
class PickListTest : public UikitTest {
 protected:
  // Frame and margin take two columns on each side, leaving 59 to 76 for text; the frame alone
  // takes rows 1 and 21, leaving 2 to 20.
  Window window{57, 1, 78, 21, kListAttr, uikit::kWindowFrame, FrameLines::Double, kListAttr};
  struct Drawn {
    int index, column, row;
    bool operator==(const Drawn&) const = default;
  };
  std::vector<Drawn> drawn;
  std::vector<int> highlighted;

  // The callbacks hold this fixture's address and the list holds its window, so the list must not
  // outlive the test.
  PickList makeList(int count, std::vector<int> exitKeys = {}) {
    return PickList(
        window, count, kBar,
        [this](int index, int column, int row) {
          drawn.push_back({index, column, row});
          uikit::PutScreenString(column, row, EntryText(index), kEntryAttr);
        },
        [this](int index) { highlighted.push_back(index); }, std::move(exitKeys));
  }
  void keys(std::initializer_list<int> codes) {
    for (int k : codes) local.push(k);
  }

  // The window shows entries top.. on its rows, the bar on current, blanks past the last entry.
  void expectShown(int count, int top, int current, const std::string& name) {
    for (int i = 0; i < kRowsShown; ++i) {
      const int entry = top + i, row = kFirstRow + i;
      const std::string expected = entry < count ? EntryText(entry) : "";
      EXPECT_EQ(text(kFirstColumn, row, 18), expected + std::string(18 - expected.size(), ' '))
          << name << " row " << row;
      // The bar wins over the entry's own colour, since it is laid on after drawing. A current of
      // -1 matches no row, which is how an empty list is checked.
      const uint8_t textAttr = entry == current ? kBar : entry < count ? kEntryAttr : kListAttr;
      const uint8_t restAttr = entry == current ? kBar : kListAttr;
      EXPECT_EQ(attr(kFirstColumn, row), textAttr) << name << " row " << row;
      EXPECT_EQ(attr(kLastColumn, row), restAttr) << name << " row " << row;
      // Column 77 keeps the window's attribute even on the bar's row: the bar is as wide as the
      // text area and no wider.
      EXPECT_EQ(attr(kLastColumn + 1, row), kListAttr) << name << " the margin stays, row " << row;
    }
  }
};

TEST_F(PickListTest, DrawsEachVisibleEntryAtItsRowWithTheBarOnTheCurrentOne) {
  struct Case {
    const char* name;
    int count;
    int drawnFirst;  // entries drawn when the list first shows
  } kCases[] = {{"more entries than rows", 64, kRowsShown}, {"fewer entries than rows", 5, 5}, {"no entries", 0, 0}};
  for (const auto& c : kCases) {
    // The cases share one fixture, so the calls of the case before must go; the window is closed
    // at the end of each for the same reason.
    drawn.clear();
    keys({HOST_KEY_ESCAPE});
    PickList list = makeList(c.count);
    int result = 0;
    ASSERT_TRUE(runKit([&] {
      window.open();
      result = list.run();
    })) << c.name;
    EXPECT_EQ(result, uikit::kPickEscape) << c.name;
    std::vector<Drawn> expected;
    for (int i = 0; i < c.drawnFirst; ++i) expected.push_back({i, kFirstColumn, kFirstRow + i});
    EXPECT_EQ(drawn, expected) << c.name;
    expectShown(c.count, 0, c.count > 0 ? 0 : -1, c.name);
    ASSERT_TRUE(runKit([&] { window.close(); }));
  }
}

// A move within the page draws the two entries the bar left and reached; a move that turns
// the page draws every row again.
TEST_F(PickListTest, AMoveDrawsWhatChanged) {
  keys({HOST_KEY_DOWN, HOST_KEY_PAGE_DOWN, HOST_KEY_ESCAPE});
  PickList list = makeList(64);
  ASSERT_TRUE(runKit([&] {
    window.open();
    drawn.clear();
    list.run();
  }));
  // The first showing draws 19 rows and the step down 2 more, so the page starts at index 21. The
  // assertion stops the test before the lines below could index past the end.
  ASSERT_GE(drawn.size(), size_t{21});
  EXPECT_EQ(drawn[19], (Drawn{0, kFirstColumn, 2}));
  EXPECT_EQ(drawn[20], (Drawn{1, kFirstColumn, 3}));
  std::vector<Drawn> page;
  // Page down takes the bar from 1 to 20 and the top from 0 to 19, so entry 19 is on the first row
  // and the bar on the second.
  for (int i = 0; i < kRowsShown; ++i) page.push_back({19 + i, kFirstColumn, kFirstRow + i});
  EXPECT_EQ(std::vector<Drawn>(drawn.begin() + 21, drawn.end()), page);
  expectShown(64, 19, 20, "after the page");
}

TEST_F(PickListTest, CursorAndPageKeysOverNineteenRows) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    // With 64 entries on 19 rows the last top is 64 - 19 = 45. Three pages down put the bar on 57
    // but hold the top at 45; a fourth would reach 76 and stops at 63. From the end, page up takes
    // 19 off both: 44 and 26.
    int picked, top;
  } kCases[] = {
      {"down twice", {HOST_KEY_DOWN, HOST_KEY_DOWN}, 2, 0},
      {"up at the first entry stays", {HOST_KEY_UP}, 0, 0},
      {"down past the last row turns by one", std::vector<int>(19, HOST_KEY_DOWN), 19, 1},
      {"page down", {HOST_KEY_PAGE_DOWN}, 19, 19},
      {"page down twice", {HOST_KEY_PAGE_DOWN, HOST_KEY_PAGE_DOWN}, 38, 38},
      {"page down to the last page", std::vector<int>(3, HOST_KEY_PAGE_DOWN), 57, 45},
      {"page down past the end", std::vector<int>(4, HOST_KEY_PAGE_DOWN), 63, 45},
      {"end", {HOST_KEY_END}, 63, 45},
      {"down at the last entry stays", {HOST_KEY_END, HOST_KEY_DOWN}, 63, 45},
      {"end, up", {HOST_KEY_END, HOST_KEY_UP}, 62, 45},
      {"end, page up", {HOST_KEY_END, HOST_KEY_PAGE_UP}, 44, 26},
      {"end, home", {HOST_KEY_END, HOST_KEY_HOME}, 0, 0},
      {"up from the first row turns back by one", {HOST_KEY_PAGE_DOWN, HOST_KEY_UP}, 18, 18},
      {"page up on the first page", {HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_PAGE_UP}, 0, 0},
      {"other keys ignored", {'X', HOST_KEY_LEFT, HOST_KEY_RIGHT, HOST_KEY_F1, HOST_KEY_TAB}, 0, 0},
  };
  for (const auto& c : kCases) {
    for (int k : c.keys) local.push(k);
    local.push(HOST_KEY_ENTER);
    PickList list = makeList(64);
    // No run returns -9, so a result that was never set can't pass for an entry or an outcome.
    int result = -9;
    ASSERT_TRUE(runKit([&] {
      window.open();
      result = list.run();
    })) << c.name;
    EXPECT_EQ(result, c.picked) << c.name;
    EXPECT_EQ(list.firstShown(), c.top) << c.name;
    expectShown(64, c.top, c.picked, c.name);
    ASSERT_TRUE(runKit([&] { window.close(); }));
  }
}

// Runs one after another on one list, as the pick window acts on each outcome and runs again.
TEST_F(PickListTest, EscExitKeysAndEnterEndARunAndThePlaceIsKept) {
  // Each row starts where the one before left the bar, so the first highlight of a run repeats the
  // last of the previous run. Page down from 3 gives 3 + 19 = 22.
  struct Run {
    std::vector<int> keys;
    int result, exitKey;
    std::vector<int> highlighted;  // reported during the run
    int top;
  } kRuns[] = {
      {{HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_DEL}, uikit::kPickExitKey, HOST_KEY_DEL, {0, 1, 2}, 0},
      {{HOST_KEY_DOWN, HOST_KEY_F10}, uikit::kPickExitKey, HOST_KEY_F10, {2, 3}, 0},
      {{HOST_KEY_ESCAPE}, uikit::kPickEscape, 0, {3}, 0},
      {{HOST_KEY_ENTER}, 3, 0, {3}, 0},
      {{HOST_KEY_PAGE_DOWN, 'q'}, uikit::kPickExitKey, 'Q', {3, 22}, 19},
      {{HOST_KEY_UP, HOST_KEY_F1}, uikit::kPickExitKey, HOST_KEY_F1, {22, 21}, 19},
      {{HOST_KEY_ENTER}, 21, 0, {21}, 19},
  };
  // The exit key is given as 'q' and pressed as 'q', yet reported as 'Q', because letters are
  // upper-cased.
  PickList list = makeList(64, {HOST_KEY_DEL, HOST_KEY_F1, HOST_KEY_F10, 'q'});
  ASSERT_TRUE(runKit([&] { window.open(); }));
  for (size_t i = 0; i < std::size(kRuns); ++i) {
    const Run& r = kRuns[i];
    for (int k : r.keys) local.push(k);
    highlighted.clear();
    int result = -9;
    ASSERT_TRUE(runKit([&] { result = list.run(); })) << "run " << i;
    EXPECT_EQ(result, r.result) << "run " << i;
    EXPECT_EQ(list.exitKey(), r.exitKey) << "run " << i;
    EXPECT_EQ(highlighted, r.highlighted) << "run " << i;
    EXPECT_EQ(list.firstShown(), r.top) << "run " << i;
    // An exit key's result doesn't name the entry, so the bar's place is taken from the list
    // itself.
    expectShown(64, r.top, list.current(), "run " + std::to_string(i));
  }
  EXPECT_EQ(list.current(), 21);
}

// Reported before each wait, once for every place the bar reached; a key that does not move
// the bar reports nothing new.
TEST_F(PickListTest, TheHighlightCallbackFollowsEveryMove) {
  keys({HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_UP, HOST_KEY_UP, HOST_KEY_UP, HOST_KEY_END, HOST_KEY_END,
        HOST_KEY_PAGE_UP, 'A', HOST_KEY_ENTER});
  PickList list = makeList(64);
  ASSERT_TRUE(runKit([&] {
    window.open();
    EXPECT_EQ(list.run(), 44);
  }));
  // One report at the start and one for each of the six moves; the third Up, the second End and
  // the 'A' leave the bar where it is and add none.
  EXPECT_EQ(highlighted, (std::vector<int>{0, 1, 2, 1, 0, 63, 44}));
}

TEST_F(PickListTest, SetCurrentPlacesTheBarForTheNextRun) {
  keys({HOST_KEY_ENTER});
  PickList list = makeList(64);
  list.setCurrent(40);
  EXPECT_EQ(list.current(), 40);
  // Entry 40 lies below the first page, so the top moves just far enough to show it on the last
  // row: 40 - 18 = 22. The place is worked out before the window is opened.
  EXPECT_EQ(list.firstShown(), 22);
  list.setCurrent(500);
  EXPECT_EQ(list.current(), 63);
  ASSERT_TRUE(runKit([&] {
    window.open();
    EXPECT_EQ(list.run(), 63);
  }));
  expectShown(64, 45, 63, "the last entry");
}

// The window is never opened here, so run has to return before it draws an entry or takes the
// waiting key.
TEST_F(PickListTest, AClosedWindowEndsTheRunWithoutAKey) {
  keys({HOST_KEY_ENTER});
  PickList list = makeList(64);
  ASSERT_TRUE(runKit([&] {
    EXPECT_EQ(list.run(), uikit::kPickEscape);
    EXPECT_TRUE(uikit::KeyPressed());  // the Enter is still there
  }));
  EXPECT_TRUE(drawn.empty());
}

}  // namespace
