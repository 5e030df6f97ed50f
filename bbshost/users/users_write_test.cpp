/*
 * Runs the user commands on a small board of four records and compares exit codes, output, user
 * file, index and history with what should be there. The main fixture writes the configuration,
 * the records and the index for each test, and its users() helper calls the command in this
 * process at a time the test chooses, so that the stamps in the history can be predicted. Several
 * tests run commands in sequence, because a revert needs the history that earlier changes have
 * written. Derived fixtures add a prepared history or a full disk. The last two tests need no
 * board: one holds the field table against the commands, the other covers the time parser.
 */
#include "bbshost/users/users_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/app/command_node.h"
#include "bbshost/app/sysop_text.h"
#include "bbshost/store/record_fields.h"
#include "bbshost/store/user_history.h"
#include "bbshost/store/user_index_file.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/field_values.h"
#include "bbshost/users/records.h"
#include "bbshost/users/users_command.h"
#include "tests/harness.h"
#include "tests/small_disk.h"
#include "tests/users_records.h"

namespace {

using bbshost::HostConfigFile;
using bbshost::RunUsersCommand;
using bbshost::UserField;
using bbshost::UserFields;

using namespace users_test;

// A time as the history prints it, and as a sysop shortens it (local, no seconds).
std::string Stamp(std::time_t t, const char* format = "%Y-%m-%dT%H:%M:%S%z") {
  // The local zone is used, so the expected stamps fit whatever zone the test runs in. The full
  // form has 24 characters; a format that did not fit the buffer would leave its contents
  // undefined.
  std::tm tm{};
  localtime_r(&t, &tm);
  char s[40];
  std::strftime(s, sizeof s, format, &tm);
  return s;
}

// Newlines are counted, so a last line without one does not count.
size_t Lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Record numbers start at 1 on the command line and at 0 in storedUser() and entries(): Nina is
// "2" in a command and storedUser(1) in the checks. The two twins have names that differ only in
// case, which gives an ambiguous name to refuse, and one of them is marked deleted.
class UsersWriteTest : public ModuleTest {
 protected:
  void SetUp() override {
    writeFile("BBSHOST.CFG", "DateOrder DMY\n");
    UserRecord sam = Blank("Sam Sysop");
    sam.level = 100;
    UserRecord nina = Blank("Nina Newcomer");
    nina.level = 5;
    // Flag(1) is the letter A and Flag(26) is Z; the digits follow the letters, with 6 as
    // Flag(32).
    nina.flags = Flag(1);
    nina.attributes = USER_ATTR_ANSI | USER_ATTR_MORE_PROMPT;
    // Dates hold day, month and years since 1900, so this is 3 April 1990, and the expiration
    // below is 1 January 2027.
    nina.birthDate = {3, 4, 90};
    nina.logLevel = 1;
    nina.expirationDate = {1, 1, 127};
    Put(nina.password, "nina-pw");
    Put(nina.city, "Bergen");
    Put(nina.alias, "Ninja");
    nina.reserved099[7] = 0x5A;  // the host's own bytes ride along untouched
    UserRecord twin1 = Blank("Twin");
    UserRecord twin2 = Blank("twin");
    twin2.attributes = USER_ATTR_DELETED;
    writeUsers({sam, nina, twin1, twin2});
    // The index is made from the user file, so it has to come after writeUsers.
    ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  }

  // The command with --dir after its word, at the time now.
  Result users(std::vector<std::string> args, std::time_t now = Today()) {
    // Both inserts go to position 1, so the second pushes the first along: {"set", "2"} becomes
    // {"set", "--dir", dir, "2"}. args is a copy, and the caller's list stays as it was.
    if (!args.empty() && args[0] != "--help") {
      args.insert(args.begin() + 1, dir);
      args.insert(args.begin() + 1, "--dir");
    }
    Result r;
    r.code = RunUsersCommand(args, r.out, r.err, now);
    return r;
  }
  // A history that does not exist yet reads as empty text, so a test can compare it before and
  // after a command without asking whether the file is there.
  std::string history() const { return fileExists("UserHist.Log") ? readFile("UserHist.Log") : ""; }
  std::vector<bbshost::UserHistoryEntry> entries(int record) const {
    return bbshost::ReadUserHistory(path("UserHist.Log"), record);
  }
};

// Each value as typed, and what it does to Nina's record: nothing else may change.
TEST_F(UsersWriteTest, SetChangesOnlyTheNamedFieldsInOneWrite) {
  // Each case pairs the typed assignments with a function that makes the same change by hand on
  // the record read beforehand. Comparing whole records byte by byte then shows both that the
  // value arrived and that nothing else moved, the reserved bytes included.
  struct Case {
    std::vector<std::string> assignments;
    std::function<void(UserRecord&)> expect;
  } kCases[] = {
      {{"level=20"}, [](UserRecord& u) { u.level = 20; }},
      {{"level=0", "expirationLevel=65535"},
       [](UserRecord& u) {
         u.level = 0;
         u.expirationLevel = 65535;
       }},
      {{"screenLength=-5"}, [](UserRecord& u) { u.screenLength = -5; }},
      {{"minutesOnline=4294967295"}, [](UserRecord& u) { u.minutesOnline = 4294967295u; }},
      {{"birthDate=2000-02-29"},
       [](UserRecord& u) {
         // 2000 was a leap year, so the date exists; its year is kept as 2000 - 1900 = 100.
         u.birthDate = {29, 2, 100};
       }},
      {{"birthDate=28-02-1999"},
       [](UserRecord& u) {
         u.birthDate = {28, 2, 99};
       }},
      // Two-digit years: a birth date is never after this year, an expiration runs 79 years ahead.
      {{"birthDate=01-02-30"},
       [](UserRecord& u) {
         u.birthDate = {1, 2, 30};
       }},
      {{"expirationDate=01-02-30"},
       [](UserRecord& u) {
         // The text that gave 1930 for the birth date above gives 2030 here, kept as 130.
         u.expirationDate = {1, 2, 130};
       }},
      {{"expirationDate=none"},
       [](UserRecord& u) {
         u.expirationDate = {0, 0, 0};
       }},
      {{"lastCallTime=23:59"},
       [](UserRecord& u) {
         u.lastCallTime = {23, 59, 0};
       }},
      {{"flags=acZ"}, [](UserRecord& u) { u.flags = Flag(1) | Flag(3) | Flag(26); }},
      {{"flags=+B6-A"}, [](UserRecord& u) { u.flags = Flag(2) | Flag(32); }},
      {{"flags="}, [](UserRecord& u) { u.flags = 0; }},
      {{"logLevel=dangerous"}, [](UserRecord& u) { u.logLevel = 3; }},
      {{"logLevel=0"}, [](UserRecord& u) { u.logLevel = 0; }},
      {{"attributes=+Hidden,-ANSI"}, [](UserRecord& u) { u.attributes = USER_ATTR_MORE_PROMPT | USER_ATTR_HIDDEN; }},
      {{"attributes=NoKill Avt/0+"}, [](UserRecord& u) { u.attributes = USER_ATTR_NO_KILL | USER_AVATAR_AVT0PLUS; }},
      {{"city=M\xC3\xBCnchen"}, [](UserRecord& u) { Put(u.city, "M\x81nchen"); }},  // UTF-8 in, CP437 kept
      {{"comment=" + std::string(65, 'c')}, [](UserRecord& u) { Put(u.comment, std::string(65, 'c')); }},
      {{"alias="}, [](UserRecord& u) { Put(u.alias, ""); }},
      {{"name=Nina Nordmann", "city=Oslo"},
       [](UserRecord& u) {
         Put(u.name, "Nina Nordmann");
         Put(u.city, "Oslo");
       }},
      // The name in another case is still her own.
      {{"name=NINA NEWCOMER"}, [](UserRecord& u) { Put(u.name, "NINA NEWCOMER"); }},
  };
  for (const Case& c : kCases) {
    // Every case starts from the same records again. SetUp has no step that clears the history, so
    // the lines are counted before each command and the check asks for one more.
    SetUp();
    std::vector<std::string> args = {"set", "2"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const UserRecord before = storedUser(1);
    const size_t lines = Lines(history());
    Result r = users(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    UserRecord expected = before;
    c.expect(expected);
    const UserRecord after = storedUser(1);
    EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0);
    EXPECT_EQ(Lines(history()), lines + 1) << "one write, one history line";
    const auto e = entries(1);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().node, 0);
    // rfind with position 0 is a test for a prefix; what follows "command line" in the writer's
    // name is left open.
    EXPECT_EQ(e.back().who.rfind("command line", 0), 0u) << e.back().who;
  }
}

// The record is found by its alias, and the heading of the report still has the old name, as
// ChangeRecord takes it from the record before the change. The index must follow in the same
// command: its second entry has to carry the checksum of the new name, or a search through the
// index would miss the renamed user.
TEST_F(UsersWriteTest, ARenameKeepsTheIndexAndTheNameSearch) {
  Result r = users({"set", "Ninja", "name=Nina Nordmann"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "record 2 (Nina Newcomer):\n  name: \"Nina Newcomer\" -> \"Nina Nordmann\"\n");
  std::vector<UserIndexEntry> index;
  std::string err;
  ASSERT_TRUE(bbshost::users::ReadIndex(path("UsersIdx.Bbs"), 4, index, err)) << err;
  ASSERT_EQ(index.size(), 4u);
  EXPECT_EQ(index[1].nameCrc, UserIndexChecksum("Nina Nordmann"));
  r = users({"find", "Nina Nordmann", "--format", "csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("100,index,name,2,"), std::string::npos) << r.out;
}

// What a sysop can type wrong: one line of reason, a non-zero exit, the files as they were.
TEST_F(UsersWriteTest, BadInputWritesNothing) {
  // Exit code 2 stands for a value or an argument that makes no sense, 1 for a well-formed command
  // that is refused, such as a name already taken, an unknown record or a password of the wrong
  // length. The cases share one set of files with no new SetUp between them, which works because
  // none of them writes; the history has to be empty even after the last.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* reason;  // in the first line of the error
  } kCases[] = {
      {{"set", "2", "bogus=1"}, 2, "no field \"bogus\""},
      {{"set", "2", "reserved099=00"}, 2, "reserved099 is the host's own"},
      {{"set", "2", "level=65536"}, 2, "level takes a number from 0 to 65535, not \"65536\""},
      {{"set", "2", "level=-1"}, 2, "level takes a number"},
      {{"set", "2", "level=12a"}, 2, "level takes a number"},
      {{"set", "2", "level="}, 2, "level takes a number"},
      {{"set", "2", "screenLength=32768"}, 2, "screenLength takes a number from -32768 to 32767"},
      {{"set", "2", "minutesOnline=4294967296"}, 2, "minutesOnline takes a number"},
      {{"set", "2", "birthDate=2026-02-30"}, 2, "birthDate: \"2026-02-30\" is no date"},
      {{"set", "2", "birthDate=30-02-2026"}, 2, "is no date"},
      {{"set", "2", "birthDate=29-02-2025"}, 2, "is no date"},
      {{"set", "2", "expirationDate=01-13-2027"}, 2, "is no date"},
      {{"set", "2", "expirationDate=never"}, 2, "is no date"},
      {{"set", "2", "lastCallTime=24:00"}, 2, "lastCallTime takes a time"},
      {{"set", "2", "flags=A7"}, 2, "flags takes the letters"},
      {{"set", "2", "logLevel=4"}, 2, "logLevel takes FRIEND"},
      {{"set", "2", "logLevel=angry"}, 2, "logLevel takes FRIEND"},
      {{"set", "2", "attributes=+Hidden,Deleted"}, 2, "attributes takes words all with + or -"},
      {{"set", "2", "attributes=Shiny"}, 2, "has no word \"Shiny\""},
      {{"set", "2", "city=" + std::string(26, 'x')}, 2, "city takes at most 25 characters, not 26"},
      {{"set", "2", "password=" + std::string(16, 'p')},
       1,
       "a password takes 4 to 15 characters, as at registration, not 16"},
      {{"set", "2", "comment=a\x1b[2Jb"}, 2, "holds a control character"},
      {{"set", "2", "city=\xE2\x82\xAC"}, 2, "holds U+20AC"},
      {{"set", "2", "city=\xC3"}, 2, "is not UTF-8"},
      {{"set", "2", "city=a\xC0\257b"}, 2, "is not UTF-8"},
      {{"set", "2", "name="}, 2, "name cannot be empty"},
      // All or nothing: a good value before a bad one is not written either.
      {{"set", "2", "level=20", "city=Oslo", "level2=3"}, 2, "no field \"level2\""},
      {{"set", "2", "level=20", "level=30"}, 2, "level is given twice"},
      {{"set", "2", "level"}, 2, "\"level\" is no FIELD=VALUE"},
      {{"set", "2", "name=sam sysop"}, 1, "\"sam sysop\" is already the name of record 1"},
      {{"set", "2", "alias=Twin"}, 1, "\"Twin\" is already the name of record 3"},
      {{"set", "1", "name=Ninja"}, 1, "\"Ninja\" is already the alias of record 2"},
      {{"set", "twin", "level=3"}, 1, "\"twin\" names 2 users"},
      {{"set", "9", "level=3"}, 1, "no record 9"},
      {{"set", "Nobody", "level=3"}, 1, "no user or alias \"Nobody\""},
      {{"delete", "twin"}, 1, "names 2 users"},
      {{"revert", "2", "--last"}, 1, "the history holds no change of record 2"},
      {{"revert", "2", "--to", "2026-12-22T11:00"}, 1, "the history holds no change of record 2"},
      {{"revert", "2", "--to", "2026-02-30T11:00"}, 2, "--to takes a time"},
      {{"revert", "2", "--to", "yesterday"}, 2, "--to takes a time"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string usersBefore = readFile("Users.Bbs"), indexBefore = readFile("UsersIdx.Bbs");
    Result r = users(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Only the first line is searched, so the reason has to come ahead of any list that follows
    // it.
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(first.find(c.reason), std::string::npos) << r.err;
    if (std::string(c.reason).find("names 2 users") != std::string::npos) {
      // Refused with the list, never a guess.
      EXPECT_NE(r.err.find("\n  3  Twin"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("\n  4  twin"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(Lines(r.err), 1u) << r.err;
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile("Users.Bbs"), usersBefore);
    EXPECT_EQ(readFile("UsersIdx.Bbs"), indexBefore);
    EXPECT_EQ(history(), "");
  }
}

// Three commands leave two history entries, because the second delete finds the mark already set.
// After the undelete the record has to be byte for byte what it was at the start.
TEST_F(UsersWriteTest, DeleteAndUndeleteSwitchTheDeletedMarkOnly) {
  const UserRecord before = storedUser(1);
  Result r = users({"delete", "Nina Newcomer"});
  ASSERT_EQ(r.code, 0) << r.err;
  UserRecord expected = before;
  expected.attributes |= USER_ATTR_DELETED;
  UserRecord after = storedUser(1);
  EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0);
  EXPECT_EQ(bbshost::UserFile(path("Users.Bbs")).count(), 4) << "the record stays in the file";
  // Again: already so, nothing written.
  r = users({"delete", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("nothing to change; nothing written"), std::string::npos) << r.out;
  EXPECT_EQ(entries(1).size(), 1u);
  // A deleted user is still found by name, and undeleted.
  r = users({"undelete", "nina newcomer"});
  ASSERT_EQ(r.code, 0) << r.err;
  after = storedUser(1);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
  const auto e = entries(1);
  ASSERT_EQ(e.size(), 2u);
  ASSERT_EQ(e[1].changes.size(), 1u);
  EXPECT_STREQ(e[1].changes[0].field->name, "attributes");
}

// One password is followed through the places where a command could give it away: the report, the
// history file, and the listing as text and as JSON. The revert is part of it, since the history
// has no old password to put back; it restores the level and has to say that the password stays.
TEST_F(UsersWriteTest, APasswordIsSetButNeverShownNorKeptNorRestored) {
  Result r = users({"set", "2", "password=Sesame99", "level=20"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bbshost::users::FieldText(storedUser(1).password), "Sesame99");
  EXPECT_EQ(r.out.find("Sesame99"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  password: changed\n"), std::string::npos) << r.out;
  EXPECT_EQ(history().find("Sesame99"), std::string::npos);
  EXPECT_EQ(history().find("5365736d"), std::string::npos) << "nor its bytes in hex";
  EXPECT_EQ(history().find("6e696e612d7077"), std::string::npos) << "nor the old one's";
  // The revert puts the level back and leaves the password as the file has it.
  r = users({"revert", "2", "--last"}, Today() + 60);
  ASSERT_EQ(r.code, 0) << r.err;
  // The unary plus makes a temporary int of the field, so EXPECT_EQ binds its reference to that
  // and not to the member inside the record.
  EXPECT_EQ(+storedUser(1).level, 5);
  EXPECT_EQ(bbshost::users::FieldText(storedUser(1).password), "Sesame99");
  EXPECT_NE(r.out.find("\n  password: changed since, and left as it is"), std::string::npos) << r.out;
  r = users({"history", "2"});
  EXPECT_EQ(r.out.find("Sesame99"), std::string::npos) << r.out;
  // The set is listed with its password change in the record's order; the revert without one.
  const std::string who = bbshost::CommandLineWriter();
  EXPECT_EQ(r.out, Stamp(Today()) + "  record 2  node 0  " + who + "\n  password: changed\n  level: 5 -> 20\n" +
                       Stamp(Today() + 60) + "  record 2  node 0  " + who + "\n  level: 20 -> 5\n");
  r = users({"history", "2", "--format", "json"});
  // JSON tells of the password by a flag of its own, so the list of changes holds the level alone.
  EXPECT_NE(r.out.find("\"passwordChanged\":true,\"changes\":[{\"field\":\"level\",\"old\":5,\"new\":20}]"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"passwordChanged\":false,\"changes\":[{\"field\":\"level\",\"old\":20,\"new\":5}]"),
            std::string::npos)
      << r.out;
  // A revert that crosses no password change says nothing of the password.
  r = users({"revert", "2", "--last"}, Today() + 120);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("password"), std::string::npos) << r.out;
}

// A password the sysop sets follows the rule a new user chooses one by (4 to 15 characters),
// counted in the record's characters (a UTF-8 letter is one); one refused is exit 1, the
// record and the history as they were.
TEST_F(UsersWriteTest, APasswordFollowsTheRegistrationRule) {
  // The three letters C3 A4, C3 B6 and C3 BC are six bytes but become three CP437 characters, one
  // short of the least allowed. With C3 9F added there are four characters in eight bytes, and the
  // password passes. Counting typed bytes would accept both.
  struct Case {
    const char* name;
    std::string password;
    size_t characters;  // as the record holds them
    int code;
  } kCases[] = {
      {"empty", "", 0, 1},
      {"three characters", "abc", 3, 1},
      {"three letters in six UTF-8 bytes", "\xC3\xA4\xC3\xB6\xC3\xBC", 3, 1},
      {"four", "abcd", 4, 0},
      {"four letters in eight UTF-8 bytes", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 4, 0},
      {"four blanks", "    ", 4, 0},
      {"fifteen", std::string(15, 'q'), 15, 0},
      {"sixteen", std::string(16, 'q'), 16, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string usersBefore = readFile("Users.Bbs"), historyBefore = history();
    const Result r = users({"set", "2", "password=" + c.password});
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 0) {
      EXPECT_NE(r.out.find("password: changed"), std::string::npos) << r.out;
      EXPECT_EQ(bbshost::users::FieldText(storedUser(1).password).size(), c.characters);
      // Each accepted case puts the first password back, so that the next one starts from the same
      // record and its new password is again a change to report.
      ASSERT_EQ(users({"set", "2", "password=nina-pw"}).code, 0);
      continue;
    }
    EXPECT_EQ(r.err, "bbshost users: password: a password takes 4 to 15 characters, as at registration, not " +
                         std::to_string(c.characters) + "; nothing written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile("Users.Bbs"), usersBefore);
    EXPECT_EQ(history(), historyBefore);
  }
}

// --password-stdin: the password from one line of standard input (never on the command line,
// which every local user can read); only that line is taken.
TEST_F(UsersWriteTest, APasswordFromStandardInput) {
  // leftOver shows how far the command read. After "Sesame99" and its newline, the 23 characters
  // of "the caller's next input" must still be there for whoever reads next. When the password is
  // given twice the command is refused before it reads at all, so all nine bytes remain. The case
  // ending in a carriage return and newline shows that neither gets into the password.
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> command;
    int code;
    const char* password;  // in the record afterwards
    size_t leftOver;       // bytes of the input not read
  } kCases[] = {
      {"one line", "Sesame99\nthe caller's next input", {"set", "2", "--password-stdin"}, 0, "Sesame99", 23},
      {"with other fields", "Open-Up\r\n", {"set", "2", "level=20", "--password-stdin"}, 0, "Open-Up", 0},
      {"no newline at the end", "LastLine", {"set", "2", "--password-stdin"}, 0, "LastLine", 0},
      {"nothing on the input", "", {"set", "2", "--password-stdin"}, 2, "nina-pw", 0},
      {"given twice", "Sesame99\n", {"set", "2", "password=x", "--password-stdin"}, 2, "nina-pw", 9},
      {"too long for the field", std::string(30, 'x') + "\n", {"set", "2", "--password-stdin"}, 1, "nina-pw", 0},
      {"shorter than a new user may choose", "abc\n", {"set", "2", "--password-stdin"}, 1, "nina-pw", 0},
  };
  // Standard input belongs to the whole test process, so the original is kept under another
  // descriptor and put back in every case before the results are checked. The assertions that
  // could leave the test early stand before the redirection.
  const int savedInput = dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have changed the password or the level. Both are put back straight in
    // the file, so that a failing case does not spoil the next; the seven bytes copied are the
    // length of "nina-pw", with the zeros behind them as terminator.
    UserRecord nina = storedUser(1);
    std::memset(nina.password, 0, sizeof nina.password);
    std::memcpy(nina.password, "nina-pw", 7);
    nina.level = 5;
    std::vector<UserRecord> all = {storedUser(0), nina, storedUser(2), storedUser(3)};
    writeUsers(all);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The whole input is written before anybody reads, which works because it is small enough for
    // the pipe's buffer. Closing the write end afterwards gives an end of file, so neither the
    // command nor the read below waits for more.
    ASSERT_EQ(write(pipeFds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    close(pipeFds[1]);
    dup2(pipeFds[0], STDIN_FILENO);
    close(pipeFds[0]);
    Result r = users(c.command);
    char rest[64];
    const ssize_t left = read(STDIN_FILENO, rest, sizeof rest);
    dup2(savedInput, STDIN_FILENO);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(bbshost::users::FieldText(storedUser(1).password), c.password);
    EXPECT_EQ(static_cast<size_t>(left), c.leftOver);
    // Where the record keeps "nina-pw" the output is searched for "Sesame99", otherwise for the
    // password just set: neither may be printed.
    EXPECT_EQ((r.out + r.err).find(c.password == std::string("nina-pw") ? "Sesame99" : c.password), std::string::npos);
  }
  close(savedInput);
  const Result help = users({"set", "--help"});
  EXPECT_NE(help.out.find("--password-stdin"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("can be read by every local user"), std::string::npos) << help.out;
}

// Three changes a minute apart; the history lists them, and a revert goes back to any point.
class UsersRevertTest : public UsersWriteTest {
 protected:
  // Nina's level goes from 5 to 20 at t1, 30 at t2 and 40 at t3, so the level alone tells which
  // point a revert reached. The change of record 1 falls at t2 as well, and would show up if a
  // listing or a revert of record 2 took in entries of other records.
  void SetUp() override {
    UsersWriteTest::SetUp();
    ASSERT_EQ(users({"set", "2", "level=20"}, t1).code, 0);
    ASSERT_EQ(users({"set", "2", "level=30", "city=Oslo", "flags=+Z"}, t2).code, 0);
    ASSERT_EQ(users({"set", "1", "comment=other record"}, t2).code, 0);
    ASSERT_EQ(users({"set", "2", "level=40"}, t3).code, 0);
  }
  // These are set when the fixture is constructed, so SetUp can use them already. They lie after
  // Today(), the default time of users(), and a minute apart, so no two changes of Nina's record
  // share a stamp.
  const std::time_t t1 = Today() + 60, t2 = Today() + 120, t3 = Today() + 180;
};

// Within an entry the fields come in the order of the record, not in the order typed: the second
// command gave city before flags, and the listing has flags first.
TEST_F(UsersRevertTest, HistoryListsEachChangeOldToNew) {
  Result r = users({"history", "Nina Newcomer"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string who = bbshost::CommandLineWriter();
  EXPECT_EQ(r.out, Stamp(t1) + "  record 2  node 0  " + who + "\n  level: 5 -> 20\n" + Stamp(t2) +
                       "  record 2  node 0  " + who +
                       "\n  level: 20 -> 30\n  flags: A -> AZ\n  city: \"Bergen\" -> \"Oslo\"\n" + Stamp(t3) +
                       "  record 2  node 0  " + who + "\n  level: 30 -> 40\n");
  r = users({"history", "2", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Only the beginning is compared here: the record number, the opening of the list and the first
  // entry with its time and node. The entry with three changes is looked for separately below.
  EXPECT_EQ(r.out.rfind("{\"record\":2,\"entries\":[\n{\"time\":\"" + Stamp(t1) + "\",\"record\":2,\"node\":0,", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\"changes\":[{\"field\":\"level\",\"old\":20,\"new\":30},{\"field\":\"flags\",\"old\":\"A\","
                       "\"new\":\"AZ\"},{\"field\":\"city\",\"old\":\"Bergen\",\"new\":\"Oslo\"}]}"),
            std::string::npos)
      << r.out;
  // Without a record: every record's changes, in the order they were made.
  r = users({"history"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("record 1  node 0"), std::string::npos) << r.out;
  EXPECT_LT(r.out.find("record 1  node 0"), r.out.find("level: 30 -> 40")) << r.out;
  // A record without changes is not an error; the listing says so in one line.
  EXPECT_EQ(users({"history", "3"}).out, "no changes of record 3 in the history\n");
}

TEST_F(UsersRevertTest, RevertGoesBackToAPointInTime) {
  // The before image of the oldest entry is Nina's record as SetUp wrote it, except for the
  // password, which the history does not keep. That is taken from the file, so the whole record
  // can be compared below.
  const UserRecord original = [&] {
    UserRecord u = entries(1).front().before;
    std::memcpy(u.password, storedUser(1).password, sizeof u.password);
    return u;
  }();
  // A time equal to a change's own counts that change as done, and one second less does not: t2
  // gives level 30, t2 - 1 gives 20. For the form without seconds, 59 are added before they are
  // cut off, so the time never falls before t2, whatever second of the minute t2 stands at, and
  // still stays short of t3.
  struct Case {
    std::string to;
    int level;
    const char* city;
  } kCases[] = {
      {Stamp(t2), 30, "Oslo"},                         // as the history prints it: just after that change
      {Stamp(t2 + 59, "%Y-%m-%dT%H:%M"), 30, "Oslo"},  // local, without seconds
      {Stamp(t2 - 1, "%Y-%m-%d %H:%M:%S"), 20, "Bergen"},
      {Stamp(t3), 40, "Oslo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.to);
    // Each revert is itself a change, stamped t3 + 60. That is later than any time asked for, so
    // the cases can follow one another without changing each other's answer.
    Result r = users({"revert", "2", "--to", c.to}, t3 + 60);
    ASSERT_EQ(r.code, 0) << r.err;
    const UserRecord u = storedUser(1);
    EXPECT_EQ(+u.level, c.level);
    EXPECT_EQ(bbshost::users::FieldText(u.city), c.city);
    // Every other field as it was: the comment of record 1 is not Nina's.
    UserRecord expected = original;
    expected.level = u.level;
    std::memcpy(expected.city, u.city, sizeof u.city);
    // Flag Z was added together with level 30, so it is expected from that level up.
    expected.flags = c.level >= 30 ? Flag(1) | Flag(26) : Flag(1);
    EXPECT_EQ(std::memcmp(&u, &expected, sizeof u), 0);
  }
  EXPECT_EQ(bbshost::users::FieldText(storedUser(0).comment), "other record");
  // Before the first change: nothing to go back to.
  const std::string usersBefore = readFile("Users.Bbs"), historyBefore = history();
  Result r = users({"revert", "2", "--to", Stamp(t1 - 1)});
  EXPECT_EQ(r.code, 1);
  // One second before the first entry the history cannot say how the record stood, so the command
  // refuses and names the time at which its knowledge starts.
  EXPECT_NE(r.err.find("the history of record 2 starts at " + Stamp(t1) + ", after"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err), 1u);
  EXPECT_EQ(readFile("Users.Bbs"), usersBefore);
  EXPECT_EQ(history(), historyBefore);
}

// A revert is written like any other change: the three entries from SetUp become four, and the
// second --last takes the first revert back, from 30 to 40.
TEST_F(UsersRevertTest, RevertLastUndoesTheLastChangeAndIsItselfKept) {
  Result r = users({"revert", "2", "--last"}, t3 + 60);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(+storedUser(1).level, 30);
  EXPECT_NE(r.out.find("  level: 40 -> 30\n"), std::string::npos) << r.out;
  const auto e = entries(1);
  ASSERT_EQ(e.size(), 4u);
  ASSERT_EQ(e.back().changes.size(), 1u);
  EXPECT_EQ(e.back().changes[0].oldText, "40");
  EXPECT_EQ(e.back().changes[0].newText, "30");
  // A second --last undoes the revert.
  ASSERT_EQ(users({"revert", "2", "--last"}, t3 + 120).code, 0);
  EXPECT_EQ(+storedUser(1).level, 40);
  // A name given to another user since is not taken back: the revert is refused whole.
  ASSERT_EQ(users({"set", "2", "name=Nina B", "level=41"}, t3 + 180).code, 0);
  // The name is free only since record 2 gave it up in the command before, so these two cannot
  // change places.
  ASSERT_EQ(users({"set", "1", "name=Nina Newcomer"}, t3 + 240).code, 0);
  const std::string before = readFile("Users.Bbs");
  // The last entry of record 2 changed both name and level. The old name now belongs to record 1,
  // and the refusal covers the level as well, which is why the whole file is compared.
  r = users({"revert", "2", "--last"}, t3 + 300);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "bbshost users: \"Nina Newcomer\" is already the name of record 1; nothing written\n");
  EXPECT_EQ(readFile("Users.Bbs"), before);
}

// A change either has its history line or did not happen: when the line cannot be written, each
// writing command refuses, says why, and leaves the record and the history as they were (no
// line cut halfway by the limit); room again, the same command goes through.
TEST_F(UsersWriteTest, AChangeWhoseHistoryLineCannotBeWrittenDoesNotHappen) {
  // Two changes come first, so that the revert among the cases has one to undo and the history has
  // contents that a failed append could damage.
  ASSERT_EQ(users({"set", "2", "comment=first"}).code, 0);
  ASSERT_EQ(users({"set", "2", "comment=second"}).code, 0);
  const std::string before = history();
  struct Case {
    const char* name;
    std::vector<std::string> command;
    bool directory;  // UserHist.Log a directory, else a file size limit a few bytes past its end
    std::string said;
  } kCases[] = {
      // Found out before anything is done, by the look at what the command writes.
      {"set, the history a directory",
       {"set", "2", "level=77"},
       true,
       "cannot write " + path("UserHist.Log") + ": " + std::strerror(EISDIR)},
      {"set, a line cut by the limit", {"set", "2", "level=77"}, false, "history line cannot be written"},
      {"delete, a line cut by the limit", {"delete", "2"}, false, "history line cannot be written"},
      {"revert, a line cut by the limit", {"revert", "2", "--last"}, false, "history line cannot be written"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const UserRecord nina = storedUser(1);
    Result r;
    if (c.directory) {
      // Opening a directory for writing fails with EISDIR even for root, where a permission bit
      // would not stop the command. The real history is moved aside and put back, so the checks
      // below can read it.
      ASSERT_EQ(rename(path("UserHist.Log").c_str(), path("UserHist.Keep").c_str()), 0);
      ASSERT_EQ(mkdir(path("UserHist.Log").c_str(), 0700), 0);
      r = users(c.command, Today() + 60);
      rmdir(path("UserHist.Log").c_str());
      ASSERT_EQ(rename(path("UserHist.Keep").c_str(), path("UserHist.Log").c_str()), 0);
    } else {
      // The limit lies 100 bytes past the present end, so the new line begins to fit and is then
      // cut. For the history to equal its earlier contents, the part already appended has to be
      // gone again. The limit is local to this block and does not reach the checks.
      FileSizeLimit limit(before.size() + 100);
      r = users(c.command, Today() + 60);
    }
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("UserHist.Log"), std::string::npos) << r.err;
    // An arrow in the output would report a change that did not take place.
    EXPECT_EQ(r.out.find("->"), std::string::npos) << r.out;
    const UserRecord after = storedUser(1);
    EXPECT_EQ(std::memcmp(&nina, &after, sizeof nina), 0) << "the record changed";
    EXPECT_EQ(history(), before);
  }
  Result r = users({"set", "2", "level=77"}, Today() + 120);
  EXPECT_EQ(r.code, 0) << r.err;
  // This success also shows that the failures above left nothing behind that blocks a later write.
  EXPECT_EQ(+entries(1).back().after().level, 77);
}

// The same on a file system that is full, as on the day it happened.
class UsersDiskFullTest : public UsersWriteTest {
 protected:
  // The order matters: the small disk has to be in place before the board's files are written, and
  // one change has to be in the history before the rest of the space is filled. Where no disk can
  // be mounted, GTEST_SKIP leaves SetUp and the test body does not run.
  void SetUp() override {
    disk_ = std::make_unique<SmallDisk>(dir, 64 * 1024);
    if (!disk_->mounted()) GTEST_SKIP() << disk_->why();
    UsersWriteTest::SetUp();
    ASSERT_EQ(users({"set", "2", "comment=first"}).code, 0);
    ASSERT_TRUE(disk_->fill());
  }
  void TearDown() override { disk_.reset(); }
  std::unique_ptr<SmallDisk> disk_;
};

TEST_F(UsersDiskFullTest, SetOnAFullDiskWritesNothingAndSaysSo) {
  const UserRecord nina = storedUser(1);
  const std::string before = history();
  Result r = users({"set", "2", "level=77", "comment=a longer comment than before"}, Today() + 60);
  EXPECT_EQ(r.code, 1) << r.out;
  // The system's own text for the failure has to reach the sysop, who could not tell a full disk
  // from other causes otherwise.
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  const UserRecord after = storedUser(1);
  EXPECT_EQ(std::memcmp(&nina, &after, sizeof nina), 0);
  EXPECT_EQ(history(), before);
  disk_->empty();
  r = users({"set", "2", "level=77"}, Today() + 120);
  EXPECT_EQ(r.code, 0) << r.err;
  // One entry is the comment from SetUp, the other the level just set: the command that failed on
  // the full disk has left none. The revert then goes back to level 5, which also shows that the
  // failed command did not slip a value in between.
  ASSERT_EQ(entries(1).size(), 2u);
  r = users({"revert", "2", "--last"}, Today() + 180);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(+storedUser(1).level, 5);
}

// A history a crash tore, and lines damaged or foreign: left out, never misread.
TEST_F(UsersWriteTest, HistorySkipsTornAndDamagedLines) {
  // The three records differ only in the level, 5, 11 and 12. The older line records 5 to 11 and
  // the good one 11 to 12, so the two join up like real changes.
  UserRecord a = storedUser(1), b = a, c = a;
  b.level = 11;
  c.level = 12;
  const std::string older = bbshost::UserHistoryLine(Today(), 2, "sysop", 1, &a, b);
  const std::string good = bbshost::UserHistoryLine(Today() + 60, 3, "sysop", 1, &b, c);
  std::string damaged = good;
  // Seven characters into "level: 11" stands the first digit, so the line now says 91. It is still
  // well formed, and only its checksum gives it away.
  damaged[damaged.find("level: 11") + 7] = '9';  // the crc no longer fits
  // The earlier change lies in a file of its own, and the listing has to put it ahead of what
  // UserHist.Log holds.
  writeFile("UserHist.Old", older);
  // Among the damaged pieces stands one whole line. The file ends with the first 40 characters of
  // another and no newline, as an append broken off halfway would leave it.
  writeFile("UserHist.Log", "garbage without a crc\n" + good.substr(0, good.size() / 2) + "\n" + damaged +
                                "\x01\xff binary\n" + good + good.substr(0, 40));
  Result r = users({"history", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Stamp(Today()) + "  record 2  node 2  sysop\n  level: 5 -> 11\n" + Stamp(Today() + 60) +
                       "  record 2  node 3  sysop\n  level: 11 -> 12\n");
  // The revert reads the same: the last whole line.
  r = users({"revert", "2", "--last"}, Today() + 120);
  ASSERT_EQ(r.code, 0) << r.err;
  // The record itself was never changed and still has level 5. The revert gets 11 from the old
  // side of the last whole entry, so the result shows which line it read.
  EXPECT_EQ(+storedUser(1).level, 11);
}

// Each line of the host's field table is a field that show lists under its label and name,
// that set takes (unless the table says not) in its own bytes only, and whose change the
// history names: a field added to the table needs nothing more in the commands.
TEST(UsersFieldTableTest, EveryFieldIsShownSetAndKeptByItsLine) {
  HostConfigFile config;
  config.dayFirst = true;
  // There is one acceptable value for each type of field, so the loop can try every line of the
  // table. Each has to differ from what a blank record holds, or the check that the field changed
  // would fail. A type without a value here makes at() throw, which fails the test until one is
  // added.
  const std::map<UserField::Type, std::string> kTyped = {
      {UserField::kTextField, "Typed"},
      {UserField::kPasswordField, "Sesame99"},
      {UserField::kNumberField, "7"},
      {UserField::kDateField, "2020-01-02"},
      {UserField::kExpirationField, "2030-01-02"},
      {UserField::kTimeField, "12:34"},
      {UserField::kFlagsField, "AB"},
      {UserField::kAttributesField, "Hidden"},
      {UserField::kLogLevelField, "DANGEROUS"},
      {UserField::kReservedField, "00"},
  };
  const UserRecord before = Blank("Ann");
  const std::vector<bbshost::users::ShownField> shown = bbshost::users::ShowFields(before, config, false);
  // The two lists are walked in step by index below, so a difference in length has to stop the
  // test here.
  ASSERT_EQ(shown.size(), UserFields().size());
  for (size_t i = 0; i < shown.size(); ++i) {
    const UserField& f = UserFields()[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(shown[i].key, f.name);
    EXPECT_EQ(shown[i].label, f.label);

    UserRecord after = before;
    std::string reason;
    // The year is a fixed number, so the result does not depend on the day the test runs.
    const bool set = bbshost::users::SetField(after, f.name, kTyped.at(f.type), config, 2026, reason);
    EXPECT_EQ(set, f.settable()) << reason;
    // For a field that cannot be set, the refusal is all there is to check.
    if (!set) continue;
    const auto* b = reinterpret_cast<const unsigned char*>(&before);
    const auto* a = reinterpret_cast<const unsigned char*>(&after);
    // Every byte outside the field is compared, so a store that ran over into a neighbour is
    // reported with its position.
    for (size_t at = 0; at < sizeof(UserRecord); ++at) {
      if (at >= f.offset && at < f.offset + f.size) continue;
      ASSERT_EQ(a[at], b[at]) << "byte " << at << " outside the field";
    }
    EXPECT_NE(std::memcmp(a + f.offset, b + f.offset, f.size), 0) << "the field did not change";
    // The history names the change, with its values where it keeps them.
    const std::string line = bbshost::UserHistoryLine(0, 0, "", 0, &before, after);
    // A field whose values the history keeps is followed by a colon and its values, any other just
    // by the word changed.
    const std::string named = std::string(f.name) + (f.kept() ? ": " : ": changed");
    EXPECT_NE(line.find("{" + named), std::string::npos) << line;
  }
}

TEST(UsersHistoryTime, ParsesWhatTheHistoryPrintsAndShorterForms) {
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026. timegm takes the
  // fields as UTC, which gives the same instant in every zone the test may run in.
  std::tm utc{};
  utc.tm_year = 126;
  utc.tm_mon = 11;
  utc.tm_mday = 22;
  utc.tm_hour = 10;
  utc.tm_min = 1;
  utc.tm_sec = 2;
  const std::time_t at = timegm(&utc);  // 2026-12-22 10:01:02 UTC
  std::tm local{};
  localtime_r(&at, &local);
  char shortLocal[32];
  // The short form has neither seconds nor offset and is read as local time, so it is built from
  // the local fields. Dropping the seconds of 10:01:02 is why at - 2 is expected for it.
  std::strftime(shortLocal, sizeof shortLocal, "%Y-%m-%dT%H:%M", &local);
  // The first four texts name one instant: 11:01:02 less one hour and 05:31:02 plus four and a
  // half are both 10:01:02 UTC. The refused ones each break one rule: no time of day, hour 24, 30
  // February, an offset without minutes, a blank at the end, and no text at all.
  struct Case {
    std::string text;
    std::optional<std::time_t> expected;
  } kCases[] = {
      {"2026-12-22T11:01:02+0100", at},
      {"2026-12-22T11:01:02+01:00", at},
      {"2026-12-22T10:01:02Z", at},
      {"2026-12-22T05:31:02-0430", at},
      {shortLocal, at - 2},
      {"2026-12-22", std::nullopt},
      {"2026-12-22T24:00", std::nullopt},
      {"2026-02-30T10:00", std::nullopt},
      {"2026-12-22T10:00+01", std::nullopt},
      {"2026-12-22T10:00:00+0100 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bbshost::users::ParseHistoryTime(c.text), c.expected);
  }
}

}  // namespace
