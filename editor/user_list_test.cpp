#include "editor/user_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "tests/harness.h"

namespace {

// The list has its box characters and its mark in an unnamed namespace, so they are repeated here
// and must be changed together with it.
constexpr char kLine = '\xC4';
constexpr char kBar = '\xB3';
constexpr char kDeletedMark = '\xFE';
constexpr int kEsc = 0x1B;

std::string Times(int n, char c) { return std::string(static_cast<size_t>(n), c); }
// Cuts as well as fills: a text longer than n loses its end. Pad("", 16) is sixteen blanks.
std::string Pad(std::string text, size_t n) {
  text.resize(n, ' ');
  return text;
}

// What an entry row reads from column 7 to 79: mark, name, bar, city, bar, level, bar.
std::string EntryCells(char mark, const std::string& name, const std::string& city, const std::string& level) {
  // Adds up to 73 cells: mark in 7, name 8 to 42, bar 43, blank 44, city 45 to 69 with a blank in
  // 70, bar 71, blank 72, level 73 to 77 with a blank in 78, bar 79.
  return std::string(1, mark) + Pad(name, 35) + kBar + " " + Pad(city, 26) + kBar + " " + Pad(level, 6) + kBar;
}
// A row without a record keeps its bars, since blankEntry writes only between them.
std::string BlankEntryCells() { return EntryCells(' ', "", "", ""); }

// Takes 20 cells, columns 31 to 50 of row 1, which is why the tests cut the row with substr(30,
// 20).
std::string RangeHeader(int from, int to) {
  char text[32];
  std::snprintf(text, sizeof text, " Record %4d - %4d ", from, to);
  return text;
}

// The settings and the editor are globals, so SetUp puts both back to their defaults before each
// test.
class UserListTest : public ModuleTest {
 protected:
  void SetUp() override {
    gSettings = Settings{};
    gUserEditor = UserEditor{};
  }

  // Records "User 1" .. "User n" in "City 1" .. with level 10 + n - 1.
  std::vector<UserRecord> users(int n) {
    // The list is also returned, so that a test can alter some records and write them again.
    std::vector<UserRecord> list;
    for (int i = 1; i <= n; ++i) {
      UserRecord u = makeUser("User " + std::to_string(i));
      std::snprintf(u.city, sizeof u.city, "City %d", i);
      u.level = static_cast<uint16_t>(10 + i - 1);
      list.push_back(u);
    }
    writeUsers(list);
    // Makes record 0 the caller's. Its row is shown from the live copy, which therefore has to
    // match what the file holds.
    node.vars().userRecordNumber = 0;
    node.vars().user = list[0];
    return list;
  }

  // Opens the list on record `start` (from 0). Sets result; false when the keys ran out first.
  bool openList(int start) {
    return run([&] {
      // The list opens on editor.loadedRecord, so this load decides the top row: start 14 puts
      // record number 15 beside the letter A.
      gUserEditor.load(start);
      result = showUserList(gUserEditor);
    });
  }

  // Letter 0 is A on screen row 4, and 15 is P on row 19. The cut takes columns 7 to 79, the same
  // cells as EntryCells.
  std::string entry(int letter) const { return rowRaw(4 + letter).substr(6, 73); }

  // The list returns -1 or a record from 0 up, so -2 still standing means that it never returned.
  int result = -2;
};

TEST_F(UserListTest, FrameMenuAndEntriesAsDrawn) {
  std::vector<UserRecord> list = users(3);
  list[1].attributes |= USER_ATTR_DELETED;
  list[2].level = 65535;
  writeUsers(list);
  keys("Q");
  ASSERT_TRUE(openList(0));
  EXPECT_EQ(result, -1);

  const std::string three = Times(3, kLine);
  EXPECT_EQ(rowRaw(1), " \xDA" + three + "\xC2" + Times(24, kLine) + RangeHeader(1, 3) + Times(20, kLine) + "\xC2" +
                           Times(7, kLine) + "\xBF ");
  EXPECT_EQ(rowRaw(2), " \xB3 # \xB3" + Pad("", 16) + "NAME" + Pad("", 16) + kBar + Pad("", 8) + "LOCATION" +
                           Pad("", 11) + kBar + " LEVEL " + kBar + " ");
  const std::string rule = three + "\xC5" + Times(36, kLine) + "\xC5" + Times(27, kLine) + "\xC5" + Times(7, kLine);
  EXPECT_EQ(rowRaw(3), " \xC3" + rule + "\xB4 ");
  EXPECT_EQ(rowRaw(20), " \xC0" + three + "\xC1" + Times(36, kLine) + "\xC1" + Times(27, kLine) + "\xC1" +
                            Times(7, kLine) + "\xD9 ");
  EXPECT_EQ(rowRaw(4).substr(0, 6), " \xB3[A]\xB3");
  EXPECT_EQ(rowRaw(19).substr(0, 6), " \xB3[P]\xB3");
  EXPECT_EQ(entry(0), EntryCells(' ', "User 1", "City 1", "10"));
  EXPECT_EQ(entry(1), EntryCells(kDeletedMark, "User 2", "City 2", "11"));
  EXPECT_EQ(entry(2), EntryCells(' ', "User 3", "City 3", "65535"));
  for (int letter = 3; letter < 16; ++letter) EXPECT_EQ(entry(letter), BlankEntryCells()) << letter;

  EXPECT_EQ(row(21), " [9] ... Go back 16 user records             [3] ... Skip 16 user records");
  EXPECT_EQ(row(22), " [7] ... Go to the first user record         [1] ... Go to the last user record");
  EXPECT_EQ(row(23), " [R] ... Redraw the complete screen          [Q] ... Go back to main screen");
  EXPECT_EQ(row(24), " [ABC]<DEFGHIJKLMNOP> ...... Select that user and go back to the main screen");

  struct Cell {
    const char* what;
    int column, row, colour;
  } kCells[] = {
      {"frame", 2, 1, 5},
      {"word Record", 32, 1, 7},
      {"first number", 42, 1, 2},
      {"dash", 44, 1, 7},
      {"last number", 49, 1, 2},
      {"frame after header", 51, 1, 5},
      {"#", 4, 2, 6},
      {"NAME", 23, 2, 6},
      {"LOCATION", 52, 2, 6},
      {"LEVEL", 73, 2, 6},
      {"column bar", 43, 2, 5},
      {"bracket", 3, 4, 7},
      {"letter", 4, 4, 2},
      {"bar after letter", 6, 4, 5},
      {"deleted mark", 7, 5, 0x11},
      {"name", 8, 4, 6},
      {"city", 45, 4, 1},
      {"level", 73, 4, 3},
      {"entry bar", 71, 4, 5},
      {"menu bracket", 2, 21, 7},
      {"menu key", 3, 21, 2},
      {"menu words", 9, 21, 6},
      {"angle bracket", 7, 24, 4},
      {"letters in angles", 8, 24, 2},
      {"letters before", 3, 24, 2},
  };
  for (const auto& c : kCells) EXPECT_EQ(colourAt(c.column, c.row), c.colour) << c.what;
  EXPECT_EQ(node.bells(), 0);
}

TEST_F(UserListTest, PagingKeysLettersAndBoundarySignals) {
  // With 20 records opened at 14, the page ends on record 19: F is 14 + 5 = 19 and is picked, G is
  // 20 and only rings. Key 3 from record 10 would reach 26 and is held at 19. Keys 3 and 9 are
  // silent at the ends, while 1 and 7 ring when there is nowhere to go.
  struct Case {
    const char* name;
    int count;
    int start;  // record on screen, from 0
    std::string keys;
    int result;
    int bells;
    int top;     // shown number on row A after the keys, from 1
    int bottom;  // the header's last shown number
  } kCases[] = {
      {"opened in the middle", 20, 14, "Q", -1, 0, 15, 20},
      {"letter past the last record", 20, 14, "GQ", -1, 1, 15, 20},
      {"P past the last record", 20, 14, "PQ", -1, 1, 15, 20},
      {"last letter with a record", 20, 14, "F", 19, 0, 15, 20},
      {"A picks the top row", 40, 7, "A", 7, 0, 8, 23},
      {"P on a full page", 40, 7, "P", 22, 0, 8, 23},
      {"1 shows the last record alone", 20, 0, "1Q", -1, 0, 20, 20},
      {"1 on the last record signals", 20, 0, "11Q", -1, 1, 20, 20},
      {"B after 1 signals", 20, 0, "1BQ", -1, 1, 20, 20},
      {"A after 1 picks the last", 20, 0, "1A", 19, 0, 20, 20},
      {"3 skips sixteen", 40, 0, "3Q", -1, 0, 17, 32},
      {"3 near the end stops on the last", 20, 10, "3Q", -1, 0, 20, 20},
      {"3 on the last record stays, silently", 20, 19, "3Q", -1, 0, 20, 20},
      {"9 goes back sixteen", 40, 20, "9Q", -1, 0, 5, 20},
      {"9 stops at the first, silently", 40, 5, "9Q", -1, 0, 1, 16},
      {"9 on the first stays, silently", 40, 0, "9Q", -1, 0, 1, 16},
      {"7 goes to the first", 40, 20, "7Q", -1, 0, 1, 16},
      {"7 on the first signals", 40, 0, "7Q", -1, 1, 1, 16},
      {"star signals and changes nothing", 20, 14, "*Q", -1, 1, 15, 20},
      {"R keeps the page", 20, 14, "RQ", -1, 0, 15, 20},
      {"Esc leaves", 20, 3, "\x1B", -1, 0, 4, 19},
      {"letter after paging", 40, 0, "3C", 18, 0, 17, 32},
  };
  for (const auto& c : kCases) {
    users(c.count);
    // The bell count runs on through all cases, so each case is judged by the difference.
    const int bellsBefore = node.bells();
    keys(c.keys);
    // Clears the value of the case before, which could otherwise pass for this one's.
    result = -2;
    ASSERT_TRUE(openList(c.start)) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(node.bells() - bellsBefore, c.bells) << c.name;
    EXPECT_EQ(rowRaw(1).substr(30, 20), RangeHeader(c.top, c.bottom)) << c.name;
    for (int letter = 0; letter < 16; ++letter) {
      const int shown = c.top + letter;
      // Rows down to the header's last number hold consecutive users, compared without the mark;
      // the rows below must be blank even if an earlier page had filled them.
      if (shown <= c.bottom)
        EXPECT_EQ(entry(letter).substr(1, 35), Pad("User " + std::to_string(shown), 35)) << c.name << " " << letter;
      else
        EXPECT_EQ(entry(letter), BlankEntryCells()) << c.name << " " << letter;
    }
  }
}

// The page start changes: every text of the page before is overwritten, the deleted mark too.
TEST_F(UserListTest, NewPageLeavesNothingOfTheOldOne) {
  std::vector<UserRecord> list = users(20);
  std::snprintf(list[0].name, sizeof list[0].name, "%s", "Bartholomew Featherstonehaugh-Smyth");
  std::snprintf(list[0].city, sizeof list[0].city, "%s", "Llanfairpwllgwyngyllgogery");
  list[0].level = 12345;
  list[0].attributes |= USER_ATTR_DELETED;
  std::snprintf(list[16].name, sizeof list[16].name, "%s", "Al");
  std::snprintf(list[16].city, sizeof list[16].city, "%s", "Ede");
  list[16].level = 7;
  writeUsers(list);
  node.vars().user = list[0];  // record 0 is the caller's, shown from the live copy
  keys("3Q");
  ASSERT_TRUE(openList(0));
  EXPECT_EQ(entry(0), EntryCells(' ', "Al", "Ede", "7")) << screenDump();
  EXPECT_EQ(entry(3), EntryCells(' ', "User 20", "City 20", "29"));
  EXPECT_EQ(entry(4), BlankEntryCells());

  keys("7Q");
  ASSERT_TRUE(openList(16));
  EXPECT_EQ(entry(0),
            EntryCells(kDeletedMark, "Bartholomew Featherstonehaugh-Smyth", "Llanfairpwllgwyngyllgoger", "12345"));
  EXPECT_EQ(colourAt(7, 4), 0x11);
}

// A name filling all 36 bytes, a city all 26: each is cut at its column, and the bars stay.
TEST_F(UserListTest, TextsWithoutTerminatorStayInTheirColumns) {
  std::vector<UserRecord> list = users(2);
  // Leaves no terminator in the field. Record 1 is used because record 0 would come from the
  // caller's copy and not from the file.
  std::memset(list[1].name, 'N', sizeof list[1].name);
  std::memset(list[1].city, 'C', sizeof list[1].city);
  writeUsers(list);
  keys("Q");
  ASSERT_TRUE(openList(0));
  EXPECT_EQ(entry(1), EntryCells(' ', Times(35, 'N'), Times(25, 'C'), "11")) << screenDump();
}

// A lone form feed in a name is a glyph in the table, not the host's clear screen.
TEST_F(UserListTest, FormFeedNameDoesNotClearTheList) {
  std::vector<UserRecord> list = users(2);
  std::snprintf(list[1].name, sizeof list[1].name, "%s", "\x0C");
  writeUsers(list);
  keys("3Q");  // onto the last record: the entries are drawn with their trailing blanks
  ASSERT_TRUE(openList(0));
  // The glyph takes one cell and the blank written with it the next, so the padding after them is
  // 33.
  EXPECT_EQ(entry(0), EntryCells(' ', "\x0C", "City 2", "11")) << screenDump();
  // Paging redraws only the entries and the header. Had the form feed cleared the screen, the menu
  // would be gone.
  EXPECT_EQ(row(21).substr(0, 4), " [9]");
}

// The host counts five records, the file holds three: the rows of the missing two stay blank
// instead of repeating the record read last, and their letters cannot be picked.
TEST_F(UserListTest, RecordsThatCannotBeReadAreNotShown) {
  users(3);
  keys("DA");
  ASSERT_TRUE(run([&] {
    // Raised before showUserList, which reads the count once on entry.
    HostVariables().numUsers = 5;
    gUserEditor.load(0);
    result = showUserList(gUserEditor);
  }));
  EXPECT_EQ(result, 0);
  // The bell is for D, record 3: it is below the count of 5 but above the last record drawn, 2. A
  // then picks record 0.
  EXPECT_EQ(node.bells(), 1);
  // The range ends with the last record drawn, not with the host's count.
  EXPECT_EQ(rowRaw(1).substr(30, 20), RangeHeader(1, 3));
  EXPECT_EQ(entry(2).substr(1, 35), Pad("User 3", 35));
  EXPECT_EQ(entry(3), BlankEntryCells());
  EXPECT_EQ(entry(4), BlankEntryCells());
}

// The typed number counts from 1 and the result from 0. Leading zeros do no harm, 0 and 21 lie
// outside the 20 users, and the letter in 1x2 is not taken in, leaving 12 and so record 11.
TEST_F(UserListTest, GotoRecordNumber) {
  struct Case {
    const char* typed;
    int result;
  } kCases[] = {
      {"0", -1}, {"1", 0}, {"7", 6}, {"20", 19}, {"21", -1}, {"0020", 19}, {"9999", -1}, {"", -1}, {"1x2", 11},
  };
  for (const auto& c : kCases) {
    users(20);
    keys(std::string(c.typed) + "\r");
    int got = -2;
    ASSERT_TRUE(run([&] {
      // Something on the prompt rows beforehand, which the prompt clears.
      for (int r = 21; r <= 24; ++r) {
        HostGotoXY(1, r);
        HostPrintf("\x06%s", std::string(79, 'x').c_str());
      }
      got = askRecordNumber();
    })) << c.typed;
    EXPECT_EQ(got, c.result) << c.typed;
    EXPECT_EQ(row(21), "") << c.typed;
    EXPECT_EQ(row(23), "") << c.typed;
    EXPECT_EQ(row(24), "") << c.typed;
    // What the field shows is the typed text without the characters the digit mode refused.
    std::string digits;
    for (const char* p = c.typed; *p; ++p)
      if (*p >= '0' && *p <= '9') digits += *p;
    // The label starts in column 20 and is 32 characters long, so the digits follow from column
    // 52.
    EXPECT_EQ(rowRaw(22).substr(0, 51 + digits.size()), Pad("", 19) + "Enter the user's record number: " + digits)
        << c.typed;
    EXPECT_EQ(colourAt(20, 22), 7) << c.typed;
  }
}

}  // namespace
