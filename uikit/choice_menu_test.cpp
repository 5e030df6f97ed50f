/*
 * Drives the choice menu with scripted keys and checks both the number it returns and the cells it
 * leaves on the screen. Keys are queued before the menu runs, so each script has to end with one
 * that ends the menu. Drawing is checked on a patterned background, key handling by a table of
 * cases, and two further tests cover a window that is too short and calls that have nothing to
 * show.
 */
#include "uikit/choice_menu.h"

#include "host/key_codes.h"
#include "uikit/uikit_fixture.h"

namespace {

using uikit::ChoiceItem;
using uikit::Window;

constexpr ChoiceItem kItems[] = {{'A', "   Add"}, {'B', "   Browse"}, {'C', "   Cancel"}};
constexpr uint8_t kMenuAttr = 0x0F, kBar = 0x70;

// A menu without frame or margin, one item a row from (16, 13), 50 columns wide.
class ChoiceMenuTest : public UikitTest {
 protected:
  Window menu{16, 13, 65, 15, kMenuAttr, uikit::kWindowNoMargin};
};

TEST_F(ChoiceMenuTest, ShowsTheItemsWithTheBarOnTheFirst) {
  pattern();
  local.push(HOST_KEY_ESCAPE);
  std::vector<bbshost::Cell> atWait;
  // Each flush overwrites the copy, so what remains is the screen as last flushed.
  local.onFlush = [&](bool) { atWait = snapshot(); };
  ASSERT_TRUE(runKit([&] {
    menu.open();
    EXPECT_EQ(uikit::RunChoiceMenu(menu, kItems, kBar), 0);
  }));
  // The hook holds a reference to the local atWait, so it must not outlive this test's body.
  local.onFlush = nullptr;
  const std::string texts[] = {"   Add", "   Browse", "   Cancel"};
  for (int i = 0; i < 3; ++i) {
    const int row = 13 + i;
    EXPECT_EQ(text(16, row, 50), texts[i] + std::string(50 - texts[i].size(), ' ')) << row;
    // The bar covers the full 50 columns, not just the item's text.
    for (int c = 16; c <= 65; ++c) EXPECT_EQ(attr(c, row), i == 0 ? kBar : kMenuAttr) << c << "," << row;
    // The key waited for with the menu shown.
    EXPECT_EQ(atWait[static_cast<size_t>((row - 1) * kColumns + 18)].ch, static_cast<uint8_t>(texts[i][3])) << row;
  }
}

TEST_F(ChoiceMenuTest, LettersCursorKeysEnterAndEsc) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int result;
  } kCases[] = {
      {"a key letter", {'B'}, 2},
      {"a key letter in lower case", {'c'}, 3},
      {"Enter on the first item", {HOST_KEY_ENTER}, 1},
      {"down, Enter", {HOST_KEY_DOWN, HOST_KEY_ENTER}, 2},
      {"up from the first goes round to the last", {HOST_KEY_UP, HOST_KEY_ENTER}, 3},
      {"down from the last goes round to the first", {HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_ENTER}, 1},
      {"End", {HOST_KEY_END, HOST_KEY_ENTER}, 3},
      {"PgDn", {HOST_KEY_PAGE_DOWN, HOST_KEY_ENTER}, 3},
      {"End, Home", {HOST_KEY_END, HOST_KEY_HOME, HOST_KEY_ENTER}, 1},
      {"End, PgUp", {HOST_KEY_END, HOST_KEY_PAGE_UP, HOST_KEY_ENTER}, 1},
      {"a letter after a move picks its own item", {HOST_KEY_DOWN, HOST_KEY_DOWN, 'A'}, 1},
      {"Esc", {HOST_KEY_ESCAPE}, 0},
      {"Esc after a move", {HOST_KEY_DOWN, HOST_KEY_ESCAPE}, 0},
      {"other keys ignored", {'X', ' ', HOST_KEY_LEFT, HOST_KEY_F1, HOST_KEY_DEL, HOST_KEY_DOWN, HOST_KEY_ENTER}, 2},
  };
  // The window is opened and closed for each case, and -9 is a result the menu cannot return.
  for (const auto& c : kCases) {
    for (int k : c.keys) local.push(k);
    int result = -9;
    ASSERT_TRUE(runKit([&] {
      menu.open();
      result = uikit::RunChoiceMenu(menu, kItems, kBar);
      menu.close();
    })) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
}

// Two rows for three items: the third is neither shown nor picked.
TEST_F(ChoiceMenuTest, ItemsBeyondTheRowsAreLeftOut) {
  Window small(16, 13, 65, 14, kMenuAttr, uikit::kWindowNoMargin);
  // With two rows the count is 2, so 'C' matches nothing, End moves to index 1 and Enter returns
  // 2.
  for (int k : std::vector<int>{'C', HOST_KEY_END, HOST_KEY_ENTER}) local.push(k);
  pattern();
  const auto before = snapshot();
  ASSERT_TRUE(runKit([&] {
    small.open();
    EXPECT_EQ(uikit::RunChoiceMenu(small, kItems, kBar), 2);
  }));
  // Cells are addressed from 1 but the snapshot from 0: column 19, row 15 is element 14 * 80 + 18,
  // where the third item's letter would have been.
  EXPECT_EQ(cell(19, 15), before[14 * 80 + 18]);
}

TEST_F(ChoiceMenuTest, AClosedWindowOrNoItemsEndAtOnce) {
  local.push(HOST_KEY_ENTER);
  ASSERT_TRUE(runKit([&] {
    EXPECT_EQ(uikit::RunChoiceMenu(menu, kItems, kBar), 0);
    menu.open();
    EXPECT_EQ(uikit::RunChoiceMenu(menu, {}, kBar), 0);
    // Neither call read a key, so the Enter queued at the start is still waiting.
    EXPECT_TRUE(uikit::KeyPressed());
    menu.close();
  }));
}

}  // namespace
