#include "onlval/pick_template.h"

#include <cstdio>
#include <cstring>

#include "host/key_codes.h"
#include "onlval/info_windows.h"
#include "onlval/onlval_fixture.h"
#include "onlval/template_table.h"
#include "templates/validation.h"
#include "tests/jam_raw.h"

namespace {

constexpr int kListLeft = 59, kListTop = 2;

ValidateTemplate MakeTemplate(const char* name) {
  ValidateTemplate t{};
  t.inUse = 1;
  std::snprintf(t.name, sizeof t.name, "%s", name);
  return t;
}

std::string Padded(const std::string& s, size_t n) { return s + std::string(n > s.size() ? n - s.size() : 0, ' '); }

class PickTemplateTest : public OnlvalTest {
 protected:
  PickTemplateTest() {
    ValidateTemplate a = MakeTemplate("New caller");
    a.level = 20;
    a.logLevel = 1;
    a.flagsOn = 0x80000000u;  // A
    a.netmailCredit = 100;
    a.attributes = TEMPLATE_HIDDEN;
    TemplateTable[0] = a;
    ValidateTemplate gone = MakeTemplate("Gone");
    gone.attributes = TEMPLATE_DELETED;
    gone.level = 999;
    TemplateTable[2] = gone;
    ValidateTemplate b = MakeTemplate("ABCDEFGHIJKLMNOP");
    b.level = 50;
    b.logLevel = 9;  // no log level: the caller's stays
    b.subscribe = 3;
    b.expirationLevel = 7;
    b.flagsOff = 0x80000000u;
    TemplateTable[3] = b;
    UserRecord& u = node.vars().user;
    u.level = 10;
    u.logLevel = 2;
    u.flags = 0;
    u.netmailCredit = 5;
    u.expirationDate = {0, 0, 0};
    u.expirationLevel = 0;
    u.minutesToday = 33;
    u.downloadKbToday = 400;
  }
  UserRecord& caller() { return node.vars().user; }
  std::vector<jam_raw::RawPosted> posted() const { return jam_raw::ReadBase(dir + "MSGS/SYSOP"); }

  bool pick(bool& result) {
    return runLocal([&] { result = PickTemplate(); });
  }
  // The question box on a screen: its two lines as the rows show them, centred.
  static ::testing::AssertionResult asks(const Screen& s, const std::string& line1, const std::string& line2) {
    auto r1 = shows(s, 41 - static_cast<int>(line1.size()) / 2, 10, line1, 0x0E);
    if (!r1) return r1;
    return shows(s, 41 - static_cast<int>(line2.size()) / 2, 11, line2, 0x0E);
  }
};

TEST_F(PickTemplateTest, WindowsListStatusLineAndTheSummaryFollowingTheBar) {
  pattern();
  const Screen before = snapshot();
  localKeys({HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_ESCAPE});
  bool result = true;
  ASSERT_TRUE(pick(result));
  EXPECT_FALSE(result);
  ASSERT_EQ(atKey.size(), 4u);
  const Screen& s = atKey[0];
  // The list: usable entries by name, the others dotted; a long name cut to 16 characters.
  EXPECT_TRUE(shows(s, kListLeft, kListTop, Padded(" 1 - New caller", 18), 0x70));  // under the bar
  EXPECT_TRUE(shows(s, kListLeft, kListTop + 1, " 2 ............", 0x5F));
  EXPECT_TRUE(shows(s, kListLeft, kListTop + 2, " 3 ............", 0x5F));
  EXPECT_TRUE(shows(s, kListLeft, kListTop + 3, " 4 - ABCDEFGHIJK", 0x5F));
  EXPECT_TRUE(shows(s, kListLeft + 16, kListTop + 3, "  ", 0x5E));
  EXPECT_TRUE(shows(s, kListLeft, kListTop + 18, "19 ............", 0x5F));
  const std::string top = textIn(s, 57, 1, 22);
  const size_t title = top.find(" Templates ");
  ASSERT_NE(title, std::string::npos) << top;
  EXPECT_TRUE(shows(s, 57 + static_cast<int>(title), 1, " Templates ", 0x5F));
  EXPECT_TRUE(shows(s, 57, 1, "\xC9", 0x5E));
  // The status line: the whole row in black on grey, the text centred.
  EXPECT_TRUE(shows(s, 1, 25, std::string(31, ' '), 0x70));
  EXPECT_TRUE(shows(s, 32, 25, "Press [F1] for help", 0x70));
  EXPECT_TRUE(shows(s, 51, 25, std::string(30, ' '), 0x70));
  // About and summary windows beside the list.
  EXPECT_TRUE(shows(s, 3 + 15, 2, "KALDERUS 1.30B-WRLD3", 0x74));
  EXPECT_TRUE(shows(s, 14, 11, "New caller      ", 0x3E));
  EXPECT_TRUE(shows(atKey[1], 14, 11, std::string(16, ' '), 0x3E));
  EXPECT_TRUE(shows(atKey[1], kListLeft, kListTop + 1, Padded(" 2 ............", 18), 0x70));
  EXPECT_TRUE(shows(atKey[2], 14, 11, "Gone            ", 0x3E));  // a deleted entry shows what it holds
  EXPECT_TRUE(shows(atKey[3], 14, 11, "ABCDEFGHIJKLMNOP", 0x3E));
  // All closed: every cell as it was but the status line's row.
  const Screen after = snapshot();
  for (int r = 1; r <= 24; ++r)
    for (int c = 1; c <= 80; ++c)
      ASSERT_TRUE(after[static_cast<size_t>((r - 1) * 80 + c - 1)] == before[static_cast<size_t>((r - 1) * 80 + c - 1)])
          << c << "," << r;
  EXPECT_FALSE(AboutWindow().isOpen());
  EXPECT_FALSE(SummaryWindow().isOpen());
  EXPECT_FALSE(PickWindow().isOpen());
  EXPECT_EQ(node.userChangedCount(), 0);
}

// Enter on an empty and on a deleted entry asks nothing and changes nothing, with
// ConfirmValidate on.
TEST_F(PickTemplateTest, EnterOnAnEmptyOrDeletedEntryDoesNothing) {
  gSettings.ConfirmValidate = 1;
  const UserRecord before = caller();
  localKeys({HOST_KEY_DOWN, HOST_KEY_ENTER, HOST_KEY_DOWN, HOST_KEY_ENTER, HOST_KEY_ESCAPE});
  bool result = true;
  ASSERT_TRUE(pick(result));
  EXPECT_FALSE(result);
  EXPECT_EQ(atKey.size(), 5u);  // no question box took a key
  EXPECT_EQ(std::memcmp(&before, &caller(), sizeof before), 0);
  // Nothing drawn by either Enter: the screen at the key after it is the screen at it.
  EXPECT_EQ(firstDifference(atKey[1], atKey[2]), "");
  EXPECT_EQ(firstDifference(atKey[3], atKey[4]), "");
  EXPECT_NE(firstDifference(atKey[2], atKey[3]), "");  // the bar moved
}

// The validation question with ConfirmValidate on and off, and the message question.
TEST_F(PickTemplateTest, ValidationAndMessageWithConfirmValidateOnAndOff) {
  struct Case {
    const char* name;
    bool confirm;
    bool messageFile;
    std::vector<int> keys;  // after Enter on the first entry, before the closing Esc
    bool applied;
    bool posted;
  } kCases[] = {
      {"off: applied, no question, message sent", false, true, {}, true, true},
      {"off, no message file", false, false, {}, true, false},
      {"on: yes and yes", true, true, {'Y', 'Y'}, true, true},
      {"on: yes by Enter, then no", true, true, {HOST_KEY_ENTER, 'n'}, true, false},
      {"on: yes, Esc on the message", true, true, {'y', HOST_KEY_ESCAPE}, true, false},
      {"on: no", true, true, {'N'}, false, false},
      {"on: Esc", true, true, {HOST_KEY_ESCAPE}, false, false},
      {"on: the second item by the cursor", true, true, {HOST_KEY_DOWN, HOST_KEY_ENTER}, false, false},
      {"on: yes, no message file, no second question", true, false, {'Y'}, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    atKey.clear();
    gSettings.ConfirmValidate = c.confirm;
    std::remove(path("VALIDATE.001").c_str());
    if (c.messageFile) writeFile("VALIDATE.001", "Welcome aboard.\n");
    const size_t messagesBefore = posted().size();
    caller().level = 10;
    caller().flags = 0;
    caller().attributes = USER_ATTR_ANSI;
    caller().netmailCredit = 5;
    local.push(HOST_KEY_ENTER);
    for (int k : c.keys) local.push(k);
    local.push(HOST_KEY_ESCAPE);
    bool result = false;
    ASSERT_TRUE(pick(result));
    EXPECT_EQ(result, c.posted);
    EXPECT_EQ(atKey.size(), 2 + c.keys.size());
    EXPECT_EQ(+caller().level, c.applied ? 20 : 10);
    EXPECT_EQ(+caller().flags, c.applied ? 0x80000000u : 0u);
    EXPECT_EQ(+caller().netmailCredit, c.applied ? 100 : 5);
    EXPECT_EQ(+caller().attributes, c.applied ? USER_ATTR_ANSI | USER_ATTR_HIDDEN : USER_ATTR_ANSI);
    EXPECT_EQ(posted().size(), messagesBefore + (c.posted ? 1 : 0));
    if (c.posted) {
      EXPECT_EQ(posted().back().header.to, "John Smith");
      EXPECT_EQ(posted().back().text.substr(0, 34), "Hello John!\r\n\r\nWelcome aboard.\n\r\n\r");
    }
    if (c.confirm) {
      ASSERT_GE(atKey.size(), 2u);
      EXPECT_TRUE(asks(atKey[1], "Are you sure you want to validate the", "user with the New caller template?"));
      EXPECT_TRUE(shows(atKey[1], 16, 13, Padded("              Yes, I'm in a good mood!", 50), 0x70));
      EXPECT_TRUE(shows(atKey[1], 16, 14, Padded("                 No way! Forget it!", 50), 0x0F));
      if (c.keys.size() == 2 && c.applied && c.messageFile) {
        EXPECT_TRUE(asks(atKey[2], "Do you want to send the", "validation message to the user?"));
      }
    }
  }
}

// The expiration questions answered 1, 0 and Esc: the rest of the template applies either way.
TEST_F(PickTemplateTest, ExpirationQuestionsAnsweredYesNoAndEsc) {
  ValidateTemplate none = MakeTemplate("No expiry");
  none.level = 30;
  TemplateTable[4] = none;
  const PackedDate old = {1, 6, 127};
  const PackedDate renewed = ExpirationAfter(node.vars().today, 3);
  struct Case {
    const char* name;
    int entry;
    int answer;
    PackedDate date;
    uint16_t expirationLevel;
    uint16_t level;
  } kCases[] = {
      {"overwrite: yes", 3, 'Y', renewed, 7, 50},
      {"overwrite: no", 3, 'N', old, 2, 50},
      {"overwrite: Esc", 3, HOST_KEY_ESCAPE, old, 2, 50},
      {"clear: yes", 4, 'Y', {0, 0, 0}, 0, 30},
      {"clear: no", 4, 'N', old, 2, 30},
      {"clear: Esc", 4, HOST_KEY_ESCAPE, old, 2, 30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    atKey.clear();
    caller().expirationDate = old;
    caller().expirationLevel = 2;
    caller().level = 10;
    caller().logLevel = 2;
    caller().flags = 0x80000000u;
    for (int i = 0; i < c.entry; ++i) local.push(HOST_KEY_DOWN);
    localKeys({HOST_KEY_ENTER, c.answer, HOST_KEY_ESCAPE});
    bool result = true;
    ASSERT_TRUE(pick(result));
    EXPECT_FALSE(result);
    ASSERT_EQ(atKey.size(), static_cast<size_t>(c.entry + 3));
    const Screen& q = atKey[static_cast<size_t>(c.entry + 1)];
    if (c.entry == 3) {
      EXPECT_TRUE(asks(q, "This user already has an expiration date", "and level. Do you want to overwrite it?"));
    } else {
      EXPECT_TRUE(asks(q, "This template has no expiration. Do you", "want to clear the user's expiration?"));
    }
    EXPECT_TRUE(shows(q, 16, 13, Padded("                        Y E S", 50), 0x70));
    EXPECT_TRUE(shows(q, 16, 14, Padded("                         N O", 50), 0x0F));
    EXPECT_EQ(+caller().expirationDate.day, c.date.day);
    EXPECT_EQ(+caller().expirationDate.month, c.date.month);
    EXPECT_EQ(+caller().expirationDate.year, c.date.year);
    EXPECT_EQ(+caller().expirationLevel, c.expirationLevel);
    EXPECT_EQ(+caller().level, c.level);
    // Template 4's log level 9 is none: the caller's stays; template 5's 0 is FRIEND.
    EXPECT_EQ(+caller().logLevel, c.entry == 3 ? 2 : 0);
    EXPECT_EQ(+caller().flags, c.entry == 3 ? 0u : 0x80000000u);
  }
}

// A caller without an expiration and a template with one: no question, the date written.
TEST_F(PickTemplateTest, NewExpirationWithoutAQuestion) {
  localKeys({HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_ENTER, HOST_KEY_ESCAPE});
  bool result = true;
  ASSERT_TRUE(pick(result));
  EXPECT_EQ(atKey.size(), 5u);
  // Today 22-12 of year byte 126 and three months: 22-03 of the next year.
  EXPECT_EQ(+caller().expirationDate.day, 22);
  EXPECT_EQ(+caller().expirationDate.month, 3);
  EXPECT_EQ(+caller().expirationDate.year, 127);
  EXPECT_EQ(+caller().expirationLevel, 7);
}

TEST_F(PickTemplateTest, DelClearsTheLimitsOnlyOnYes) {
  struct Case {
    int answer;
    bool cleared;
  } kCases[] = {{'Y', true}, {HOST_KEY_ENTER, true}, {'N', false}, {HOST_KEY_ESCAPE, false}, {HOST_KEY_END, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    atKey.clear();
    caller().minutesToday = 33;
    caller().downloadKbToday = 400;
    const int changed = node.userChangedCount();
    if (c.answer == HOST_KEY_END)
      localKeys({HOST_KEY_DEL, HOST_KEY_END, HOST_KEY_ENTER, HOST_KEY_ESCAPE});
    else
      localKeys({HOST_KEY_DEL, c.answer, HOST_KEY_ESCAPE});
    bool result = true;
    ASSERT_TRUE(pick(result));
    EXPECT_TRUE(asks(atKey[1], "Are you sure you want to clear", "the user his limits for today?"));
    EXPECT_TRUE(shows(atKey[1], 16, 13, Padded("              Yes, I'm in a good mood!", 50), 0x70));
    EXPECT_EQ(+caller().minutesToday, c.cleared ? 0 : 33);
    EXPECT_EQ(+caller().downloadKbToday, c.cleared ? 0 : 400);
    EXPECT_EQ(node.userChangedCount(), changed + (c.cleared ? 1 : 0));
    // The box gone again: the screen as before the question.
    EXPECT_EQ(firstDifference(atKey[0], atKey.back()), "");
  }
}

// F1 help and F10 the caller's record with the statistics over it; each put back exactly.
TEST_F(PickTemplateTest, HelpUserWindowAndStatisticsFromTheList) {
  pattern();
  localKeys(
      {HOST_KEY_F1, HOST_KEY_ESCAPE, HOST_KEY_F10, HOST_KEY_F10, HOST_KEY_ESCAPE, HOST_KEY_ESCAPE, HOST_KEY_ESCAPE});
  bool result = true;
  ASSERT_TRUE(pick(result));
  ASSERT_EQ(atKey.size(), 7u);
  EXPECT_TRUE(shows(atKey[1], 10, 6, " With the Online Validator, you can validate a user while", 0x1F));
  EXPECT_EQ(firstDifference(atKey[0], atKey[2]), "");
  EXPECT_TRUE(shows(atKey[3], 4, 3, "User name......: ", 0x1F));
  EXPECT_TRUE(shows(atKey[4], 23, 5, "Times called ..............: ", 0x3F));
  EXPECT_EQ(firstDifference(atKey[3], atKey[5]), "");
  EXPECT_EQ(firstDifference(atKey[0], atKey[6]), "");
}

// Two templates in one run: both applied in order, both messages posted, one result.
TEST_F(PickTemplateTest, TwoTemplatesInOneRun) {
  writeFile("VALIDATE.001", "First.\n");
  writeFile("VALIDATE.004", "Second.\n");
  localKeys({HOST_KEY_ENTER, HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_ENTER, HOST_KEY_ESCAPE});
  bool result = false;
  ASSERT_TRUE(pick(result));
  EXPECT_TRUE(result);
  EXPECT_EQ(+caller().level, 50);
  EXPECT_EQ(+caller().flags, 0u);    // set by the first, cleared by the second
  EXPECT_EQ(+caller().logLevel, 1);  // the first's; the second's 9 is no log level
  EXPECT_EQ(+caller().netmailCredit, 100);
  EXPECT_EQ(+caller().attributes & USER_ATTR_HIDDEN, 0u);
  const auto all = posted();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0].text.find("First."), std::string::npos);
  EXPECT_NE(all[1].text.find("Second."), std::string::npos);
  // After the first validation the list came back on the same entry.
  EXPECT_TRUE(shows(atKey[1], kListLeft, kListTop, Padded(" 1 - New caller", 18), 0x70));
}

// A session that ends inside a question leaves the caller's record untouched and the windows
// closed for the next run.
TEST_F(PickTemplateTest, SessionEndingInAQuestionChangesNothing) {
  caller().expirationDate = {1, 6, 127};
  const UserRecord before = caller();
  localKeys({HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_ENTER});
  bool result = false;
  EXPECT_FALSE(pick(result));
  EXPECT_EQ(std::memcmp(&before, &caller(), sizeof before), 0);
  EXPECT_FALSE(AboutWindow().isOpen());
  EXPECT_FALSE(PickWindow().isOpen());
  // The next run starts on the first entry again and works.
  atKey.clear();
  localKeys({HOST_KEY_ENTER, 'N', HOST_KEY_ESCAPE});  // the first template: keep the expiration
  ASSERT_TRUE(pick(result));
  EXPECT_EQ(+caller().level, 20);
  EXPECT_EQ(+caller().expirationDate.month, 6);
}

TEST_F(PickTemplateTest, AskChoiceKeysAndCells) {
  struct Case {
    std::vector<int> keys;
    int answer;
  } kCases[] = {
      {{'Y'}, 1},
      {{'y'}, 1},
      {{'n'}, 0},
      {{HOST_KEY_ENTER}, 1},
      {{HOST_KEY_DOWN, HOST_KEY_ENTER}, 0},
      {{HOST_KEY_UP, HOST_KEY_ENTER}, 0},
      {{HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_ENTER}, 1},
      {{HOST_KEY_PAGE_DOWN, HOST_KEY_HOME, HOST_KEY_ENTER}, 1},
      {{HOST_KEY_END, HOST_KEY_ENTER}, 0},
      {{'X', HOST_KEY_F10, HOST_KEY_ESCAPE}, -1},
  };
  pattern();
  const Screen before = snapshot();
  for (const auto& c : kCases) {
    atKey.clear();
    for (int k : c.keys) local.push(k);
    int answer = 99;
    ASSERT_TRUE(runLocal([&] { answer = AskChoice("Line one", "The second line", PlainChoices); }));
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(firstDifference(before, snapshot()), "");
  }
  const Screen& s = atKey[0];
  EXPECT_TRUE(shows(s, 14, 8, std::string(54, ' '), 0x0F));
  EXPECT_TRUE(shows(s, 37, 10, "Line one", 0x0E));
  EXPECT_TRUE(shows(s, 34, 11, "The second line", 0x0E));
  EXPECT_TRUE(shows(s, 14, 16, std::string(54, ' '), 0x0F));
  EXPECT_EQ(attrIn(s, 68, 9) & 0xF0, 0x00);  // the shadow
}

TEST_F(PickTemplateTest, FormatTemplateItemCutsAndMarks) {
  ValidateTemplate full{};
  full.inUse = 1;
  std::memset(full.name, 'Z', sizeof full.name);  // all 17 bytes, no terminator
  TemplateTable[63] = full;
  ASSERT_TRUE(runLocal([&] {
    FormatTemplateItem(0, 1, 1);
    FormatTemplateItem(63, 1, 2);
    FormatTemplateItem(1, 1, 3);
    FormatTemplateItem(64, 1, 4);  // no entry: nothing
    FormatTemplateItem(-1, 1, 4);
  }));
  const Screen s = snapshot();
  EXPECT_TRUE(shows(s, 1, 1, " 1 - New caller", 0x5F));
  EXPECT_TRUE(shows(s, 1, 2, "64 - ZZZZZZZZZZZ", 0x5F));
  EXPECT_EQ(textIn(s, 17, 2, 1), " ");
  EXPECT_TRUE(shows(s, 1, 3, " 2 ............", 0x5F));
  EXPECT_EQ(textIn(s, 1, 4, 16), std::string(16, ' '));
}

}  // namespace

namespace {

// A message the host cannot post (no such area) still counts for the new-message line.
TEST_F(PickTemplateTest, ARefusedPostingStillCounts) {
  gSettings.SysopMessageArea = 7;
  writeFile("VALIDATE.001", "Welcome.\n");
  localKeys({HOST_KEY_ENTER, HOST_KEY_ESCAPE});
  bool result = false;
  ASSERT_TRUE(pick(result));
  EXPECT_TRUE(result);
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(+caller().level, 20);
}

}  // namespace
