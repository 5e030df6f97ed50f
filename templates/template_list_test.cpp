/*
 * Feeds scripted keys to the template list, the name search and the goto prompt, then checks the
 * returned index, the bells and the screen contents. A test fills gTemplateStore where it needs
 * templates, sets the starting index and queues the keys before the call runs. The window checks
 * read the screen after the call has ended, so they rely on the list leaving its last page
 * painted. A preset result of -2 separates a call that gave no answer from the -1 of an operator
 * who left.
 */
#include "templates/template_list.h"

#include <cstring>
#include <string>
#include <vector>

#include "templates/template_fixture.h"

namespace {

std::string Numbered(int number) { return "Template " + std::to_string(number); }

class TemplateListTest : public TemplateTest {
 protected:
  // All 64 in use, named by their numbers.
  void allInUse() {
    std::vector<ValidateTemplate> list;
    for (int i = 1; i <= kTemplateCount; ++i) list.push_back(MakeTemplate(Numbered(i)));
    templates(list);
  }

  // The letter and the text (mark and name) of entry n of the page.
  char letter(int n) const { return charAt(n % 2 == 0 ? 17 : 43, 8 + n / 2); }
  // Entries run left to right, two to a row from row 8. Entry 5 is in row 8 + 5 / 2 = 10, right
  // half. Offsets here count from 0 while charAt counts columns from 1, so offset 21 is column 22.
  std::string text(int n) const { return rowRaw(8 + n / 2).substr(n % 2 == 0 ? 21 : 47, 18); }
  std::string header() const { return rowRaw(5).substr(29, 20); }

  // The list's result; -2 while it still waits for a key (the keys ran out, and it left on
  // the hang-up's Esc).
  int list(TemplateListMode mode, const std::string& typed) {
    int result = -2;
    keys(typed);
    // A typed Esc and the hang-up's Esc both make the list return -1; only run's own result tells
    // them apart.
    return run([&] { result = showTemplateList(gTemplateStore, mode); }) ? result : -2;
  }
};

// Paging moves by sixteen from wherever the list stands and is cut off at the ends, not aligned to
// pages. From 40, three 9s give 24, 8 and then 1; two 3s give 56 and then 64, since 72 is too far.
// Only a key that can't move the page rings the bell.
TEST_F(TemplateListTest, EditorModePagesFromTheTemplateInHand) {
  allInUse();
  struct Case {
    const char* name;
    std::string keys;
    int first;  // number of the template on letter A
    int last;
    int bells;
  } kCases[] = {
      {"opened on template 40", "", 40, 55, 0},    {"3 shows 56 to 64", "3", 56, 64, 0},
      {"3 again shows 64 alone", "33", 64, 64, 0}, {"1 on the last page signals", "331", 64, 64, 1},
      {"9 goes back sixteen", "9", 24, 39, 0},     {"9 stops at the first", "999", 1, 16, 0},
      {"7 goes to the first", "7", 1, 16, 0},      {"7 on the first signals", "77", 1, 16, 1},
      {"1 goes to the last", "1", 64, 64, 0},      {"a letter past the last template signals", "1B", 64, 64, 1},
      {"* only signals", "*", 40, 55, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gTemplateStore.currentIndex = 39;
    // The node's bell count runs on from case to case, so only the difference belongs to this one.
    const int bells = node.bells();
    EXPECT_EQ(list(TemplateListMode::editor, c.keys), -2) << "still waiting";
    EXPECT_EQ(node.bells() - bells, c.bells);
    char expected[32];
    std::snprintf(expected, sizeof expected, " Record %4d - %4d ", c.first, c.last);
    EXPECT_EQ(header(), expected);
    // All sixteen cells are checked, including those past the last template. After "33" only A is
    // filled and the other fifteen must have been blanked.
    for (int n = 0; n < 16; ++n) {
      const int number = c.first + n;
      if (number <= c.last) {
        EXPECT_EQ(letter(n), 'A' + n) << n;
        // A cell is 18 wide: one for the mark, up to 16 for the name and a blank. "Template 40"
        // has 11 characters, so 6 blanks follow it.
        EXPECT_EQ(text(n), " " + Numbered(number) + std::string(17 - Numbered(number).size(), ' ')) << n;
      } else {
        EXPECT_EQ(letter(n), ' ') << n;
        EXPECT_EQ(text(n), std::string(18, ' ')) << n << ": a shorter page leaves nothing behind";
      }
    }
  }
}

TEST_F(TemplateListTest, WindowAndMenuAsTheOperatorKnowsThem) {
  allInUse();
  gTemplateStore.currentIndex = 39;
  list(TemplateListMode::editor, "");
  EXPECT_EQ(row(5).substr(13, 16), "\xDA" + std::string(15, '\xC4'));
  EXPECT_EQ(row(6).substr(13), "\xB3 Kalderus Remote User Editor \xC4\xC4 Validate templates \xB3");
  // The window is 53 wide: two pairs of a 5-wide letter column and a 19-wide name column, plus
  // five border characters.
  EXPECT_EQ(row(7).substr(13), "\xC3\xC4\xC4\xC4\xC4\xC4\xC2" + std::string(19, '\xC4') +
                                   "\xC2\xC4\xC4\xC4\xC4\xC4\xC2" + std::string(19, '\xC4') + "\xB4");
  EXPECT_EQ(row(16).substr(13), "\xC0\xC4\xC4\xC4\xC4\xC4\xC1" + std::string(19, '\xC4') +
                                    "\xC1\xC4\xC4\xC4\xC4\xC4\xC1" + std::string(19, '\xC4') + "\xD9");
  EXPECT_EQ(rowRaw(8).substr(13, 53), "\xB3 <A> \xB3  Template 40      \xB3 <B> \xB3  Template 41      \xB3");
  EXPECT_EQ(row(21), " [9] ... Go back 16 templates                [3] ... Skip 16 templates");
  EXPECT_EQ(row(22), " [7] ... Go to the first template            [1] ... Go to the last template");
  EXPECT_EQ(row(23), " [R] ... Redraw the complete screen          [Q] ... Go back to template editor");
  EXPECT_EQ(row(24), " [ABC]<DEFGHIJKLMNOP> ...... Select template and go back to the template editor");
  // Columns count from 1 here. In row 8, column 16 is the bracket, 17 the letter A and 23 the
  // first character of the name, each in its own colour.
  struct Cell {
    int column, row, colour;
  } kCells[] = {
      {14, 6, 5}, {16, 6, 6}, {44, 6, 7}, {47, 6, 6},  {16, 8, 7},  {17, 8, 2},  {23, 8, 6},
      {30, 5, 7}, {39, 5, 2}, {2, 21, 7}, {3, 21, 2},  {6, 21, 7},  {10, 21, 6}, {3, 24, 2},
      {6, 24, 7}, {7, 24, 4}, {8, 24, 2}, {21, 24, 4}, {23, 24, 7}, {30, 24, 6},
  };
  for (const auto& c : kCells) EXPECT_EQ(colourAt(c.column, c.row), c.colour) << c.column << "," << c.row;
}

// The screen behind the list, as its opener paints it: rows 1 and 8 filled, the set it was
// asked for kept.
int gRepaints = 0;
// RepaintBehind is a plain function pointer, so the painter can't capture test state and reports
// through globals.
uint16_t gRepaintedSet = 0;
void PaintBehind(uint16_t set) {
  ++gRepaints;
  gRepaintedSet = set;
  // Row 1 lies above the window and row 8 runs through it, so row 8 shows which of the two was
  // painted last.
  for (const int row : {1, 8}) {
    HostGotoXY(1, row);
    HostPrintf("%s", std::string(79, 'x').c_str());
  }
}

TEST_F(TemplateListTest, RedrawPaintsWhatIsBehindThenTheWindowOverIt) {
  allInUse();
  gTemplateStore.currentIndex = 39;
  setBackground(gTemplateStore, 0x0BF, PaintBehind);
  gRepaints = 0;
  list(TemplateListMode::editor, "");
  EXPECT_EQ(gRepaints, 0) << "opening paints the window alone";
  EXPECT_EQ(row(1), "");

  gTemplateStore.currentIndex = 39;
  list(TemplateListMode::editor, "R");
  EXPECT_EQ(gRepaints, 1);
  EXPECT_EQ(gRepaintedSet, 0x0BF);
  EXPECT_EQ(row(1), std::string(79, 'x'));
  // The x's survive in the 13 columns left of the window but not inside it, which proves the
  // window came second.
  EXPECT_EQ(rowRaw(8).substr(0, 66),
            std::string(13, 'x') + "\xB3 <A> \xB3  Template 40      \xB3 <B> \xB3  Template 41      \xB3");
}

// Slots that can't be chosen keep their place on the page, so D is still index 3 although B and C
// are refused. A refused letter rings the bell and the list goes on waiting, hence -2 with one
// bell.
TEST_F(TemplateListTest, ValidationModeOffersOnlyTemplatesInUse) {
  ValidateTemplate deleted = MakeTemplate("Suspended");
  deleted.attributes = kTemplateDeleted;
  ValidateTemplate strange = MakeTemplate("Odd");
  strange.inUse = 7;  // written elsewhere: still in use
  templates({MakeTemplate("Newcomer"), DefaultTemplate(), deleted, MakeTemplate("Regular"), strange});
  struct Case {
    const char* name;
    std::string keys;
    int result;
    int bells;
  } kCases[] = {
      {"a slot not in use signals", "B", -2, 1},
      {"a deleted template signals", "C", -2, 1},
      {"a template in use is chosen", "D", 3, 0},
      {"so is the first", "A", 0, 0},
      {"an in-use byte other than 1", "E", 4, 0},
      {"Q leaves", "Q", -1, 0},
      {"Esc leaves", "\x1B", -1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gTemplateStore.currentIndex = 39;  // validation always starts at template 1
    const int bells = node.bells();
    EXPECT_EQ(list(TemplateListMode::validation, c.keys), c.result);
    EXPECT_EQ(node.bells() - bells, c.bells);
    EXPECT_EQ(header(), " Record    1 -   16 ");
    EXPECT_EQ(letter(0), 'A');
    EXPECT_EQ(letter(1), ' ');
    EXPECT_EQ(text(1), std::string(18, ' ')) << "a slot not in use shows nothing";
    EXPECT_EQ(letter(2), ' ');
    EXPECT_EQ(text(2), "\xFESuspended        ") << "a deleted one keeps its name behind the mark";
    // Column 22 of row 9 is the mark of entry 2, the deleted template.
    EXPECT_EQ(colourAt(22, 9), 0x11);
    EXPECT_EQ(letter(3), 'D');
    EXPECT_EQ(letter(5), ' ');
  }
}

TEST_F(TemplateListTest, NamesAreShownBoundedAndWithoutControls) {
  ValidateTemplate full = MakeTemplate("");
  std::memset(full.name, 'X', sizeof full.name);  // no terminator in the 17 bytes
  // The form feed and the escape byte are below 0x20 and each becomes one blank, so "A", two
  // blanks and "[2J" remain as plain text.
  ValidateTemplate control = MakeTemplate("A\x0C\x1B[2J");
  templates({full, control});
  list(TemplateListMode::editor, "7");
  EXPECT_EQ(text(0), " " + std::string(16, 'X') + " ");
  EXPECT_EQ(text(1), " A  [2J" + std::string(11, ' '));
  EXPECT_EQ(row(1), "") << "nothing cleared the screen";
}

TEST_F(TemplateListTest, SearchAndNext) {
  templates({MakeTemplate("Newcomer"), MakeTemplate("Guest"), MakeTemplate("Trial"), MakeTemplate("Supporter"),
             MakeTemplate("Regular caller"), MakeTemplate("Co-sysop"), MakeTemplate("Regular plus")});
  // EXPECT_TRUE rather than ASSERT_TRUE, because a lambda that returns a value can't use the fatal
  // form.
  auto find = [&](bool newSearch, const std::string& typed) {
    int result = -2;
    keys(typed);
    EXPECT_TRUE(run([&] { result = findTemplate(gTemplateStore, newSearch); }));
    return result;
  };
  select(gTemplateStore, 0);
  const std::string before = screenDump();
  // Has to come before the first search of the test, while lastFoundTemplate is still -1.
  EXPECT_EQ(find(false, ""), -1) << "N before any S";
  EXPECT_EQ(screenDump(), before) << "and nothing is shown";

  EXPECT_EQ(find(true, "regular\r"), 4);
  EXPECT_EQ(row(21), Centred("Search for: regular (FuzzySearchRate = 75)"));
  // The 23 characters, three of them blanks for the number, are centred from offset 28. The number
  // therefore starts at 28 + 20 = 48, and index 4 is shown as record 5.
  EXPECT_EQ(row(22), Centred("Searching in record    ").substr(0, 48) + "5");
  EXPECT_EQ(row(23), Centred("Please wait while searching or press [A] to abort"));
  select(gTemplateStore, 4);  // what the editor does with the result
  // The search resumes at the index after currentIndex: from 4 it passes "Co-sysop" at 5 and stops
  // at 6. Without the select above, the starting point would be whatever the last search left in
  // work.
  EXPECT_EQ(find(false, ""), 6) << "N searches on after the template on screen";
  select(gTemplateStore, 6);
  EXPECT_EQ(find(false, ""), -1) << "nothing after it";

  EXPECT_EQ(find(true, "\r"), -1) << "an empty text searches nothing";
  // An empty text also wipes out the result of the earlier search, so the state is again that of
  // no search.
  EXPECT_EQ(gTemplateSearch.lastFoundTemplate, -1);

  // The abort key is already queued when the search starts, so it ends on index 0 and never
  // reaches "Trial" at index 2.
  EXPECT_EQ(find(true, "trial\ra"), -1) << "the abort key";
  EXPECT_EQ(gTemplateSearch.lastFoundTemplate, 0) << "stopped on the first record";
}

// Numbers out of range are refused, not pulled to the nearest end. In "12x" the digits before the
// stray letter count, giving index 11.
TEST_F(TemplateListTest, GotoTakesOneToSixtyFour) {
  struct Case {
    const char* typed;
    int result;
  } kCases[] = {{"0\r", -1}, {"65\r", -1}, {"\r", -1}, {"64\r", 63}, {"1\r", 0}, {"9999\r", -1}, {"12x\r", 11}};
  for (const auto& c : kCases) {
    int result = -2;
    keys(c.typed);
    ASSERT_TRUE(run([&] { result = askTemplateNumber(); }));
    EXPECT_EQ(result, c.result) << c.typed;
    // The prompt is 19 blanks and 32 characters, so the cut at 51 leaves out whatever was typed
    // after it.
    EXPECT_EQ(rowRaw(22).substr(0, 51), "                   Enter the user's record number: ") << c.typed;
  }
}

}  // namespace
