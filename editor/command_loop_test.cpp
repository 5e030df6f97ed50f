/*
 * Plays scripted key presses into the user editor's main loop and field-edit mode, then compares
 * screen cells, bells, settings and stored record bytes with the expected outcome. The tests write
 * a small user file, make one record the caller's live one, queue the keys and start runEditor on
 * the global editor. A script that leads out of the loop makes the run return true; one that stops
 * short leaves the editor waiting, which returns false and keeps that very screen for inspection.
 * The editor, settings, search and template state are globals that outlive a run, so a test that
 * runs the loop again first resets what it depends on.
 */
#include "editor/command_loop.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "editor/editor_screen.h"
#include "editor/user_index.h"
#include "templates/template_store.h"
#include "tests/harness.h"

namespace {

// The character of the edit mark in field-edit mode. marks() finds the cursor by searching the
// frame for it, so no record text in these tests may contain it.
constexpr char kMark = '\xFE';

// Where a centred line starts: only the characters 32 to 127 count.
std::string Centred(const std::string& text) {
  // Colour codes such as \x02 and \x07 take no cell, so they must not shift the line. Line-drawing
  // characters such as \xC4 lie above 127 and are not counted either, although they do take a
  // cell.
  const auto visible = std::count_if(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u <= 127;
  });
  // An odd remainder rounds down: 65 visible characters leave 15 cells, so 7 blanks go in front
  // and the text starts in column 8. The text must not be wider than the screen, because a
  // negative count would turn into a huge size_t.
  return std::string(static_cast<size_t>((80 - visible) / 2), ' ') + text;
}
// Fills up with blanks to n characters and cuts a longer text. Comparing against the padded text
// also proves that nothing of an older value is left behind the new one.
std::string Pad(std::string text, size_t n) {
  text.resize(n, ' ');
  return text;
}
// Mostly used to walk down the field list: Times(14, '2') moves the mark 14 fields on from the
// first. n must not be negative.
std::string Times(int n, char c) { return std::string(static_cast<size_t>(n), c); }

// The array reference lets the compiler supply the field's size, so a long text is cut to N - 1
// characters and terminated. Bytes behind the terminator keep their old values, which matters
// where records are compared byte by byte.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// Ties the user file, the live caller record and the global editor together, so that a test can
// state its case as a list of records and a string of keys.
class CommandLoopTest : public ModuleTest {
 protected:
  // These globals would carry the page, the settings and the last search from one test into the
  // next.
  void SetUp() override {
    gSettings = Settings{};
    gUserEditor = UserEditor{};
    gSearchState = SearchState{};
  }

  // Records "User 1" .. "User n"; the caller is on record `caller` (from 0), live as stored.
  std::vector<UserRecord> users(int n, int caller = 0) {
    std::vector<UserRecord> list;
    for (int i = 1; i <= n; ++i) {
      UserRecord u = makeUser("User " + std::to_string(i));
      // Deliberately more than 16 bits hold: the prompt shows the low half, 70000 - 65536 = 4464,
      // so a test can tell whether the full count survives.
      u.minutesOnline = 70000;
      // Day, month and years since 1900, so this is 1950. Its text has two year digits, which
      // makes it a date that could change century if it were read back.
      u.birthDate = PackedDate{5, 12, 50};
      // Year 127 is 2027, shown as 27.
      u.expirationDate = PackedDate{1, 1, 127};
      list.push_back(u);
    }
    writeUsers(list);
    // The editor opens on this record, and it is the one whose contents it takes from the live
    // copy instead of the file.
    node.vars().userRecordNumber = caller;
    // File and live copy start out identical; a test that wants them to differ changes one of them
    // afterwards.
    node.vars().user = list[static_cast<size_t>(caller)];
    return list;
  }

  // True when runEditor returned by itself, false when the keys ran out while it was still waiting
  // for one. The tests use both results on purpose, the second to look at a screen in mid-action.
  bool runLoop() {
    return run([] { runEditor(gUserEditor); });
  }

  // The cells holding the edit mark in the frame.
  std::vector<std::pair<int, int>> marks() const {
    // Pairs are column first, then row, in the order of the scan from top to bottom.
    std::vector<std::pair<int, int>> found;
    // Rows 21 to 24 belong to the menu and the prompts, so the search stops above them.
    for (int r = 1; r <= 20; ++r)
      for (int c = 1; c <= 80; ++c)
        if (charAt(c, r) == kMark) found.emplace_back(c, r);
    return found;
  }
};

// Compares the bytes behind a text's terminator as well, so old text left in a field counts as a
// difference.
bool SameBytes(const UserRecord& a, const UserRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Pins down which keys ring at an end of the file: single steps and the jumps to first and last
// do, steps of ten do not. With 25 records, 3 on record 20 aims at 30, stops at 25 and stays
// silent.
TEST_F(CommandLoopTest, PagingKeysAndTheirBoundarySignals) {
  struct Case {
    const char* name;
    int count;
    int start;  // shown number, from 1
    const char* keys;
    int shown;
    int bells;
  } kCases[] = {
      {"4 on the first record", 5, 1, "4", 1, 1},
      {"8 on the first record", 5, 1, "8", 1, 1},
      {"7 on the first record", 5, 1, "7", 1, 1},
      {"9 on the first record", 5, 1, "9", 1, 0},
      {"4 and 8 go back", 5, 3, "48", 1, 0},
      {"6 and 2 go forward", 5, 1, "62", 3, 0},
      {"6 on the last record", 5, 5, "6", 5, 1},
      {"2 on the last record", 5, 5, "2", 5, 1},
      {"1 goes to the last", 5, 2, "1", 5, 0},
      {"1 on the last record", 5, 5, "1", 5, 1},
      {"7 goes to the first", 5, 4, "7", 1, 0},
      {"3 goes ten forward", 25, 1, "3", 11, 0},
      {"3 stops at the last", 25, 20, "3", 25, 0},
      {"3 on the last record", 25, 25, "3", 25, 0},
      {"9 goes ten back", 25, 25, "9", 15, 0},
      {"9 stops at the first", 25, 5, "9", 1, 0},
      {"3 with fewer than 11 records", 5, 1, "3", 5, 0},
  };
  for (const auto& c : kCases) {
    // The table counts records from 1 as the screen does, while users() and the host count from 0.
    users(c.count, c.start - 1);
    // The bell counter runs on through the cases, so the difference is what belongs to this one.
    const int bellsBefore = node.bells();
    keys(std::string(c.keys) + "Q");
    ASSERT_TRUE(runLoop()) << c.name;
    char header[32];
    std::snprintf(header, sizeof header, " Record %4d / %4d ", c.shown, c.count);
    // The header text is 20 characters long with four-digit numbers and starts in column 41.
    EXPECT_EQ(rowRaw(1).substr(40, 20), header) << c.name;
    // The name field is 35 cells wide from column 21; the padding checks that a longer name before
    // it was wiped.
    EXPECT_EQ(rowRaw(2).substr(20, 35), Pad("User " + std::to_string(c.shown), 35)) << c.name;
    EXPECT_EQ(node.bells() - bellsBefore, c.bells) << c.name;
  }
}

// The host said there are 5 records, the file holds 3: paging onto a missing record keeps the
// one in hand on screen, and the next key tries again.
TEST_F(CommandLoopTest, RecordThatCannotBeReadKeepsTheOneInHand) {
  // The pager's position moves on even when the read fails. 6 shows record 2; 1 aims at record 5
  // and 4 then at record 4, both missing, so record 2 stays on screen; the next 4 reaches record
  // 3, which exists.
  users(3, 0);
  keys("6");
  mark();
  keys("1");
  mark();
  keys("4");
  mark();
  keys("4");
  mark();
  keys("Q");
  std::vector<std::string> headers;
  // Takes a snapshot of the header and name whenever the loop is about to wait for a key, so the
  // states between the keys can be checked and not just the last one.
  node.flush = [&](bool waiting) {
    if (waiting) headers.push_back(rowRaw(1).substr(40, 20) + rowRaw(2).substr(20, 6));
  };
  const int bellsBefore = node.bells();
  // The pager asks the host for the number of users whenever it needs the last record, so raising
  // it here lets the keys go past the end of the file.
  ASSERT_TRUE(run([&] {
    HostVariables().numUsers = 5;
    runEditor(gUserEditor);
  }));
  // The callback refers to the local list, so it is taken off once the run is over.
  node.flush = nullptr;
  // Five keys mean five waits, the one answered by Q included.
  EXPECT_EQ(headers, (std::vector<std::string>{" Record    1 /    5 User 1", " Record    2 /    5 User 2",
                                               " Record    2 /    5 User 2", " Record    2 /    5 User 2",
                                               " Record    3 /    5 User 3"}));
  EXPECT_EQ(rowRaw(1).substr(40, 20), " Record    3 /    5 ") << screenDump();
  EXPECT_EQ(rowRaw(2).substr(20, 35), Pad("User 3", 35)) << screenDump();
  EXPECT_EQ(node.bells(), bellsBefore);
  // Counted from 0, so 2 is the third record: what is in hand matches what is shown.
  EXPECT_EQ(gUserEditor.loadedRecord, 2);
}

// Each key that starts a function of its own comes back to the editor's screen, on the
// record the function chose.
TEST_F(CommandLoopTest, FunctionKeysReturnToTheEditor) {
  // No case ends the main loop, so the screen is left as the function handed it back. A leading 6
  // puts the editor on record 2 first, which tells a function that keeps the record from one that
  // falls back to the first.
  struct Case {
    const char* name;
    std::string keys;
    int shown;
  } kCases[] = {
      {"L and a letter", "LB", 2},
      {"L and Q", "6LQ", 2},
      {"G and a number", "G3\r", 3},
      {"G and nothing", "6G\r", 2},
      {"W with no subject", "6W\r", 2},
      {"A without an index", "6A\r", 2},
      {"T and Q", "6TQ", 2},
      {"V and Q", "6VQ", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    users(3);
    gUserEditor = UserEditor{};
    // T and V work on the global template store, which SetUp does not reset.
    gTemplateStore = TemplateStore{};
    keys(c.keys);
    EXPECT_FALSE(runLoop());
    char header[32];
    std::snprintf(header, sizeof header, " Record %4d /    3 ", c.shown);
    EXPECT_EQ(rowRaw(1).substr(40, 20), header) << screenDump();
    EXPECT_EQ(rowRaw(2).substr(20, 35), Pad("User " + std::to_string(c.shown), 35));
    EXPECT_EQ(row(24).substr(0, 20), " [S-N] Search-Next [") << "the main menu is back";
    EXPECT_EQ(charAt(2, 1), '\xC9') << "the editor's frame";
    // Corners of the template window, at its top left and bottom left. Finding either would mean
    // that the return from T or V did not redraw the whole screen.
    EXPECT_NE(charAt(14, 5), '\xDA') << "no template window is left over";
    EXPECT_NE(charAt(14, 16), '\xC0');
  }
}

// G's field is as wide as the largest record number: four digits up to 9,999 records (a fifth
// key is not taken), five for 54,321, where four took "54321" as 5432. The file is sparse: only
// the caller's record and the one each case should open hold a name.
TEST_F(CommandLoopTest, GotoFieldIsAsWideAsTheLargestRecordNumber) {
  // A number beyond the file leaves the editor on the caller's record, so those cases expect
  // record 1. With a field of four, 12345 becomes 1234 because the fifth key is dropped.
  struct Case {
    const char* name;
    int count;
    const char* typed;
    int shown;  // from 1
    const char* header;
  } kCases[] = {
      {"9,999 records, the last", 9999, "9999", 9999, " Record 9999 / 9999 "},
      {"9,999 records, a fifth digit is not taken", 9999, "12345", 1234, " Record 1234 / 9999 "},
      {"9,998 records, one beyond the file", 9998, "9999", 1, " Record    1 / 9998 "},
      {"54,321 records, the last", 54321, "54321", 54321, " Record 54321 / 54321 "},
      {"54,321 records, a short number", 54321, "42", 42, " Record    42 / 54321 "},
      {"54,321 records, one beyond the file", 54321, "54322", 1, " Record     1 / 54321 "},
      {"54,321 records, a sixth digit is not taken", 54321, "123456", 12345, " Record 12345 / 54321 "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    users(1);
    // Growing a file this way fills it with zeros, so tens of thousands of records exist without
    // being written one by one.
    ASSERT_EQ(::truncate(path("Users.Bbs").c_str(), static_cast<off_t>(c.count) * USER_RECORD_SIZE), 0);
    const UserRecord shown = makeUser("User " + std::to_string(c.shown));
    FILE* f = std::fopen(path("Users.Bbs").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // shown counts from 1, the file offset from 0. In the cases that stay on record 1 this
    // overwrites the caller's record with the same name.
    ASSERT_EQ(std::fseek(f, static_cast<long>(c.shown - 1) * USER_RECORD_SIZE, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(&shown, sizeof shown, 1, f), 1u);
    // Closing writes out the buffered record, which has to be in the file before the editor reads
    // it.
    ASSERT_EQ(std::fclose(f), 0);
    // The file was changed directly and not through the node, so the node has to drop what it
    // knows of it before the run.
    node.userFile().invalidate();
    gUserEditor = UserEditor{};
    keys(std::string("G") + c.typed + "\r");
    mark();
    keys("Q");
    ASSERT_TRUE(runLoop());
    const std::string header = c.header;
    // The header is 20 characters long with four-digit numbers and 22 with five-digit ones, so the
    // length comes from the expected text.
    EXPECT_EQ(rowRaw(1).substr(40, header.size()), header) << screenDump();
    EXPECT_EQ(rowRaw(2).substr(20, 35), Pad("User " + std::to_string(c.shown), 35));
    EXPECT_EQ(gUserEditor.loadedRecord, c.shown - 1);
  }
}

// The field list runs down the left-hand side, through the comment and then down the right-hand
// side. 8 and 2 wrap around its ends silently, while 7 on the first field and a sideways move with
// nothing there ring. Enter on Level needs two keys, one to open the prompt and one to leave it,
// and then the mark moves on; Enter on a Yes/No field toggles it without a prompt, so the mark
// stays.
TEST_F(CommandLoopTest, CursorMovesInFieldEditMode) {
  struct Case {
    const char* name;
    const char* page;  // before "E"
    std::string keys;
    std::pair<int, int> mark;
    int bells;
  } kCases[] = {
      {"starts on User Name", "", "", {20, 2}, 0},
      {"8 on the first goes to the last, statistics", "", "8", {69, 16}, 0},
      {"8 on the first goes to the last, settings", "\t", "8", {69, 17}, 0},
      {"2 on the last goes to the first", "", "12", {20, 2}, 0},
      {"7 on the first signals", "", "7", {20, 2}, 1},
      {"7 goes back to the first", "", "227", {20, 2}, 0},
      {"1 on the last stays, silently", "", "11", {69, 16}, 0},
      {"4 on a left-hand field signals", "", "4", {20, 2}, 1},
      {"6 goes right on the row", "", "6", {69, 2}, 0},
      {"6 then 4 comes back", "", "64", {20, 2}, 0},
      {"6 on a right-hand field signals", "", "66", {69, 2}, 1},
      {"country has nothing on its right, statistics", "", "2226", {20, 5}, 1},
      {"country has Hidden on its right, settings", "\t", "2226", {69, 5}, 0},
      {"4 from the last statistics field", "", "14", {20, 16}, 0},
      {"comment has nothing on its right", "", Times(14, '2') + "6", {13, 19}, 1},
      {"Tab goes to User Name on the other page", "", "222\t", {20, 2}, 0},
      {"the other page's list after Tab", "", "\t1", {69, 17}, 0},
      {"Y on a text field stays", "", "Y", {20, 2}, 0},
      {"Y on Hidden moves on", "\t", Times(17, '2') + "Y", {69, 6}, 0},
      {"Enter on Hidden stays", "\t", Times(17, '2') + "\r", {69, 5}, 0},
      {"Enter on Level moves on after the prompt", "", "222222\r\r", {20, 9}, 0},
      {"N on In Tops moves on to the first", "\t", "1N", {20, 2}, 0},
  };
  for (const auto& c : kCases) {
    users(3);
    gUserEditor = UserEditor{};
    const int bellsBefore = node.bells();
    // The page key comes before E and is handled by the main loop; a Tab inside c.keys is handled
    // by field-edit mode.
    keys(std::string(c.page) + "E" + c.keys);
    // The script never leaves field-edit mode, because the mark is gone from the screen after
    // that.
    EXPECT_FALSE(runLoop()) << c.name;
    const auto found = marks();
    // Exactly one mark also proves that the cell it left was restored.
    ASSERT_EQ(found.size(), 1u) << c.name << "\n" << screenDump();
    EXPECT_EQ(found[0], c.mark) << c.name;
    EXPECT_EQ(colourAt(found[0].first, found[0].second), 0x13) << c.name;
    EXPECT_EQ(node.bells() - bellsBefore, c.bells) << c.name;
  }
}

// Each kind of field edited on record 2 and saved with "Y": the record in the file is the
// original with exactly that change.
TEST_F(CommandLoopTest, EditedFieldsAreSavedToTheFile) {
  // The change function is applied to a copy of the original record, so a case names just what
  // should differ. Typing 70000 for a level stores 70000 - 65536 = 4464, as that prompt holds 16
  // bits.
  struct Case {
    const char* name;
    const char* page;
    std::string keys;  // in field-edit mode
    void (*change)(UserRecord&);
  } kCases[] = {
      {"text", "", "\rJane Doe\r", [](UserRecord& u) { Put(u.name, "Jane Doe"); }},
      {"one blank empties a text", "", "22\r \r", [](UserRecord& u) { std::memset(u.city, 0, sizeof u.city); }},
      {"comment", "", Times(14, '2') + "\rLoves numbers\r", [](UserRecord& u) { Put(u.comment, "Loves numbers"); }},
      {"number", "", "222222\r250\r", [](UserRecord& u) { u.level = 250; }},
      {"number beyond 16 bits", "", "222222\r70000\r", [](UserRecord& u) { u.level = 4464; }},
      {"screen length", "", Times(11, '2') + "\r50\r", [](UserRecord& u) { u.screenLength = 50; }},
      {"minutes today", "", "22226\r15\r", [](UserRecord& u) { u.minutesToday = 15; }},
      {"online minutes", "", "18888\r123\r", [](UserRecord& u) { u.minutesOnline = 123; }},
      {"flags", "", "2222222\rAZ6\r", [](UserRecord& u) { u.flags ^= 0x80000041u; }},
      {"log level on Enter, twice", "", "22222222\r\r", [](UserRecord& u) { u.logLevel = 3; }},
      {"log level wraps to FRIEND", "", "22222222   ", [](UserRecord& u) { u.logLevel = 0; }},
      {"expiration date", "", Times(12, '2') + "\r31-12-27\r",
       [](UserRecord& u) {
         // For an expiration date the two digits 27 are read as 2027, stored as 127.
         u.expirationDate = PackedDate{31, 12, 127};
       }},
      {"impossible expiration date clears it", "", Times(12, '2') + "\r13-13-27\r",
       [](UserRecord& u) {
         // There is no month 13. An expiration date that does not parse is not asked for again but
         // becomes three zeros, which stands for no expiration.
         u.expirationDate = PackedDate{0, 0, 0};
       }},
      {"one blank clears the expiration date", "", Times(12, '2') + "\r \r",
       [](UserRecord& u) {
         // A blank differs from plain Enter: it counts as typed text, so the stored date is not
         // kept.
         u.expirationDate = PackedDate{0, 0, 0};
       }},
      {"birth day asked again until valid", "", "6\r31-04-92\r\r30-04-92\r",
       [](UserRecord& u) {
         // April has 30 days, so 31-04-92 is refused. The Enter after it answers the message, and
         // the prompt then opens a second time for the valid date.
         u.birthDate = PackedDate{30, 4, 92};
       }},
      {"first call", "", "26\r02-01-99\r",
       [](UserRecord& u) {
         // Read day first, as 2 January 1999. The same two digits 99 mean 2099 in an expiration
         // date, because the other dates are taken to lie in the past.
         u.firstCallDate = PackedDate{2, 1, 99};
       }},
      {"a birth year before 1980", "", "6\r13-02-53\r",
       [](UserRecord& u) {
         // 53 has to become 1953 and not 2053, as a birth day cannot lie ahead.
         u.birthDate = PackedDate{13, 2, 53};
       }},
      {"an expiration late this century", "", Times(12, '2') + "\r31-12-99\r",
       [](UserRecord& u) {
         // 199 is 2099: the expiration field accepts years ahead where a birth day or first call
         // would take 1999.
         u.expirationDate = PackedDate{31, 12, 199};
       }},
      {"one blank gives 0", "", "222222\r \r", [](UserRecord& u) { u.level = 0; }},
      {"Esc cancels a text", "", "\rJane\x1B", [](UserRecord&) {}},
      {"Esc cancels a number", "", "222222\r25\x1B", [](UserRecord&) {}},
      {"Esc cancels the flags", "", "2222222\rAZ\x1B", [](UserRecord&) {}},
      {"Esc cancels a date", "", "6\r01-01\x1B", [](UserRecord&) {}},
      {"Y twice: Hidden and Deleted", "\t", Times(17, '2') + "YY",
       [](UserRecord& u) { u.attributes |= USER_ATTR_HIDDEN | USER_ATTR_DELETED; }},
      {"N on In Tops", "\t", "1N", [](UserRecord& u) { u.attributes |= USER_ATTR_NOT_IN_TOPS; }},
      {"blank inverts a bit", "\t", Times(28, '2') + " ", [](UserRecord& u) { u.attributes ^= USER_ATTR_ATTENTION; }},
      {"Enter inverts a bit", "\t", Times(19, '2') + "\r", [](UserRecord& u) { u.attributes ^= USER_ATTR_ANSI; }},
      {"AVATAR cycles", "\t", Times(20, '2') + "  ",
       [](UserRecord& u) { u.attributes = (u.attributes & ~USER_ATTR_AVATAR_MODE) | USER_AVATAR_AVT0PLUS; }},
  };
  for (const auto& c : kCases) {
    const auto list = users(3);
    gUserEditor = UserEditor{};
    // 6 goes to record 2. At the end the first Q leaves field-edit mode, Y answers the save
    // question and the last Q ends the loop.
    keys(std::string("6") + c.page + "E" + c.keys + "QYQ");
    ASSERT_TRUE(runLoop()) << c.name << "\n" << screenDump();
    UserRecord expected = list[1];
    c.change(expected);
    // A byte comparison of the whole record catches a field written too long or a neighbour
    // touched by mistake.
    EXPECT_TRUE(SameBytes(storedUser(1), expected)) << c.name;
    EXPECT_TRUE(SameBytes(storedUser(0), list[0])) << c.name;
    EXPECT_TRUE(SameBytes(storedUser(2), list[2])) << c.name;
    // The caller is on record 0 and the edits go to record 1, so the host must not be told that
    // the caller's record changed.
    EXPECT_EQ(node.userChangedCount(), 0) << c.name;
  }
}

// Whatever a value drew over, the next record's screen is what a redraw of it shows.
TEST_F(CommandLoopTest, PagingLeavesNothingOfTheRecordBefore) {
  struct Case {
    const char* name;
    std::string page;
  } kCases[] = {{"statistics page", ""}, {"settings page", "\t"}};
  for (const auto& c : kCases) {
    auto list = users(3);
    // Filled to the last byte, these texts run past their usual width and over the labels on their
    // right, which is what paging to a shorter record has to repair.
    std::memset(list[0].name, 'N', sizeof list[0].name);  // no terminators: shown in full
    std::memset(list[0].alias, 'A', sizeof list[0].alias);
    std::memset(list[0].comment, 'C', sizeof list[0].comment);
    std::memset(list[0].city, 'Y', sizeof list[0].city);
    std::memset(list[0].voicePhone, '9', sizeof list[0].voicePhone);
    writeUsers(list);
    // The caller's own record is shown from the live copy, so changing the file alone would not
    // bring the long texts to the screen.
    node.vars().user = list[0];
    gUserEditor = UserEditor{};
    keys(c.page);
    EXPECT_FALSE(runLoop());
    // The name field normally ends in column 55; an N in column 56 stands where the right-hand
    // label begins. Without this check the comparison below could pass with nothing to clean up.
    EXPECT_EQ(charAt(56, 2), 'N') << c.name << ": drawn in full";
    EXPECT_EQ(charAt(56, 11), 'A') << c.name;
    gUserEditor = UserEditor{};
    keys(c.page + "6");
    EXPECT_FALSE(runLoop());
    const std::string paged = screenDump();
    gUserEditor = UserEditor{};
    // R redraws the whole screen, so its picture is the reference for the one reached by paging
    // alone.
    keys(c.page + "6R");
    EXPECT_FALSE(runLoop());
    EXPECT_EQ(paged, screenDump()) << c.name;
  }
}

TEST_F(CommandLoopTest, HeaderAsWideAsTheLargestRecordNumber) {
  // The smallest count that needs five digits.
  users(10000);
  keys("17");  // from the last record back to the first
  EXPECT_FALSE(runLoop());
  // Record 1 is padded to five places because the total has five. The frame characters on both
  // sides show that the header neither shrank nor left digits of the last record behind.
  EXPECT_EQ(rowRaw(1).substr(38, 26), "\xCD\xCD Record     1 / 10000 \xCD\xCD");
}

TEST_F(CommandLoopTest, PromptBlanksAllOfALongValue) {
  auto list = users(3);
  // Nine digits on purpose: a six-cell prompt covers 100000, and the rest, 896, would stay visible
  // behind the typed 5 if the field were not blanked first.
  list[1].minutesOnline = 100000896;
  writeUsers(list);
  keys("6E18888\r5");  // Online (min): the prompt is six wide, the value nine
  EXPECT_FALSE(runLoop());
  // An octal escape ends after three digits, so \376 is the edit mark and the 5 after it is the
  // typed digit; a hex escape would have swallowed the 5. Eight blanks follow up to the frame.
  EXPECT_EQ(rowRaw(12).substr(68, 11), "\3765        \xBA") << screenDump();
}

// A changed text leaves nothing of the old one behind its terminator; a text typed back to
// what it was keeps the record as it was, so no question is asked for nothing.
TEST_F(CommandLoopTest, ChangedTextsKeepNoOldBytes) {
  struct Case {
    const char* name;
    std::string keys;      // in field-edit mode, on the password
    std::string password;  // the 16 bytes stored afterwards
    bool asked;
  } kCases[] = {
      {"a shorter password", "\rsecret\r", std::string("secret") + std::string(10, '\0'), true},
      {"cleared with one blank", "\r \r", std::string(16, '\0'), true},
      {"typed back as it was", "\rPPPP\r", std::string("PPPP\0QQQQQQQQQQ\0", 16), false},
  };
  // With the password hidden the prompt would show a mask, and the cases here are about the plain
  // text.
  gSettings.HidePassword = 0;
  for (const auto& c : kCases) {
    auto list = users(3);
    // The explicit length of 16 carries the zero in the middle and the Qs behind it, which a
    // string function would stop at. Typing PPPP again matches the loaded text up to its
    // terminator, so the editor copies back all 16 loaded bytes and the Qs survive.
    std::memcpy(list[1].password, "PPPP\0QQQQQQQQQQ\0", 16);  // old text behind the terminator
    writeUsers(list);
    gUserEditor = UserEditor{};
    // With a question, Y saves and Q ends; without one, Y is no key and Q ends.
    keys("6E2" + c.keys + "Q" + (c.asked ? "Y" : "") + "Q");
    ASSERT_TRUE(runLoop()) << c.name << "\n" << screenDump();
    const UserRecord back = storedUser(1);
    EXPECT_EQ(std::string(back.password, 16), c.password) << c.name;
    UserRecord rest = back;
    // With the password made equal, the comparison covers the rest of the record alone.
    std::memcpy(rest.password, list[1].password, 16);
    EXPECT_TRUE(SameBytes(rest, list[1])) << c.name << ": nothing else changes";
  }
}

// Enter holds an empty birth day instead of asking again; a date that does not parse is
// answered with its reason.
TEST_F(CommandLoopTest, DatePromptsLetTheOperatorOut) {
  auto list = users(3);
  list[1].birthDate = PackedDate{0, 0, 0};
  list[1].firstCallDate = PackedDate{0, 0, 0};
  writeUsers(list);
  keys("6E6\r\r2\r\rQQ");  // Enter on both, then leave: nothing changed, nothing asked
  ASSERT_TRUE(runLoop()) << screenDump();
  // Three zeros are no real date, yet they must come through the prompts unchanged.
  EXPECT_TRUE(SameBytes(storedUser(1), list[1]));

  gUserEditor = UserEditor{};
  // The script stops at the message, which waits for Enter, so its text can be read from the
  // screen.
  keys("6E6\r31-04-92\r");
  EXPECT_FALSE(runLoop());
  EXPECT_EQ(row(22), Centred("31-04-92 is no date: type it as dd-mm-yy, or press [ENTER] to keep the field."));
  EXPECT_EQ(row(23), Centred("Press [ENTER] to continue."));
  // One more Enter answers the message, and the birth day prompt opens again.
  keys("6E6\r31-04-92\r\r");
  EXPECT_FALSE(runLoop());
  EXPECT_EQ(rowRaw(22).substr(0, 40), Centred("Field: Birth Day \xC4\xC4 Contents: 00-00-00").substr(0, 40))
      << "asked again";
}

// Leaving field-edit mode without a change asks nothing: the "Q" behind it ends the loop
// (a question would wait for Y, N or Enter, and the keys would run out).
TEST_F(CommandLoopTest, NoQuestionWithoutAChange) {
  // Unchanged means equal to the loaded bytes, not untouched. The log level starts at 1 here, so
  // four blanks go 2, 3, 0, 1; the AVATAR mode returns after three. Enter on 70000 online minutes
  // hands back the 4464 that was shown, which is taken as no change, so the upper half is kept.
  struct Case {
    const char* name;
    std::string keys;  // in field-edit mode
  } kCases[] = {
      {"nothing done", ""},
      {"text changed back", "\rSomeone else\r8\rUser 2\r"},
      {"log level round", "22222222    "},
      {"Enter alone on a text", "\r\r"},
      {"Enter alone keeps a birth day of 1950", "6\r\r"},
      {"Enter alone keeps online minutes beyond 16 bits", "18888\r\r"},
      {"Enter alone keeps a masked password", "2\r\r"},
      {"deleted twice", ".\r.\r"},
      {"AVATAR round", "\t" + Times(20, '2') + "   "},
      {"flag on and off", "2222222\rAA\r"},
  };
  for (const auto& c : kCases) {
    const auto list = users(3);
    gUserEditor = UserEditor{};
    keys("6E" + c.keys + "QQ");
    // True means that the second Q reached the main loop.
    ASSERT_TRUE(runLoop()) << c.name << "\n" << screenDump();
    EXPECT_TRUE(SameBytes(storedUser(1), list[1])) << c.name;
  }
}

TEST_F(CommandLoopTest, NoToTheSaveQuestionRestoresEverything) {
  const auto list = users(3);
  // Changes the name, switches a flag, goes to the settings page, sets Hidden and Deleted with YY
  // and inverts ANSI codes with the blank, so the restore is tested on both pages and in several
  // kinds of field.
  const std::string edits = "\rChanged\r222222\rA\r\t" + Times(17, '2') + "YY ";
  keys("6E" + edits + "Q");
  EXPECT_FALSE(runLoop());
  const std::string question = "The current user-record is changed! Do you want to save it? [Y/n]";
  EXPECT_EQ(row(22), Centred(question));
  // The question has 65 characters and starts in column 8. "changed" begins 27 characters in, at
  // column 35, its exclamation mark is in column 42 and the bracket in column 68.
  EXPECT_EQ(colourAt(8, 22), 3);
  EXPECT_EQ(colourAt(35, 22), 0x13);  // changed
  EXPECT_EQ(colourAt(42, 22), 3);     // !
  EXPECT_EQ(colourAt(68, 22), 7);     // [Y/n]
  EXPECT_EQ(row(20).substr(3, 9), " CHANGED ");

  gUserEditor = UserEditor{};
  // No Q follows the N, so the main loop is left waiting and the restored screen can be checked.
  keys("6E" + edits + "QN");
  EXPECT_FALSE(runLoop());
  EXPECT_TRUE(SameBytes(storedUser(1), list[1]));
  // The record in memory must go back as well, or a later save from the main loop would write the
  // discarded edits.
  EXPECT_TRUE(SameBytes(gUserEditor.current, list[1]));
  // The discarded values are gone from the screen too; the editor stays on the settings page.
  EXPECT_EQ(row(2).substr(20, 8), "User 2  ");
  EXPECT_EQ(row(9).substr(20, 32), Times(32, '-'));
  EXPECT_EQ(rowRaw(5).substr(55, 18), "Hidden......: No  ");
  EXPECT_EQ(rowRaw(6).substr(55, 18), "Deleted.....: No  ");
  EXPECT_EQ(rowRaw(7).substr(55, 18), "ANSI codes..: Yes ");
  // Plain frame where the CHANGED mark stood, and in row 1 where the DELETED mark stood.
  EXPECT_EQ(rowRaw(20).substr(3, 9), Times(9, '\xCD'));
  EXPECT_EQ(rowRaw(1).substr(3, 9), Times(9, '\xCD'));
}

// On the statistics page the key has to report the new state in words. The script ends before the
// Enter, so the message is still on screen.
TEST_F(CommandLoopTest, DeleteMessages) {
  struct Case {
    const char* name;
    bool wasDeleted;
    const char* keys;
    std::string word;
  } kCases[] = {
      {"delete", false, "6.", "DELETED"},
      {"undelete", true, "6.", "UNDELETED"},
      {"in field-edit mode", false, "6E.", "DELETED"},
  };
  for (const auto& c : kCases) {
    auto list = users(3);
    if (c.wasDeleted) {
      list[1].attributes |= USER_ATTR_DELETED;
      writeUsers(list);
    }
    gUserEditor = UserEditor{};
    keys(c.keys);
    EXPECT_FALSE(runLoop()) << c.name;  // waiting for Enter
    const std::string message = Centred("Current user is now " + c.word + "!");
    EXPECT_EQ(row(22), message) << c.name;
    EXPECT_EQ(row(23), Centred("Press [ENTER] to continue.")) << c.name;
    // find() counts from 0 and columns from 1. The colours are checked just before the word, on
    // its first and last letter and behind it, which shows that the colour codes enclose UN as
    // well.
    const int at = static_cast<int>(message.find(c.word)) + 1;
    EXPECT_EQ(colourAt(at - 2, 22), 7) << c.name;
    EXPECT_EQ(colourAt(at, 22), 2) << c.name;
    EXPECT_EQ(colourAt(at + static_cast<int>(c.word.size()) - 1, 22), 2) << c.name;
    EXPECT_EQ(colourAt(at + static_cast<int>(c.word.size()), 22), 7) << c.name;
  }
}

// In main mode the key writes the record at once, so no CHANGED mark appears; in field-edit mode
// the file stays as it was until the save question is answered. The statistics page needs an Enter
// after the message, while the settings page shows the bit itself and takes the next key directly.
TEST_F(CommandLoopTest, DeleteOnBothPagesAndInBothModes) {
  struct Case {
    const char* name;
    std::string keys;  // ends where the editor waits for a key
    bool inFile;
    bool deletedMark;
    bool changedMark;
    bool settingsPage;
  } kCases[] = {
      {"main mode, statistics page", "6.\r", true, true, false, false},
      {"main mode, twice", "6.\r.\r", false, false, false, false},
      {"main mode, settings page", "6\t.", true, true, false, true},
      {"field-edit mode, statistics page", "6E.\r", false, true, true, false},
      {"field-edit mode, settings page", "6\tE.", false, true, true, true},
      {"field-edit mode, then saved", "6E.\rQY", true, true, false, false},
      {"field-edit mode, twice", "6\tE..Q", false, false, false, true},
  };
  for (const auto& c : kCases) {
    const auto list = users(3);
    gUserEditor = UserEditor{};
    keys(c.keys);
    EXPECT_FALSE(runLoop()) << c.name;
    EXPECT_EQ((storedUser(1).attributes & USER_ATTR_DELETED) != 0, c.inFile) << c.name;
    // With the Deleted bit cleared the stored record must equal the original, so no other
    // attribute was touched.
    UserRecord undeleted = storedUser(1);
    undeleted.attributes &= ~USER_ATTR_DELETED;
    EXPECT_TRUE(SameBytes(undeleted, list[1])) << c.name;
    EXPECT_EQ(rowRaw(1).substr(3, 9), c.deletedMark ? " DELETED " : Times(9, '\xCD')) << c.name;
    EXPECT_EQ(rowRaw(20).substr(3, 9), c.changedMark ? " CHANGED " : Times(9, '\xCD')) << c.name;
    if (c.settingsPage) {
      EXPECT_EQ(rowRaw(6).substr(55, 17), c.deletedMark ? "Deleted.....: Yes" : "Deleted.....: No ") << c.name;
      EXPECT_EQ(colourAt(70, 6), c.deletedMark ? 0x11 : 7) << c.name;
    }
  }
}

// The first run stops at the message and the second answers it, which fixes the order: clear in
// memory, tell the operator, then write.
TEST_F(CommandLoopTest, ClearingTodaysLimits) {
  const std::string message = "\"Time Used\" and  \"DnLoads (Kb)\" for today are cleared for this user.";
  struct Case {
    const char* name;
    const char* page;
    // Row 6 holds Time Used on one page and Deleted on the other. The first must already show 0
    // behind the message, and the second must not be drawn over by a field of the hidden page.
    std::string right6;  // columns 56 to 74 of row 6 while the message shows
  } kCases[] = {
      {"statistics page", "", "Time Used...: 0    "},
      {"settings page", "\t", "Deleted.....: No   "},
  };
  for (const auto& c : kCases) {
    auto list = users(3);
    list[1].minutesToday = 77;
    list[1].downloadKbToday = 512;
    writeUsers(list);
    gUserEditor = UserEditor{};
    keys(std::string("6") + c.page + "C");
    EXPECT_FALSE(runLoop()) << c.name;
    const std::string shown = Centred(message);
    EXPECT_EQ(row(22), shown) << c.name;
    // Turns a piece of the message into its screen column, so the colour checks do not depend on
    // counted positions.
    const auto column = [&](const char* word) { return static_cast<int>(shown.find(word)) + 1; };
    EXPECT_EQ(colourAt(column("\"Time"), 22), 7) << c.name;
    EXPECT_EQ(colourAt(column("Time Used"), 22), 2) << c.name;
    EXPECT_EQ(colourAt(column("DnLoads"), 22), 2) << c.name;
    EXPECT_EQ(colourAt(column("Kb)\""), 22), 2) << c.name;
    EXPECT_EQ(colourAt(column("today"), 22), 3) << c.name;
    EXPECT_EQ(colourAt(column("are cleared"), 22), 7) << c.name;
    EXPECT_EQ(rowRaw(6).substr(55, 19), c.right6) << c.name;
    EXPECT_EQ(int{storedUser(1).minutesToday}, 77) << c.name;  // saved after the message

    gUserEditor = UserEditor{};
    keys(std::string("6") + c.page + "C\rQ");
    ASSERT_TRUE(runLoop()) << c.name;
    UserRecord expected = list[1];
    expected.minutesToday = 0;
    expected.downloadKbToday = 0;
    EXPECT_TRUE(SameBytes(storedUser(1), expected)) << c.name;
    // The main menu is back in the rows that the message used.
    EXPECT_EQ(row(21).substr(0, 16), " [4-6] Prev-Next") << c.name;
  }
}

// The caller's record exists twice, in the file and live at the host. The editor shows the live
// values, and saving that record updates both and tells the host; saving another record leaves
// both copies alone.
TEST_F(CommandLoopTest, CallersOwnRecordKeptInStepWithTheHost) {
  struct Case {
    const char* name;
    const char* keys;
    int changedCalls;
    int16_t liveMinutes;
    int16_t fileMinutes;  // record 0's
    std::string shown;    // Time Used on the screen at the end
  } kCases[] = {
      {"shown from the live record", "Q", 0, 42, 5, "42"},
      {"own record saved", "C\rQ", 1, 0, 0, "0"},
      {"own record edited and saved", "E22226\r9\rQYQ", 1, 9, 9, "9"},
      {"other record saved", "6C\rQ", 0, 42, 5, "0"},
  };
  for (const auto& c : kCases) {
    auto list = users(2);
    list[0].minutesToday = 5;
    writeUsers(list);
    // File and live copy now differ, 5 against 42, so the screen shows which of the two was read.
    node.vars().user.minutesToday = 42;  // the call in progress
    const int before = node.userChangedCount();
    gUserEditor = UserEditor{};
    keys(c.keys);
    ASSERT_TRUE(runLoop()) << c.name;
    EXPECT_EQ(row(6).substr(55), "Time Used...: " + c.shown + Times(9 - static_cast<int>(c.shown.size()), ' ') + "\xBA")
        << c.name;
    EXPECT_EQ(node.userChangedCount() - before, c.changedCalls) << c.name;
    EXPECT_EQ(int{node.vars().user.minutesToday}, c.liveMinutes) << c.name;
    EXPECT_EQ(int{storedUser(0).minutesToday}, c.fileMinutes) << c.name;
    // After a save the two copies must agree in the whole record, not just in the minutes.
    if (c.changedCalls) {
      EXPECT_TRUE(SameBytes(storedUser(0), node.vars().user)) << c.name;
    }
  }
}

// Both level fields ask for the level text and the flags field for the flag text. If the host
// cannot show it, the operator gets a message and the log a line, the latter only with WriteToLog
// on.
TEST_F(CommandLoopTest, MissingHelpScreenIsReportedAndLogged) {
  struct Case {
    const char* name;
    std::string keys;  // in field-edit mode
    int16_t writeToLog;
    const char* file;
  } kCases[] = {
      {"level", "222222?", 1, "LEVELS"},
      {"expiration level", Times(13, '2') + "?", 1, "LEVELS"},
      {"flags", "2222222?", 1, "FLAGHELP"},
      {"not logged with WriteToLog off", "2222222?", 0, "FLAGHELP"},
  };
  for (const auto& c : kCases) {
    users(2);
    gSettings.WriteToLog = c.writeToLog;
    std::snprintf(gSettings.LevelTextFile, sizeof gSettings.LevelTextFile, "LEVELS");
    std::snprintf(gSettings.FlagTextFile, sizeof gSettings.FlagTextFile, "FLAGHELP");
    // Starts with an empty log, so the lines found belong to this case.
    writeFile("bbshost.log", "");
    gUserEditor = UserEditor{};
    keys("E" + c.keys);
    EXPECT_FALSE(runLoop()) << c.name;  // waiting for Enter
    const std::string message = std::string("Oops! Can't locate ") + c.file + ".ANS in the TEXT directory!";
    EXPECT_EQ(row(22), Centred(message)) << c.name;
    EXPECT_EQ(row(23), Centred("Press [ENTER] to continue.")) << c.name;
    const int at = static_cast<int>(Centred(message).find(c.file)) + 1;
    EXPECT_EQ(colourAt(at - 2, 22), 3) << c.name;
    EXPECT_EQ(colourAt(at, 22), 1) << c.name;
    // The file's extension takes four cells and a blank follows, so this is the first letter after
    // the coloured name.
    EXPECT_EQ(colourAt(at + static_cast<int>(std::strlen(c.file)) + 5, 22), 3) << c.name;
    std::vector<std::string> expectedLog;
    if (c.writeToLog)
      expectedLog.push_back(std::string("KALDERUS says: ") + c.file + ".ANS\\x03 doesn't exist in the TEXT directory!");
    EXPECT_EQ(logLines(), expectedLog) << c.name;

    // After Enter the edit menu is back and the cursor mark where it was.
    keys("E" + c.keys + "\r");
    // Enter answers the message, and the editor then waits in field-edit mode again.
    EXPECT_FALSE(runLoop()) << c.name;
    EXPECT_EQ(row(21), "   [8] Prv. field [4] Rght field [7] Frst field [.] Delete rec [E] Edit field") << c.name;
    EXPECT_EQ(marks().size(), 1u) << c.name;
  }
}

// User Name and Password have no help text, so ? rings once on each and the menu rows stay as they
// are.
TEST_F(CommandLoopTest, HelpOnlyForLevelsAndFlags) {
  users(2);
  keys("E?2?");
  EXPECT_FALSE(runLoop());
  EXPECT_EQ(node.bells(), 2);
  EXPECT_EQ(row(22), "   [2] Next field [6] Left field [1] Last field [R] Redraw Scr [?] Show help");
}

// The callback placed in the host table captures nothing, so it hands out the requested name
// through this variable.
std::string gShownScreen;

TEST_F(CommandLoopTest, HelpScreenShownThenWholeScreenRedrawn) {
  users(2);
  gSettings.WriteToLog = 1;
  writeFile("bbshost.log", "");
  gShownScreen.clear();
  auto withHelpScreens = [] {
    // Works on a copy of the host's table, so a single entry is replaced and the others keep
    // working.
    HostApi api = *HostTable();
    api.showTextFile = [](const char* name, const char*) {
      gShownScreen = name;
      HostPutString("\x0C");  // the screen takes the whole terminal
      // Zero reports the screen as shown, which keeps the missing-file message and its log line
      // away.
      return 0;
    };
    HostBind(&api);
    runEditor(gUserEditor);
  };
  keys("E222222?");
  EXPECT_FALSE(run(withHelpScreens));
  // The level text's name in default settings, as SetUp leaves them.
  EXPECT_EQ(gShownScreen, "USEDLEVL");
  EXPECT_EQ(row(24), Centred("Press [ENTER] to continue."));
  EXPECT_TRUE(logLines().empty());

  keys("E222222?\r");
  EXPECT_FALSE(run(withHelpScreens));
  // The help text wiped the terminal, so the frame and fields have to be back and not just the
  // menu rows.
  EXPECT_EQ(row(2).substr(0, 26), " \xBA User Name......: User 1");
  EXPECT_EQ(row(21).substr(0, 16), "   [8] Prv. fiel");
  const auto found = marks();
  ASSERT_EQ(found.size(), 1u);
  // The mark returns to Level, where help was asked for.
  EXPECT_EQ(found[0], std::make_pair(20, 8));
}

// The keys invert a setting, so the expected value depends on the starting one. A second ! needs
// an Enter before it to answer the first message.
TEST_F(CommandLoopTest, SettingKeys) {
  struct Case {
    const char* name;
    const char* keys;
    bool (*check)();
    int checkRow;
    std::string shown;
  } kCases[] = {
      {"* hides the menu", "*", [] { return gSettings.ShowCommandLine == 0; }, 22,
       Centred("Press [*] to display the menu.")},
      {"= shows the password", "=", [] { return gSettings.HidePassword == 0; }, 3, " \xBA Password.......: User 1's"},
      {"! excludes the alias", "!", [] { return gSettings.SearchAliasAlso == 0; }, 22,
       Centred("The ALIAS will be EXCLUDED in the next search...")},
      {"! twice includes it again", "!\r!", [] { return gSettings.SearchAliasAlso == 1; }, 22,
       Centred("The ALIAS will be INCLUDED in the next search...")},
      {"Z sets the search rate", "Z50\r", [] { return gSettings.FuzzySearchRate == 50; }, 21,
       " [4-6] Prev-Next   [E] Edit user  \xC4>\xDD Toggle scr [V] Validate   [T] Ed template"},
  };
  for (const auto& c : kCases) {
    auto list = users(2);
    Put(list[0].password, "User 1's");
    // Record 1 is the caller's and is drawn from the live copy, so the password has to be there
    // for = to reveal it.
    node.vars().user = list[0];
    gSettings = Settings{};
    gSettings.SearchAliasAlso = 1;
    gUserEditor = UserEditor{};
    keys(c.keys);
    EXPECT_FALSE(runLoop()) << c.name;
    EXPECT_TRUE(c.check()) << c.name;
    EXPECT_EQ(row(c.checkRow).substr(0, c.shown.size()), c.shown) << c.name << "\n" << screenDump();
    const size_t word = c.shown.find("CLUDED");
    if (word != std::string::npos) {
      // word is the position of CLUDED counted from 0, so column word - 1 holds the first letter
      // of IN or EX. Column word + 8 is already in the text that follows.
      EXPECT_EQ(colourAt(static_cast<int>(word) - 1, 22), 2) << c.name;
      EXPECT_EQ(colourAt(static_cast<int>(word) + 8, 22), 7) << c.name;
    }
  }
}

// The mask is as long as the password, six characters for "secret". Enter alone must not store it,
// or the password would turn into six asterisks.
TEST_F(CommandLoopTest, PasswordPromptShowsTheMaskWhenHidden) {
  struct Case {
    const char* name;
    int16_t hide;
    std::string typed;
    std::string contents;
    const char* stored;
  } kCases[] = {
      {"hidden, kept", 1, "", "******", "secret"},
      {"hidden, replaced", 1, "newpw", "******", "newpw"},
      {"shown, kept", 0, "", "secret", "secret"},
  };
  for (const auto& c : kCases) {
    users(2);
    gSettings.HidePassword = c.hide;
    gUserEditor = UserEditor{};
    keys("6E2\r");
    EXPECT_FALSE(runLoop()) << c.name;
    EXPECT_EQ(row(22), Centred("Field: Password \xC4\xC4 Contents: " + c.contents)) << c.name;

    gUserEditor = UserEditor{};
    // Where the password is kept no question comes up: the first Q leaves field-edit mode, the Y
    // is not a main key and the last Q ends the loop.
    keys("6E2\r" + c.typed + "\rQYQ");
    ASSERT_TRUE(runLoop()) << c.name;
    EXPECT_STREQ(storedUser(1).password, c.stored) << c.name;
  }
}

// The title screen checks the terminal again. If it refuses, the main loop ends without a Q, so
// both cases return true and the screen tells them apart.
TEST_F(CommandLoopTest, TitleScreenAgainOrTheEnd) {
  struct Case {
    const char* name;
    uint32_t attributes;
    const char* keys;
    bool editorShown;
  } kCases[] = {
      {"terminal still fine", USER_ATTR_ANSI, "?\rQ", true},
      {"terminal refused: the loop ends", 0, "?\r", false},
  };
  for (const auto& c : kCases) {
    users(2);
    gUserEditor = UserEditor{};
    // Set after users(), which overwrites the live record.
    node.vars().user.attributes = c.attributes;
    keys(c.keys);
    ASSERT_TRUE(runLoop()) << c.name;
    EXPECT_EQ(row(2).substr(0, 26) == " \xBA User Name......: User 1", c.editorShown) << c.name;
  }
}

TEST_F(CommandLoopTest, SearchFindsOrLeavesTheRecordInHand) {
  std::vector<UserRecord> list = {makeUser("Alice"), makeUser("Bob"), makeUser("Carol")};
  writeUsers(list);
  node.vars().user = list[0];
  keys("SCarol\r");
  EXPECT_FALSE(runLoop());
  EXPECT_EQ(row(2).substr(20, 6), "Carol ");
  EXPECT_EQ(rowRaw(1).substr(40, 20), " Record    3 /    3 ");

  // Nothing found: the shown record is in hand again, so "." marks it and no other.
  gUserEditor = UserEditor{};
  // Clears what the first search left, so that the second one starts fresh.
  gSearchState = SearchState{};
  // Goes to Bob and searches in vain. The search reads other records into the editor, so Bob must
  // be loaded again before the next key; otherwise . would mark and save the wrong record.
  keys("6SNobody at all\r");
  mark();  // the search polls for its abort key
  keys(".\rQ");
  ASSERT_TRUE(runLoop());
  EXPECT_NE(storedUser(1).attributes & USER_ATTR_DELETED, 0u);
  // Carol, the last record of the file, must not have taken the mark.
  EXPECT_EQ(storedUser(2).attributes & USER_ATTR_DELETED, 0u);
  EXPECT_EQ(row(2).substr(20, 4), "Bob ");
}

}  // namespace
