/*
 * Checks what the editor paints on the test host's screen, text and colours, against literal rows
 * and cells. Two tests feed keys to runEditor, to cover the page switch and moving between
 * records; there run() returning false is the expected end, because the keys run out and the line
 * drops. The others fill gUserEditor themselves and call drawScreen or drawField inside run(), so
 * that chosen parts can be drawn without the command loop. Settings and editor state are globals,
 * which the fixture resets before each test. Screen columns count from 1 but string positions from
 * 0, so index 20 is column 21.
 */
#include "editor/editor_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/settings.h"
#include "editor/command_loop.h"
#include "tests/harness.h"

namespace {

constexpr char kV = '\xBA';  // the frame's sides
constexpr char kH = '\xCD';  // its top and bottom

// A row inside the frame, with texts placed at their columns.
std::string Framed(const std::vector<std::pair<int, std::string>>& texts) {
  // The row is 79 characters long: a blank, a side, 76 blanks and the other side. A text placed at
  // column 4 replaces characters from index 3 on and keeps the length, as long as it ends before
  // the right side.
  std::string r = " " + std::string(1, kV) + std::string(76, ' ') + kV;
  for (const auto& [column, text] : texts) r.replace(column - 1, text.size(), text);
  return r;
}

// Columns 56 to 79 of a row: a right-hand label, the mark's column, the value and the frame.
std::string RightPart(const std::string& label, const std::string& value) {
  // With a label of 13 characters the value starts at column 70: 56 plus 13 plus the blank that
  // stands in the mark's column.
  std::string r = label + " " + value;
  // Padding to 23 characters puts the frame at column 79, and makes the comparison fail if
  // anything of the other page is left behind a short value.
  r.resize(23, ' ');
  return r + kV;
}

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  // snprintf cuts the text to N - 1 characters and always terminates it, so a record filled
  // through here never has an unterminated field. The test for those writes the bytes directly.
  std::snprintf(field, N, "%s", text.c_str());
}

// Shares one well-known record and a way to draw any record without keys. The editor and its
// settings live in globals that outlast a test, so SetUp has to put both back to their defaults.
class EditorScreenTest : public ModuleTest {
 protected:
  static UserRecord knownUser() {
    UserRecord u = makeUser("Ada Lovelace");
    Put(u.voicePhone, "030-1234567");
    Put(u.dataPhone, "030-7654321");
    u.level = 250;
    // The highest bit is the first flag and the lowest the last, so the bits read from left to
    // right as the row shows them: bit 31 is A, bit 29 is C, bit 6 is Z and bit 0 is 6.
    u.flags = 0x80000000u | 0x20000000u | 0x40u | 0x1u;  // A, C, Z, 6
    u.logLevel = 3;
    Put(u.alias, "Countess");
    u.netmailCredit = 100;
    // The third number counts years from 1900 and the screen shows its last two digits: 127 is
    // 2027 and appears as 27.
    u.expirationDate = PackedDate{31, 12, 127};
    u.expirationLevel = 5;
    Put(u.comment, "Wrote the first program");
    u.birthDate = PackedDate{10, 12, 115};
    u.minutesToday = 42;
    u.downloadKbToday = 1234;
    u.timesCalled = 321;
    u.messagesPosted = 17;
    u.minutesOnline = 100000;  // beyond 16 bits
    u.downloads = 12;
    u.downloadKb = 4567;
    u.uploads = 3;
    u.uploadKb = 890;
    u.lastCallTime = PackedTime{9, 5, 7};
    // The NOT_IN_TOPS bit is set so that the In Tops field must show No, the inverse of its bit.
    // The bits of 0x00FF0000 are set as well and must not alter any of the settings shown.
    u.attributes = USER_ATTR_ANSI | USER_ATTR_HIDDEN | USER_ATTR_NOT_IN_TOPS | USER_AVATAR_AVT0PLUS |
                   USER_ATTR_MORE_PROMPT | 0x00FF0000u;
    return u;
  }

  void SetUp() override {
    gSettings = Settings{};
    gUserEditor = UserEditor{};
  }

  // Draws u as the loaded record with the given parts, outside the command loop.
  void draw(const UserRecord& u, uint16_t set, int page = 0) {
    // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on and compares
    // whatever is on the screen.
    ASSERT_TRUE(run([&] {
      gUserEditor.current = u;
      // The baseline equals the current record, so the editor has no difference to mark as
      // CHANGED.
      gUserEditor.baseline = u;
      // Record numbers are counted from 0 here and from 1 on the screen.
      gUserEditor.loadedRecord = 0;
      gUserEditor.page = static_cast<int16_t>(page);
      drawScreen(gUserEditor, set);
    }));
  }
};

TEST_F(EditorScreenTest, MainScreenOfAKnownRecordOnBothPages) {
  UserRecord known = knownUser();
  writeUsers({makeUser("First"), known, makeUser("Third")});
  // Number 1 is the second record in the file, so the header has to read 2 of 3. The host's copy
  // of the user is set to the same record, to agree with the file.
  node.vars().userRecordNumber = 1;
  node.vars().user = known;
  // No keys: the loop draws its first screen and the line goes while it waits.
  EXPECT_FALSE(run([] { runEditor(gUserEditor); }));

  // 2 + 38 characters stand before the header text, 20 in it and 19 after it, which makes 79. Both
  // numbers are right-aligned in four places.
  const std::string top = " \xC9" + std::string(38, kH) + " Record    2 /    3 " + std::string(18, kH) + "\xBB";
  // The month is shown by name and the year in full, unlike the dates in the form. The text starts
  // at column 40, which puts the day at 52, the month at 55 and the last digit of the time at 74.
  const std::string bottom =
      " \xC8" + std::string(37, kH) + " Last Call: 20 Dec 2026 at 09:05:07" + std::string(4, kH) + "\xBC";
  const std::string expected[24] = {
      top,
      Framed({{4, "User Name......: Ada Lovelace"}, {56, "Birth Day...: 10-12-15"}}),
      Framed({{4, "Password.......: ******"}, {56, "First Call..: 01-03-25"}}),
      Framed({{4, "City...........: Utrecht"}}),
      Framed({{4, "Country........: Netherlands"}, {56, "   (Today)"}}),
      Framed({{4, "Voice Tel......: 030-1234567"}, {56, "Time Used...: 42"}}),
      Framed({{4, "Data/Fax.......: 030-7654321"}, {56, "DnLoads (Kb): 1234"}}),
      Framed({{4, "Level..........: 250"}}),
      Framed({{4, "Flags..........: A-C----------------------Z-----6"}, {56, "   (Total)"}}),
      Framed({{4, "Log-Level......: DANGEROUS"}, {56, "Times Called: 321"}}),
      Framed({{4, "Alias..........: Countess"}, {56, "# Msg Posted: 17"}}),
      Framed({{56, "Online (min): 100000"}}),
      Framed({{4, "Netmail Credit.: 100"}, {56, "Dnloads (#).: 12"}}),
      Framed({{4, "Screenlength...: 24"}, {56, "DnLoads (Kb): 4567"}}),
      Framed({{56, "Uploads (#).: 3"}}),
      Framed({{4, "Expir. Date....: 31-12-27"}, {56, "Uploads (Kb): 890"}}),
      Framed({{4, "Expir. Level...: 5"}}),
      Framed({}),
      Framed({{4, "Comment.: Wrote the first program"}}),
      bottom,
      " [4-6] Prev-Next   [E] Edit user  \xC4>\xDD Toggle scr [V] Validate   [T] Ed template",
      " [7-1] First-Last  [.] (Un)Delete [=] (Un)Hide   [G] Goto user# <C> Clr Limits",
      " [9-3] +10 / -10   [L] Userlist   [W] Write Msg  [A] Answers    [ ]",
      " [S-N] Search-Next [!] Srch Alias [Z] Set fuzzy% [R] Redraw Scr [Q] Quit",
  };
  // The screen dump goes with each failure, as one misplaced row often explains the others.
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(r), expected[r - 1]) << "row " << r << "\n" << screenDump();

  // Single cells whose colour stands for a whole part. Some are chosen for a boundary: label words
  // are in colour 6 but their dots and colon in 7, and column 58 is a padding blank before the
  // record count, so the padding must carry the number's colour too. The cells at column 8 of row
  // 1 and column 4 of row 20 belong to the two marks and must look like the frame while the marks
  // are off.
  struct Spot {
    const char* name;
    int column, row, colour;
  } kSpots[] = {
      {"frame", 2, 1, 5},
      {"mark area as frame", 8, 1, 5},
      {"word Record", 42, 1, 7},
      {"record number", 52, 1, 2},
      {"slash", 54, 1, 7},
      {"record count", 58, 1, 2},
      {"label", 4, 2, 6},
      {"label dots", 13, 2, 7},
      {"label colon", 19, 2, 7},
      {"text value", 21, 2, 7},
      {"right label", 56, 6, 6},
      {"number value", 70, 6, 7},
      {"alert level", 21, 10, 0x11},
      {"caption word", 59, 5, 3},
      {"changed mark as frame", 4, 20, 5},
      {"last call day", 52, 20, 2},
      {"month", 55, 20, 2},
      {"year", 62, 20, 2},
      {"at", 64, 20, 7},
      {"time", 74, 20, 2},
      {"menu bracket", 2, 21, 7},
      {"menu key", 3, 21, 2},
      {"menu dash", 4, 21, 7},
      {"menu word", 8, 21, 6},
      {"Tab symbol", 35, 21, 2},
      {"Tab symbol end", 37, 21, 2},
      {"parenthesis", 24, 22, 7},
      {"angle bracket", 65, 22, 4},
      {"key in angles", 66, 22, 2},
      {"closing angle", 67, 22, 4},
      {"empty key box", 65, 23, 1},
      {"empty key box end", 67, 23, 1},
      {"dot key", 21, 22, 2},
  };
  // The name is printed on failure, since a column and row alone would not tell which part is
  // wrong.
  for (const auto& s : kSpots) EXPECT_EQ(colourAt(s.column, s.row), s.colour) << s.name;

  // Tab switches the right column only.
  const std::string before = screenDump();
  // The same editor state is run again, this time with one Tab before the keys run out.
  keys("\t");
  EXPECT_FALSE(run([] { runEditor(gUserEditor); }));
  // One entry for each of rows 5 to 17, in screen order. Hidden, ANSI, AVATAR and More Prompt come
  // from the known record's bits, and In Tops is No because its bit is set.
  const std::string settings[] = {
      RightPart("Hidden......:", "Yes"),    RightPart("Deleted.....:", "No"),  RightPart("ANSI codes..:", "Yes"),
      RightPart("AVATAR......:", "Avt/0+"), RightPart("More Prompt.:", "Yes"), RightPart("Clearscreen.:", "No"),
      RightPart("Stacking....:", "No"),     RightPart("No-IBM......:", "No"),  RightPart("Editor......:", "No"),
      RightPart("NoKill......:", "No"),     RightPart("Ignore DL...:", "No"),  RightPart("Attention...:", "No"),
      RightPart("In Tops.....:", "No"),
  };
  for (int r = 1; r <= 24; ++r) {
    // Only these 13 rows have a right half that belongs to the page. Birth Day and First Call on
    // rows 2 and 3 are common to both pages, so those rows must equal the first screen in full.
    if (r >= 5 && r <= 17) {
      // Index 55 is column 56, where the right column starts; 24 characters reach to the frame at
      // 79.
      EXPECT_EQ(rowRaw(r).substr(55, 24), settings[r - 5]) << "row " << r << "\n" << screenDump();
      // The left half, columns 1 to 55, must be the same as before the Tab.
      EXPECT_EQ(rowRaw(r).substr(0, 55), expected[r - 1].substr(0, 55)) << "row " << r;
    } else {
      EXPECT_EQ(row(r), expected[r - 1]) << "row " << r << "\n" << screenDump();
    }
  }
  // On the statistics page this cell was a blank before the caption (Today); now a label starts
  // here and must bring its own colour.
  EXPECT_EQ(colourAt(56, 5), 6);
  EXPECT_EQ(colourAt(70, 5), 7);
  // Guards against a Tab that does nothing.
  EXPECT_NE(before, screenDump());
}

// Each value over an area filled with 'x': what is drawn, that the rest of the field is erased,
// and the value's colour.
TEST_F(EditorScreenTest, ValuesAreRenderedByKind) {
  // Cases that expect the unset state set every other bit, so that a mask which is too wide fails:
  // 0xFFFF9FFF lacks only the two AVATAR bits, 0xFFFFFFFE only the deleted bit and 0xFFFFFBFF only
  // the one for In Tops.
  struct Case {
    const char* name;
    int field;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*change)(UserRecord&);
    std::string shown;
    int colour;
  } kCases[] = {
      {"friend", kFieldLogLevel, [](UserRecord& u) { u.logLevel = 0; }, "FRIEND", 7},
      {"normal", kFieldLogLevel, [](UserRecord& u) { u.logLevel = 1; }, "NORMAL", 7},
      {"suspicious", kFieldLogLevel, [](UserRecord& u) { u.logLevel = 2; }, "SUSPICIOUS", 7},
      {"dangerous", kFieldLogLevel, [](UserRecord& u) { u.logLevel = 3; }, "DANGEROUS", 0x11},
      {"level beyond the names", kFieldLogLevel, [](UserRecord& u) { u.logLevel = 4; }, "UNKNOWN", 0x11},
      {"no avatar", kFieldAvatar, [](UserRecord& u) { u.attributes = 0xFFFF9FFFu; }, "None", 7},
      {"avatar", kFieldAvatar, [](UserRecord& u) { u.attributes = USER_AVATAR_AVT0; }, "Avatar", 7},
      {"avatar/0+", kFieldAvatar, [](UserRecord& u) { u.attributes = USER_AVATAR_AVT0PLUS; }, "Avt/0+", 7},
      {"avatar bits 0x4000", kFieldAvatar, [](UserRecord& u) { u.attributes = USER_AVATAR_UNKNOWN; }, "Unknown", 0x11},
      {"deleted", kFieldDeleted, [](UserRecord& u) { u.attributes = USER_ATTR_DELETED; }, "Yes", 0x11},
      {"not deleted", kFieldDeleted, [](UserRecord& u) { u.attributes = 0xFFFFFFFEu; }, "No ", 7},
      {"hidden", kFieldHidden, [](UserRecord& u) { u.attributes = USER_ATTR_HIDDEN; }, "Yes", 7},
      {"in tops", kFieldInTops, [](UserRecord& u) { u.attributes = 0xFFFFFBFFu; }, "Yes", 7},
      {"not in tops", kFieldInTops, [](UserRecord& u) { u.attributes = USER_ATTR_NOT_IN_TOPS; }, "No ", 7},
      {"flags A and 6", kFieldFlags, [](UserRecord& u) { u.flags = 0x80000001u; }, "A" + std::string(30, '-') + "6", 7},
      {"negative minutes today", kFieldMinutesToday, [](UserRecord& u) { u.minutesToday = -5; }, "-5", 7},
      {"screen length", kFieldScreenLength, [](UserRecord& u) { u.screenLength = 50; }, "50", 7},
      {"level 65535", kFieldLevel, [](UserRecord& u) { u.level = 65535; }, "65535", 7},
      {"no expiration", kFieldExpirationDate,
       [](UserRecord& u) {
         u.expirationDate = {0, 0, 0};
       },
       "00-00-00", 7},
      {"first call", kFieldFirstCallDate,
       [](UserRecord& u) {
         u.firstCallDate = {7, 1, 101};
       },
       "07-01-01", 7},
  };
  for (const auto& c : kCases) {
    const EditorField& f = kEditorFields[c.field];
    // The value's first cell is one column to the right of f.column. The fill stops at 78, the
    // last column inside the frame.
    for (int col = f.column + 1; col <= 78; ++col) node.screen().set(col, f.row, bbshost::Cell{'x', 0x07});
    UserRecord u = makeUser("Someone");
    c.change(u);
    ASSERT_TRUE(run([&] {
      gUserEditor.current = u;
      // Blanking first is what removes the 'x' cells behind a short value.
      drawField(gUserEditor, c.field, true);
    })) << c.name;
    // A value may be longer than the field's width; then the whole value is compared and no blanks
    // are expected after it. Otherwise FRIEND, for example, must be followed by blanks up to the
    // width.
    const int erased = std::max<int>(f.width, static_cast<int>(c.shown.size()));
    std::string area = c.shown;
    area.resize(static_cast<size_t>(erased), ' ');
    // f.column serves unchanged as the string index, since index n is column n + 1.
    EXPECT_EQ(rowRaw(f.row).substr(f.column, area.size()), area) << c.name;
    // One cell is enough to tell an alert value in 0x11 from a normal one in 7.
    EXPECT_EQ(colourAt(f.column + 1, f.row), c.colour) << c.name;
  }
}

// Only the value 1 puts the day first. 0 and a value outside the two known ones both give month
// first, so 5 December 1992 reads 05-12-92 or 12-05-92.
TEST_F(EditorScreenTest, DatesFollowTheHostsOrder) {
  struct Case {
    const char* name;
    uint16_t dateFormat;
    std::string shown;
  } kCases[] = {{"day first", 1, "05-12-92"}, {"month first", 0, "12-05-92"}, {"other value", 2, "12-05-92"}};
  for (const auto& c : kCases) {
    node.vars().config.dateFormat = c.dateFormat;
    UserRecord u = makeUser("Someone");
    u.birthDate = PackedDate{5, 12, 92};
    draw(u, kRedrawClear | kRedrawCommonGroup);
    // The text is compared from column 70 to the end of the row, so nothing may follow the date.
    // The frame is not among the parts drawn, or its side would be included.
    EXPECT_EQ(row(2).substr(69), c.shown) << c.name;
  }
}

TEST_F(EditorScreenTest, HeaderShowsRecordAndLastCall) {
  struct Case {
    const char* name;
    PackedDate date;
    PackedTime time;
    std::string shown;
  } kCases[] = {
      {"january", {1, 1, 99}, {23, 59, 58}, " Last Call:  1 Jan 1999 at 23:59:58"},
      {"december", {31, 12, 126}, {0, 0, 0}, " Last Call: 31 Dec 2026 at 00:00:00"},
      {"month 0", {0, 0, 0}, {0, 0, 0}, " Last Call:  0 ??? 1900 at 00:00:00"},
      {"month 13", {15, 13, 126}, {12, 0, 1}, " Last Call: 15 ??? 2026 at 12:00:01"},
      {"month 255", {15, 255, 255}, {12, 0, 1}, " Last Call: 15 ??? 2155 at 12:00:01"},
  };
  // The header's total comes from the users file, so twelve records are needed for it to read 12.
  writeUsers(std::vector<UserRecord>(12, makeUser("Someone")));
  for (const auto& c : kCases) {
    UserRecord u = makeUser("Someone");
    u.lastCallDate = c.date;
    u.lastCallTime = c.time;
    ASSERT_TRUE(run([&] {
      gUserEditor.current = u;
      // Counted from 0, this is the tenth record.
      gUserEditor.loadedRecord = 9;
      drawScreen(gUserEditor, kRedrawClear | kRedrawHeader);
    })) << c.name;
    // Without the frame the rest of the row stays blank, which shows that the header text itself
    // starts at column 41.
    EXPECT_EQ(row(1), std::string(40, ' ') + " Record   10 /   12") << c.name;
    EXPECT_EQ(row(20), std::string(39, ' ') + c.shown) << c.name;
  }
}

TEST_F(EditorScreenTest, MarksFollowTheRecord) {
  struct Case {
    const char* name;
    size_t differingByte;  // 0: none
    bool deleted;
  } kCases[] = {
      {"unchanged", 0, false},
      {"changed in the host's own bytes", 0x100, false},
      {"changed in the last byte", USER_RECORD_SIZE - 1, false},
      {"deleted and unchanged", 0, true},
  };
  for (const auto& c : kCases) {
    UserRecord u = makeUser("Someone");
    if (c.deleted) u.attributes |= USER_ATTR_DELETED;
    // The copy is taken after the deleted bit is set and before a byte is changed, so a deleted
    // record counts as unchanged.
    UserRecord base = u;
    // Flipping one bit makes the byte differ whatever it held. The two offsets show that the whole
    // record is compared, including bytes that no field on the form shows. As 0 means no change,
    // byte 0 itself cannot be a case.
    if (c.differingByte) reinterpret_cast<unsigned char*>(&u)[c.differingByte] ^= 0x40;
    ASSERT_TRUE(run([&] {
      gUserEditor.current = u;
      gUserEditor.baseline = base;
      // The frame is drawn too, because a mark that is off has to leave the frame's line in its
      // nine cells.
      drawScreen(gUserEditor, kRedrawClear | kRedrawFrame | kRedrawChangedMark | kRedrawDeletedMark);
    })) << c.name;
    const bool changed = c.differingByte != 0;
    EXPECT_EQ(rowRaw(20).substr(3, 9), changed ? " CHANGED " : std::string(9, kH)) << c.name;
    EXPECT_EQ(colourAt(5, 20), changed ? 0x13 : 5) << c.name;
    EXPECT_EQ(rowRaw(1).substr(3, 9), c.deleted ? " DELETED " : std::string(9, kH)) << c.name;
    EXPECT_EQ(colourAt(5, 1), c.deleted ? 0x11 : 5) << c.name;
    // The editor's own flags must agree with the marks. They are not reset between cases, so the
    // last case also shows that changed goes back to 0 after two changed records.
    EXPECT_EQ(gUserEditor.changed, changed ? 1 : 0) << c.name;
    EXPECT_EQ(gUserEditor.deleted, c.deleted ? 1 : 0) << c.name;
  }
}

// HidePassword replaces each character with the mask from the host's configuration, so the length
// stays visible: abc with '#' gives ###. An empty password shows nothing in either mode.
TEST_F(EditorScreenTest, PasswordShownAsStoredOrMasked) {
  struct Case {
    const char* name;
    int16_t hide;
    const char* password;
    char mask;
    std::string shown;
  } kCases[] = {
      {"hidden", 1, "secret", '*', "******"}, {"hidden with the host's mask", 1, "abc", '#', "###"},
      {"shown", 0, "secret", '*', "secret"},  {"empty, hidden", 1, "", '*', ""},
      {"empty, shown", 0, "", '*', ""},
  };
  for (const auto& c : kCases) {
    gSettings.HidePassword = c.hide;
    node.vars().config.passwordMask = c.mask;
    UserRecord u = makeUser("Someone");
    Put(u.password, c.password);
    draw(u, kRedrawClear | kRedrawCommonGroup);
    std::string area = c.shown;
    // All 16 cells from column 21 are compared, so a mask longer than the password would fail.
    area.resize(16, ' ');
    EXPECT_EQ(rowRaw(3).substr(20, 16), area) << c.name;
  }
}

// Drawn over the previous record, a record with short values must look exactly as if the
// screen had been drawn afresh.
TEST_F(EditorScreenTest, ShorterValuesLeaveNoRemains) {
  // Long values in every kind of field: full texts, five-digit counters, -32768 as the widest
  // 16-bit number and SUSPICIOUS as the longest log-level name. What a shorter value fails to
  // cover then shows up.
  UserRecord big = makeUser(std::string(35, 'N'));
  Put(big.password, std::string(15, 'P'));
  Put(big.city, std::string(25, 'C'));
  Put(big.country, std::string(25, 'K'));
  Put(big.voicePhone, std::string(12, '1'));
  Put(big.dataPhone, std::string(12, '2'));
  Put(big.alias, std::string(35, 'A'));
  Put(big.comment, std::string(65, 'M'));
  big.level = big.netmailCredit = big.expirationLevel = 65535;
  big.screenLength = -32768;
  big.flags = 0xFFFFFFFFu;
  big.logLevel = 2;
  // Only 0x2000 is missing, which leaves 0x4000 as the AVATAR mode and gives the long text
  // Unknown.
  big.attributes = 0xFFFFDFFFu;  // every bit, AVATAR as 0x4000
  big.minutesToday = -32768;
  big.downloadKbToday = big.timesCalled = big.messagesPosted = big.downloads = 65535;
  big.downloadKb = big.uploads = big.uploadKb = 65535;
  big.minutesOnline = 999999999;
  UserRecord small = makeUser("Bo");
  small.password[0] = '\0';
  small.logLevel = 0;
  small.attributes = USER_ATTR_ANSI;
  small.level = 1;
  // The long record comes first, so the key 6 draws the short one over it.
  writeUsers({big, small});
  node.vars().user = big;

  struct Case {
    const char* name;
    std::string page;
  } kCases[] = {{"statistics page", ""}, {"settings page", "\t"}};
  for (const auto& c : kCases) {
    gSettings = Settings{};
    // The password must be readable here, or its 15 letters would be compared as mask characters.
    gSettings.HidePassword = 0;
    keys(c.page + "6");
    EXPECT_FALSE(run([] { runEditor(gUserEditor); })) << c.name;
    const std::string paged = screenDump();
    // The same path followed by R, which draws the screen afresh and gives the picture to compare
    // with.
    keys(c.page + "6R");
    EXPECT_FALSE(run([] { runEditor(gUserEditor); })) << c.name;
    EXPECT_EQ(paged, screenDump()) << c.name;
    // Two equal dumps would also result if the key 6 had not moved; this makes sure that the short
    // record is on the screen.
    EXPECT_EQ(row(2).substr(20, 3), "Bo ") << c.name;
  }
}

// A text that fills its buffer without a terminator is shown as stored and ends there.
TEST_F(EditorScreenTest, TextWithoutTerminatorStopsAtItsBuffer) {
  // The offset and size come from the record's layout, so a field that is resized later is still
  // filled exactly.
  struct Case {
    const char* name;
    size_t offset;
    size_t size;
    int row;
    int16_t hide;
    char shownAs;
  } kCases[] = {
      {"name", offsetof(UserRecord, name), sizeof UserRecord::name, 2, 0, 'X'},
      {"password", offsetof(UserRecord, password), sizeof UserRecord::password, 3, 0, 'X'},
      {"masked password", offsetof(UserRecord, password), sizeof UserRecord::password, 3, 1, '*'},
      {"city", offsetof(UserRecord, city), sizeof UserRecord::city, 4, 0, 'X'},
      {"country", offsetof(UserRecord, country), sizeof UserRecord::country, 5, 0, 'X'},
      {"voice phone", offsetof(UserRecord, voicePhone), sizeof UserRecord::voicePhone, 6, 0, 'X'},
      {"data phone", offsetof(UserRecord, dataPhone), sizeof UserRecord::dataPhone, 7, 0, 'X'},
      {"alias", offsetof(UserRecord, alias), sizeof UserRecord::alias, 11, 0, 'X'},
      {"comment", offsetof(UserRecord, comment), sizeof UserRecord::comment, 19, 0, 'X'},
  };
  for (const auto& c : kCases) {
    gSettings.HidePassword = c.hide;
    UserRecord u = makeUser("Someone");
    auto* bytes = reinterpret_cast<char*>(&u);
    // Fills the buffer to its last byte, leaving no terminator. A reader that trusts strlen would
    // run on into the bytes after it.
    std::memset(bytes + c.offset, 'X', c.size);
    // Whatever follows in the record must not show on this row.
    std::memset(bytes + c.offset + c.size, 'Y', std::min<size_t>(8, USER_RECORD_SIZE - c.offset - c.size));
    // The labels of these rows contain no capital X or Y and no '*', so the counts below see the
    // value alone. The Y bytes may spoil a neighbouring field, but that one is drawn on another
    // row.
    draw(u, kRedrawClear | kRedrawLabels | kRedrawCommonGroup | kRedrawStatisticsGroup);
    const std::string text = row(c.row);
    // Every character must be shown once: neither cut short by one nor continued into the next
    // field.
    EXPECT_EQ(std::count(text.begin(), text.end(), c.shownAs), static_cast<long>(c.size)) << c.name;
    EXPECT_EQ(text.find('Y'), std::string::npos) << c.name << ": " << text;
  }
}

TEST_F(EditorScreenTest, FullCommentReachesTheFrame) {
  UserRecord u = makeUser("Someone");
  // The 65 characters run from column 14 to column 78. The different last letter proves that the
  // end of the text is there and not merely some M.
  Put(u.comment, std::string(64, 'M') + "Z");
  draw(u, kRedrawClear | kRedrawFrame | kRedrawLabels | kRedrawCommonGroup);
  EXPECT_EQ(rowRaw(19).substr(0, 13), " \xBA Comment.: ");
  EXPECT_EQ(charAt(14, 19), 'M');
  EXPECT_EQ(charAt(78, 19), 'Z');
  // One more character would have overwritten the frame here.
  EXPECT_EQ(charAt(79, 19), kV);
}

// With ShowCommandLine off both menus shrink to the same hint on row 22, and the other three rows
// must be empty.
TEST_F(EditorScreenTest, MenusWithAndWithoutTheCommandLine) {
  const std::string press = std::string(25, ' ') + "Press [*] to display the menu.";
  struct Case {
    const char* name;
    uint16_t menu;
    int16_t show;
    std::vector<std::string> rows;  // 21 to 24
  } kCases[] = {
      {"edit menu",
       kRedrawEditMenu,
       1,
       {"   [8] Prv. field [4] Rght field [7] Frst field [.] Delete rec [E] Edit field",
        "   [2] Next field [6] Left field [1] Last field [R] Redraw Scr [?] Show help", "   [Q] Quit", ""}},
      {"edit menu hidden", kRedrawEditMenu, 0, {"", press, "", ""}},
      {"main menu hidden", kRedrawMainMenu, 0, {"", press, "", ""}},
  };
  for (const auto& c : kCases) {
    gSettings.ShowCommandLine = c.show;
    // The sets drawn below do not include kRedrawClear, so a menu has to erase its four rows
    // itself. The 'x' would remain on rows the menu leaves empty.
    for (int r = 21; r <= 24; ++r) node.screen().set(70, r, bbshost::Cell{'x', 0x07});
    draw(makeUser("Someone"), c.menu);
    for (int r = 21; r <= 24; ++r) EXPECT_EQ(row(r), c.rows[r - 21]) << c.name << " row " << r;
    // The colours differ between the two forms: a key in the menu is in colour 2, the '*' of the
    // hint in colour 4.
    if (c.show) {
      EXPECT_EQ(colourAt(4, 21), 7) << c.name;   // [
      EXPECT_EQ(colourAt(5, 21), 2) << c.name;   // 8
      EXPECT_EQ(colourAt(8, 21), 6) << c.name;   // Prv.
      EXPECT_EQ(colourAt(50, 21), 2) << c.name;  // .
    } else {
      EXPECT_EQ(colourAt(26, 22), 6) << c.name;  // Press
      EXPECT_EQ(colourAt(32, 22), 7) << c.name;  // [
      EXPECT_EQ(colourAt(33, 22), 4) << c.name;  // *
      EXPECT_EQ(colourAt(36, 22), 6) << c.name;  // to
    }
  }
}

}  // namespace
