/*
 * Drives the user editor with scripted keys and checks what a test terminal then shows, along with
 * bells, log lines and the records in memory and on disk. Every test but the last goes through
 * inEditor, which starts from the saved template file and stops when the keys run out. What is
 * checked is thus the screen as it stood while the editor waited for its next key, and a test
 * looks one step further by adding a key. The last test lets the editor quit and shut down, since
 * it reads the files afterwards.
 */
#include "templates/template_editor.h"

#include <cstring>
#include <string>
#include <vector>

#include "editor/command_loop.h"
#include "editor/startup.h"
#include "templates/template_fixture.h"

namespace {

constexpr char kMark = '\xFE';
// Nine frame characters, as wide as " DELETED " and " CHANGED ": what the border shows in a mark's
// place while that mark is off.
const std::string kFrameRun(9, '\xC4');

class TemplateEditorTest : public TemplateTest {
 protected:
  void SetUp() override {
    // The base constructor has just reset the settings, so logging is switched on here; the help
    // screen test reads the log.
    gSettings.WriteToLog = 1;
    users(3);
    // Templates 4 to 64 become default ones, which show as "Not Defined Yet!".
    templates({MakeTemplate("Newcomer", 10), MakeTemplate("Regular", 20), MakeTemplate("Trusted", 50)});
  }

  // The user editor with "T" pressed first; the run ends where the keys do.
  void inEditor(const std::string& typed) {
    // The store is emptied and read again from the file, so changes made by an earlier call in the
    // same test do not carry over. gTemplateSearch is not reset here; a test that depends on it
    // must do so itself.
    gUserEditor = UserEditor{};
    gTemplateStore = TemplateStore{};
    EXPECT_TRUE(run([] { loadFile(gTemplateStore); }));
    keys("T" + typed);
    // False because the keys run out while the editor still wants one. A true would mean that the
    // keys had led out of the editor.
    EXPECT_FALSE(run([] { runEditor(gUserEditor); }));
  }

  // Screen columns count from 1 and string offsets from 0, so offset 40 is column 41. The counter
  // takes 20 characters with its blanks, the record number right-aligned in four of them.
  std::string counter() const { return rowRaw(5).substr(40, 20); }
  std::string name() const { return rowRaw(6).substr(25, 16); }
  std::string changedMark() const { return rowRaw(16).substr(17, 9); }
  std::string deletedMark() const { return rowRaw(5).substr(17, 9); }
  std::string value(int field) const {
    const TemplateField& f = kTemplateFields[field];
    // The field's column is where the edit mark goes, counted from 1, and the value starts one
    // further right. As an offset counted from 0, that start is the same number.
    return rowRaw(f.row).substr(static_cast<size_t>(f.column), static_cast<size_t>(f.width));
  }
  // The fields whose position holds the edit mark.
  std::vector<int> markedFields() const {
    // Looks at all fields rather than the expected one, so a mark left behind at the old position
    // is found too.
    std::vector<int> found;
    for (int i = 0; i < kTemplateFieldCount; ++i)
      if (charAt(kTemplateFields[i].column, kTemplateFields[i].row) == kMark) found.push_back(i);
    return found;
  }
};

TEST_F(TemplateEditorTest, BoxOverTheUserEditor) {
  inEditor("");
  // The box is 53 columns wide and starts in column 14, hence offset 13.
  auto box = [&](int r) { return rowRaw(r).substr(13, 53); };
  EXPECT_EQ(box(5), "\xDA" + std::string(26, '\xC4') + " Record    1 /   64 " + std::string(5, '\xC4') + "\xBF");
  EXPECT_EQ(box(6), "\xB3 Name....: Newcomer            Level.......: 10    \xB3");
  EXPECT_EQ(box(7), "\xB3" + std::string(51, ' ') + "\xB3");
  EXPECT_EQ(box(8), "\xB3 Expir. level...: 0            Subscribe...: 0     \xB3");
  EXPECT_EQ(box(9), "\xB3 Log-level......: FRIEND       Netmail.....: 0     \xB3");
  EXPECT_EQ(box(11), "\xB3 Flags ON.......: -------------------------------- \xB3");
  EXPECT_EQ(box(12), "\xB3 Flags OFF......: -------------------------------- \xB3");
  EXPECT_EQ(box(14), "\xB3 Hidden...: No   Attention...: No   NoKill...: No  \xB3");
  EXPECT_EQ(box(15), "\xB3 InTops...: Yes  IgnoreDL....: No                  \xB3");
  EXPECT_EQ(box(16), "\xC0" + std::string(51, '\xC4') + "\xD9");
  EXPECT_EQ(row(21), " [4-6] Prev-Next    [E] Edit template   [L] Template list   [G] Goto template#");
  EXPECT_EQ(row(22), " [7-1] First-Last   [.] (Un)Delete      [Z] Set fuzzy%      [R] Redraw Scr");
  EXPECT_EQ(row(23), " [9-3] +10 / -10    [S-N] Search-Next   [P] Pack templates  [Q] Quit");
  EXPECT_EQ(row(2).substr(0, 26), " \xBA User Name......: User 1") << "the user editor stays behind the box";
  // Samples of the colours: frame, label, dots and value, then the counter's text and number, then
  // brackets, keys and words of the menu. Column 50 is still padding of the four-digit number,
  // which has the number's colour.
  struct Cell {
    int column, row, colour;
  } kCells[] = {{14, 5, 5}, {16, 6, 6}, {20, 6, 7}, {26, 6, 7}, {42, 5, 7},  {50, 5, 2},
                {2, 21, 7}, {3, 21, 2}, {4, 21, 7}, {8, 21, 6}, {12, 21, 7}, {22, 21, 2}};
  for (const auto& c : kCells) EXPECT_EQ(colourAt(c.column, c.row), c.colour) << c.column << "," << c.row;

  inEditor("*");
  EXPECT_EQ(row(22), Centred("Press [*] to display the menu."));
  EXPECT_EQ(row(21), "");
}

// The bell rings only when a key cannot move at all. A jump of ten that overshoots is cut off at
// the end without a signal: "66669" goes from 5 to 1, and "144443" goes from 60 to 64.
TEST_F(TemplateEditorTest, PagingKeysAndTheirSignals) {
  struct Case {
    const char* name;
    // "Se" followed by N twice ends on 3 because all three names contain an "e": S stops on 1, and
    // each N starts after the template shown.
    std::string keys;
    int shown;
    int bells;
  } kCases[] = {
      {"4 on the first", "4", 1, 1},
      {"8 on the first", "8", 1, 1},
      {"7 on the first", "7", 1, 1},
      {"6 and 2 go on", "62", 3, 0},
      {"9 on 5 goes to 1", "66669", 1, 0},
      {"3 goes ten on", "3", 11, 0},
      {"3 on 60 goes to 64", "144443", 64, 0},
      {"1 on the last", "11", 64, 1},
      {"6 on the last", "16", 64, 1},
      {"7 goes back", "17", 1, 0},
      {"G 64", "G64\r", 64, 0},
      {"G 0 stays", "6G0\r", 2, 0},
      {"G 65 stays", "6G65\r", 2, 0},
      {"G nothing stays", "6G\r", 2, 0},
      {"L and a letter", "LC", 3, 0},
      {"L and Q stays", "6LQ", 2, 0},
      {"S finds", "Strusted\r", 3, 0},
      {"S finds nothing", "6Szzzz\r", 2, 0},
      {"N before S", "6N", 2, 0},
      {"S then N twice", "Se\rNN", 3, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this, "N before S" would carry on the search of an earlier case instead of finding
    // none to continue.
    gTemplateSearch = TemplateSearchState{};
    // The node's bell count runs on through all cases, so only the difference belongs to this one.
    const int bells = node.bells();
    inEditor(c.keys);
    char expected[32];
    std::snprintf(expected, sizeof expected, " Record %4d /   64 ", c.shown);
    EXPECT_EQ(counter(), expected);
    EXPECT_EQ(node.bells() - bells, c.bells);
    const std::string shownName =
        c.shown <= 3 ? std::vector<std::string>{"Newcomer", "Regular", "Trusted"}[c.shown - 1] : "Not Defined Yet!";
    // Checked besides the counter because listing and searching load other templates on the way;
    // the box must show the right record again afterwards.
    EXPECT_EQ(name(), shownName + std::string(16 - shownName.size(), ' '));
    EXPECT_EQ(row(21).substr(0, 10), " [4-6] Pre") << "the menu is back";
  }
}

TEST_F(TemplateEditorTest, DeletedMarkInTheCommandLoopTakesEffectAtOnce) {
  // The Enter answers the message that "." puts up. Leaving it out, as further down, keeps the
  // message on the screen for checking.
  inEditor(".\r");
  EXPECT_EQ(deletedMark(), " DELETED ");
  EXPECT_EQ(colourAt(19, 5), 0x11);
  EXPECT_EQ(changedMark(), kFrameRun) << "nothing to save";
  EXPECT_TRUE(gTemplateStore.templates[0].attributes & kTemplateDeleted);

  inEditor(".");
  EXPECT_EQ(row(22), Centred("Current template is now DELETED!"));
  // find counts from 0 and colourAt from 1, hence the added 1. The first capital D in the line is
  // that of DELETED.
  EXPECT_EQ(colourAt(static_cast<int>(Centred("Current template is now DELETED!").find('D')) + 1, 22), 2);

  inEditor(".\r.\r");
  EXPECT_EQ(deletedMark(), kFrameRun);
  EXPECT_FALSE(gTemplateStore.templates[0].attributes & kTemplateDeleted);
  inEditor(".\r.");
  EXPECT_EQ(row(22), Centred("Current template is now UNDELETED!"));
}

// In field-edit mode "." changes only the working copy, so both marks appear while the stored
// template stays as it was. Q then asks, and N brings back the unmarked template.
TEST_F(TemplateEditorTest, DeletedMarkInFieldEditModeWaitsForTheSaveQuestion) {
  inEditor("E.\r");
  EXPECT_EQ(deletedMark(), " DELETED ");
  EXPECT_EQ(changedMark(), " CHANGED ");
  EXPECT_EQ(colourAt(19, 16), 0x13);
  EXPECT_FALSE(gTemplateStore.templates[0].attributes & kTemplateDeleted) << "only the working copy";

  inEditor("E.\rQ");
  EXPECT_EQ(row(22), Centred("The current template is changed! Do you want to save it? [Y/n]"));
  const std::string question = Centred("The current template is changed! Do you want to save it? [Y/n]");
  EXPECT_EQ(colourAt(static_cast<int>(question.find("changed")) + 1, 22), 0x13);
  EXPECT_EQ(colourAt(static_cast<int>(question.find("[Y")) + 1, 22), 7);

  inEditor("E.\rQN");
  EXPECT_EQ(deletedMark(), kFrameRun);
  EXPECT_EQ(changedMark(), kFrameRun);
  EXPECT_FALSE(gTemplateStore.templates[0].attributes & kTemplateDeleted);
}

TEST_F(TemplateEditorTest, ChangingAValueBackAsksNothing) {
  // Four times 2 leads from Name to Log-level, and four blanks go FRIEND, NORMAL, SUSPICIOUS,
  // DANGEROUS and back to FRIEND. The changed mark must therefore depend on the values, not on
  // whether a field was touched.
  inEditor("E2222    Q");  // log level all the way round
  EXPECT_EQ(changedMark(), kFrameRun);
  EXPECT_EQ(row(21).substr(0, 10), " [4-6] Pre") << "no question, straight back to the menu";
  // Enter after the name moves on to Level, so 8 is needed to get back to Name for the second
  // entry.
  inEditor("E\rNew\r8\rNewcomer\rQ");  // the name typed away and back
  EXPECT_EQ(row(21).substr(0, 10), " [4-6] Pre");
  EXPECT_TRUE(SameTemplate(gTemplateStore.templates[0], MakeTemplate("Newcomer", 10)));
}

TEST_F(TemplateEditorTest, FieldEditKeys) {
  struct Case {
    const char* name;
    // The leading digits only walk to the field: "8884" wraps from Name to IgnoreDL, goes up to
    // InTops and NoKill, and then left to Hidden; "222222" goes down to Flags ON. In the flags, A
    // is the first of the 32 positions and 6 the last.
    std::string keys;  // after "E"
    int marked;
    int bells;
    int field;  // whose value is checked, -1 none
    // Padded to the field's full width, so remains of a longer old value would show up. Of "999"
    // only two digits fit Subscribe, giving "99".
    const char* value;
  } kCases[] = {
      {"starts on Name", "", kTemplateFieldName, 0, -1, ""},
      {"8 on Name goes to IgnoreDL", "8", kTemplateFieldIgnoreDl, 0, -1, ""},
      {"2 on IgnoreDL goes to Name", "12", kTemplateFieldName, 0, -1, ""},
      {"7 on Name signals", "7", kTemplateFieldName, 1, -1, ""},
      {"4 on NoKill goes to Hidden", "8884", kTemplateFieldHidden, 0, -1, ""},
      {"6 on NoKill signals", "8886", kTemplateFieldNoKill, 1, -1, ""},
      {"6 on Hidden goes to Attention", "88846", kTemplateFieldAttention, 0, -1, ""},
      {"4 on Hidden signals", "88844", kTemplateFieldHidden, 1, -1, ""},
      {"4 on Name signals", "4", kTemplateFieldName, 1, -1, ""},
      {"Y on Name changes nothing", "Y", kTemplateFieldName, 0, kTemplateFieldName, "Newcomer        "},
      {"N on InTops shows No and moves on", "18N", kTemplateFieldIgnoreDl, 0, kTemplateFieldInTops, "No "},
      {"Y on Hidden and on to Attention", "8884Y", kTemplateFieldAttention, 0, kTemplateFieldHidden, "Yes"},
      {"the blank cycles the log level", "2222 ", kTemplateFieldLogLevel, 0, kTemplateFieldLogLevel, "NORMAL      "},
      {"to SUSPICIOUS", "2222  ", kTemplateFieldLogLevel, 0, kTemplateFieldLogLevel, "SUSPICIOUS  "},
      {"to DANGEROUS", "2222   ", kTemplateFieldLogLevel, 0, kTemplateFieldLogLevel, "DANGEROUS   "},
      {"and back to FRIEND", "2222    ", kTemplateFieldLogLevel, 0, kTemplateFieldLogLevel, "FRIEND      "},
      {"Enter on Level asks and moves on", "2\r35\r", kTemplateFieldExpirationLevel, 0, kTemplateFieldLevel, "35   "},
      {"Enter on Hidden toggles in place", "8884\r", kTemplateFieldHidden, 0, kTemplateFieldHidden, "Yes"},
      {"Subscribe takes two digits", "222\r999\r", kTemplateFieldLogLevel, 0, kTemplateFieldSubscribe, "99"},
      {"flags are toggled by their letters", "222222\rA6\r", kTemplateFieldFlagsOff, 0, kTemplateFieldFlagsOn,
       "A------------------------------6"},
      {"? on Name signals", "?", kTemplateFieldName, 1, -1, ""},
      {"Esc leaves a number as it was", "2\r35\x1B", kTemplateFieldExpirationLevel, 0, kTemplateFieldLevel, "10   "},
      {"Esc leaves the name as it was", "\rOther\x1B", kTemplateFieldLevel, 0, kTemplateFieldName, "Newcomer        "},
      {"Esc leaves the flags as they were", "222222\rA6\x1B", kTemplateFieldFlagsOff, 0, kTemplateFieldFlagsOn,
       "--------------------------------"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int bells = node.bells();
    inEditor("E" + c.keys);
    // Comparing the whole list demands exactly one mark. Esc at a prompt keeps the old value but
    // still moves the mark on.
    EXPECT_EQ(markedFields(), std::vector<int>{c.marked});
    EXPECT_EQ(node.bells() - bells, c.bells);
    if (c.field >= 0) {
      EXPECT_EQ(value(c.field), c.value);
    }
  }
  // Three blanks lead to DANGEROUS, whose first letter is in column 33. It has the same colour as
  // the DELETED mark.
  inEditor("E2222   ");
  EXPECT_EQ(colourAt(33, 9), 0x11) << "DANGEROUS is an alert";
}

TEST_F(TemplateEditorTest, HelpScreensForLevelsAndFlags) {
  // Six times 8 from Name wraps round the end and climbs to Flags OFF. No help file has been
  // written yet, so the message and the log line are expected instead.
  inEditor("E888888?");  // Flags OFF
  EXPECT_EQ(row(22), Centred("Oops! Can't locate USEDFLAG.ANS in the TEXT directory!"));
  EXPECT_EQ(
      colourAt(static_cast<int>(Centred("Oops! Can't locate USEDFLAG.ANS in the TEXT directory!").find('U')) + 1, 22),
      1);
  ASSERT_FALSE(logLines().empty());
  EXPECT_EQ(logLines().back(), "KALDERUS says: USEDFLAG.ANS\\x03 doesn't exist in the TEXT directory!");

  writeFile("TEXT/USEDLEVL.ANS", "\x1B[2J\x1B[1;1HLevels of this board\r\n");
  inEditor("E2?");
  EXPECT_EQ(row(1), "Levels of this board");
  EXPECT_EQ(row(24), Centred("Press [ENTER] to continue."));
  // The help file clears the whole screen, so after Enter the user editor, the box, the edit mark
  // and the field menu must all be drawn again, in field-edit mode and on the same field.
  inEditor("E2?\r");
  EXPECT_EQ(row(2).substr(0, 26), " \xBA User Name......: User 1") << "the user editor is repainted";
  EXPECT_EQ(name(), "Newcomer        ") << "and the box on top";
  EXPECT_EQ(markedFields(), std::vector<int>{kTemplateFieldLevel});
  EXPECT_EQ(row(21), "   [8] Prv. field [4] Rght field [7] Frst field [.] Delete rec [E] Edit field");
}

TEST_F(TemplateEditorTest, TitleScreenThenTheBoxAgain) {
  inEditor("6?");
  EXPECT_NE(rowRaw(8).find("KALDERUS 1.30B-WRLD3"), std::string::npos) << screenDump();
  // Moving to template 2 first shows that the title screen does not send the operator back to
  // template 1.
  inEditor("6?\r");
  EXPECT_EQ(counter(), " Record    2 /   64 ");
  EXPECT_EQ(name(), "Regular         ");
  EXPECT_EQ(row(2).substr(0, 26), " \xBA User Name......: User 1");
  EXPECT_EQ(row(21).substr(0, 10), " [4-6] Pre");
}

TEST_F(TemplateEditorTest, PackResetsDeletedTemplatesInPlace) {
  // Packing closes no gaps: a deleted template becomes a default one in its own place, so the
  // others keep their numbers.
  inEditor("6.\rP");
  EXPECT_EQ(row(22), Centred("Valdidate templates packed!"));
  inEditor("6.\rP\r");
  EXPECT_EQ(counter(), " Record    2 /   64 ");
  EXPECT_EQ(name(), "Not Defined Yet!");
  EXPECT_EQ(deletedMark(), kFrameRun);
  EXPECT_TRUE(SameTemplate(gTemplateStore.templates[1], DefaultTemplate()));
  EXPECT_TRUE(SameTemplate(gTemplateStore.templates[2], MakeTemplate("Trusted", 50))) << "template 3 stays 3";
}

// A template made in the editor, saved, applied with "V", and written at shutdown.
TEST_F(TemplateEditorTest, CreatedSavedAppliedAndWrittenAtTheEnd) {
  templates({});
  const UserRecord before = storedUser(1);
  gUserEditor = UserEditor{};
  // Each input field takes one Enter to open and one to finish, which also moves on. The Yes/No
  // fields move on at Y or N alone, so five letters answer all five.
  keys(
      "6T1E"                // User 2; template 64, field-edit mode
      "\rRegular caller\r"  // Name, on to Level
      "\r20\r\r5\r\r3\r"    // Level, Expir. level, Subscribe
      " 2"                  // Log-level NORMAL, on to Netmail
      "\r100\r"             // Netmail
      "\rAB\r\rE6\r"        // Flags ON, Flags OFF
      "NYYNY"               // Hidden, Attention, NoKill, InTops, IgnoreDL
      "QY"                  // leave, save
      "Q"                   // back to the user editor
      "V1A"                 // the last page of the list: template 64 alone
      "Q");
  // True this time, as the final Q leaves the editor. The shutdown must run before the template
  // file is read below.
  ASSERT_TRUE(run([] { runEditor(gUserEditor); }));
  ASSERT_TRUE(run([] { EditorShutDown(); }));

  ValidateTemplate expected = MakeTemplate("Regular caller", 20);
  expected.expirationLevel = 5;
  expected.subscribe = 3;
  expected.logLevel = 1;
  expected.netmailCredit = 100;
  // A is the highest of the 32 bits and 6 the lowest: A and B give 0xC0000000, E and 6 give
  // 0x08000001.
  expected.flagsOn = 0xC0000000u;
  expected.flagsOff = 0x08000001u;
  // InTops is stored the other way round: answering N sets kTemplateNotInTops.
  expected.attributes = kTemplateAttention | kTemplateNoKill | kTemplateNotInTops | kTemplateIgnoreDl;
  EXPECT_TRUE(SameTemplate(storedTemplate(63), expected));
  for (int i = 0; i < 63; ++i) EXPECT_TRUE(SameTemplate(storedTemplate(i), DefaultTemplate())) << i;
  // 64 records of 39 bytes.
  EXPECT_EQ(readFile("KALDERUS.TPL").size(), 2496u);

  const UserRecord after = storedUser(1);
  // Starts from the record as it was and changes only what the template should have set, so the
  // comparison of all bytes also catches a stray write.
  UserRecord want = before;
  want.level = 20;
  want.logLevel = 1;
  want.flags = 0xC0000000u;
  want.expirationDate = PackedDate{22, 3, 127};
  want.expirationLevel = 5;
  want.netmailCredit = 100;
  want.attributes =
      USER_ATTR_ANSI | USER_ATTR_ATTENTION | USER_ATTR_NO_KILL | USER_ATTR_NOT_IN_TOPS | USER_ATTR_IGNORE_DL;
  // These single checks come first because the byte comparison cannot tell which field differs.
  EXPECT_EQ(+after.level, 20);
  EXPECT_EQ(+after.expirationDate.month, 3);
  EXPECT_EQ(+after.attributes, +want.attributes);
  EXPECT_EQ(std::memcmp(&after, &want, sizeof after), 0) << "nothing else in the record changes";
}

}  // namespace
