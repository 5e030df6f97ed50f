/*
 * Drives the user editor with scripted keys and checks what picking a template does to the user's
 * record, the prompt row and the message base. The fixture stores a template list and a user with
 * known values, and applied() works out the record expected afterwards. The table test then
 * compares that with the record read back. One fixture and one message base serve the whole table,
 * so each case sets the settings, the message file and the user again.
 */
#include "templates/validate_user.h"

#include <cstring>
#include <string>
#include <vector>

#include "editor/command_loop.h"
#include "templates/template_fixture.h"
#include "tests/jam_raw.h"

namespace {

// The five attribute bits ApplyTemplate takes from a template. A bit the template lacks is cleared
// in the user, so applied() masks out all five before setting Regular's three.
constexpr uint32_t kAllSwitches =
    kTemplateHidden | kTemplateNoKill | kTemplateIgnoreDl | kTemplateAttention | kTemplateNotInTops;

ValidateTemplate Regular() {
  ValidateTemplate t = MakeTemplate("Regular", 20);
  t.logLevel = 1;
  t.flagsOn = 0xC0000000u;   // A and B
  t.flagsOff = 0x08000001u;  // E and 6
  t.subscribe = 3;
  t.expirationLevel = 5;
  t.netmailCredit = 100;
  t.attributes = kTemplateNoKill | kTemplateAttention | kTemplateNotInTops;
  return t;
}

class ValidateKeyTest : public TemplateTest {
 protected:
  void SetUp() override {
    // Regular comes first and is the one the letter A picks. The deleted template carries level
    // 99, so applying it by mistake would show.
    ValidateTemplate unused = DefaultTemplate();
    ValidateTemplate deleted = MakeTemplate("Old one", 99);
    deleted.attributes = kTemplateDeleted;
    templates({Regular(), unused, deleted});
  }

  // User 2 as the test starts: flags E, F and 6, Hidden and Deleted-free, a little credit.
  UserRecord prepare(bool withExpiration) {
    auto list = users(3);
    UserRecord& u = list[1];
    u.flags = 0x0C000001u;
    // Regular lacks Hidden and Ignore DL, so both must go; ANSI and 0x00100000 are not among the
    // five switches and must survive.
    u.attributes = USER_ATTR_ANSI | USER_ATTR_HIDDEN | USER_ATTR_IGNORE_DL | 0x00100000u;
    u.netmailCredit = 3;
    u.logLevel = 2;
    if (withExpiration) {
      u.expirationDate = PackedDate{1, 1, 126};
      u.expirationLevel = 2;
    }
    writeUsers(list);
    return u;
  }

  // The user after Regular has been applied to it.
  static UserRecord applied(UserRecord u, bool newExpiration) {
    u.level = 20;
    u.logLevel = 1;
    // On before off, as in ApplyTemplate: 0x0C000001 becomes 0xCC000001 and then 0xC4000000. F is
    // in neither mask and stays.
    u.flags = (u.flags | 0xC0000000u) & ~0x08000001u;
    if (newExpiration) {
      // Three months after 22 December 2026: month 15 wraps to 3 and the year byte goes from 126
      // to 127.
      u.expirationDate = PackedDate{22, 3, 127};
      u.expirationLevel = 5;
    }
    u.netmailCredit = 100;
    u.attributes = (u.attributes & ~kAllSwitches) | kTemplateNoKill | kTemplateAttention | kTemplateNotInTops;
    return u;
  }

  std::vector<jam_raw::RawPosted> posted() const { return jam_raw::ReadBase(dir + "MSGS/SYSOP"); }
};

TEST_F(ValidateKeyTest, AppliesTheChosenTemplateAndPostsItsMessage) {
  struct Case {
    const char* name;
    bool confirm;
    bool message;
    bool file;
    bool expiration;
    const char* answers;  // typed after the template's letter
    bool applied;
    bool newExpiration;
    bool posted;
    const char* lastQuestion;  // row 22 when the last question was asked; "" for none
  } kCases[] = {
      {"no questions at all", false, true, true, false, "", true, true, true, ""},
      {"confirmed and sent", true, true, true, false, "YY", true, true, true,
       "Do you want to send the validation message? [Y/n]"},
      {"Enter takes Yes", true, true, true, false, "\r\r", true, true, true,
       "Do you want to send the validation message? [Y/n]"},
      {"not confirmed: nothing changes", true, true, true, false, "N", false, false, false,
       "Do you want to validate the user with the Regular template? [Y/n]"},
      {"applied, message declined", true, true, true, false, "YN", true, true, false,
       "Do you want to send the validation message? [Y/n]"},
      {"messages off", false, false, true, false, "", true, true, false, ""},
      {"messages off, confirming: no message question", true, false, true, false, "Y", true, true, false,
       "Do you want to validate the user with the Regular template? [Y/n]"},
      {"no message file: no question", true, true, false, false, "Y", true, true, false,
       "Do you want to validate the user with the Regular template? [Y/n]"},
      {"an expiration overwritten", false, true, false, true, "Y", true, true, false,
       "This user already has an expiration date and level."},
      {"an expiration kept", false, true, false, true, "N", true, false, false,
       "This user already has an expiration date and level."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Messages of earlier cases stay in the base, so only the growth counts.
    const size_t before = posted().size();
    gSettings.ConfirmValidate = c.confirm;
    gSettings.ValidateMessage = c.message;
    if (c.file)
      writeFile("VALIDATE.001", "Welcome aboard.\nSee you online!\n");
    else
      std::remove(path("VALIDATE.001").c_str());
    const UserRecord original = prepare(c.expiration);
    // A case with a question runs twice. This first pass holds back the last answer, "YN" being
    // typed as "Y", to read the waiting prompt and see that nothing is posted yet. Such a case
    // needs at least one answer, as answers.size() - 1 would wrap on an empty string.
    if (c.lastQuestion[0]) {
      // Stopped before the last answer: the line hangs up while the question waits.
      gUserEditor = UserEditor{};
      const std::string answers = c.answers;
      keys("6VA" + answers.substr(0, answers.size() - 1));
      ASSERT_FALSE(run([&] { runEditor(gUserEditor); }));
      EXPECT_EQ(row(22), Centred(c.lastQuestion));
      ASSERT_EQ(posted().size(), before);
    }
    gUserEditor = UserEditor{};
    keys(std::string("6VA") + c.answers);
    ASSERT_FALSE(run([&] { runEditor(gUserEditor); }));
    EXPECT_EQ(row(2).substr(0, 26), " \xBA User Name......: User 2") << "the whole screen is repainted";

    const UserRecord expected = c.applied ? applied(original, c.newExpiration) : original;
    const UserRecord back = storedUser(1);
    // The unary plus passes a plain value, with small integers promoted to int, so a mismatch
    // prints as numbers.
    EXPECT_EQ(+back.level, +expected.level);
    EXPECT_EQ(+back.logLevel, +expected.logLevel);
    EXPECT_EQ(+back.flags, +expected.flags);
    EXPECT_EQ(+back.expirationDate.day, +expected.expirationDate.day);
    EXPECT_EQ(+back.expirationDate.month, +expected.expirationDate.month);
    EXPECT_EQ(+back.expirationDate.year, +expected.expirationDate.year);
    EXPECT_EQ(+back.expirationLevel, +expected.expirationLevel);
    EXPECT_EQ(+back.netmailCredit, +expected.netmailCredit);
    EXPECT_EQ(+back.attributes, +expected.attributes);
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0) << "no other byte changes";
    EXPECT_EQ(posted().size(), before + (c.posted ? 1 : 0));
  }
}

}  // namespace
