/*
 * Tests the users command's validate subcommand, which applies a validation template to one user
 * record and posts the template's message. The fixture writes a small BBS directory, then each
 * test stores users, runs the command in-process through RunUsersCommand and reads back the users
 * file, the history log and the message base. The central test drives the interactive editor on
 * one copy of a user and the command on an identical second copy, then requires equal records and
 * messages. The other tests cover refusals that must leave the files unchanged, usage errors, the
 * single history entry, a message that fails after the record is written, and the help texts. The
 * fixture's clock supplies both the node's date and the command's time, so both sides compute
 * expirations from the same day.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bbshost/app/command_node.h"
#include "bbshost/store/user_history.h"
#include "bbshost/users/users_command.h"
#include "editor/command_loop.h"
#include "templates/template_fixture.h"
#include "tests/jam_raw.h"

namespace {

// The letters count down from the top bit: A is bit 31, B bit 30 and E, four places below A, bit
// 27.
constexpr uint32_t kFlagA = 0x80000000u, kFlagB = 0x40000000u, kFlagE = 0x08000000u;

// Template 1: a new expiration three months on. Template 2: none, so it clears one.
ValidateTemplate NewCaller() {
  // On the flags twoCopies() stores, 0x08000001, this template gives (0x08000001 | 0x80000000) &
  // ~0x08000000 = 0x80000001: A comes on, E goes off and bit 0 stays.
  ValidateTemplate t = MakeTemplate("New caller", 20);
  t.logLevel = 0;
  t.flagsOn = kFlagA;
  t.flagsOff = kFlagE;
  t.subscribe = 3;
  t.expirationLevel = 5;
  t.netmailCredit = 100;
  t.attributes = kTemplateNoKill | kTemplateNotInTops;
  return t;
}

// The expiration fields are left as MakeTemplate sets them. On the flags 0x08000001 the result is
// 0x48000001: B comes on, E stays, and taking A off changes nothing because it was not set.
ValidateTemplate Regular() {
  ValidateTemplate t = MakeTemplate("Regular", 50);
  t.logLevel = 1;
  t.flagsOn = kFlagB;
  t.flagsOff = kFlagA;
  t.attributes = kTemplateHidden;
  return t;
}

// What one run of the command gave: its return code, and the text for standard output and standard
// error kept apart so that each can be checked alone.
struct Result {
  int code;
  std::string out, err;
};

class UsersValidateTest : public TemplateTest {
 protected:
  // The setup is in a method of its own because BadInputWritesNothing calls it again for each
  // case, after one case has removed the template file.
  void SetUp() override { board(); }

  // BBSHOST.CFG, the templates and their message texts.
  void board() {
    // The command's node dates by its clock, as a node's session does: the editor's node too.
    const std::time_t now = clock.now();
    std::tm local{};
    localtime_r(&now, &local);
    // PackedDate takes day, month, year. tm_mon counts from 0, hence the + 1; tm_year already
    // counts from 1900, which is how the record keeps it, so 2027 is 127.
    node.vars().today = PackedDate{static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_mon + 1),
                                   static_cast<uint8_t>(local.tm_year)};
    // The expected texts depend on these lines: Sysop Sam is the sender checked on posted
    // messages, and day before month is how {1, 2, 127} reads as 01-02-2027.
    writeFile("BBSHOST.CFG", "SysopName Sysop Sam\nDateOrder DMY\nArea 1 MSGS/SYSOP Sysop messages\n");
    ValidateTemplate deleted = MakeTemplate("Old one", 99);
    deleted.attributes = kTemplateDeleted;
    // The order fixes the template numbers the tests use: 3 is the deleted one, 4 an empty slot,
    // and 5 and 6 have names that differ only in case, so a name given in any case matches both.
    templates({NewCaller(), Regular(), deleted, DefaultTemplate(), MakeTemplate("Twin", 30), MakeTemplate("twin", 31)});
    writeFile("VALIDATE.001", "Welcome, new caller.\nThree months are yours.\n");
    writeFile("VALIDATE.002", "You are a regular now.\n");
  }

  // Record 0 the sysop on line; records 1 and 2 two copies of one user.
  UserRecord twoCopies(bool withExpiration) {
    auto list = users(1);
    UserRecord u = makeUser("Nina Newcomer");
    // E is there for template 1 to take off. Bit 0 is in neither template, so it shows that flags
    // a template does not name are kept.
    u.flags = kFlagE | 0x1u;
    u.attributes = USER_ATTR_ANSI | USER_ATTR_IGNORE_DL | USER_ATTR_HIDDEN;
    u.netmailCredit = 3;
    if (withExpiration) {
      u.expirationDate = PackedDate{1, 2, 127};
      u.expirationLevel = 2;
    }
    // The two copies must be identical, since the comparison of editor and command relies on it.
    // They have indexes 1 and 2 for storedUser(), but the command counts from 1 and calls them
    // records 2 and 3.
    list.push_back(u);
    list.push_back(u);
    writeUsers(list);
    return u;
  }

  // Puts the subcommand first and the directory last, so a test gives only what comes between
  // them.
  Result validate(std::vector<std::string> args) {
    args.insert(args.begin(), "validate");
    args.push_back("--dir");
    args.push_back(dir);
    Result r;
    r.code = bbshost::RunUsersCommand(args, r.out, r.err, clock.now());
    return r;
  }

  // Reads the base anew at each call. Messages pile up within a test, so callers compare with an
  // earlier count or look at the last entries.
  std::vector<jam_raw::RawPosted> posted() const { return jam_raw::ReadBase(dir + "MSGS/SYSOP"); }
};

// What becomes of the record's expiration. kept means the original value stays, which also covers
// a record that had none and a template that gives none.
enum class Expect { set, kept, cleared };

TEST_F(UsersValidateTest, TheCommandAndTheEditorsVLeaveTheSameRecordAndMessage) {
  struct Case {
    const char* name;
    const char* settings;  // KALDERUS.CFG
    int templateIndex;
    bool withExpiration;
    // Each answer has its counterpart among the options. "YNN" confirms the validation and then
    // says no twice, which the command is told by --keep-expiration and --no-message.
    const char* editorAnswers;  // typed in the editor after V and the template's letter
    std::vector<std::string> options;
    Expect expiration;
    bool posted;
  } kCases[] = {
      {"a first expiration: no question", "", 0, false, "", {"--template", "1"}, Expect::set, true},
      {"an expiration replaced", "", 0, true, "Y", {"--template", "new CALLER", "--set-expiration"}, Expect::set, true},
      {"an expiration kept", "", 0, true, "N", {"--template", "1", "--keep-expiration"}, Expect::kept, true},
      {"an expiration cleared", "", 1, true, "Y", {"--template", "2", "--set-expiration"}, Expect::cleared, true},
      {"not cleared", "", 1, true, "N", {"--template", "Regular", "--keep-expiration"}, Expect::kept, true},
      {"confirming: validated and sent",
       "ConfirmValidate Yes\n",
       1,
       false,
       "YY",
       {"--template", "2"},
       Expect::kept,
       true},
      {"confirming: no message",
       "ConfirmValidate Yes\n",
       0,
       true,
       "YNN",
       {"--template", "1", "--keep-expiration", "--no-message"},
       Expect::kept,
       false},
      {"messages off", "ValidateMessage No\n", 0, false, "", {"--template", "1"}, Expect::set, false},
      {"another subject and area",
       "ValidateSubject Welcome!\nSysopMessageArea 1\n",
       1,
       false,
       "",
       {"--template", "2"},
       Expect::kept,
       true},
  };
  // Indexed by templateIndex, which counts from 0: index 1 is letter B in the editor and template
  // 2 for the command.
  const ValidateTemplate kTemplates[] = {NewCaller(), Regular()};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    config(c.settings);
    const UserRecord original = twoCopies(c.withExpiration);
    // The message base is not emptied between cases, so a case counts from what the earlier ones
    // left.
    const size_t before = posted().size();

    // A fresh editor state, so that nothing from the previous case's session carries over into
    // this one.
    gUserEditor = UserEditor{};
    // For the second case this types 6VAY: the template's letter follows V, and the case's answers
    // come last.
    keys(std::string("6V") + static_cast<char>('A' + c.templateIndex) + c.editorAnswers);
    ASSERT_FALSE(run([] {
      ReadSettings();
      runEditor(gUserEditor);
    }));
    // Checked before the command runs: a missing or extra message here must not be mistaken for
    // one of the command's, and the indexing from the end further down relies on it.
    ASSERT_EQ(posted().size(), before + (c.posted ? 1 : 0)) << screenDump();

    // Record 3 is index 2, the copy the editor did not touch.
    std::vector<std::string> args = {"3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = validate(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // output begins with this text.
    EXPECT_EQ(r.out.rfind(
                  "Record 3 (Nina Newcomer) validated with template " + std::to_string(c.templateIndex + 1) + " \"", 0),
              0u)
        << r.out;

    const UserRecord byEditor = storedUser(1), byCommand = storedUser(2);
    // Compares the whole record byte for byte, so it also covers fields with no check of their own
    // below, such as the attributes and the netmail credit.
    EXPECT_EQ(std::memcmp(&byEditor, &byCommand, sizeof byEditor), 0) << "the two copies differ";
    const ValidateTemplate& t = kTemplates[c.templateIndex];
    EXPECT_EQ(+byCommand.level, +t.level);
    // The flags to turn on are applied before those to turn off, so a flag named in both would end
    // up off.
    EXPECT_EQ(+byCommand.flags, (original.flags | t.flagsOn) & ~t.flagsOff);
    // Starts from the record's own expiration; the kept case passes both branches below and is
    // compared with these values.
    PackedDate date = original.expirationDate;
    uint16_t level = original.expirationLevel;
    if (c.expiration == Expect::set) {
      // Three months on from a day in December.
      date = PackedDate{node.vars().today.day, 3, static_cast<uint8_t>(node.vars().today.year + 1)};
      // The expirationLevel of template 1, the template in every case that expects set.
      level = 5;
    } else if (c.expiration == Expect::cleared) {
      date = PackedDate{0, 0, 0};
      level = 0;
    }
    // The unary + promotes the 8-bit fields to int, so a failure prints numbers instead of
    // characters.
    EXPECT_EQ(+byCommand.expirationDate.day, +date.day);
    EXPECT_EQ(+byCommand.expirationDate.month, +date.month);
    EXPECT_EQ(+byCommand.expirationDate.year, +date.year);
    EXPECT_EQ(+byCommand.expirationLevel, +level);

    const auto all = posted();
    ASSERT_EQ(all.size(), before + (c.posted ? 2 : 0));
    if (!c.posted) continue;
    // The editor posted first and the command second, so the last two messages of the base are
    // this case's pair in that order.
    const auto& fromEditor = all[all.size() - 2];
    const auto& fromCommand = all[all.size() - 1];
    EXPECT_EQ(fromCommand.text, fromEditor.text);
    EXPECT_EQ(fromCommand.header.from, fromEditor.header.from);
    EXPECT_EQ(fromCommand.header.to, fromEditor.header.to);
    EXPECT_EQ(fromCommand.header.subject, fromEditor.header.subject);
    EXPECT_EQ(fromCommand.header.attribute, fromEditor.header.attribute);
    EXPECT_EQ(fromCommand.header.to, "Nina Newcomer");
    EXPECT_EQ(fromCommand.header.from, "Sysop Sam");
    // The greeting is not in the VALIDATE files that board() writes, so it must have been added
    // when the message was made.
    EXPECT_EQ(fromCommand.text.rfind("Hello Nina!", 0), 0u) << fromCommand.text;
    const char* line = c.templateIndex == 0 ? "Three months are yours." : "You are a regular now.";
    EXPECT_NE(fromCommand.text.find(line), std::string::npos) << fromCommand.text;
  }
}

// Dated: 01-02-2027 at level 2; level only: level 2 without a date.
enum class Expiry { none, dated, levelOnly };

// Each refusal must give the expected code and a single line of reason, and leave the users, the
// templates, the history and the message base as they were. A template number outside the range
// gives 2; a request that the stored data cannot satisfy gives 1.
TEST_F(UsersValidateTest, BadInputWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Expiry expiry;
    bool noTemplateFile;
    int code;
    const char* reason;  // the start of the one line on standard error
  } kCases[] = {
      {"template number past 64", {"2", "--template", "65"}, Expiry::none, false, 2, "bbshost users: no template 65:"},
      {"template number 0", {"2", "--template", "0"}, Expiry::none, false, 2, "bbshost users: no template 0:"},
      {"an empty slot", {"2", "--template", "4"}, Expiry::none, false, 1, "bbshost users: template 4 is empty"},
      {"a deleted template",
       {"2", "--template", "3"},
       Expiry::none,
       false,
       1,
       "bbshost users: template 3 is marked deleted"},
      {"an empty slot by its name",
       {"2", "--template", "not defined yet!"},
       Expiry::none,
       false,
       1,
       "bbshost users: template \"not defined yet!\" (4) is empty or marked deleted"},
      {"a name not in the file",
       {"2", "--template", "Gold member"},
       Expiry::none,
       false,
       1,
       "bbshost users: no template named \"Gold member\""},
      {"a name of two templates",
       {"2", "--template", "TWIN"},
       Expiry::none,
       false,
       1,
       "bbshost users: \"TWIN\" names templates 5, 6; give its number"},
      {"no template file", {"2", "--template", "1"}, Expiry::none, true, 1, "bbshost users: no template file "},
      {"an expiration to replace, no answer",
       {"2", "--template", "1"},
       Expiry::dated,
       false,
       1,
       "bbshost users: record 2 (Nina Newcomer) expires 01-02-2027 (level 2) and template 1 \"New caller\" "
       "replaces it with one of its own: give --keep-expiration or --set-expiration"},
      {"an expiration to clear, no answer",
       {"2", "--template", "Regular", "--no-message"},
       Expiry::dated,
       false,
       1,
       "bbshost users: record 2 (Nina Newcomer) expires 01-02-2027 (level 2) and template 2 \"Regular\" has none"},
      {"only an expiration level, no answer",
       {"2", "--template", "1", "--no-message"},
       Expiry::levelOnly,
       false,
       1,
       "bbshost users: record 2 (Nina Newcomer) has expiration level 2 and template 1 \"New caller\" replaces"},
      {"no such record", {"7", "--template", "1"}, Expiry::none, false, 1, "bbshost users: no record 7"},
      {"no such user",
       {"Nobody Here", "--template", "1"},
       Expiry::none,
       false,
       1,
       "bbshost users: no user or alias \"Nobody Here\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Restores the template file, which the "no template file" case deletes.
    board();
    config("");
    auto list = users(1);
    UserRecord u = makeUser("Nina Newcomer");
    if (c.expiry == Expiry::dated) u.expirationDate = PackedDate{1, 2, 127};
    // An expiration level alone is an expiration too.
    if (c.expiry != Expiry::none) u.expirationLevel = 2;
    list.push_back(u);
    list.push_back(makeUser("Otto Other"));
    writeUsers(list);
    // Removed after board() has written it and before the snapshot below, so the later checks also
    // show that the command does not create a template file.
    if (c.noTemplateFile) std::remove(path("KALDERUS.TPL").c_str());
    const std::string usersBefore = readFile("Users.Bbs"), templatesBefore = readFile("KALDERUS.TPL");
    const bool hadTemplates = fileExists("KALDERUS.TPL");

    const Result r = validate(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.rfind(c.reason, 0), 0u) << r.err;
    // The next check needs this one: on an empty string find() gives npos and size() - 1 wraps
    // round to the same value, so the two would compare equal.
    ASSERT_FALSE(r.err.empty());
    // The first newline being the last character means exactly one line, properly ended.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile("Users.Bbs"), usersBefore);
    EXPECT_EQ(fileExists("KALDERUS.TPL"), hadTemplates);
    EXPECT_EQ(readFile("KALDERUS.TPL"), templatesBefore);
    // The directory is shared by all the cases, so a log written by one of them would also fail
    // those after it.
    EXPECT_FALSE(fileExists("UserHist.Log")) << "no history line: nothing was written";
    EXPECT_TRUE(posted().empty());
  }
}

TEST_F(UsersValidateTest, UsageErrorsNameTheProblemAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } kCases[] = {
      {{"2"}, "bbshost users: validate needs --template\n"},
      {{"--template", "1"}, "bbshost users: validate takes one N or NAME\n"},
      {{"2", "3", "--template", "1"}, "bbshost users: validate takes one N or NAME\n"},
      {{"2", "--template", "1", "--keep-expiration", "--set-expiration"},
       "bbshost users: --keep-expiration and --set-expiration exclude each other\n"},
      {{"2", "--template"}, "bbshost users: --template needs a value\n"},
      {{"2", "--template", "1", "--expire"}, "bbshost users: unknown option --expire\n"},
  };
  // Stored once for all the cases, since none may change it. The comparison after the loop
  // therefore covers them all together.
  twoCopies(true);
  const std::string usersBefore = readFile("Users.Bbs");
  for (const auto& c : kCases) {
    // --dir first: an option without its value at the end is one of the cases.
    std::vector<std::string> args = {"validate", "--dir", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r;
    r.code = bbshost::RunUsersCommand(args, r.out, r.err, clock.now());
    EXPECT_EQ(r.code, 2) << c.reason;
    // The reasons end in a newline, so the first line must match completely; the usage text is
    // looked for separately.
    EXPECT_EQ(r.err.rfind(c.reason, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Usage: bbshost users validate"), std::string::npos) << r.err;
  }
  EXPECT_EQ(readFile("Users.Bbs"), usersBefore);
  EXPECT_TRUE(posted().empty());
}

TEST_F(UsersValidateTest, WritesOnceWithAHistoryLineAndLeavesTheNodesMessageTextAlone) {
  // Without an expiration on the record, the first run below needs neither --keep-expiration nor
  // --set-expiration.
  twoCopies(false);
  // Node 1's caller has a message saved and not yet posted.
  mkdir(path("NODE1").c_str(), 0755);
  // Stands for the text a node keeps while a message is being written. The command has a message
  // of its own to post and must not overwrite or remove this one.
  writeFile("NODE1/MsgTmp", "half a message\r");
  const Result r = validate({"2", "--template", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile("NODE1/MsgTmp"), "half a message\r");
  EXPECT_EQ(posted().size(), 1u);
  EXPECT_NE(r.out.find("Message " + dir + "VALIDATE.001 posted in area 1.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  level: 10 -> 20\n"), std::string::npos) << r.out;
  EXPECT_EQ(+storedUser(1).level, 20);
  // Both copies have the same name, so this shows that a record chosen by number is the only one
  // changed.
  EXPECT_EQ(+storedUser(2).level, 10) << "the other copy is not touched";

  // One write: one history line, by the command line, of record 2 from 10 to 20.
  const auto history = bbshost::ReadUserHistory(path("UserHist.Log"), -1);
  ASSERT_EQ(history.size(), 1u) << readFile("UserHist.Log");
  EXPECT_EQ(history[0].who, bbshost::CommandLineWriter());
  // The history counts records from 0, so the command's record 2 is 1 here.
  EXPECT_EQ(history[0].recordNumber, 1);
  EXPECT_EQ(+history[0].before.level, 10);
  EXPECT_EQ(+history[0].after().level, 20);

  // Again, on the same day: nothing left to change, so no history line; the message goes out
  // again, as V sends it.
  const Result again = validate({"2", "--template", "1", "--set-expiration"});
  // The second run needs --set-expiration because the first gave the record an expiration. With
  // the clock on the same day the new date equals the stored one, so the record does not change.
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("\n  (the record had the template's values already)\n"), std::string::npos) << again.out;
  EXPECT_EQ(bbshost::ReadUserHistory(path("UserHist.Log"), -1).size(), 1u);
  EXPECT_EQ(posted().size(), 2u);
}

// A message that cannot be posted after the record is written: the command says why itself,
// not "see" a log that may be the very thing it cannot write.
TEST_F(UsersValidateTest, AMessageThatCannotBePostedSaysWhyItself) {
  struct Case {
    const char* name;
    const char* config;  // BBSHOST.CFG
    // Runs after the configuration and the users are written, just before the command, to put the
    // message base into the state the case needs.
    std::function<void()> before;
    std::string reason;
    std::string configNote;  // what the command says of BBSHOST.CFG at its start
  } kCases[] = {
      {"a base that is no JAM base", "SysopName Sysop Sam\nArea 1 MSGS/SYSOP Sysop messages\n",
       [&] { writeFile("MSGS/SYSOP.JHR", std::string(1024, 'x')); },
       path("MSGS/SYSOP.JHR") + ": no JAM base header; the file is left as it is", ""},
      {"a base in a directory that is not there", "SysopName Sysop Sam\nArea 1 GONE/SYSOP Sysop messages\n", [] {},
       path("GONE/SYSOP.JHR") + ": " + std::strerror(ENOENT),
       "bbshost: " + path("BBSHOST.CFG") + ":2: Area 1: " + path("GONE") +
           " does not exist; no message can be posted in area 1\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    writeFile("BBSHOST.CFG", c.config);
    // Puts the level back to 10 for each case, so the 20 checked at the end comes from this run.
    twoCopies(false);
    c.before();
    const Result r = validate({"2", "--template", "1"});
    // A code of 1 does not mean that nothing changed: the record is written before the message is
    // posted, and the level check below shows that it stays written.
    EXPECT_EQ(r.code, 1);
    // The whole of standard error is compared, not just its start, so any additional line would
    // fail the test.
    EXPECT_EQ(r.err, c.configNote + "bbshost: the record is written, but the message from " + dir +
                         "VALIDATE.001 could not be posted in area 1 (" + c.reason + ")\n");
    EXPECT_EQ(+storedUser(1).level, 20);
  }
}

TEST_F(UsersValidateTest, AHelpOfItsOwnAndALineInTheUsersHelp) {
  Result r;
  // Help is asked for without --dir or a user, and must still succeed.
  r.code = bbshost::RunUsersCommand({"validate", "--help"}, r.out, r.err, clock.now());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("Usage: bbshost users validate N|NAME --template T --dir DIR", 0), 0u) << r.out;
  Result all;
  all.code = bbshost::RunUsersCommand({"--help"}, all.out, all.err, clock.now());
  // The newline and the two spaces tie the match to the start of a line in the list of
  // subcommands, so a mention of validate within other text does not count.
  EXPECT_NE(all.out.find("\n  validate "), std::string::npos) << all.out;
}

}  // namespace
