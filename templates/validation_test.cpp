/*
 * Checks the rules for applying a template to a user and the posting of its text file as a
 * message. The first test calls ApplyTemplate directly, with scripted answers in place of prompts,
 * and compares whole records byte by byte. The message tests go through the fixture's run(): two
 * hand an open stream straight to PostTextFileMessage, the last goes through
 * SendValidationMessage, which finds and vets the file first. What was posted is read back from
 * the message base on disk, and refusals are checked in the log as well.
 */
#include "templates/validation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "editor/command_loop.h"
#include "templates/template_fixture.h"
#include "tests/hang_guard.h"
#include "tests/jam_raw.h"

namespace {

// Answers given in order; every question asked is noted.
class Answers : public ValidationQuestions {
 public:
  // The answers are given in the order overwrite, clear, send, and default to Yes. Answers(false)
  // declines only the overwriting, Answers(true, false) only the clearing.
  explicit Answers(bool overwrite = true, bool clear = true, bool send = true)
      : overwrite_(overwrite), clear_(clear), send_(send) {}
  bool overwriteExpiration() override { return note("overwrite", overwrite_); }
  bool clearExpiration() override { return note("clear", clear_); }
  bool sendMessage() override { return note("send", send_); }
  std::string asked;

 private:
  // Collects the questions in one string, separated by blanks, so a single comparison covers which
  // were asked, how often and in what order. An empty string means none was.
  bool note(const char* what, bool answer) {
    asked += asked.empty() ? what : std::string(" ") + what;
    return answer;
  }
  bool overwrite_, clear_, send_;
};

// The fields set below are those ApplyTemplate may change; the rest keep the fill byte, so a stray
// write anywhere in the record shows up in the memcmp.
UserRecord BareUser() {
  UserRecord u;
  std::memset(&u, 0x5A, sizeof u);  // every byte that must stay has a value to keep
  u.level = 5;
  u.logLevel = 2;
  u.flags = 0x0000FFFFu;
  u.attributes = 0;
  u.expirationDate = PackedDate{0, 0, 0};
  u.expirationLevel = 0;
  u.netmailCredit = 7;
  return u;
}

// Each case edits a basic template and user, then describes the result as edits to a copy of that
// user. What expect leaves alone is thereby required to stay as it was. The lambdas capture
// nothing, which lets them convert to the plain function pointers of the table.
TEST(ApplyTemplateTest, ChangesExactlyWhatTheTemplateSays) {
  struct Case {
    const char* name;
    void (*setTemplate)(ValidateTemplate&);
    void (*setUser)(UserRecord&);
    PackedDate today;
    Answers answers;
    void (*expect)(UserRecord&);  // applied to the user as it was
    const char* asked;
  } kCases[] = {
      {"level 0 and credit 0 keep the user's; log level 0 is FRIEND",
       [](ValidateTemplate& t) { t.logLevel = 0; },
       [](UserRecord&) {},
       {22, 12, 126},
       Answers(),
       [](UserRecord& u) { u.logLevel = 0; },
       ""},
      {"level, log level and credit given",
       [](ValidateTemplate& t) { t.level = 20, t.logLevel = 3, t.netmailCredit = 150; },
       [](UserRecord&) {},
       {22, 12, 126},
       Answers(),
       [](UserRecord& u) { u.level = 20, u.logLevel = 3, u.netmailCredit = 150; },
       ""},
      {"a log level that is none keeps the user's",
       [](ValidateTemplate& t) { t.logLevel = 9; },
       [](UserRecord&) {},
       {22, 12, 126},
       Answers(),
       [](UserRecord&) {},
       ""},
      {"flags on, then off: a flag in both ends up clear",
       [](ValidateTemplate& t) { t.flagsOn = 0xC0000001u, t.flagsOff = 0x40000003u; },
       [](UserRecord&) {},
       {22, 12, 126},
       Answers(),
       [](UserRecord& u) { u.flags = (0x0000FFFFu | 0xC0000001u) & ~0x40000003u; },
       ""},
      {"15-11-92 and 3 months: 15-2-93",
       [](ValidateTemplate& t) { t.subscribe = 3, t.expirationLevel = 5; },
       [](UserRecord&) {},
       {15, 11, 92},
       Answers(),
       [](UserRecord& u) {
         // 11 + 3 gives month 14; one year is carried, leaving month 2 of year 93.
         u.expirationDate = {15, 2, 93}, u.expirationLevel = 5;
       },
       ""},
      {"12 months: the same day a year later",
       [](ValidateTemplate& t) { t.subscribe = 12; },
       [](UserRecord&) {},
       {22, 12, 126},
       Answers(),
       [](UserRecord& u) {
         // 12 + 12 gives 24, and the carry stops at 12 because only months above 12 are reduced.
         // December must not turn into month 0.
         u.expirationDate = {22, 12, 127};
       },
       ""},
      {"24 months in December: December two years later",
       [](ValidateTemplate& t) { t.subscribe = 24; },
       [](UserRecord&) {},
       {1, 12, 126},
       Answers(),
       [](UserRecord& u) {
         // 36 is reduced twice, to 24 and then 12, so the year rises by two.
         u.expirationDate = {1, 12, 128};
       },
       ""},
      {"31 January and one month: the last of February",
       [](ValidateTemplate& t) { t.subscribe = 1; },
       [](UserRecord&) {},
       {31, 1, 127},
       Answers(),
       [](UserRecord& u) {
         // February 2027 has 28 days, so day 31 is cut to 28 and does not run on into March.
         u.expirationDate = {28, 2, 127};
       },
       ""},
      {"31 December 2027 and two months: 29 February of a leap year",
       [](ValidateTemplate& t) { t.subscribe = 2; },
       [](UserRecord&) {},
       {31, 12, 127},
       Answers(),
       [](UserRecord& u) {
         // Month 14 becomes February of year byte 128, which is 2028. The leap year is judged on
         // the year after the carry, not on today's.
         u.expirationDate = {29, 2, 128};
       },
       ""},
      {"31 March and one month: 30 April",
       [](ValidateTemplate& t) { t.subscribe = 1; },
       [](UserRecord&) {},
       {31, 3, 127},
       Answers(),
       [](UserRecord& u) {
         // The cut applies to the 30-day months too, not just to February.
         u.expirationDate = {30, 4, 127};
       },
       ""},
      {"30 January and one month, 2000 a leap year: 29 February",
       [](ValidateTemplate& t) { t.subscribe = 1; },
       [](UserRecord&) {},
       {30, 1, 100},
       Answers(),
       [](UserRecord& u) {
         // Year byte 100 is 2000: divisible by 100, yet a leap year because 400 divides it as
         // well. Day 30 is therefore cut to 29, not 28.
         u.expirationDate = {29, 2, 100};
       },
       ""},
      {"255 months from a file written elsewhere",
       [](ValidateTemplate& t) { t.subscribe = 255; },
       [](UserRecord&) {},
       {22, 12, 126},
       Answers(),
       [](UserRecord& u) {
         // 12 + 255 is 267, too much for a byte, which is why the sum is kept in an int. Taking
         // off 22 years, 264 months, leaves month 3 and year 148.
         u.expirationDate = {22, 3, 148};
       },
       ""},
      {"a year past the byte's end stays at its end",
       [](ValidateTemplate& t) { t.subscribe = 255; },
       [](UserRecord&) {},
       {1, 6, 250},
       Answers(),
       [](UserRecord& u) {
         // 6 + 255 is 261, or 21 years and month 9. Year 271 is held at 255, while the day and
         // month stay as computed.
         u.expirationDate = {1, 9, 255};
       },
       ""},
      {"an existing expiration overwritten; level 0 keeps the user's expiration level",
       [](ValidateTemplate& t) { t.subscribe = 2; },
       [](UserRecord& u) {
         u.expirationDate = {1, 1, 126}, u.expirationLevel = 3;
       },
       {22, 12, 126},
       Answers(true),
       [](UserRecord& u) {
         // The template's expiration level is 0, so the user's 3 stays beside the new date.
         u.expirationDate = {22, 2, 127};
       },
       "overwrite"},
      {"an existing expiration kept on No; the rest still applied",
       [](ValidateTemplate& t) {
         // The user here has an expiration level but no date, and that alone is enough for the
         // question. On No the template's level 9 is dropped along with its date.
         t.subscribe = 2, t.expirationLevel = 9, t.level = 30, t.attributes = kTemplateHidden;
       },
       [](UserRecord& u) { u.expirationLevel = 3; },
       {22, 12, 126},
       Answers(false),
       [](UserRecord& u) { u.level = 30, u.attributes = USER_ATTR_HIDDEN; },
       "overwrite"},
      {"no expiration in the template clears the user's on Yes",
       [](ValidateTemplate&) {},
       [](UserRecord& u) {
         u.expirationDate = {1, 1, 127}, u.expirationLevel = 3;
       },
       {22, 12, 126},
       Answers(true, true),
       [](UserRecord& u) {
         // Date and level are cleared together, since either one left over would still count as an
         // expiration.
         u.expirationDate = {0, 0, 0}, u.expirationLevel = 0;
       },
       "clear"},
      {"and keeps it on No",
       [](ValidateTemplate&) {},
       [](UserRecord& u) {
         // A date without a level counts as an expiration too.
         u.expirationDate = {1, 1, 127};
       },
       {22, 12, 126},
       Answers(true, false),
       [](UserRecord&) {},
       "clear"},
      {"neither has an expiration: nothing asked",
       [](ValidateTemplate&) {},
       [](UserRecord&) {},
       {22, 12, 126},
       Answers(),
       [](UserRecord&) {},
       ""},
      {"the switches are copied, no other attribute bit",
       [](ValidateTemplate& t) {
         // Of these bits only No Kill and Attention may reach the user.
         t.attributes = kTemplateDeleted | kTemplateNoKill | kTemplateAttention | 0x00100000u | 0x0002u;
       },
       [](UserRecord& u) {
         // Hidden, Ignore DL and Not In Tops are missing from the template and get cleared;
         // Deleted and 0x00100000 are the user's own and stay.
         u.attributes =
             USER_ATTR_HIDDEN | USER_ATTR_DELETED | 0x00100000u | USER_ATTR_IGNORE_DL | USER_ATTR_NOT_IN_TOPS;
       },
       {22, 12, 126},
       Answers(),
       [](UserRecord& u) { u.attributes = USER_ATTR_DELETED | 0x00100000u | USER_ATTR_NO_KILL | USER_ATTR_ATTENTION; },
       ""},
  };
  // Not const, because ApplyTemplate records its questions in the case's own answers.
  for (auto& c : kCases) {
    ValidateTemplate t = MakeTemplate("Case");
    t.logLevel = 2;  // the user's own unless a case says otherwise
    c.setTemplate(t);
    UserRecord user = BareUser();
    c.setUser(user);
    // Copied after setUser and before ApplyTemplate, so that it holds the user exactly as the
    // template finds it.
    UserRecord expected = user;
    c.expect(expected);
    ApplyTemplate(t, user, c.today, c.answers);
    EXPECT_EQ(std::memcmp(&user, &expected, sizeof user), 0) << c.name;
    // The memcmp only says that some byte differs; these lines show which part of the date is
    // wrong.
    EXPECT_EQ(user.expirationDate.day, expected.expirationDate.day) << c.name;
    EXPECT_EQ(user.expirationDate.month, expected.expirationDate.month) << c.name;
    EXPECT_EQ(user.expirationDate.year, expected.expirationDate.year) << c.name;
    EXPECT_EQ(c.answers.asked, c.asked) << c.name;
  }
}

// --- the message made from a text file ---

class ValidationMessageTest : public TemplateTest {
 protected:
  // The texts posted so far, read back from the area's files with a reader of our own.
  std::vector<jam_raw::RawPosted> posted() const { return jam_raw::ReadBase(dir + "MSGS/SYSOP"); }
};

// Line feed comes before carriage return here, the reverse of the greeting's line ends. The text
// is compared byte for byte, so the order matters.
const char kTear[] = "\n\r--- KALDERUS Version 1.30B-WRLD3\n\r";

TEST_F(ValidationMessageTest, TextFileBecomesTheMessage) {
  const std::string line250(250, 'x');
  const std::string line10k(10000, 'y');
  std::string pieces10k;
  // The expected text for the long line: 50 pieces of 199 characters make 9,950, and a last one
  // holds the remaining 50. Each piece ends in a carriage return, but only the last has the line
  // feed, as the file has just one.
  for (size_t at = 0; at < line10k.size(); at += 199)
    pieces10k += line10k.substr(at, 199) + (at + 199 >= 10000 ? "\n" : "") + "\r";
  struct Case {
    const char* name;
    std::string to;
    std::string file;
    // A carriage return follows each piece, whether or not it ended in a line feed: "Two" becomes
    // "Two\r", and a file holding a lone "\r" on its last line yields two.
    std::string body;  // after the greeting, before the tear line
    std::string greeting;
  } kCases[] = {
      {"two lines, two words in the name", "John Smith", "First line\nSecond line\n", "First line\n\rSecond line\n\r",
       "Hello John!\r\n\r\n"},
      {"the last line without its line feed", "Mary", "One\nTwo", "One\n\rTwo\r", "Hello Mary!\r\n\r\n"},
      {"an empty file", "Anna Berg", "", "", "Hello Anna!\r\n\r\n"},
      {"leading blanks of the name do not count", "  Anna Berg", "Hi\n", "Hi\n\r", "Hello Anna!\r\n\r\n"},
      {"a name without a word", "   ", "Hi\n", "Hi\n\r", "Hello !\r\n\r\n"},
      {"250 characters come as 199 and 51", "Bob", line250 + "\n",
       line250.substr(0, 199) + "\r" + line250.substr(199) + "\n\r", "Hello Bob!\r\n\r\n"},
      {"10,000 characters in pieces of 199", "Bob", line10k + "\n", pieces10k, "Hello Bob!\r\n\r\n"},
      {"NUL bytes are left out", "Bob", std::string("a\0b\n\0\0\n", 7), "ab\n\r\n\r", "Hello Bob!\r\n\r\n"},
      // A text saved by a DOS or Windows editor gets the line ends of any other.
      {"CR LF line ends", "Bob", "First\r\nSecond\r\n\r\nLast", "First\n\rSecond\n\r\n\rLast\r", "Hello Bob!\r\n\r\n"},
      {"a CR alone stays", "Bob", "a\rb\n\r", "a\rb\n\r\r\r", "Hello Bob!\r\n\r\n"},
      {"a CR LF across the 199th character", "Bob", std::string(198, 'z') + "\r\nnext\n",
       std::string(198, 'z') + "\n\rnext\n\r", "Hello Bob!\r\n\r\n"},
  };
  // The base starts empty and gains one message per case, so the returned number must run 1, 2, 3
  // and so on.
  int number = 0;
  for (const auto& c : kCases) {
    writeFile("VALIDATE.007", c.file);
    // Neither a message number nor the -1 of a refusal, so a call that never happened cannot pass.
    int result = -2;
    ASSERT_TRUE(run([&] {
      std::FILE* f = std::fopen(path("VALIDATE.007").c_str(), "r");
      // A failed ASSERT leaves only the lambda; result then keeps its -2 and the check below fails
      // too.
      ASSERT_NE(f, nullptr);
      result = PostTextFileMessage(f, c.to.c_str(), "Welcome");
      std::fclose(f);
    })) << c.name;
    EXPECT_EQ(result, ++number) << c.name;
    const auto all = posted();
    // Must hold before all.back(), which is undefined on an empty list.
    ASSERT_EQ(all.size(), static_cast<size_t>(number)) << c.name;
    const auto& m = all.back();
    EXPECT_EQ(m.text, c.greeting + c.body + kTear) << c.name;
    // The header keeps the name in full, leading blanks included; only the greeting is cut to the
    // first word.
    EXPECT_EQ(m.header.to, c.to) << c.name;
    EXPECT_EQ(m.header.from, "Sysop Sam") << c.name;
    EXPECT_EQ(m.header.subject, "Welcome") << c.name;
    EXPECT_NE(m.header.attribute & 0x4u, 0u) << c.name << ": always private";
  }
}

// The post must fail with -1, leave the base empty and name the area in the log.
TEST_F(ValidationMessageTest, UndefinedAreaIsRefusedAndLogged) {
  gSettings.SysopMessageArea = 7;
  writeFile("VALIDATE.001", "Hi\n");
  int result = 0;
  ASSERT_TRUE(run([&] {
    std::FILE* f = std::fopen(path("VALIDATE.001").c_str(), "r");
    result = PostTextFileMessage(f, "Bob", "Welcome");
    std::fclose(f);
  }));
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(posted().empty());
  const auto lines = logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "cannot post a message: area 7 is not defined");
}

// Makes a file of the given size without writing it all: truncate extends the few bytes of text,
// and the rest reads as NULs. The file is closed first so that the text is on its way to disk and
// a failed write is noticed.
bool SparseFile(const std::string& path, off_t size) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fputs("Welcome\n", f);
  return std::fclose(f) == 0 && truncate(path.c_str(), size) == 0;
}

// A VALIDATE text that is a FIFO, a directory or hundreds of megabytes is refused at once with
// its reason (the FIFO's open would wait for a writer, a huge text would keep the node and
// `users validate` busy for minutes); an ordinary one beside them is posted.
TEST_F(ValidationMessageTest, TextThatIsNoMessageIsRefusedWithItsReason) {
  HangGuard guard("posting a VALIDATE text that is no regular file");
  // With this off, SendValidationMessage returns before it looks at the file.
  gSettings.ValidateMessage = 1;
  gSettings.WriteToLog = 1;
  // The last two rows sit on either side of the limit. A file of exactly kMaxMessageTextFile bytes
  // passes, as only a larger one is refused.
  struct Case {
    const char* name;
    bool (*make)(const std::string&);
    const char* problem;  // nullptr: posted
  } kCases[] = {
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, "not a regular file"},
      {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, "not a regular file"},
      {"200 MB, sparse", [](const std::string& p) { return SparseFile(p, 200 << 20); }, "larger than a message holds"},
      {"as large as a message holds", [](const std::string& p) { return SparseFile(p, kMaxMessageTextFile); }, nullptr},
  };
  size_t posts = 0;
  for (const Case& c : kCases) {
    const std::string file = path("VALIDATE.001");
    // The case before may have left a FIFO, a directory or a file, and mkfifo and mkdir fail on a
    // name already taken. Results are ignored because there may be nothing to remove.
    rmdir(file.c_str());
    std::remove(file.c_str());
    ASSERT_TRUE(c.make(file)) << c.name;
    // Starts the log afresh, so that the refusal must be its only line.
    std::remove(path("bbshost.log").c_str());
    // Both start with values the call has to replace: a refusal must turn sent to false, and a
    // success must reset problem to nullptr.
    bool sent = true;
    const char* problem = "unset";
    Answers ask;
    ASSERT_TRUE(run([&] { sent = SendValidationMessage(0, "Bob", ask, &problem); })) << c.name;
    if (c.problem) {
      EXPECT_FALSE(sent) << c.name;
      ASSERT_NE(problem, nullptr) << c.name;
      EXPECT_STREQ(problem, c.problem) << c.name;
      EXPECT_EQ(logLines(), std::vector<std::string>{"KALDERUS says: Can't read the validate message " + file + " (" +
                                                     c.problem + ")"})
          << c.name;
    } else {
      EXPECT_TRUE(sent) << c.name;
      EXPECT_EQ(problem, nullptr) << c.name;
      ++posts;
    }
    // Checked after refusals as well, where the count must not move.
    EXPECT_EQ(posted().size(), posts) << c.name;
  }
}

}  // namespace
