/*
 * Writes a configuration file, lets ReadSettings read it through the test node, then compares
 * gSettings and the host's log with what is expected. Both outlast a single reading: gSettings is
 * global and the log is a file, so tests that loop over cases reset the one and remove the other
 * before each case. Since WriteToLog is read first and controls the complaints about the keys
 * after it, the tables of bad values begin their file by switching it on.
 */
#include "common/settings.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using Lines = std::vector<std::string>;

class SettingsTest : public ModuleTest {
 protected:
  // The settings outlive a test; every test starts from a freshly loaded module.
  SettingsTest() { gSettings = Settings{}; }

  // A failed ASSERT returns from this helper only, so the calling test still goes on to its own
  // checks.
  void readSettings() {
    ASSERT_TRUE(run([] { ReadSettings(); }));
  }
  void readSettings(const std::string& file) {
    config(file);
    readSettings();
  }
};

// WriteToLog is expected to be 1 although Settings{} holds 0: the reader's default for that key is
// kWriteToLogDefault, not the struct's initial value.
void ExpectDefaults(const Settings& s) {
  EXPECT_EQ(s.WriteToLog, 1);
  EXPECT_EQ(s.HidePassword, 1);
  EXPECT_EQ(s.SearchAliasAlso, 0);
  EXPECT_EQ(s.ConfirmValidate, 0);
  EXPECT_EQ(s.ValidateMessage, 1);
  EXPECT_EQ(s.ShowCommandLine, 1);
  EXPECT_STREQ(s.Questionnaire, "NEWUSER");
  EXPECT_STREQ(s.LevelTextFile, "USEDLEVL");
  EXPECT_STREQ(s.FlagTextFile, "USEDFLAG");
  EXPECT_STREQ(s.ValidateSubject, "A word of wisdom from KALDERUS...");
  EXPECT_EQ(s.FuzzySearchRate, 75);
  EXPECT_EQ(s.SysopMessageArea, 1);
}

TEST_F(SettingsTest, NoFileGivesEveryDefaultSilently) {
  readSettings();
  ExpectDefaults(gSettings);
  // A missing key returns its default before any complaint is made, so nothing is logged although
  // WriteToLog is now on.
  EXPECT_EQ(logLines(), Lines{});
}

TEST_F(SettingsTest, MissingKeysGiveDefaultsAmongJunkLines) {
  // Keys the module does not know, comments, a key without value and no final newline.
  readSettings("; module settings\n\nColourScheme Blue\n   \njunk\nWriteToLogX NO\nSysopMessageArea 7");
  // The key on the last line counts even without a newline after it.
  EXPECT_EQ(gSettings.SysopMessageArea, 7);
  // Put back to its default so that ExpectDefaults can check the other eleven. Its WriteToLog of 1
  // also shows that the line "WriteToLogX NO" was not taken for WriteToLog.
  gSettings.SysopMessageArea = 1;
  ExpectDefaults(gSettings);
  EXPECT_EQ(logLines(), Lines{});
}

// Each value differs from the key's default, so a key that was not read, or was stored in another
// field, shows up.
TEST_F(SettingsTest, EveryKeyIsRead) {
  readSettings(
      "WriteToLog no\nHidePassword no\nSearchAliasAlso yes\nConfirmValidate yes\n"
      "ValidateMessage no\nShowCommandLine no\nQuestionnaire SIGNUP\nLevelTextFile LEVELS\n"
      "FlagTextFile FLAGS\nValidateSubject \"  Welcome aboard  \"\nFuzzySearchRate 60\n"
      "SysopMessageArea 200\n");
  EXPECT_EQ(gSettings.WriteToLog, 0);
  EXPECT_EQ(gSettings.HidePassword, 0);
  EXPECT_EQ(gSettings.SearchAliasAlso, 1);
  EXPECT_EQ(gSettings.ConfirmValidate, 1);
  EXPECT_EQ(gSettings.ValidateMessage, 0);
  EXPECT_EQ(gSettings.ShowCommandLine, 0);
  EXPECT_STREQ(gSettings.Questionnaire, "SIGNUP");
  EXPECT_STREQ(gSettings.LevelTextFile, "LEVELS");
  EXPECT_STREQ(gSettings.FlagTextFile, "FLAGS");
  // The quotes are dropped, but the blanks inside them are kept.
  EXPECT_STREQ(gSettings.ValidateSubject, "  Welcome aboard  ");
  EXPECT_EQ(gSettings.FuzzySearchRate, 60);
  EXPECT_EQ(gSettings.SysopMessageArea, 200);
}

// Letter case does not matter, but only the whole words count. A refused value leaves the key's
// own default, which is why "Y" gives 0 for SearchAliasAlso and 1 for HidePassword.
TEST_F(SettingsTest, YesNoValues) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    // A pointer to member lets each row name the setting it checks, so one loop serves them all.
    int16_t Settings::*field;
    int16_t expected;
    Lines log;
  } kCases[] = {
      {"lower yes", "SearchAliasAlso", "yes", &Settings::SearchAliasAlso, 1, {}},
      {"mixed yes", "SearchAliasAlso", "Yes", &Settings::SearchAliasAlso, 1, {}},
      {"upper yes", "SearchAliasAlso", "YES", &Settings::SearchAliasAlso, 1, {}},
      {"mixed no", "HidePassword", "nO", &Settings::HidePassword, 0, {}},
      {"letter Y",
       "SearchAliasAlso",
       "Y",
       &Settings::SearchAliasAlso,
       0,
       {"KALDERUS says: SearchAliasAlso has an illegal parameter (Y)!"}},
      {"digit 1",
       "SearchAliasAlso",
       "1",
       &Settings::SearchAliasAlso,
       0,
       {"KALDERUS says: SearchAliasAlso has an illegal parameter (1)!"}},
      {"Y keeps default yes",
       "HidePassword",
       "Y",
       &Settings::HidePassword,
       1,
       {"KALDERUS says: HidePassword has an illegal parameter (Y)!"}},
      {"empty",
       "ValidateMessage",
       "",
       &Settings::ValidateMessage,
       1,
       {"KALDERUS says: ValidateMessage has an illegal parameter ()!"}},
      // Only four characters are read, so a longer word is reported as its first four.
      {"yes with more",
       "ConfirmValidate",
       "YES PLEASE",
       &Settings::ConfirmValidate,
       0,
       {"KALDERUS says: ConfirmValidate has an illegal parameter (YES )!"}},
      {"nope",
       "ShowCommandLine",
       "nope",
       &Settings::ShowCommandLine,
       1,
       {"KALDERUS says: ShowCommandLine has an illegal parameter (nope)!"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The log of the case before would otherwise be compared as well.
    std::remove(path("bbshost.log").c_str());
    // The fixture's constructor ran once for the whole test, so the loop has to reset the settings
    // itself.
    gSettings = Settings{};
    readSettings(std::string("WriteToLog YES\n") + c.key + " " + c.value + "\n");
    EXPECT_EQ(gSettings.*c.field, c.expected) << c.name;
    EXPECT_EQ(logLines(), c.log) << c.name;
  }
}

// A refused number logs two lines, the key and then the range with the value as it was understood.
// Three characters are read: "5000" becomes 500, "12abc" becomes 12, and "+50" or " 30" just fits.
// Text without digits counts as 0, which is below both ranges.
TEST_F(SettingsTest, NumbersInAndOutOfRange) {
  struct Case {
    const char* name;
    const char* line;
    // Both numbers are checked in every row; the one its line does not mention must come out as
    // its default.
    int16_t rate;
    int16_t area;
    Lines log;
  } kCases[] = {
      {"rate 25", "FuzzySearchRate 25", 25, 1, {}},
      {"rate 99", "FuzzySearchRate 99", 99, 1, {}},
      {"rate 24",
       "FuzzySearchRate 24",
       75,
       1,
       {"KALDERUS says: FuzzySearchRate variable out of scope!",
        "KALDERUS says: must be between 25 and 99 and it is 24!"}},
      {"rate 100",
       "FuzzySearchRate 100",
       75,
       1,
       {"KALDERUS says: FuzzySearchRate variable out of scope!",
        "KALDERUS says: must be between 25 and 99 and it is 100!"}},
      {"rate 12abc",
       "FuzzySearchRate 12abc",
       75,
       1,
       {"KALDERUS says: FuzzySearchRate variable out of scope!",
        "KALDERUS says: must be between 25 and 99 and it is 12!"}},
      {"rate cut to three digits",
       "FuzzySearchRate 5000",
       75,
       1,
       {"KALDERUS says: FuzzySearchRate variable out of scope!",
        "KALDERUS says: must be between 25 and 99 and it is 500!"}},
      {"rate with leading blank", "FuzzySearchRate \" 30\"", 30, 1, {}},
      {"rate with plus sign", "FuzzySearchRate +50", 50, 1, {}},
      {"area 1", "SysopMessageArea 1", 75, 1, {}},
      {"area 200", "SysopMessageArea 200", 75, 200, {}},
      {"area 12abc", "SysopMessageArea 12abc", 75, 12, {}},
      {"area 0",
       "SysopMessageArea 0",
       75,
       1,
       {"KALDERUS says: SysopMessageArea variable out of scope!",
        "KALDERUS says: must be between 1 and 200 and it is 0!"}},
      {"area 201",
       "SysopMessageArea 201",
       75,
       1,
       {"KALDERUS says: SysopMessageArea variable out of scope!",
        "KALDERUS says: must be between 1 and 200 and it is 201!"}},
      {"area negative",
       "SysopMessageArea -5",
       75,
       1,
       {"KALDERUS says: SysopMessageArea variable out of scope!",
        "KALDERUS says: must be between 1 and 200 and it is -5!"}},
      {"area no digits",
       "SysopMessageArea abc",
       75,
       1,
       {"KALDERUS says: SysopMessageArea variable out of scope!",
        "KALDERUS says: must be between 1 and 200 and it is 0!"}},
      {"area empty",
       "SysopMessageArea",
       75,
       1,
       {"KALDERUS says: SysopMessageArea variable out of scope!",
        "KALDERUS says: must be between 1 and 200 and it is 0!"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(path("bbshost.log").c_str());
    gSettings = Settings{};
    readSettings(std::string("WriteToLog yes\n") + c.line + "\n");
    EXPECT_EQ(gSettings.FuzzySearchRate, c.rate) << c.name;
    EXPECT_EQ(gSettings.SysopMessageArea, c.area) << c.name;
    EXPECT_EQ(logLines(), c.log) << c.name;
  }
}

// The three bad values would give five log lines, one for the Yes/No and two for each number.
// Silence changes only the log: the defaults are put in all the same.
TEST_F(SettingsTest, WriteToLogNoSilencesLaterKeys) {
  readSettings("WriteToLog NO\nHidePassword Y\nFuzzySearchRate 12\nSysopMessageArea 0\n");
  EXPECT_EQ(gSettings.HidePassword, 1);
  EXPECT_EQ(gSettings.FuzzySearchRate, 75);
  EXPECT_EQ(gSettings.SysopMessageArea, 1);
  EXPECT_EQ(logLines(), Lines{});
}

// A bad WriteToLog is reported by the value WriteToLog had before this reading.
TEST_F(SettingsTest, BadWriteToLogFollowsThePreviousValue) {
  struct Case {
    const char* name;
    int16_t before;
    Lines log;
  } kCases[] = {
      {"first reading", 0, {"KALDERUS says: HidePassword has an illegal parameter (Y)!"}},
      {"a later run with logging on",
       1,
       {"KALDERUS says: WriteToLog has an illegal parameter (mayb)!",
        "KALDERUS says: HidePassword has an illegal parameter (Y)!"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(path("bbshost.log").c_str());
    gSettings = Settings{};
    // Set after the reset, as it stands for what an earlier reading left behind.
    gSettings.WriteToLog = c.before;
    // "maybe" is cut to its first four characters when read.
    readSettings("WriteToLog maybe\nHidePassword Y\n");
    // The refused value gives the default 1, which is stored before HidePassword is read. The
    // complaint about "Y" is therefore logged in both cases, even where the reading began with
    // logging off.
    EXPECT_EQ(gSettings.WriteToLog, 1) << c.name;
    EXPECT_EQ(logLines(), c.log) << c.name;
  }
}

// Unlike a Yes/No or a number, a text that is present but empty is valid and does not bring the
// default back.
TEST_F(SettingsTest, TextValuesKeptEmptyOrCut) {
  readSettings(
      "Questionnaire\nLevelTextFile ABCDEFGHIJKL\nFlagTextFile \"\"\n"
      "ValidateSubject " +
      std::string(50, 's') + "TAIL\n");
  EXPECT_STREQ(gSettings.Questionnaire, "");
  // The buffer has ten bytes, so nine characters and the terminator remain.
  EXPECT_STREQ(gSettings.LevelTextFile, "ABCDEFGHI");
  EXPECT_STREQ(gSettings.FlagTextFile, "");
  // Fifty characters fill the 51-byte buffer exactly, and "TAIL" is what falls off.
  EXPECT_EQ(std::string(gSettings.ValidateSubject), std::string(50, 's'));
}

TEST_F(SettingsTest, LogLineIsCutAndOnlyWrittenWhenOn) {
  const std::string longText(200, 'x');
  ASSERT_TRUE(run([&] {
    // Only exactly 1 switches the log line on.
    for (int16_t off : {int16_t{0}, int16_t{2}, int16_t{-1}}) {
      gSettings.WriteToLog = off;
      WriteLogLine("%s", "not this one");
    }
    // The 200 characters are cut to 127 by the 128-byte text buffer. The "KALDERUS says: " in
    // front is added afterwards and does not count towards that limit.
    gSettings.WriteToLog = 1;
    WriteLogLine("%s", longText.c_str());
    WriteLogLine("file %s missing (%d)", "\x01KALDERUS.TPL", 2);
  }));
  // Two lines in all, so the three calls with logging off left nothing. The control byte 1 appears
  // in the log as the four characters \x01.
  EXPECT_EQ(logLines(),
            (Lines{"KALDERUS says: " + std::string(127, 'x'), "KALDERUS says: file \\x01KALDERUS.TPL missing (2)"}));
}

// The name follows the system directory directly, with no separator put in between.
TEST_F(SettingsTest, BasePathIsTheSystemDirectoryAndTheModuleName) {
  std::string full, cut;
  ASSERT_TRUE(run([&] {
    char buffer[128];
    SettingsBasePath(buffer, sizeof buffer);
    full = buffer;
    // Six bytes hold five characters and the terminator; a path that does not fit is cut, not
    // refused.
    char small[6];
    SettingsBasePath(small, sizeof small);
    cut = small;
  }));
  EXPECT_EQ(full, dir + "KALDERUS");
  // This holds as long as dir has at least five characters; with a shorter one the cut text would
  // run into the module name.
  EXPECT_EQ(cut, dir.substr(0, 5));
}

}  // namespace

namespace {

// The table another program checks KALDERUS.CFG by is the reader's own: each of its keys is one
// ReadSettings asks for, with the reader's default, range and length. A file of every key at
// the far end of what the table allows (the other Yes/No, the maximum, a text longer than it
// holds) gives exactly those values.
TEST_F(SettingsTest, TheKeyTableIsWhatTheReaderReads) {
  std::string file;
  for (const SettingKey& key : kSettingKeys) {
    file += key.name;
    switch (key.kind) {
      // The opposite of the table's default is written. If the table disagreed with the reader
      // about a default, the file would carry the other word and the fixed value expected below
      // would not be met.
      case SettingKind::yesNo: file += key.defaultValue ? " No\n" : " Yes\n"; break;
      case SettingKind::number: file += " " + std::to_string(key.maximum) + "\n"; break;
      // Three characters too many: a length of 9 writes twelve, of which nine must come back.
      case SettingKind::text: file += " " + std::string(static_cast<size_t>(key.length) + 3, 'x') + "\n"; break;
    }
  }
  readSettings(file);
  EXPECT_EQ(node.configKeysAsked().report(), Lines{}) << "a key of the table that the reader does not ask for";
  const Settings& s = gSettings;
  EXPECT_EQ(s.WriteToLog, 0);
  EXPECT_EQ(s.HidePassword, 0);
  EXPECT_EQ(s.SearchAliasAlso, 1);
  EXPECT_EQ(s.ConfirmValidate, 1);
  EXPECT_EQ(s.ValidateMessage, 0);
  EXPECT_EQ(s.ShowCommandLine, 0);
  EXPECT_EQ(std::string(s.Questionnaire), std::string(9, 'x'));
  EXPECT_EQ(std::string(s.LevelTextFile), std::string(9, 'x'));
  EXPECT_EQ(std::string(s.FlagTextFile), std::string(9, 'x'));
  EXPECT_EQ(std::string(s.ValidateSubject), std::string(50, 'x'));
  EXPECT_EQ(s.FuzzySearchRate, 99);
  EXPECT_EQ(s.SysopMessageArea, 200);
  // The expectations above name the settings one by one, so a row added to the table fails here
  // until it has a check of its own.
  EXPECT_EQ(std::size(kSettingKeys), 12u);
}

}  // namespace
