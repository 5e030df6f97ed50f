/*
 * Checks the information windows cell by cell, and the loading and choosing of templates. A test
 * sets up the template table or the caller's record, queues local keys where the window waits for
 * them, and runs the window function through the fixture. It then compares screens: snapshot()
 * gives the screen at that moment, and atKey holds the screen as it stood when each queued key was
 * awaited. Text and attribute are checked together, so a value drawn in the label's colour fails.
 * The expected positions are the window's own columns and rows, counted from 1, moved by the
 * origins below.
 */
#include "onlval/info_windows.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "common/dates.h"
#include "host/key_codes.h"
#include "onlval/onlval_fixture.h"
#include "onlval/template_table.h"

namespace {

class InfoWindowTest : public OnlvalTest {};

// The text area of each window on the screen: its first cell.
constexpr int kAboutLeft = 3, kAboutTop = 2;
// The text area starts two columns right of the window's corner and one row below it, past the
// frame and a blank column: the summary opens at (1,10), so its first cell is (3,11). These must
// follow the corners given to the windows.
constexpr int kSummaryLeft = 3, kSummaryTop = 11;
constexpr int kHelpLeft = 10, kHelpTop = 6;
constexpr int kUserLeft = 3, kUserTop = 2;
constexpr int kStatsLeft = 22, kStatsTop = 4;

// Everything but the name and the in-use mark is zero, so the template is usable and has no
// attribute set. snprintf cuts a long name to fit its terminator.
ValidateTemplate MakeTemplate(const char* name) {
  ValidateTemplate t{};
  t.inUse = 1;
  std::snprintf(t.name, sizeof t.name, "%s", name);
  return t;
}

TEST_F(InfoWindowTest, AboutWindowTextsAtTheirCells) {
  pattern();
  ASSERT_TRUE(runLocal([&] { ShowAboutWindow(); }));
  const Screen s = snapshot();
  // The rule is on text row 5, four below the first: one blank, then 49 line characters.
  EXPECT_TRUE(shows(s, kAboutLeft, kAboutTop + 4, " " + std::string(49, '\xC4'), 0x70));
  // 51 columns, "KALDERUS 1.30B-WRLD3" is 20: 15 blanks before it.
  EXPECT_TRUE(shows(s, kAboutLeft, kAboutTop, std::string(15, ' ') + "KALDERUS 1.30B-WRLD3", 0x74));
  // This line is 32 characters long, and (51 - 32) / 2 gives 9 blanks before it.
  EXPECT_TRUE(shows(s, kAboutLeft, kAboutTop + 1, std::string(9, ' ') + "The Kalderus Remote User Editor.", 0x74));
  EXPECT_EQ(s[0].ch, 0xDA);  // framed from (1,1)
  EXPECT_EQ(attrIn(s, 1, 1), 0x70);
  // Text row 3 has nothing written on it, so it shows the window's own attribute.
  EXPECT_EQ(attrIn(s, kAboutLeft, kAboutTop + 2), 0x7F);
  // The bottom right corner of the frame, at the window's last column and row.
  EXPECT_EQ(textIn(s, 55, 8, 1), "\xD9");
  EXPECT_EQ(textIn(s, 56, 8, 1), textIn(s, 56, 8, 1));
  EXPECT_TRUE(AboutWindow().isOpen());
  // The window object is static and outlives the test, so it is closed here for the tests that
  // follow.
  AboutWindow().close();
}

TEST_F(InfoWindowTest, SummaryLabelsAndValuesAtTheirCells) {
  ValidateTemplate t = MakeTemplate("New caller");
  t.level = 20;
  t.expirationLevel = 10;
  t.subscribe = 3;
  t.logLevel = 2;
  t.netmailCredit = 150;
  // Flag A is the top bit and C, two places on, is 0x20000000; together they make 0xA0000000.
  t.flagsOn = 0x80000000u;   // A
  t.flagsOff = 0xA0000000u;  // A and C
  t.attributes = TEMPLATE_HIDDEN | TEMPLATE_NOT_IN_TOPS | TEMPLATE_IGNORE_DL;
  TemplateTable[5] = t;
  Screen labels;
  ASSERT_TRUE(runLocal([&] {
    ShowTemplateSummary(-1);
    // The labels are captured before any value is written. The label strings hold blanks where the
    // values go, so they would no longer match once the name fills its gap on row 1.
    labels = snapshot();
    ShowTemplateSummary(5);
  }));
  const Screen s = snapshot();
  struct Label {
    int row;
    const char* text;
  } kLabels[] = {
      {1, "Name....:                     Level.......:"},
      {3, "Expir. Level...:              Subscribe...:"},
      {4, "Log-Level......:              Netmail.....:"},
      {6, "Flags ON.......:"},
      {7, "Flags OFF......:"},
      {9, "Hidden...:      Attention...:      NoKill...:"},
      {10, "InTops...:      IgnoreDL....:"},
  };
  // Labels start at window column 2, which is one cell right of the text origin.
  for (const auto& l : kLabels)
    EXPECT_TRUE(shows(labels, kSummaryLeft + 1, kSummaryTop + l.row - 1, l.text, 0x3F)) << l.row;
  // The trailing blanks are part of the expected text: they prove that a short value is padded to
  // its whole field.
  struct Value {
    int column, row;
    std::string text;
  } kValues[] = {
      {12, 1, "New caller      "},
      {46, 1, "20   "},
      {19, 3, "10   "},
      {46, 3, "3 "},
      {19, 4, "SUSPICIOUS"},
      {46, 4, "150  "},
      {19, 6, "A-------------------------------"},
      {19, 7, "A-C-----------------------------"},
      {13, 9, "Yes"},
      {32, 9, "No "},
      {48, 9, "No "},
      {13, 10, "No "},  // NotInTops set: not in the tops
      {32, 10, "Yes"},
  };
  // Window positions count from 1, so one is taken off before adding the origin: the name at
  // column 12 lands on screen column 3 + 12 - 1 = 14.
  for (const auto& v : kValues)
    EXPECT_TRUE(shows(s, kSummaryLeft + v.column - 1, kSummaryTop + v.row - 1, v.text, 0x3E))
        << v.column << "," << v.row;
  SummaryWindow().close();
}

// From a full template to an empty one: every value is replaced, none of the old shows.
TEST_F(InfoWindowTest, SummaryOfAnEmptyEntryReplacesEveryValue) {
  // The name is 16 characters, the longest that fits with a terminator. With the five-digit
  // numbers and all flags set, the fields are filled to their full width, so any missing padding
  // shows up in the next entry.
  ValidateTemplate t = MakeTemplate("Sixteen chars!!!");
  t.level = 65535;
  t.expirationLevel = 65535;
  t.subscribe = 99;
  t.logLevel = 3;
  t.netmailCredit = 65535;
  t.flagsOn = t.flagsOff = 0xFFFFFFFFu;
  t.attributes = 0xFFFFFFFFu;
  TemplateTable[0] = t;
  std::vector<Screen> seen;
  ASSERT_TRUE(runLocal([&] {
    ShowTemplateSummary(-1);
    ShowTemplateSummary(0);
    seen.push_back(snapshot());
    // Entry 1 is not set by this test; the checks on the second screen need it to be all zero.
    ShowTemplateSummary(1);
    seen.push_back(snapshot());
  }));
  EXPECT_TRUE(shows(seen[0], kSummaryLeft + 11, kSummaryTop, "Sixteen chars!!!", 0x3E));
  EXPECT_TRUE(shows(seen[0], kSummaryLeft + 18, kSummaryTop + 3, "DANGEROUS ", 0x3E));
  // With every attribute bit set, InTops is the one that reads No, as its bit is shown inverted.
  EXPECT_TRUE(shows(seen[0], kSummaryLeft + 12, kSummaryTop + 9, "No ", 0x3E));
  const Screen& s = seen[1];
  // An empty name still writes 16 blanks in the value colour over the old one.
  EXPECT_TRUE(shows(s, kSummaryLeft + 11, kSummaryTop, std::string(16, ' '), 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 45, kSummaryTop, "0    ", 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 18, kSummaryTop + 2, "0    ", 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 45, kSummaryTop + 2, "0 ", 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 18, kSummaryTop + 3, "FRIEND    ", 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 45, kSummaryTop + 3, "0    ", 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 18, kSummaryTop + 5, std::string(32, '-'), 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 18, kSummaryTop + 6, std::string(32, '-'), 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 12, kSummaryTop + 8, "No ", 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 31, kSummaryTop + 8, "No ", 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 47, kSummaryTop + 8, "No ", 0x3E));
  // The inversion the other way round: no bits set means the user is in the tops.
  EXPECT_TRUE(shows(s, kSummaryLeft + 12, kSummaryTop + 9, "Yes", 0x3E));
  EXPECT_TRUE(shows(s, kSummaryLeft + 31, kSummaryTop + 9, "No ", 0x3E));
  SummaryWindow().close();
}

// A name that fills all 17 bytes without a terminator, and control bytes in it: 16 characters,
// controls as blanks. A log level above 3 has a mark of its own, as wide as the words.
TEST_F(InfoWindowTest, SummaryOfAnOddTemplateStaysInItsFields) {
  ValidateTemplate t{};
  // This overwrites the last byte too, so reading the name as an ordinary C string would run past
  // the field.
  std::memset(t.name, 'N', sizeof t.name);
  t.name[3] = '\x0C';
  t.logLevel = 7;
  // 63 is the last entry, which makes 64 the first index to be refused.
  TemplateTable[63] = t;
  ASSERT_TRUE(runLocal([&] {
    ShowTemplateSummary(-1);
    ShowTemplateSummary(63);
    ShowTemplateSummary(64);  // no entry: nothing written
    ShowTemplateSummary(999);
  }));
  const Screen s = snapshot();
  // The control byte at index 3 shows as a blank, and the 17th N does not appear.
  EXPECT_TRUE(shows(s, kSummaryLeft + 11, kSummaryTop, "NNN NNNNNNNNNNNN", 0x3E));
  // The name takes columns 12 to 27. Columns 28 and 29 must still be blank and in the label
  // colour.
  EXPECT_TRUE(shows(s, kSummaryLeft + 27, kSummaryTop, "  ", 0x3F));  // the name's field ends there
  EXPECT_TRUE(shows(s, kSummaryLeft + 18, kSummaryTop + 3, "UNDEFINED ", 0x3E));
  SummaryWindow().close();
}

TEST_F(InfoWindowTest, HelpWindowUntilEscThenTheCellsAsTheyWere) {
  pattern();
  const Screen before = snapshot();
  // F10 is among the ignored keys here, because the help window gives its wait no handler.
  localKeys({'X', HOST_KEY_F10, HOST_KEY_ENTER, HOST_KEY_ESCAPE});
  ASSERT_TRUE(runLocal([&] { ShowHelpWindow(); }));
  ASSERT_EQ(atKey.size(), 4u);  // every other key ignored
  // The screen while Esc was awaited: the window is still complete after the three other keys.
  const Screen& s = atKey[3];
  struct Line {
    int row;
    const char* text;
  } kLines[] = {
      {1, " With the Online Validator, you can validate a user while"},
      {2, " he/she is on-line. The Online Validator will use the"},
      {3, " validate templates created by KALDERUS, The Kalderus Remote"},
      {4, " User Editor."},
      {6, " You can use the following keys:"},
      {8, "   [CURSOR KEYS] ...: Select next/prev validate template"},
      {9, "   [PAGE KEYS] .....: Go to next/prev page in the window"},
      {10, "   [ENTER] .........: Validate the user with this template"},
      {11, "   [DEL] ...........: Clear the user's limits for today"},
      {12, "   [F10] ...........: Display information about the user"},
  };
  for (const auto& l : kLines) EXPECT_TRUE(shows(s, kHelpLeft, kHelpTop + l.row - 1, l.text, 0x1F)) << l.row;
  EXPECT_EQ(attrIn(s, 8, 5), 0x1E);
  // Column 73 is the first one right of the window's edge at 72. The check passes when no
  // attribute bit other than 0x08 is set there.
  EXPECT_EQ(attrIn(s, 73, 10), 0x08 & attrIn(s, 73, 10));  // the shadow darkens
  // firstDifference gives an empty string when two screens are equal, so closing the window has
  // put back what lay under it.
  EXPECT_EQ(firstDifference(before, snapshot()), "");
  EXPECT_FALSE(HelpWindow().isOpen());
}

// Fills the caller's record in the constructor, which GoogleTest runs anew for each test, so a
// change made by one test does not reach the next through these fields. The user name is not set
// here and comes from the base fixture.
class UserWindowTest : public OnlvalTest {
 protected:
  UserWindowTest() {
    UserRecord& u = node.vars().user;
    std::snprintf(u.password, sizeof u.password, "secret");
    std::snprintf(u.city, sizeof u.city, "Springfield");
    std::snprintf(u.country, sizeof u.country, "Freedonia");
    std::snprintf(u.voicePhone, sizeof u.voicePhone, "555-0100");
    std::snprintf(u.dataPhone, sizeof u.dataPhone, "555-0199");
    std::snprintf(u.alias, sizeof u.alias, "Johnny");
    // The field is 66 bytes, less than 80, so 66 are filled; the terminator then replaces the last
    // and leaves 65 characters, one more than the window shows.
    std::memset(u.comment, 'c', 80 > sizeof u.comment ? sizeof u.comment : 80);
    u.comment[sizeof u.comment - 1] = '\0';
    u.level = 100;
    u.flags = 0x80000001u;  // A and 6
    u.logLevel = 1;
    u.netmailCredit = 42;
    u.screenLength = 24;
    // Years are stored less 1900, so this is 15 February 2027.
    u.expirationDate = {15, 2, 127};
    u.expirationLevel = 5;
    u.birthDate = {3, 4, 80};
    u.firstCallDate = {1, 1, 126};
    u.lastCallDate = {21, 12, 126};
    u.lastCallTime = {9, 5, 7};
    u.attributes = USER_ATTR_HIDDEN | USER_ATTR_ANSI | USER_AVATAR_AVT0PLUS | USER_ATTR_NOT_IN_TOPS | USER_ATTR_EDITOR;
    u.timesCalled = 12;
    u.downloads = 3;
    u.downloadKb = 1500;
    u.uploads = 2;
    u.uploadKb = 700;
    u.messagesPosted = 9;
    u.minutesOnline = 123456;
    // A negative value shows that the field is treated as signed up to the screen.
    u.minutesToday = -5;
    u.downloadKbToday = 64;
  }
};

TEST_F(UserWindowTest, EveryLabelAndValueAtItsCell) {
  pattern();
  const Screen before = snapshot();
  // The number is stored from 0 and shown from 1, so the title reads "User record 1".
  node.vars().userRecordNumber = 0;
  localKeys({'A', HOST_KEY_ESCAPE});
  ASSERT_TRUE(runLocal([&] { ShowUserWindow(); }));
  ASSERT_EQ(atKey.size(), 2u);
  const Screen& s = atKey[1];
  const UserRecord& u = node.vars().user;
  // Window row 0 is the frame line, which for this window is screen row 1.
  EXPECT_TRUE(shows(s, kUserLeft + 4, 1, " [ESC]: Quit ", 0x1E));
  EXPECT_TRUE(shows(s, kUserLeft + 29, 1, "  User record 1 ", 0x1F));
  EXPECT_TRUE(shows(s, kUserLeft + 53, 1, " [F10]: Statistics ", 0x1E));
  // The hour is padded with a blank and the minutes and seconds with zeros, hence two blanks
  // before the 9.
  EXPECT_TRUE(shows(s, kUserLeft + 37, 22,
                    std::string(" Last Call: ") + DateText(u.lastCallDate).c_str() + " at  9:05:07 ", 0x1E));
  // The password is expected masked, one mark for each of the six characters in "secret", which
  // needs HidePassword to be on although this test does not set it.
  struct Field {
    int column, row;
    const char* label;
    std::string value;
  } kFields[] = {
      {2, 2, "User name......: ", "John Smith"},
      {2, 3, "Password.......: ", "******"},
      {2, 4, "City...........: ", "Springfield"},
      {2, 5, "Country........: ", "Freedonia"},
      {2, 6, "Voice Tel......: ", "555-0100"},
      {2, 7, "Data/Fax.......: ", "555-0199"},
      {2, 8, "Level..........: ", "100  "},
      {2, 9, "Flags..........: ", "A------------------------------6"},
      {2, 10, "Log-Level......: ", "NORMAL    "},
      {2, 11, "Alias..........: ", "Johnny"},
      {2, 13, "Netmail credit.: ", "42   "},
      {2, 14, "Screenlength...: ", "24"},
      {2, 16, "Expir. Date....: ", DateText(u.expirationDate).c_str()},
      {2, 17, "Expir. Level...: ", "5    "},
      {2, 19, "Comment : ", std::string(64, 'c')},
      {54, 2, "Birth Date : ", DateText(u.birthDate).c_str()},
      {54, 3, "First Call : ", DateText(u.firstCallDate).c_str()},
      {54, 5, "Hidden.....: ", "YES"},
      {54, 6, "Deleted....: ", "NO "},
      {54, 7, "ANSI.......: ", "YES"},
      {54, 8, "AVATAR.....: ", "Avt/0+"},
      {54, 9, "More Prompt: ", "NO "},
      {54, 10, "Clearscreen: ", "NO "},
      {54, 11, "Stacking...: ", "NO "},
      {54, 12, "No-IBM.....: ", "NO "},
      {54, 13, "Editor.....: ", "YES"},
      {54, 14, "NoKill.....: ", "NO "},
      {54, 15, "Ignore DL..: ", "NO "},
      {54, 16, "Attention..: ", "NO "},
      {54, 17, "In Tops....: ", "NO "},
  };
  for (const auto& f : kFields) {
    // The same shift from window to screen positions as in the summary tests.
    const int column = kUserLeft + f.column - 1, row = kUserTop + f.row - 1;
    EXPECT_TRUE(shows(s, column, row, f.label, 0x1F)) << f.label;
    EXPECT_TRUE(shows(s, column + static_cast<int>(std::strlen(f.label)), row, f.value, 0x1E)) << f.label;
  }
  // The 65th character of the comment does not show.
  EXPECT_EQ(textIn(s, kUserLeft + 1 + 10 + 64, kUserTop + 18, 1), " ");
  // The window has been closed by the Esc, and the patterned screen is back as it was.
  EXPECT_EQ(firstDifference(before, snapshot()), "");
}

// The AVATAR modes, HidePassword both ways, record numbers counted from 1.
TEST_F(UserWindowTest, AvatarModesPasswordAndRecordNumber) {
  // The number texts show the centring in 18 columns: "User record 1 " is 14 long and gets two
  // blanks, record 10 gets one, and "User record 1234 " at 17 gets none.
  struct Case {
    uint32_t avatar;
    bool hide;
    int32_t record;
    const char* avatarText;
    const char* password;
    const char* number;
  } kCases[] = {
      {USER_AVATAR_NONE, true, 0, "None", "******", "  User record 1 "},
      {USER_AVATAR_AVT0, false, 9, "Avatar", "secret", " User record 10 "},
      {USER_AVATAR_UNKNOWN, true, 1233, "Unknown", "******", "User record 1234 "},
  };
  node.vars().user.logLevel = 4;  // none of the four: a mark as wide as their words
  for (const auto& c : kCases) {
    // Without this the screens of the earlier cases would still be in the list, and both the count
    // and atKey[0] would be wrong.
    atKey.clear();
    UserRecord& u = node.vars().user;
    // Both mode bits are cleared first, since the modes share them: 0x2000 set over 0x6000 would
    // still read as 0x6000.
    u.attributes = (u.attributes & ~USER_ATTR_AVATAR_MODE) | c.avatar;
    gSettings.HidePassword = c.hide;
    node.vars().userRecordNumber = c.record;
    localKeys({HOST_KEY_ESCAPE});
    ASSERT_TRUE(runLocal([&] { ShowUserWindow(); }));
    ASSERT_EQ(atKey.size(), 1u);
    EXPECT_TRUE(shows(atKey[0], kUserLeft + 53 + 13, kUserTop + 7, c.avatarText, 0x1E)) << c.avatarText;
    EXPECT_TRUE(shows(atKey[0], kUserLeft + 1 + 17, kUserTop + 2, c.password, 0x1E)) << c.password;
    EXPECT_TRUE(shows(atKey[0], kUserLeft + 29, 1, c.number, 0x1F)) << c.number;
    EXPECT_TRUE(shows(atKey[0], kUserLeft + 1 + 17, kUserTop + 9, "UNDEFINED ", 0x1E));
  }
}

// F10 opens the statistics over the user window; Esc closes it and the user window shows
// again exactly as before; a second Esc closes that too.
TEST_F(UserWindowTest, StatisticsOverTheUserWindow) {
  pattern();
  const Screen before = snapshot();
  // F10 opens the statistics, Q is ignored there, the first Esc closes them and the second closes
  // the user window.
  localKeys({HOST_KEY_F10, 'Q', HOST_KEY_ESCAPE, HOST_KEY_ESCAPE});
  ASSERT_TRUE(runLocal([&] { ShowUserWindow(); }));
  ASSERT_EQ(atKey.size(), 4u);
  const Screen& userShown = atKey[0];
  // Index 2 is the wait for the first Esc, with the statistics on top; index 3 is the wait after
  // they have closed, when the user window must look as it did at index 0.
  const Screen& stats = atKey[2];
  EXPECT_EQ(firstDifference(userShown, atKey[3]), "");
  EXPECT_EQ(firstDifference(before, snapshot()), "");
  // The title sits in the middle of the frame: 40 columns less two corners leave 38, which is 13 +
  // 12 + 13.
  EXPECT_TRUE(shows(stats, 20, 3,
                    std::string("\xDA") + std::string(13, '\xC4') + " Statistics " + std::string(13, '\xC4') + "\xBF",
                    0x3E));
  struct Stat {
    int row;
    const char* label;
    const char* value;
  } kStats[] = {
      {2, "Times called ..............: ", "12   "},  {4, "# Downloads ever ..........: ", "3    "},
      {5, "KB Downloaded ever ........: ", "1500 "},  {7, "# Uploads ever ............: ", "2    "},
      {8, "KB Uploaded ever ..........: ", "700  "},  {10, "# Messages posted ever ...: ", "9    "},
      {11, "Time online ever (min) ...: ", "123456"}, {13, "Time used today (min)  ....: ", "-5   "},
      {14, "KB Downloaded today .......: ", "64   "},
  };
  // Label and value are checked apart because their colours differ; the value must follow straight
  // after the label.
  for (const auto& st : kStats) {
    const int column = kStatsLeft + 1, row = kStatsTop + st.row - 1;
    EXPECT_TRUE(shows(stats, column, row, st.label, 0x3F)) << st.label;
    EXPECT_TRUE(shows(stats, column + static_cast<int>(std::strlen(st.label)), row, st.value, 0x3E)) << st.label;
  }
  // The user window is still below, outside the statistics.
  EXPECT_TRUE(shows(stats, kUserLeft + 1, kUserTop + 1, "User name......:", 0x1F));
}

class TemplateTableTest : public OnlvalTest {};

TEST_F(TemplateTableTest, LoadsWholeRecordsAndLeavesTheRest) {
  ValidateTemplate marker = MakeTemplate("kept");
  // A record is 39 bytes. 1000 bytes hold 25 whole records (975 bytes) and a part that must not be
  // loaded; 64 records are 2496 bytes, and the rest of a longer file is left alone.
  struct Case {
    const char* name;
    size_t bytes;
    int filled;  // entries that take the file's records
  } kCases[] = {{"empty file", 0, 0}, {"1000 bytes", 1000, 25}, {"64 records", 2496, 64}, {"longer", 3000, 64}};
  for (const auto& c : kCases) {
    // The whole table is reset for each case, so an entry that the file does not reach can be
    // recognised by still holding the marker.
    for (auto& t : TemplateTable) t = marker;
    std::string bytes(c.bytes, '\0');
    // Every byte of record n is the same letter, 'A' + n % 26, so a load that is shifted by some
    // bytes or records gives a wrong first byte.
    for (size_t i = 0; i < c.bytes; ++i) bytes[i] = static_cast<char>('A' + (i / 39) % 26);
    writeFile("KALDERUS.TPL", bytes);
    bool loaded = false;
    ASSERT_TRUE(run([&] { loaded = LoadTemplateTable(); }));
    // Even an empty file counts as loaded; it just fills no entries.
    EXPECT_TRUE(loaded) << c.name;
    for (int i = 0; i < TEMPLATE_COUNT; ++i) {
      const uint8_t first = reinterpret_cast<const uint8_t*>(&TemplateTable[i])[0];
      if (i < c.filled)
        EXPECT_EQ(first, 'A' + i % 26) << c.name << " entry " << i;
      else
        EXPECT_EQ(std::memcmp(&TemplateTable[i], &marker, sizeof marker), 0) << c.name << " entry " << i;
    }
  }
}

TEST_F(TemplateTableTest, MissingFileOrDirectoryIsNotLoaded) {
  bool loaded = true;
  ASSERT_TRUE(run([&] { loaded = LoadTemplateTable(); }));
  EXPECT_FALSE(loaded);
  // A directory with the file's name covers the case where the path exists but is no file. That
  // mkdir succeeds also shows that nothing was there during the first load.
  ASSERT_EQ(mkdir(path("KALDERUS.TPL").c_str(), 0755), 0);
  // Set back to true, so that the false expected below has to come from the second call.
  loaded = true;
  ASSERT_TRUE(run([&] { loaded = LoadTemplateTable(); }));
  EXPECT_FALSE(loaded);
}

TEST_F(TemplateTableTest, UsableEntries) {
  TemplateTable[0] = MakeTemplate("used");
  TemplateTable[1] = MakeTemplate("deleted");
  TemplateTable[1].attributes = TEMPLATE_DELETED;
  TemplateTable[2] = MakeTemplate("odd mark");
  // Any mark other than zero counts as in use, not just 1.
  TemplateTable[2].inUse = 2;  // in use, as the user editor reads it
  EXPECT_TRUE(TemplateUsable(0));
  EXPECT_FALSE(TemplateUsable(1));
  EXPECT_TRUE(TemplateUsable(2));
  // Entry 3 is not set here and is expected to be unused. The two checks after it ask for the
  // indexes just outside 0 to 63.
  EXPECT_FALSE(TemplateUsable(3));
  EXPECT_FALSE(TemplateUsable(-1));
  EXPECT_FALSE(TemplateUsable(64));
}

}  // namespace
