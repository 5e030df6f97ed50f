#include "bbshost/app/login.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "answers/answer_store.h"
#include "bbshost/app/ssh_login.h"
#include "bbshost/store/user_index_file.h"
#include "common/settings.h"
#include "tests/harness.h"

namespace {

// Stored in Carla's record and also the fixture's first secret, so a log-in that echoed it would
// be counted as a leak.
constexpr char kCarlaPassword[] = "Tulip42";
// Two questions come out of these four lines. The registration test finds just the two question
// lines in the stored answers, so neither the line starting with a semicolon nor the blank one is
// asked. A registration script therefore needs exactly two answers.
constexpr char kQuestions[] = "; asked of every new user\nHow did you hear of this BBS?\n\nWhat modem do you use?\n";

class LoginTest : public ModuleTest {
 protected:
  LoginTest() {
    config.load(dir);                           // no BBSHOST.CFG: the defaults in the test's directory
    node.setUserIndex(config.userIndexPath());  // as the node runner sets it from the configuration
    config.answersDir = dir;
    config.passwordMask = '#';
    config.newUserLevel = 7;
    gSettings = Settings{};
    gAnswerStore = AnswerStore{};
    UserRecord sysop = makeUser("Sysop Sam");
    sysop.level = 100;
    UserRecord carla = makeUser("Carla Caller");
    std::snprintf(carla.password, sizeof carla.password, "%s", kCarlaPassword);
    carla.attributes = USER_ATTR_ANSI | USER_ATTR_HIDDEN | 0x00010000u;
    UserRecord dora = makeUser("Dora Deleted");
    dora.attributes |= USER_ATTR_DELETED;
    writeUsers({sysop, carla, dora});
    EXPECT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), config.userIndexPath()));
    // Whatever the node shows, at any flush: no password may ever be on the screen.
    node.flush = [this](bool) { lookAtTheScreen(); };
  }

  // A log-in of a call of its own: the prompts it allows are counted a call.
  // utf8: the character set the line chose for the caller's terminal.
  bbshost::RemoteLogin& newCall(bool utf8 = false) {
    return login.emplace(
        config, node, [this](int ms) { sleeps.push_back(ms); },
        [this](bbshost::TerminalKind kind, bool inUtf8) {
          switches.push_back(kind);
          charsets.push_back(inUtf8);
        },
        utf8);
  }
  // Runs the log-in of a new call; the record number, or -1 when the line was ended.
  int logIn(const std::string& typed) {
    keys(typed);
    bbshost::RemoteLogin& call = newCall();
    int n = -1;
    if (!run([&] { n = call.run(); })) return -1;
    return n;
  }

  // Everything the log says, for a look for what it must not hold.
  std::string logText() const {
    // The lines are joined with line feeds, so a search cannot match across the end of one line
    // and the start of the next.
    std::string text;
    for (const std::string& line : logLines()) text += line + "\n";
    return text;
  }
  // Every row the caller was shown, screens cleared since included.
  void lookAtTheScreen() {
    // The count goes up once for each row and secret at each flush, so a password left standing is
    // counted many times. Only zero or not zero means anything.
    for (int r = 1; r <= 25; ++r) {
      const std::string text = node.screen().rowText(r);
      for (const std::string& secret : secrets)
        if (text.find(secret) != std::string::npos) ++leaks;
      seen.insert(text);
    }
  }
  // The current screen is searched first, then the rows kept from earlier flushes. Kept rows are
  // single rows in sorted order, so the text looked for must fit on one row, and a match says
  // nothing about when it was shown.
  bool screenHas(const std::string& text) const {
    if (screenDump().find(text) != std::string::npos) return true;
    for (const std::string& row : seen)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }

  // A brake on the callers' addresses, on the test's own clock.
  std::unique_ptr<bbshost::CallerBrake> makeBrake(bbshost::BrakeLimits limits = {}) {
    std::string error;
    auto brake = bbshost::CallerBrake::Create(limits, error, [this] { return brakeMs; });
    EXPECT_NE(brake, nullptr) << error;
    return brake;
  }

  bbshost::HostConfigFile config;
  int64_t brakeMs = 5'000'000;
  std::vector<int> sleeps;
  std::vector<bbshost::TerminalKind> switches;
  std::vector<bool> charsets;  // UTF-8 at each switch
  std::optional<bbshost::RemoteLogin> login;
  // A test that types other passwords replaces this list before it runs the caller, because the
  // search happens during the run and not afterwards.
  std::vector<std::string> secrets = {kCarlaPassword};
  int leaks = 0;
  std::set<std::string> seen;
};

// After the right password one more key answers the terminal check, either Enter or y. The wrong
// tries differ from "Tulip42" in case alone or by one letter at the end, and each costs one pause
// of 2000 ms before the next prompt.
TEST_F(LoginTest, NameAndPasswordLogIn) {
  struct Case {
    const char* name;
    std::string typed;
    int record;
    std::vector<int> sleeps;
  } kCases[] = {
      {"as stored", "Carla Caller\rTulip42\r\r", 1, {}},
      {"name in any case, blanks around it", "  carla   CALLER \rTulip42\ry", 1, {}},
      {"wrong once, then right", "Carla Caller\rtulip42\rTulip42\r\r", 1, {2000}},
      {"longer than the stored one", "Carla Caller\rTulip42x\rTulip42\r\r", 1, {2000}},
      {"the sysop", "sysop sam\rsecret\r\r", 0, {}},
  };
  for (const Case& c : kCases) {
    // The script and the pauses belong to one case, so they are emptied first; newCall replaces
    // the login object itself.
    script.clear();
    sleeps.clear();
    EXPECT_EQ(logIn(c.typed), c.record) << c.name << "\n" << screenDump();
    EXPECT_EQ(sleeps, c.sleeps) << c.name;
    EXPECT_FALSE(login->newUser()) << c.name;
    EXPECT_EQ(login->terminal(), bbshost::TerminalKind::Ansi) << c.name;
    // An empty script shows that the log-in asked for exactly the keys given and did not stop
    // early.
    EXPECT_TRUE(script.empty()) << c.name;
  }
  EXPECT_EQ(script.hangUps(), 0);
  EXPECT_EQ(leaks, 0);
}

// Three wrong passwords: a delay after each, the caller told, the line ended; the log names
// the user and the tries, never what was typed.
TEST_F(LoginTest, ThreeWrongPasswordsEndTheLine) {
  // The guesses join the secrets, so both the screen search and the log search cover what was
  // typed wrongly. The correct password follows as a fourth entry and must stay unread.
  secrets = {kCarlaPassword, "guess-one", "guess-two", "Guess-3"};
  EXPECT_EQ(logIn("Carla Caller\rguess-one\rguess-two\rGuess-3\rTulip42\r"), -1);
  ASSERT_EQ(sleeps.size(), 3u);
  // A lower bound is enough here; the exact length is checked in the other tests.
  for (int ms : sleeps) EXPECT_GE(ms, 1000);
  EXPECT_EQ(script.hangUps(), 1);
  EXPECT_TRUE(screenHas("Three wrong passwords. Goodbye.")) << screenDump();
  // The mask has one sign for each character typed: "guess-one" has nine, so nine of the
  // configured '#' appear.
  EXPECT_TRUE(screenHas("Password: #########")) << screenDump();
  EXPECT_FALSE(script.empty()) << "nothing is read after the third try";
  const std::string log = logText();
  EXPECT_NE(log.find("Wrong password for Carla Caller (3 of 3)"), std::string::npos) << log;
  EXPECT_NE(log.find("3 wrong passwords for Carla Caller; the line is ended"), std::string::npos) << log;
  for (const std::string& secret : secrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_EQ(leaks, 0);
}

// An SSH log-in, name and password from the client at once: the same user file, the same
// comparisons, the same delays and tries; the name with underscores for blanks.
TEST_F(LoginTest, SshNamesAndPasswords) {
  using Kind = bbshost::SshPasswordAnswer::Kind;
  struct Try {
    const char* user;
    const char* password;
    Kind answer;
  };
  struct Case {
    const char* name;
    std::vector<Try> tries;
    int record;  // once accepted; -1: never
    size_t failures;
    const char* logged;   // words in the log, or nullptr
    const char* goodbye;  // what the last answer tells the client, or nullptr
  } kCases[] = {
      {"underscores for blanks", {{"Carla_Caller", kCarlaPassword, Kind::accept}}, 1, 0, nullptr, nullptr},
      {"any case", {{"CARLA_caller", kCarlaPassword, Kind::accept}}, 1, 0, nullptr, nullptr},
      {"a blank itself", {{"Carla Caller", kCarlaPassword, Kind::accept}}, 1, 0, nullptr, nullptr},
      {"wrong, then right",
       {{"Carla_Caller", "tulip42", Kind::deny}, {"Carla_Caller", kCarlaPassword, Kind::accept}},
       1,
       1,
       "Wrong password for Carla Caller (1 of 3)",
       nullptr},
      {"three wrong",
       {{"Carla_Caller", "guess-one", Kind::deny},
        {"Carla_Caller", "guess-two", Kind::deny},
        {"Carla_Caller", "Guess-3", Kind::end}},
       -1,
       3,
       "3 wrong passwords for Carla Caller",
       "Three wrong passwords. Goodbye."},
      {"a fourth try is not even looked at",
       {{"x", "a", Kind::deny},
        {"x", "b", Kind::deny},
        {"x", "c", Kind::end},
        {"Carla_Caller", kCarlaPassword, Kind::end}},
       -1,
       3,
       "no user called \"x\"",
       "Three wrong passwords. Goodbye."},
      {"unknown names count as tries",
       {{"Nobody_Here", "pw", Kind::deny}},
       -1,
       1,
       "no user called \"Nobody_Here\"",
       nullptr},
      {"deleted, its own password",
       {{"Dora_Deleted", "secret", Kind::end}},
       -1,
       0,
       "Dora Deleted is a deleted user",
       "This account has been closed. Please write to the sysop."},
      {"deleted, another password: a wrong password like any",
       {{"Dora_Deleted", "guess", Kind::deny}},
       -1,
       1,
       "Wrong password for Dora Deleted",
       nullptr},
      {"the new-user name, any password", {{"NEW", "whatever", Kind::accept}}, -1, 0, "registration", nullptr},
  };
  for (const Case& c : kCases) {
    sleeps.clear();
    auto brake = makeBrake();
    bbshost::SshLogIn check(config, node, "192.0.2.7", brake.get(), [&](int ms) { sleeps.push_back(ms); });
    bbshost::SshPasswordAnswer last;
    for (const Try& t : c.tries) {
      last = check.check(t.user, t.password);
      EXPECT_EQ(last.kind, t.answer) << c.name << ": " << t.user;
    }
    EXPECT_EQ(check.record(), c.record) << c.name;
    EXPECT_EQ(check.newUser(), std::string(c.name).find("new-user") != std::string::npos) << c.name;
    EXPECT_EQ(static_cast<size_t>(brake->failures("192.0.2.7")), c.failures) << c.name;
    EXPECT_EQ(sleeps, std::vector<int>(c.failures, bbshost::kFailureDelayMs)) << c.name;
    if (c.logged) {
      EXPECT_NE(logText().find(c.logged), std::string::npos) << c.name << "\n" << logText();
    }
    EXPECT_EQ(last.goodbye, c.goodbye ? c.goodbye : "") << c.name;
  }
  for (const char* secret : {kCarlaPassword, "guess-one", "guess-two", "Guess-3", "whatever", "tulip42"})
    EXPECT_EQ(logText().find(secret), std::string::npos) << secret;
}

// Wrong passwords over telnet and over SSH count against the address in one brake; an address
// that must wait is not kept waiting on a node: the call ends at once, on either line, until
// the wait is over.
TEST_F(LoginTest, OneBrakeCountsEveryLineAndEndsTheCallsOfAnAddressThatMustWait) {
  auto brake = makeBrake();
  const std::string guesser = "192.0.2.8";
  // Three wrong passwords over telnet, one more over SSH: the fourth failure costs 1 s.
  keys("Carla Caller\rone\rtwo\rthree\r");
  newCall().setBrake(brake.get(), guesser);
  EXPECT_FALSE(run([&] { login->run(); }));
  EXPECT_EQ(brake->failures(guesser), 3);
  {
    bbshost::SshLogIn ssh(config, node, guesser, brake.get(), [&](int ms) { sleeps.push_back(ms); });
    EXPECT_EQ(ssh.check("Carla_Caller", "four").kind, bbshost::SshPasswordAnswer::deny);
  }
  EXPECT_EQ(brake->failures(guesser), 4);
  EXPECT_EQ(brake->delayMs(guesser), 1000);

  struct Case {
    const char* name;
    std::function<bool()> logsIn;  // the right password, on the line of the case
  } kCases[] = {
      {"telnet",
       [&] {
         script.clear();
         keys(std::string("Carla Caller\r") + kCarlaPassword + "\r\r");
         newCall().setBrake(brake.get(), guesser);
         int n = -1;
         return run([&] { n = login->run(); }) && n == 1;
       }},
      {"SSH",
       [&] {
         bbshost::SshLogIn ssh(config, node, guesser, brake.get(), [&](int ms) { sleeps.push_back(ms); });
         const bbshost::SshPasswordAnswer answer = ssh.check("Carla_Caller", kCarlaPassword);
         if (answer.kind == bbshost::SshPasswordAnswer::end) {
           EXPECT_NE(answer.goodbye.find("call again in 1 seconds"), std::string::npos) << answer.goodbye;
         }
         return answer.kind == bbshost::SshPasswordAnswer::accept;
       }},
  };
  for (const Case& c : kCases) {
    sleeps.clear();
    EXPECT_FALSE(c.logsIn()) << c.name << ": within the wait";
    EXPECT_TRUE(sleeps.empty()) << c.name << ": nobody waits on a node";
    EXPECT_EQ(brake->failures(guesser), 4) << c.name << ": a refused try is no failure";
    EXPECT_NE(logText().find("refused: the address waits"), std::string::npos) << c.name << "\n" << logText();
  }
  EXPECT_TRUE(screenHas("Too many failed log-ins from your address")) << screenDump();
  // Another address is not braked, and the guesser's own wait ends.
  {
    bbshost::SshLogIn other(config, node, "198.51.100.1", brake.get(), [&](int ms) { sleeps.push_back(ms); });
    EXPECT_EQ(other.check("Carla_Caller", kCarlaPassword).kind, bbshost::SshPasswordAnswer::accept);
  }
  brakeMs += 1000;
  for (const Case& c : kCases) EXPECT_TRUE(c.logsIn()) << c.name << ": after the wait";
  EXPECT_EQ(leaks, 0);
}

// The name as sent comes first, then the same name with underscores as blanks and normalised,
// unless that is equal or empty. "_Lead__and_trail_" gives "Lead and trail" with the outer blanks
// dropped and the double one joined, while "___" gives nothing more than itself.
TEST(SshUserNameTest, TheBbsNamesAUserNameStandsFor) {
  struct Case {
    const char* user;
    std::vector<std::string> names;
  } kCases[] = {
      {"Sam_Sysop", {"Sam_Sysop", "Sam Sysop"}},
      {"sam", {"sam"}},
      {"_Lead__and_trail_", {"_Lead__and_trail_", "Lead and trail"}},
      {"J.R._Smith", {"J.R._Smith", "J.R. Smith"}},
      {"Already Blank", {"Already Blank"}},
      {"", {}},
      {"___", {"___"}},
  };
  for (const Case& c : kCases) EXPECT_EQ(bbshost::BbsNamesForSshUser(c.user), c.names) << c.user;
}

// A deleted user is told so only after its own password: to a stranger trying names, a closed
// account looks like any other.
TEST_F(LoginTest, ADeletedUserIsToldSoOnlyAfterItsPassword) {
  EXPECT_EQ(logIn("dora deleted\rguess1\rguess2\rguess3\r"), -1);
  EXPECT_TRUE(screenHas("Three wrong passwords.")) << screenDump();
  EXPECT_FALSE(screenHas("closed")) << screenDump();
  EXPECT_EQ(logText().find("deleted user"), std::string::npos) << logText();

  EXPECT_EQ(logIn("dora deleted\rsecret\r"), -1);
  EXPECT_EQ(script.hangUps(), 2);
  EXPECT_TRUE(screenHas("This account has been closed.")) << screenDump();
  EXPECT_NE(logText().find("Log-in refused: dora deleted is a deleted user"), std::string::npos) << logText();
}

// An unknown name is asked about; No asks for the name again, and a caller who never gives a
// usable one is let go.
TEST_F(LoginTest, AnUnknownNameIsOfferedRegistration) {
  EXPECT_EQ(logIn("Carla Caler\rn\rCarla Caller\rTulip42\r\r"), 1);
  EXPECT_TRUE(screenHas("No user of that name is known here. Are you a new user? [y/N] No")) << screenDump();

  // The second caller declines and then sends only empty names. The whole script is read before
  // the line ends, so empty names use up the prompts as well.
  script.clear();
  EXPECT_EQ(logIn("Nobody\rn\r\r\r\r"), -1);
  EXPECT_EQ(script.hangUps(), 1);
  EXPECT_TRUE(script.empty());
  EXPECT_TRUE(screenHas("Goodbye.")) << screenDump();
}

TEST_F(LoginTest, FindsUsersByTheIndexAndByTheFile) {
  std::vector<UserRecord> users;
  for (const char* name : {"Sysop Sam", "Carla Caller", "Eve Twin", "Eve Twin", "Olga Only"})
    users.push_back(makeUser(name));
  users[2].attributes |= USER_ATTR_DELETED;
  users[4].attributes |= USER_ATTR_DELETED;
  writeUsers(users);
  ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), config.userIndexPath()));
  UserRecord late = makeUser("Larry Late");  // in the file, not yet in the index
  ASSERT_EQ(node.userFile().append(late), 5);
  struct Case {
    const char* name;
    const char* typed;
    int record;
    bool deleted;
  } kCases[] = {
      {"by the index", "carla caller", 1, false},
      {"the index has the checksum, not the name", "Carla Callex", -1, false},
      {"only in the file", "LARRY LATE", 5, false},
      {"a live one over a deleted one before it", "Eve Twin", 3, false},
      {"only a deleted one", "olga only", 4, true},
      {"nobody", "Nobody Known", -1, false},
      {"longer than a name", "Carla Caller Carla Caller Carla Caller", -1, false},
      {"part of a name", "Carla", -1, false},
  };
  for (const Case& c : kCases) {
    const bbshost::FoundUser found = bbshost::FindUserByName(node.userFile(), config.userIndexPath(), c.typed);
    EXPECT_EQ(found.recordNumber, c.record) << c.name;
    EXPECT_EQ(found.deleted, c.deleted) << c.name;
  }
  // Without an index, and with an index longer than the file, the file answers alone.
  ASSERT_EQ(std::remove(config.userIndexPath().c_str()), 0);
  EXPECT_EQ(bbshost::FindUserByName(node.userFile(), config.userIndexPath(), "larry late").recordNumber, 5);
  writeFile("UsersIdx.Bbs", std::string(8 * 50, '\0'));
  EXPECT_EQ(bbshost::FindUserByName(node.userFile(), config.userIndexPath(), "carla caller").recordNumber, 1);
}

// An index whose last entry is cut (a full disk, a copy broken off): the whole entries are read
// and the rest ignored, by the log-in's lookup as by every other reader of the index. The
// lookup runs in a child so that a reader that loops shows as a failure, not a hung test.
TEST_F(LoginTest, AnIndexWhoseLastEntryIsCutIsReadToItsLastWholeEntry) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller"), makeUser("Eve Early"), makeUser("Larry Late")});
  ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), config.userIndexPath()));
  const std::string whole = readFile("UsersIdx.Bbs");
  ASSERT_EQ(whole.size(), 32u);
  struct Case {
    const char* name;
    size_t bytes;
    int entries;
  } kCases[] = {
      {"one byte past three entries", 25, 3},
      {"seven bytes past three entries", 31, 3},
      {"half of the second entry", 12, 1},
      {"less than one entry", 5, 0},
  };
  for (const Case& c : kCases) {
    writeFile("UsersIdx.Bbs", whole.substr(0, c.bytes));
    std::vector<UserIndexEntry> read;
    EXPECT_EQ(bbshost::ReadUserIndexEntries(config.userIndexPath(), 4,
                                            [&](int, const UserIndexEntry& e) {
                                              read.push_back(e);
                                              return true;
                                            }),
              0)
        << c.name;
    EXPECT_EQ(read.size(), static_cast<size_t>(c.entries)) << c.name;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int nobody = bbshost::FindUserByName(node.userFile(), config.userIndexPath(), "Nobody Known").recordNumber;
      const int carla = bbshost::FindUserByName(node.userFile(), config.userIndexPath(), "carla caller").recordNumber;
      const int larry = bbshost::FindUserByName(node.userFile(), config.userIndexPath(), "larry late").recordNumber;
      _exit(nobody == -1 && carla == 1 && larry == 3 ? 0 : 1);
    }
    int status = -1;
    for (int waited = 0; waited < 100 && waitpid(child, &status, WNOHANG) == 0; ++waited) usleep(100 * 1000);
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << c.name << ": the lookup did not end within 10 s";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
  }
  // No index at all, and a directory in its place.
  ASSERT_EQ(std::remove(config.userIndexPath().c_str()), 0);
  EXPECT_EQ(bbshost::ReadUserIndexEntries(config.userIndexPath(), 4, [](int, const UserIndexEntry&) { return true; }),
            ENOENT);
  ASSERT_EQ(mkdir(config.userIndexPath().c_str(), 0700), 0);
  EXPECT_EQ(bbshost::ReadUserIndexEntries(config.userIndexPath(), 4, [](int, const UserIndexEntry&) { return true; }),
            EINVAL);
}

TEST_F(LoginTest, PasswordsAreComparedWhole) {
  UserRecord u = makeUser("Anna");
  std::memcpy(u.password, "Exactly15chars!", 16);
  struct Case {
    const char* typed;
    bool matches;
  } kCases[] = {
      {"Exactly15chars!", true},
      {"exactly15chars!", false},
      {"Exactly15chars", false},
      {"Exactly15chars!!", false},
      {"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(bbshost::PasswordMatches(u, c.typed), c.matches) << c.typed;
  std::memset(u.password, 0, sizeof u.password);
  EXPECT_FALSE(bbshost::PasswordMatches(u, ""));
}

TEST_F(LoginTest, TimeLimitByLevel) {
  config.callMinutes = 45;
  struct Case {
    int level;
    int minutes;
  } kCases[] = {{0, 45}, {99, 45}, {100, -1}, {65535, -1}};
  // Levels 99 and 100 stand on either side of the sysop level in the default configuration; 65535
  // is the highest the 16-bit field holds.
  for (const Case& c : kCases) {
    UserRecord u = makeUser("Anna");
    u.level = static_cast<uint16_t>(c.level);
    EXPECT_EQ(bbshost::CallTimeLimit(config, u), c.minutes) << c.level;
  }
}

// A caller whose record says ANSI sees the box, says No and picks plain text: the record's
// terminal bits change and nothing else of it.
TEST_F(LoginTest, TheTerminalCheckWritesTheChosenKindBack) {
  const UserRecord before = storedUser(1);
  keys("nPcy");
  bbshost::TerminalKind kind = bbshost::TerminalKind::Ansi;
  bbshost::RemoteLogin& call = newCall();
  ASSERT_TRUE(run([&] { kind = call.checkTerminal(1); })) << screenDump();
  EXPECT_EQ(kind, bbshost::TerminalKind::Plain);
  // The question between, in plain text.
  EXPECT_EQ(switches, (std::vector<bbshost::TerminalKind>{bbshost::TerminalKind::Ansi, bbshost::TerminalKind::Plain,
                                                          bbshost::TerminalKind::Plain}));
  EXPECT_TRUE(screenHas("Your record says ANSI; you should see a box with coloured words in it:")) << screenDump();
  EXPECT_TRUE(screenHas("Your record says plain text; you should see a box drawn in lines:")) << screenDump();
  UserRecord expected = before;
  expected.attributes = USER_ATTR_HIDDEN | 0x00010000u;
  const UserRecord after = storedUser(1);
  EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0);
  EXPECT_NE(logText().find("Terminal of Carla Caller set to plain text"), std::string::npos) << logText();

  // The box: its words in their colours, its frame closed.
  int boxRow = 0;
  for (int r = 1; r <= 24 && boxRow == 0; ++r)
    if (row(r).find("red green yellow cyan magenta") != std::string::npos) boxRow = r;
  ASSERT_GT(boxRow, 1) << screenDump();
  const std::string middle = row(boxRow);
  EXPECT_EQ(middle.substr(2), "\xBA red green yellow cyan magenta \xBA");
  EXPECT_EQ(row(boxRow - 1).substr(2), "\xC9" + std::string(31, '\xCD') + "\xBB");
  EXPECT_EQ(row(boxRow + 1).substr(2), "\xC8" + std::string(31, '\xCD') + "\xBC");
  const struct {
    const char* word;
    int colour;
  } kWords[] = {{"red", 0x11}, {"green", 0x13}, {"yellow", 0x02}, {"cyan", 0x01}, {"magenta", 0x04}};
  for (const auto& w : kWords)
    EXPECT_EQ(colourAt(static_cast<int>(middle.find(w.word)) + 1, boxRow), w.colour) << w.word;
}

// On No the kind and the character set are asked in plain text, whatever the record says;
// the box is drawn again in what was chosen. A terminal that shows UTF-8 but calls itself a
// BBS client (sent CP437) gets its boxes by choosing UTF-8, without a change of its kind, and
// the record's kind stays; a CP437 client taken for a UTF-8 terminal the other way round.
TEST_F(LoginTest, TheTerminalCheckOffersTheCharacterSetAndAsksInPlainText) {
  using K = bbshost::TerminalKind;
  struct Case {
    const char* name;
    uint32_t attributes;  // the record's terminal bits
    bool lineUtf8;        // what the line chose by the terminal's name
    std::string typed;
    K kind;
    bool utf8;
    std::vector<K> switches;
    std::vector<bool> charsets;
    const char* logged;  // nullptr: no character set logged
  } kCases[] = {
      {"a UTF-8 terminal that calls itself ansi",
       USER_ATTR_ANSI,
       false,
       "nauy",
       K::Ansi,
       true,
       {K::Ansi, K::Plain, K::Ansi},
       {false, false, true},
       "Character set of Carla Caller for this call: UTF-8"},
      {"a CP437 client taken for UTF-8",
       USER_ATTR_ANSI,
       true,
       "nacy",
       K::Ansi,
       false,
       {K::Ansi, K::Plain, K::Ansi},
       {true, true, false},
       "Character set of Carla Caller for this call: CP437"},
      {"an AVATAR record on an ANSI terminal",
       USER_AVATAR_AVT0 | USER_ATTR_ANSI,
       false,
       "nacy",
       K::Ansi,
       false,
       {K::Avt0, K::Plain, K::Ansi},
       {false, false, false},
       nullptr},
      {"the same answers twice, then right",
       USER_ATTR_ANSI,
       false,
       "nacnauy",
       K::Ansi,
       true,
       {K::Ansi, K::Plain, K::Ansi, K::Plain, K::Ansi},
       {false, false, false, false, true},
       "Character set of Carla Caller for this call: UTF-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UserRecord carla = storedUser(1);
    carla.attributes = (carla.attributes & ~(USER_ATTR_ANSI | USER_ATTR_AVATAR_MODE)) | c.attributes;
    bbshost::UserFile(path("Users.Bbs")).write(1, carla);
    script.clear();
    switches.clear();
    charsets.clear();
    std::vector<K> askedIn;  // the line's kind whenever a question waits for its choice
    node.flush = [&](bool waiting) {
      lookAtTheScreen();
      if (waiting && row(cursor().second).rfind("Your choice:", 0) == 0 && !switches.empty())
        askedIn.push_back(switches.back());
    };
    const size_t logged = logLines().size();
    keys(c.typed);
    bbshost::RemoteLogin& call = newCall(c.lineUtf8);
    K kind = K::Plain;
    ASSERT_TRUE(run([&] { kind = call.checkTerminal(1); })) << screenDump();
    node.flush = [this](bool) { lookAtTheScreen(); };
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(call.utf8(), c.utf8);
    EXPECT_EQ(switches, c.switches);
    EXPECT_EQ(charsets, c.charsets);
    EXPECT_EQ(askedIn.size(), 2 * (c.switches.size() / 2)) << "the kind and the character set, each round";
    for (K k : askedIn) EXPECT_EQ(k, K::Plain);
    EXPECT_TRUE(screenHas("Which character set does your terminal use?")) << screenDump();
    const std::vector<std::string> lines = logLines();
    const bool said = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(),
                                  [&](const std::string& l) { return c.logged && l == c.logged; });
    EXPECT_EQ(said, c.logged != nullptr);
    EXPECT_EQ(bbshost::TerminalKindOf(storedUser(1).attributes), c.kind);
  }
}

// The answer to a yes-or-no question reaches the caller before whatever follows it: at the
// next wait for a key the caller's screen still shows it.
TEST_F(LoginTest, TheAnswerToAYesOrNoQuestionIsShown) {
  writeFile("NEWUSER.Q", kQuestions);
  struct Case {
    const char* name;
    std::string typed;
    const char* answered;
  } kCases[] = {
      {"y to the new user's question", "Nina Newcomer\ry", "Are you a new user? [y/N] Yes"},
      {"Enter to the new user's question", "Nina Newcomer\r\r", "Are you a new user? [y/N] No"},
      {"y to the terminal check", "Carla Caller\rTulip42\ry", "Does it look right? [Y/n] Yes"},
      {"n to the terminal check", "Carla Caller\rTulip42\rn", "Does it look right? [Y/n] No"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    script.clear();
    node.screen().clear();
    bool shown = false;
    node.flush = [&](bool waiting) {
      lookAtTheScreen();
      if (waiting && screenDump().find(c.answered) != std::string::npos) shown = true;
    };
    logIn(c.typed);
    node.flush = [this](bool) { lookAtTheScreen(); };
    EXPECT_TRUE(shown) << screenDump();
  }
}

// The base constructor runs first, so the users and index exist already and the secrets set here
// replace the base's list.
class RegistrationTest : public LoginTest {
 protected:
  RegistrationTest() {
    writeFile("NEWUSER.Q", kQuestions);
    secrets = {kCarlaPassword, "Sunflower7", "sunflower8"};
  }
  // A registration from its first prompt for the name.
  int registerUser(const std::string& typed) {
    // Calling registerNewUser directly skips both the log-in prompt and the box check. A script
    // for it ends with the two questionnaire answers and has no key for the box.
    keys(typed);
    bbshost::RemoteLogin& call = newCall();
    int n = -1;
    if (!run([&] { n = call.registerNewUser(""); })) return -1;
    return n;
  }
};

// From the log-in prompt to the menu: the record as the user editor expects a new user's, its
// index entry, and the answers where the answer viewer finds them at once.
TEST_F(RegistrationTest, ANewUserIsWrittenWithIndexAndAnswers) {
  const int n = logIn(
      "Nina Newcomer\rySunflower7\rSunflower7\r  Utrecht \rvA friend told me\r"
      "28800 bps\ry");
  ASSERT_EQ(n, 3) << screenDump();
  EXPECT_TRUE(login->newUser());
  EXPECT_EQ(login->terminal(), bbshost::TerminalKind::Avt0);
  EXPECT_EQ(switches, std::vector<bbshost::TerminalKind>{bbshost::TerminalKind::Avt0});
  EXPECT_TRUE(script.empty());

  const std::time_t now = clock.now();
  std::tm local{};
  localtime_r(&now, &local);
  UserRecord expected;
  std::memset(&expected, 0, sizeof expected);
  std::snprintf(expected.name, sizeof expected.name, "Nina Newcomer");
  std::snprintf(expected.password, sizeof expected.password, "Sunflower7");
  std::snprintf(expected.city, sizeof expected.city, "Utrecht");
  expected.level = 7;
  expected.attributes = USER_AVATAR_AVT0 | USER_ATTR_ANSI | USER_ATTR_MORE_PROMPT | USER_ATTR_CLEAR_SCREEN;
  expected.logLevel = 1;
  expected.screenLength = 24;
  expected.firstCallDate = expected.lastCallDate = PackedDate{
      static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_mon + 1), static_cast<uint8_t>(local.tm_year)};
  expected.lastCallTime = PackedTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                                     static_cast<uint8_t>(local.tm_sec)};
  const UserRecord stored = storedUser(3);
  const auto* a = reinterpret_cast<const uint8_t*>(&stored);
  const auto* b = reinterpret_cast<const uint8_t*>(&expected);
  for (size_t i = 0; i < sizeof stored; ++i) EXPECT_EQ(+a[i], +b[i]) << "byte 0x" << std::hex << i;
  EXPECT_EQ(node.userFile().count(), 4);

  // The index is the one a rebuild makes, so the editor's index pass finds her.
  ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("rebuilt.idx")));
  EXPECT_TRUE(readFile("UsersIdx.Bbs") == readFile("rebuilt.idx"));

  // The answer viewer's lookup, right away.
  bool fresh = false;
  int found = -1;
  ASSERT_TRUE(run([&] {
    fresh = isIndexFresh(gAnswerStore);
    found = findUserAnswers(gAnswerStore, stored.name);
    if (found >= 0) loadAnswerText(gAnswerStore, 0);
  }));
  EXPECT_TRUE(fresh);
  ASSERT_EQ(found, 0);
  char header[64];
  std::snprintf(header, sizeof header, "*** Nina Newcomer %02d-%02d-%02d %02d:%02d\n", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100, local.tm_hour, local.tm_min);
  std::vector<std::string> lines;
  for (int i = 0; i < gAnswerStore.lineCount; ++i) lines.emplace_back(gAnswerStore.lines[i]);
  EXPECT_EQ(lines, (std::vector<std::string>{header, "How did you hear of this BBS?\n", "  A friend told me\n",
                                             "What modem do you use?\n", "  28800 bps\n"}));

  const std::string log = logText();
  EXPECT_NE(log.find("New user: Nina Newcomer, record 4"), std::string::npos) << log;
  EXPECT_NE(log.find("Questionnaire answered: Nina Newcomer"), std::string::npos) << log;
  EXPECT_EQ(log.find("Sunflower7"), std::string::npos) << log;
  EXPECT_EQ(leaks, 0);
}

TEST_F(RegistrationTest, NamesThatCannotBeANewUsers) {
  UserRecord fileOnly = makeUser("Fred Fileonly");  // not in the index
  ASSERT_EQ(node.userFile().append(fileOnly), 3);
  UserRecord older = makeUser("Old_Timer");  // from before underscores were refused
  ASSERT_EQ(node.userFile().append(older), 4);
  struct Case {
    const char* name;
    std::string typed;
    const char* says;
  } kCases[] = {
      {"exists by the index", "carla caller", "That name is taken already. Please choose another."},
      {"exists only in the file", "FRED  FILEONLY", "That name is taken already. Please choose another."},
      {"a deleted user's", "Dora Deleted", "That name is taken already. Please choose another."},
      {"empty", "   ", "Please type a name."},
      {"too long", std::string(200, 'x'), "A name may have at most 35 characters."},
      {"an underscore for a blank", "Carla_Caller", "A name may not hold an underscore"},
      {"an underscore in a new name", "Nina_Newby", "A name may not hold an underscore"},
      {"an older underscore name with blanks", "old  timer", "That name is taken already. Please choose another."},
  };
  for (const Case& c : kCases) {
    script.clear();
    node.screen().clear();
    seen.clear();
    // Refused, then a name that is free: the registration goes on with that one.
    const int n = registerUser(c.typed + "\rRosa Right\rSunflower7\rSunflower7\rLeeds\rA\r\r");
    EXPECT_TRUE(screenHas(c.says)) << c.name << "\n" << screenDump();
    EXPECT_EQ(n, 5) << c.name << "\n" << screenDump();
    EXPECT_STREQ(storedUser(5).name, "Rosa Right") << c.name;
    // Back to the file as it was, for the next case.
    ASSERT_EQ(truncate(path("Users.Bbs").c_str(), 5 * USER_RECORD_SIZE), 0);
    node.userFile().invalidate();
  }
  // A name typed can hold no control byte, but one could come from elsewhere.
  const struct {
    const char* name;
    std::string text;
    bbshost::NameProblem problem;
  } kTexts[] = {
      {"escape", "Evil\x1B[2J", bbshost::NameProblem::controlBytes},
      {"line feed", "Two\nLines", bbshost::NameProblem::controlBytes},
      {"delete", "Del\x7F", bbshost::NameProblem::controlBytes},
      {"35 characters", std::string(35, 'n'), bbshost::NameProblem::none},
      {"36 characters", std::string(36, 'n'), bbshost::NameProblem::tooLong},
      {"PC letters", "Jos\x82 M\x81ller", bbshost::NameProblem::none},
      {"empty", "", bbshost::NameProblem::empty},
      {"underscore", "Sam_Sysop", bbshost::NameProblem::underscore},
  };
  for (const auto& t : kTexts) EXPECT_EQ(bbshost::NewNameProblem(t.text), t.problem) << t.name;
  EXPECT_EQ(bbshost::NormalisedName("  Anna   Maria  de Vries "), "Anna Maria de Vries");
}

// An underscore name cannot take over another user's SSH log-in: it cannot be registered, and
// where an older file holds both names the SSH user name is the exact name first.
TEST_F(RegistrationTest, AnUnderscoreNameCannotTakeOverAnotherUsersSshLogIn) {
  // The attacker asks for Carla's SSH user name as a name of his own; he gets another.
  EXPECT_EQ(registerUser("Carla_Caller\rCarl Other\rattacker1\rattacker1\rLeeds\rA\r\r"), 3) << screenDump();
  EXPECT_STREQ(storedUser(3).name, "Carl Other");
  auto sshRecord = [&](const char* user, const char* password) {
    bbshost::SshLogIn check(config, node, "192.0.2.9", nullptr, [](int) {});
    return check.check(user, password).kind == bbshost::SshPasswordAnswer::accept ? check.record() : -1;
  };
  EXPECT_EQ(sshRecord("Carla_Caller", kCarlaPassword), 1);
  EXPECT_EQ(sshRecord("Carla_Caller", "attacker1"), -1);

  // Both users present: a Carla_Caller of an older file keeps her name, Carla Caller hers.
  UserRecord older = makeUser("Carla_Caller");
  std::snprintf(older.password, sizeof older.password, "%s", "attacker1");
  ASSERT_EQ(node.userFile().append(older), 4);
  ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), config.userIndexPath()));
  struct Case {
    const char* user;
    const char* password;
    int record;
  } kCases[] = {
      {"Carla_Caller", "attacker1", 4},
      {"carla_CALLER", kCarlaPassword, -1},
      {"Carla Caller", kCarlaPassword, 1},
      {"Carla Caller", "attacker1", -1},
  };
  for (const Case& c : kCases) EXPECT_EQ(sshRecord(c.user, c.password), c.record) << c.user << " " << c.password;
}

TEST_F(RegistrationTest, PasswordsMustAgreeAndFitTheField) {
  struct Case {
    const char* name;
    std::string passwords;  // what is typed at the password prompts
    const char* says;
    const char* stored;  // nullptr: the line ends
  } kCases[] = {
      {"differ, then agree", "Sunflower7\rsunflower8\rSunflower7\rSunflower7\r", "The two passwords differ.",
       "Sunflower7"},
      {"100 characters", std::string(100, 'p') + "\rSunflower7\rSunflower7\r", "That is longer than 15 characters.",
       "Sunflower7"},
      {"too short", "abc\rSunflower7\rSunflower7\r", "at least 4 characters", "Sunflower7"},
      {"15 characters", "ABCDEFGHIJKLMNO\rABCDEFGHIJKLMNO\r", "Type it once more", "ABCDEFGHIJKLMNO"},
      {"never agree", "Sunflower7\rsunflower8\rSunflower7\rsunflower8\rSunflower7\rsunflower8\r",
       "The two passwords differ.", nullptr},
  };
  for (const Case& c : kCases) {
    script.clear();
    node.screen().clear();
    seen.clear();
    const int hangUps = script.hangUps();
    const int n = registerUser("Rosa Right\r" + c.passwords + "Leeds\rA\r\r");
    EXPECT_TRUE(screenHas(c.says)) << c.name << "\n" << screenDump();
    if (c.stored) {
      EXPECT_EQ(n, 3) << c.name << "\n" << screenDump();
      EXPECT_STREQ(storedUser(3).password, c.stored) << c.name;
      ASSERT_EQ(truncate(path("Users.Bbs").c_str(), 3 * USER_RECORD_SIZE), 0);
      node.userFile().invalidate();
    } else {
      EXPECT_EQ(n, -1) << c.name;
      EXPECT_EQ(script.hangUps(), hangUps + 1) << c.name;
      EXPECT_EQ(node.userFile().count(), 3) << c.name;
    }
  }
  EXPECT_EQ(leaks, 0);
  EXPECT_EQ(logText().find("unflower"), std::string::npos) << logText();
}

// A name registered on another node after this one looked: refused under the append's lock,
// and the caller picks another.
TEST_F(RegistrationTest, ANameTakenMeanwhileIsAskedAgain) {
  keys("Rosa Right\rSunflower7\rSunflower7\rLeeds\r");
  int n = -1;
  bool added = false;
  // The other node registers "Rosa Right" while this caller chooses a terminal.
  node.flush = [&](bool waiting) {
    lookAtTheScreen();
    if (waiting && !added && screenHas("Your choice:")) {
      added = true;
      EXPECT_EQ(bbshost::UserFile(path("Users.Bbs")).append(makeUser("rosa right")), 3);
    }
  };
  keys("ARosa Rechts\r\r\r");
  bbshost::RemoteLogin& call = newCall();
  ASSERT_TRUE(run([&] { n = call.registerNewUser(""); })) << screenDump();
  EXPECT_TRUE(screenHas("Someone registered that name a moment ago. Please choose another.")) << screenDump();
  EXPECT_EQ(n, 4);
  EXPECT_STREQ(storedUser(3).name, "rosa right");
  EXPECT_STREQ(storedUser(4).name, "Rosa Rechts");
  EXPECT_STREQ(storedUser(4).password, "Sunflower7");
}

}  // namespace

namespace {

// Registration's added record and the terminal check's change each leave a line.
TEST_F(RegistrationTest, RegistrationAndTheTerminalCheckLeaveHistory) {
  node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 3);
  const int n = logIn(
      "Nina Newcomer\rySunflower7\rSunflower7\r  Utrecht \rvA friend told me\r"
      "28800 bps\ry");
  ASSERT_EQ(n, 3) << screenDump();
  auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), -1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].who, "registration");
  EXPECT_EQ(entries[0].node, 3);
  EXPECT_EQ(entries[0].recordNumber, 3);
  EXPECT_TRUE(entries[0].added);
  UserRecord after = entries[0].after();
  const UserRecord stored = bbshost::WithoutPassword(storedUser(3));
  EXPECT_EQ(std::memcmp(&after, &stored, sizeof after), 0);

  keys("nPcy");
  bbshost::RemoteLogin& call = newCall();
  ASSERT_TRUE(run([&] { call.checkTerminal(1); })) << screenDump();
  entries = bbshost::ReadUserHistory(path("UserHist.Log"), 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].who, "caller Carla Caller");
  ASSERT_EQ(entries[0].changes.size(), 1u);
  EXPECT_EQ(std::string(entries[0].changes[0].field->name), "attributes");
}

// A new user whose history line cannot be written (a full disk, a directory in its place) is
// not added: a record is never there without its line.
TEST_F(RegistrationTest, ARegistrationWithoutItsHistoryLineAddsNobody) {
  ASSERT_EQ(mkdir(path("UserHist.Log").c_str(), 0700), 0);
  node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 3);
  const std::string users = readFile("Users.Bbs");
  EXPECT_EQ(logIn("Nina Newcomer\rySunflower7\rSunflower7\r  Utrecht \rv"), -1) << screenDump();
  EXPECT_TRUE(screenHas("Your registration cannot be saved just now.")) << screenDump();
  EXPECT_EQ(readFile("Users.Bbs"), users);
}

}  // namespace

namespace {

// Every "cannot" of a registration and of the terminal check says why, the errno's own words
// included: "cannot update the user index" alone left the sysop guessing. Each case makes one
// file the wrong thing (a directory in its place, a path through a regular file), which root
// too is refused.
TEST_F(RegistrationTest, EveryCannotOfARegistrationSaysWhy) {
  writeFile("plain", "a regular file where a directory should be");
  const std::string isDir = std::strerror(EISDIR), notDir = std::strerror(ENOTDIR);
  const std::string registration = "Nina Newcomer\rySunflower7\rSunflower7\r  Utrecht \rvA friend\r28800\ry";
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<void()> call;
    std::string line, reason;  // the "cannot" line's beginning, and the reason after it
  } kCases[] = {
      {"the index of a new user",
       [&] {
         std::remove(config.userIndexPath().c_str());
         ASSERT_EQ(mkdir(config.userIndexPath().c_str(), 0755), 0);
       },
       [&] { EXPECT_EQ(logIn(registration), 3) << screenDump(); },
       "cannot update the user index " + config.userIndexPath() + " (" + config.userIndexPath() + ": ", isDir},
      {"a new user's history line",
       [&] {
         ASSERT_EQ(mkdir(path("UserHist.Log").c_str(), 0700), 0);
         node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 3);
       },
       [&] { EXPECT_EQ(logIn(registration), -1) << screenDump(); },
       "cannot add the new user Nina Newcomer to " + path("Users.Bbs") +
           " (its history line cannot be written: " + path("UserHist.Log") + ": ",
       isDir},
      {"the answers", [&] { config.answersDir = path("plain/"); },
       [&] { EXPECT_EQ(logIn(registration), 3) << screenDump(); },
       "cannot write the questionnaire answers of Nina Newcomer to " + path("plain/NEWUSER.ASW") + " (", notDir},
      {"the terminal kind chosen",
       [&] {
         ASSERT_EQ(mkdir(path("UserHist.Log").c_str(), 0700), 0);
         node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 3);
       },
       [&] {
         keys("nPcy");
         bbshost::RemoteLogin& call = newCall();
         ASSERT_TRUE(run([&] { call.checkTerminal(1); })) << screenDump();
       },
       "cannot write the terminal kind into user record 2 (its history line cannot be written: " +
           path("UserHist.Log") + ": ",
       isDir},
      {"a record that is not there", [] {},
       [&] {
         bbshost::RemoteLogin& call = newCall();
         ASSERT_TRUE(run([&] { call.checkTerminal(8); })) << screenDump();
       },
       "cannot read user record 9 for its terminal kind (" + path("Users.Bbs") + ": ", "no record 9 (it holds 3)"},
  };
  const std::string users = readFile("Users.Bbs");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case's wrong file alone, on the three users of the fixture.
    writeFile("Users.Bbs", users);
    ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
    node.setUserHistory(bbshost::UserHistory(), 0);
    config.answersDir = dir;
    script.clear();  // what a call ended early left unread
    std::remove(path("bbshost.log").c_str());
    c.before();
    c.call();
    std::vector<std::string> cannot;
    for (const std::string& line : logLines())
      if (line.rfind("cannot", 0) == 0) cannot.push_back(line);
    // The line of the case (the history's own line may come before it), and no "cannot" without
    // the reason.
    const auto found =
        std::find_if(cannot.begin(), cannot.end(), [&](const std::string& line) { return line.rfind(c.line, 0) == 0; });
    ASSERT_NE(found, cannot.end()) << logText();
    EXPECT_NE(found->find(c.reason, c.line.size()), std::string::npos) << *found;
    for (const std::string& line : cannot) EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    rmdir(path("UserHist.Log").c_str());
    rmdir(config.userIndexPath().c_str());
  }
}

}  // namespace
