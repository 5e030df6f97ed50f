#include "bbshost/app/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "bbshost/app/login.h"
#include "bbshost/store/jam.h"
#include "bbshost/store/node_status.h"
#include "bbshost/store/user_history.h"
#include "templates/validation.h"
#include "tests/harness.h"

namespace {

class SessionTest : public ModuleTest {
 protected:
  SessionTest() {
    config.load(dir);                           // no BBSHOST.CFG: defaults with the test's directory
    node.setUserIndex(config.userIndexPath());  // as the node runner sets it from the configuration
    config.sysopName = "Sysop Sam";
  }
  bbshost::HostConfigFile config;
  bbshost::ModuleLoader loader{PROBE_MODULE_DIR};
};

// A sysop's edit of an online caller made on another node survives the caller's log-off,
// and what the session itself changed wins for its own fields.
TEST_F(SessionTest, LogOffMergesWithWhatOthersWrote) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(1));
  EXPECT_EQ(std::string(node.vars().user.name), "Carla Caller");
  EXPECT_EQ(node.vars().userRecordNumber, 1);
  EXPECT_EQ(+node.vars().user.timesCalled, 1);

  // Another node (the sysop's editor) changes level and comment in the file.
  bbshost::UserFile file(path("Users.Bbs"));
  UserRecord other;
  ASSERT_TRUE(file.read(1, other));
  other.level = 50;
  std::snprintf(other.comment, sizeof other.comment, "validated");
  ASSERT_TRUE(file.write(1, other));
  // Meanwhile this session changes the city and spends 7 minutes.
  std::snprintf(node.vars().user.city, sizeof node.vars().user.city, "Leeds");
  clock.advance(7 * 60);
  session.logOff();

  UserRecord after;
  file.invalidate();  // past the read-ahead's short while: its block holds what it wrote
  ASSERT_TRUE(file.read(1, after));
  EXPECT_EQ(+after.level, 50);
  EXPECT_STREQ(after.comment, "validated");
  EXPECT_STREQ(after.city, "Leeds");
  EXPECT_EQ(+after.timesCalled, 1);
  EXPECT_EQ(uint32_t{after.minutesOnline}, 7u);
  EXPECT_EQ(+after.minutesToday, 7);
}

TEST_F(SessionTest, OperatorKeysAreHeldByTheHostAndShowOnTheStatusLine) {
  writeUsers({makeUser("Sysop Sam")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(0));
  EXPECT_NE(row(25).find("Left  60 min"), std::string::npos) << row(25);
  EXPECT_TRUE(session.operatorKey(bbshost::kKeyUp));
  EXPECT_NE(row(25).find("Left  61 min"), std::string::npos) << row(25);
  EXPECT_TRUE(session.operatorKey(bbshost::kKeyRight));
  EXPECT_EQ(+node.vars().user.level, 11);
  EXPECT_TRUE(session.operatorKey(0x2E00));  // the caller's line is the console: no chat
  EXPECT_NE(row(25).find("no chat: local call"), std::string::npos) << row(25);
  EXPECT_FALSE(session.operatorKey(bbshost::kKeyAltV));
  EXPECT_FALSE(session.operatorKey('a'));
}

// Each operator key's answer shows whole on the status line, for a caller with a name as long
// as a record holds; F1 steps through the pages of keys, Alt-V's among them, and back.
TEST_F(SessionTest, OperatorKeysAnswersShowWholeAndF1StepsThroughTheKeys) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Bartholomew Fitzgerald-Worthington")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(1));
  struct Case {
    const char* name;
    int key;
    std::string said;
  } const kCases[] = {
      {"Alt-L", 0x2600, "lock-out: log off to lock"}, {"Alt-J", 0x2400, "no shell on this node"},
      {"Alt-S", 0x1F00, "sysop is Sysop Sam"},        {"Alt-E", 0x1200, "record 2"},
      {"Alt-C", 0x2E00, "no chat: local call"},       {"cursor up", bbshost::kKeyUp, "time +1"},
  };
  for (const Case& c : kCases) {
    EXPECT_TRUE(session.operatorKey(c.key)) << c.name;
    EXPECT_NE(row(25).find(c.said), std::string::npos) << c.name << ": " << row(25);
  }
  const std::string status = row(25);
  EXPECT_TRUE(session.operatorKey(bbshost::kKeyF1));
  EXPECT_NE(row(25).find("Alt-V validate"), std::string::npos) << row(25);
  EXPECT_TRUE(session.operatorKey(bbshost::kKeyF1));
  EXPECT_NE(row(25).find("Alt-L lock"), std::string::npos) << row(25);
  EXPECT_TRUE(session.operatorKey(bbshost::kKeyF1));
  EXPECT_EQ(row(25), status);
}

int gTerminations = 0;
int CountTermination(int) { return ++gTerminations, 1; }

TEST_F(SessionTest, TheCallerIsHungUpOnWhenTheTimeIsUp) {
  writeUsers({makeUser("Sysop Sam")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(0));
  gTerminations = 0;
  keys("ab");
  ASSERT_TRUE(run([] {
    HostInstallHandler(HOST_EVENT_TERMINATION, CountTermination);
    EXPECT_EQ(HostGetKey(), 'a');
  }));
  clock.advance(60 * 60);
  EXPECT_FALSE(run([] { HostGetKey(); }));
  EXPECT_EQ(gTerminations, 1);
  EXPECT_EQ(logLines().back(), "time limit reached");
}

// A caller whose minutes are used up is told so before the line goes, whether they ran out
// between two keys or while the node waited for one.
TEST_F(SessionTest, ACallerWhoseTimeIsUpIsToldSoFirst) {
  struct Case {
    const char* name;
    bool duringTheWait;
  } kCases[] = {
      {"used up between two keys", false},
      {"used up while the caller is waited on", true},
  };
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    script.clear();
    node.screen().clear();
    bbshost::Session session(config, node, loader);
    ASSERT_TRUE(session.logIn(1));
    const int hangUps = script.hangUps();
    std::string shownAtTheEnd;
    bool advanced = false;
    node.flush = [&](bool waiting) {
      if (waiting && c.duringTheWait && !advanced) {
        clock.advance(61 * 60);
        advanced = true;
      }
      shownAtTheEnd = screenDump();
    };
    if (!c.duringTheWait) clock.advance(60 * 60);
    keys("x");
    EXPECT_FALSE(run([] { HostGetKey(); }));
    node.flush = nullptr;
    EXPECT_EQ(script.hangUps(), hangUps + 1);
    EXPECT_NE(shownAtTheEnd.find("Your time for this call is up. Goodbye!"), std::string::npos) << shownAtTheEnd;
    EXPECT_FALSE(script.empty()) << "the key was read after the time was up";
    EXPECT_EQ(logLines().back(), "time limit reached");
    session.logOff();
  }
}

// A module in plain C built without unwind tables, loaded by the loader: a hang-up wherever
// it waits reaches it as the services' answers, never as an exception (which would end the
// process with "terminate called"). Its termination handler runs once, its loop ends on the
// hang-up key, its entry returns, and only then does the session end: the caller's record is
// written back with what the module changed in it up to its termination handler.
TEST_F(SessionTest, AModuleInCIsEndedThroughItsServicesOnAHangUp) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  struct Case {
    const char* name;
    std::string keys;
    int timeUpAtWait;                // 0: the keys run out
    std::vector<std::string> notes;  // the module's, up to its termination handler and after
    size_t kept;                     // how many of them the record keeps
  } kCases[] = {
      {"the line drops at a key wait", "AA", 0, {"A", "A", "terminated"}, 3},
      {"the line drops in a line of text", "AIab", 0, {"A", "terminated", "I(empty)"}, 2},
      {"the line drops at a yes/no question", "AY", 0, {"A", "terminated", "Y(no)"}, 2},
      {"the caller's time runs out at a key wait", "AAAA", 3, {"A", "A", "terminated"}, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    node.setLine(script);  // a new call's line
    script.clear();
    keys(c.keys);
    const int hangUps = script.hangUps();
    int waits = 0;
    node.flush = [&](bool waiting) {
      if (waiting && ++waits == c.timeUpAtWait) clock.advance(61 * 60);
    };
    const size_t logged = logLines().size();
    bbshost::Session session(config, node, loader);
    ASSERT_TRUE(session.logIn(1));
    bool ended = false;
    try {
      session.runModule("hangup_c");
    } catch (const bbshost::SessionEnded&) {
      ended = true;
    }
    node.flush = nullptr;
    EXPECT_TRUE(ended);
    EXPECT_EQ(script.hangUps(), hangUps + 1);
    EXPECT_EQ(script.empty(), c.timeUpAtWait == 0);
    session.logOff();

    std::vector<std::string> expected;
    for (const std::string& note : c.notes) expected.push_back("hangup_c: " + note);
    expected.push_back(
        "hangup_c: left on 0x1b after 1 termination(s); then waitKeys 0x1b getKey 0x1b keyPressed 0x1b "
        "localGetKey 0x1b inputField \"\" askYesNo 0 readUser -1 postMessage -1");
    expected.push_back("hangup_c: after the loop");
    expected.push_back("hangup_c: entry returns");
    expected.push_back("Logged off: Carla Caller, " + std::string(c.timeUpAtWait ? "61" : "0") + " minutes");
    std::vector<std::string> got;
    const std::vector<std::string> lines = logLines();
    for (size_t i = logged; i < lines.size(); ++i)
      if (lines[i].rfind("hangup_c: ", 0) == 0 || lines[i].rfind("Logged off: ", 0) == 0) got.push_back(lines[i]);
    EXPECT_EQ(got, expected);

    std::string comment;
    for (size_t i = 0; i < c.kept; ++i) comment += (i ? " " : "") + c.notes[i];
    const UserRecord stored = storedUser(1);
    EXPECT_EQ(std::string(stored.comment), comment);
    EXPECT_EQ(+stored.timesCalled, &c - kCases + 1) << "every call written back";
  }
}

// A remote caller has LogInSeconds for name and password: keys that keep coming do not keep
// the prompt open past it (a Backspace now and then); once the password is taken, the rest
// of the call has no such limit.
TEST_F(SessionTest, ARemoteCallerWhoDoesNotLogInInTimeLosesTheLine) {
  writeUsers({makeUser("Sysop Sam")});
  config.logInSeconds = 120;
  struct Case {
    const char* name;
    std::string typed;
    int secondsAKey;
    int record;  // -1: the line is ended
  } kCases[] = {
      {"a Backspace every 10 s",
       [] {
         std::string keys;
         for (int i = 0; i < 40; ++i) keys += "S\b";
         return keys;
       }(),
       10, -1},
      {"name and password in time, then slow", "Sysop Sam\rsecret\ry", 5, 0},
  };
  for (const Case& c : kCases) {
    script.clear();
    keys(c.typed);
    const size_t logged = logLines().size();
    bbshost::Session session(config, node, loader);
    session.callBegins("telnet", "192.0.2.1");
    session.logInWithin(config.logInSeconds);
    std::string shownAtTheEnd;
    node.flush = [&](bool waiting) {
      if (waiting) clock.advance(c.secondsAKey);
      shownAtTheEnd = screenDump();
    };
    bbshost::RemoteLogin login(config, node, [](int) {});
    login.onIdentified([&] {
      session.logInWithin(0);
      clock.advance(10 * 60);  // the terminal check is answered much later
    });
    int record = -1;
    const bool ran = run([&] { record = login.run(); });
    node.flush = nullptr;
    EXPECT_EQ(ran ? record : -1, c.record) << c.name << "\n" << screenDump();
    const std::vector<std::string> lines = logLines();
    const bool ended = std::any_of(
        lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(),
        [](const std::string& line) { return line.find("did not log in within 120 s") != std::string::npos; });
    EXPECT_EQ(ended, c.record < 0) << c.name;
    if (c.record < 0) {
      EXPECT_FALSE(script.empty()) << c.name << ": ended before the keys ran out";
      EXPECT_NE(shownAtTheEnd.find("You did not log in within 120 seconds; the line is closed."), std::string::npos)
          << c.name << ": the caller is told why\n"
          << shownAtTheEnd;
    }
  }
}

TEST_F(SessionTest, AModuleThatCannotBeLoadedIsLoggedAndTheSessionGoesOn) {
  writeUsers({makeUser("Sysop Sam")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(0));
  EXPECT_FALSE(session.runModule("absent"));
  ASSERT_FALSE(logLines().empty());
  EXPECT_NE(logLines().back().find("cannot load"), std::string::npos) << logLines().back();
  EXPECT_TRUE(session.runModule("probe_module"));
  EXPECT_NE(row(1).find("probe"), std::string::npos) << screenDump();
}

// The probe asks for WriteToLog and FuzzySearchRate of KALDERUS.CFG, as the editor does.
TEST_F(SessionTest, KeysNoModuleAskedForAreLoggedWhenItsRunEnds) {
  UserRecord probeUser = makeUser("Sysop Sam");
  probeUser.level = 777;
  writeUsers({probeUser});
  writeFile("kalderus.cfg",
            "\xEF\xBB\xBF; from a DOS editor\r\n"
            "WriteToLog Yes\r\n"
            "FuzySearchRate 80\r\n"
            "writetolog No\r\n"
            "FuzzySearchRate 60\r\n"
            "\032AfterTheEnd 1\r\n");
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(0));
  auto configLines = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : logLines())
      if (line.find("kalderus.cfg") != std::string::npos) lines.push_back(line);
    return lines;
  };
  ASSERT_TRUE(session.runModule("probe_module"));
  EXPECT_EQ(configLines(), (std::vector<std::string>{
                               "kalderus.cfg line 4: writetolog given again; line 2 wins",
                               "kalderus.cfg line 3: unknown key FuzySearchRate",
                           }));
  // Once a session: the next run has nothing new to say.
  ASSERT_TRUE(session.runModule("probe_module"));
  session.logOff();
  EXPECT_EQ(configLines().size(), 2u);
}

// Two sessions of one user on two nodes at once: both calls and all their minutes count, and
// each keeps what the other changed.
TEST_F(SessionTest, TwoSessionsOfOneUserBothCount) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  bbshost::ScriptedLine otherKeys;
  bbshost::Node other(otherKeys, clock);
  other.setUserFile(path("Users.Bbs"));
  other.setLogFile(path("other.log"));
  bbshost::Session first(config, node, loader), second(config, other, loader);
  ASSERT_TRUE(first.logIn(1));
  clock.advance(60);
  ASSERT_TRUE(second.logIn(1));
  std::snprintf(node.vars().user.city, sizeof node.vars().user.city, "Leeds");
  other.vars().user.level = 50;  // as the online validator changes the caller's live record
  clock.advance(5 * 60);
  first.logOff();  // 6 minutes
  clock.advance(3 * 60);
  second.logOff();  // 8 minutes

  const UserRecord after = storedUser(1);
  EXPECT_EQ(+after.timesCalled, 2);
  EXPECT_EQ(uint32_t{after.minutesOnline}, 14u);
  EXPECT_EQ(+after.minutesToday, 14);
  EXPECT_STREQ(after.city, "Leeds");
  EXPECT_EQ(+after.level, 50);
  EXPECT_EQ(after.lastCallDate.day, node.vars().today.day);
  EXPECT_STREQ(storedUser(0).name, "Sysop Sam");
}

// The caller's own record saved by a module during the call: the save carries the module's
// change, and the call is still counted once, at log-off.
TEST_F(SessionTest, AModulesSaveOfTheCallersRecordCountsTheCallOnce) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(1));
  bbshost::UserFile elsewhere(path("Users.Bbs"));
  UserRecord edited = storedUser(1);
  std::snprintf(edited.comment, sizeof edited.comment, "from another node");
  ASSERT_TRUE(elsewhere.write(1, edited));
  ASSERT_TRUE(run([] {
    // What the editor does with the caller's own record: change the live copy and save it.
    UserRecord* live = &HostVariables().user;
    std::snprintf(live->voicePhone, sizeof live->voicePhone, "555-0142");
    HostWriteUser(live, HostVariables().userRecordNumber);
    HostUserChanged();
  }));
  EXPECT_STREQ(storedUser(1).voicePhone, "555-0142");
  EXPECT_STREQ(storedUser(1).comment, "from another node");
  EXPECT_EQ(+storedUser(1).timesCalled, 0);
  clock.advance(2 * 60);
  session.logOff();
  const UserRecord after = storedUser(1);
  EXPECT_EQ(+after.timesCalled, 1);
  EXPECT_EQ(uint32_t{after.minutesOnline}, 2u);
  EXPECT_STREQ(after.voicePhone, "555-0142");
  EXPECT_STREQ(after.comment, "from another node");
}

// The caller's record cut from the file during the call (a restore of an older, shorter file)
// is put back at log-off, counted once.
TEST_F(SessionTest, ARecordCutFromTheFileDuringTheCallIsPutBack) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(1));
  writeUsers({makeUser("Sysop Sam")});
  clock.advance(4 * 60);
  session.logOff();
  const UserRecord after = storedUser(1);
  EXPECT_STREQ(after.name, "Carla Caller");
  EXPECT_EQ(+after.timesCalled, 1);
  EXPECT_EQ(uint32_t{after.minutesOnline}, 4u);
}

// A save that fails shows on the status line, in the alert colour, until a save succeeds.
TEST_F(SessionTest, AFailedSaveShowsOnTheStatusLine) {
  struct Case {
    const char* name;
    int record;  // what the module saves
    bool replaceByDirectory;
    bool historyUnwritable;  // UserHist.Log a directory: the save must not happen without its line
  } kCases[] = {
      {"a record beyond the end", 5, false, false},
      {"the user file replaced by a directory", 0, true, false},
      {"the history cannot be written", 0, false, true},
  };
  for (const Case& c : kCases) {
    writeUsers({makeUser("Sysop Sam")});
    node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 1);
    bbshost::Session session(config, node, loader);
    ASSERT_TRUE(session.logIn(0)) << c.name;
    ASSERT_EQ(row(25).find("NOT SAVED"), std::string::npos) << c.name << ": " << row(25);
    if (c.replaceByDirectory) {
      ASSERT_EQ(std::remove(path("Users.Bbs").c_str()), 0);
      ASSERT_EQ(mkdir(path("Users.Bbs").c_str(), 0755), 0);
    }
    if (c.historyUnwritable) {
      std::remove(path("UserHist.Log").c_str());
      ASSERT_EQ(mkdir(path("UserHist.Log").c_str(), 0755), 0);
    }
    const int record = c.record;
    ASSERT_TRUE(run([record] {
      UserRecord u = HostVariables().user;
      u.level = 42;
      HostWriteUser(&u, record);
    })) << c.name;
    if (c.historyUnwritable) {
      EXPECT_NE(+storedUser(0).level, 42) << c.name << ": saved without its history line";
    }
    const std::string expected = "user record " + std::to_string(c.record + 1) + " NOT SAVED: see the log";
    EXPECT_NE(row(25).find(expected), std::string::npos) << c.name << ": " << row(25);
    EXPECT_EQ(node.screen().at(2, 25).attr, 0x4F) << c.name;
    session.updateStatusLine();  // redrawn (the idle tick, an operator key): the alert stays
    EXPECT_NE(row(25).find(expected), std::string::npos) << c.name << ": " << row(25);

    if (c.replaceByDirectory) {
      ASSERT_EQ(rmdir(path("Users.Bbs").c_str()), 0);
      writeUsers({makeUser("Sysop Sam")});
    }
    if (c.historyUnwritable) {
      ASSERT_EQ(rmdir(path("UserHist.Log").c_str()), 0);
    }
    ASSERT_TRUE(run([] {
      UserRecord u = HostVariables().user;
      HostWriteUser(&u, 0);
    })) << c.name;
    EXPECT_EQ(row(25).find("NOT SAVED"), std::string::npos) << c.name << ": " << row(25);
    EXPECT_NE(row(25).find("Level"), std::string::npos) << c.name << ": " << row(25);
    EXPECT_EQ(node.screen().at(2, 25).attr, 0x70) << c.name;
    session.logOff();
  }
}

// The log-off's write of the caller's record goes with its history line or not at all, and the
// status line says so.
TEST_F(SessionTest, ALogOffWhoseHistoryLineCannotBeWrittenWritesNothing) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 1);
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(1));
  const UserRecord atLogIn = storedUser(1);
  std::snprintf(node.vars().user.city, sizeof node.vars().user.city, "Leeds");
  clock.advance(7 * 60);
  ASSERT_EQ(mkdir(path("UserHist.Log").c_str(), 0755), 0);
  session.logOff();
  const UserRecord after = storedUser(1);
  EXPECT_EQ(std::memcmp(&after, &atLogIn, sizeof after), 0) << "written without its history line";
  EXPECT_NE(row(25).find("NOT SAVED"), std::string::npos) << row(25);
  bool logged = false;
  for (const std::string& line : logLines())
    logged = logged || line.find("history line cannot be written") != std::string::npos;
  EXPECT_TRUE(logged);
}

// With the log gone too, the failure still reaches the sysop: on the status line, and the
// lost log on standard error, once.
TEST_F(SessionTest, ALogThatCannotBeWrittenIsSaidOnceOnStandardError) {
  writeUsers({makeUser("Sysop Sam")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(0));
  node.setLogFile(path("gone/bbshost.log"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(run([] {
    UserRecord u = HostVariables().user;
    HostWriteUser(&u, 7);
    HostWriteUser(&u, 8);
    HostLog(0, "%s", "a third line");
  }));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(row(25).find("user record 9 NOT SAVED"), std::string::npos) << row(25);
  const std::string message = "bbshost: cannot write the log " + path("gone/bbshost.log");
  ASSERT_NE(said.find(message), std::string::npos) << said;
  EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos) << said;

  // Once the log works again it is written; when it fails again that is said again.
  ASSERT_EQ(mkdir(path("gone").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  node.log(0, "back");
  ASSERT_EQ(std::rename(path("gone").c_str(), path("went").c_str()), 0);
  node.log(0, "lost");
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(readFile("went/bbshost.log").find("back"), std::string::npos);
  EXPECT_NE(said.find(message), std::string::npos) << said;
  session.logOff();
}

// Two nodes writing the same record: every read sees one whole record, never a mix.
TEST_F(SessionTest, TwoProcessesWritingOneRecordNeverTearIt) {
  UserRecord a = makeUser("Alpha");
  UserRecord b = makeUser("Bravo");
  std::memset(a.reserved099, 'a', sizeof a.reserved099);
  std::memset(b.reserved099, 'b', sizeof b.reserved099);
  writeUsers({a, a});
  const std::string users = path("Users.Bbs");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bbshost::UserFile file(users);
    for (int i = 0; i < 3000; ++i) file.write(1, i % 2 ? a : b);
    _exit(0);
  }
  bbshost::UserFile file(users);
  int torn = 0, reads = 0;
  UserRecord r;
  while (waitpid(child, nullptr, WNOHANG) == 0 || reads == 0) {
    if (!file.read(1, r)) continue;
    ++reads;
    if (std::memcmp(&r, &a, sizeof r) != 0 && std::memcmp(&r, &b, sizeof r) != 0) ++torn;
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

}  // namespace

namespace {

class SessionHistoryTest : public SessionTest {
 protected:
  SessionHistoryTest() { node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 2); }
  std::vector<bbshost::UserHistoryEntry> history() const { return bbshost::ReadUserHistory(path("UserHist.Log"), -1); }
  static const bbshost::UserHistoryChange* change(const bbshost::UserHistoryEntry& e, const std::string& field) {
    for (const auto& c : e.changes)
      if (field == c.field->name) return &c;
    return nullptr;
  }
};

// The caller's log-off leaves one line by the caller; a module's save in the session is the
// caller's or the sysop's by the level of who logged in.
TEST_F(SessionHistoryTest, LogOffAndModuleSavesNameTheirWriter) {
  UserRecord sysop = makeUser("Sysop Sam");
  sysop.level = 100;
  writeUsers({sysop, makeUser("Tess Telnet")});
  const struct {
    int record;
    const char* moduleWriter;
    const char* caller;
  } cases[] = {{1, "caller Tess Telnet", "caller Tess Telnet"}, {0, "sysop Sysop Sam", "caller Sysop Sam"}};
  size_t lines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    bbshost::Session session(config, node, loader);
    ASSERT_TRUE(session.logIn(c.record));
    EXPECT_EQ(history().size(), lines);  // the log-in itself writes nothing
    UserRecord edited;
    ASSERT_EQ(node.readUser(&edited, 1), 0);
    edited.netmailCredit = static_cast<uint16_t>(edited.netmailCredit + 5);
    node.writeUser(&edited, 1);  // as a module's save of record 2
    clock.advance(3 * 60);
    session.logOff();
    const auto entries = history();
    ASSERT_EQ(entries.size(), lines + 2);
    EXPECT_EQ(entries[lines].who, c.moduleWriter);
    EXPECT_EQ(entries[lines].recordNumber, 1);
    ASSERT_NE(change(entries[lines], "netmailCredit"), nullptr);
    const auto& off = entries[lines + 1];
    EXPECT_EQ(off.who, c.caller);
    EXPECT_EQ(off.node, 2);
    EXPECT_EQ(off.recordNumber, c.record);
    ASSERT_NE(change(off, "timesCalled"), nullptr);
    EXPECT_EQ(change(off, "timesCalled")->newText, "1");
    ASSERT_NE(change(off, "minutesOnline"), nullptr);
    EXPECT_EQ(change(off, "minutesOnline")->newText, "3");
    const UserRecord after = off.after(), stored = bbshost::WithoutPassword(storedUser(c.record));
    EXPECT_EQ(std::memcmp(&after, &stored, sizeof after), 0);
    EXPECT_EQ(node.writer(), "node");  // no session: writes after it are the node's
    lines = entries.size();
  }
}

// The node's status record through a call: the line up, the log-in, the places in the BBS
// (a module's name while it runs, the place before back after it), the level as the sysop
// and a module change it, the last key at most once a second, and "waiting" again with the
// call's fields cleared when the line is lost; what others keep there stays.
TEST_F(SessionTest, TheStatusRecordFollowsTheCall) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  const std::string record = path("node1.status");
  node.setStatusPath(record);
  node.status().node = 1;
  node.status().console = "sam on pts/3";  // a console attached meanwhile
  auto status = [&] {
    bbshost::NodeStatus s;
    EXPECT_TRUE(bbshost::ReadNodeStatus(record, s)) << readFile("node1.status");
    return s;
  };
  const time_t began = clock.now();
  {
    bbshost::Session session(config, node, loader);
    session.callBegins("telnet", "192.0.2.7");
    bbshost::NodeStatus s = status();
    EXPECT_EQ(s.state, "log-in");
    EXPECT_EQ(s.where, "log-in");
    EXPECT_EQ(s.line, "telnet");
    EXPECT_EQ(s.address, "192.0.2.7");
    EXPECT_EQ(s.since, began);
    clock.advance(30);
    ASSERT_TRUE(session.logIn(1));
    s = status();
    EXPECT_EQ(s.state, "on line");
    EXPECT_EQ(s.name, "Carla Caller");
    EXPECT_EQ(s.record, 2);
    EXPECT_EQ(s.level, 10);
    EXPECT_EQ(s.since, began);

    std::string inModule;
    node.flush = [&](bool) { inModule = status().where; };
    ASSERT_TRUE(session.runModule("probe_module"));
    node.flush = nullptr;
    EXPECT_EQ(inModule, "probe_module");
    EXPECT_EQ(status().where, "");

    EXPECT_TRUE(session.operatorKey(bbshost::kKeyRight));
    EXPECT_EQ(status().level, 11);
    ASSERT_TRUE(run([] {
      HostVariables().user.level = 50;  // as the online validator applies a template
      HostUserChanged();
    }));
    EXPECT_EQ(status().level, 50);

    // Keys: the record follows by the second, and is not written again within one.
    clock.advance(10);
    keys("a");
    ASSERT_TRUE(run([] { HostGetKey(); }));
    EXPECT_EQ(status().lastKey, began + 40);
    writeFile("node1.status", "name=not written again\nend\n");
    keys("bcd");
    ASSERT_TRUE(run([] {
      for (int i = 0; i < 3; ++i) HostGetKey();
    }));
    EXPECT_EQ(readFile("node1.status"), "name=not written again\nend\n");
    clock.advance(1);
    keys("e");
    ASSERT_TRUE(run([] { HostGetKey(); }));
    EXPECT_EQ(status().lastKey, began + 41);
    EXPECT_EQ(status().name, "Carla Caller");

    // The menu, the messages and the menu again; then the line is lost.
    std::vector<std::string> places;
    node.flush = [&](bool waiting) {
      const std::string where = status().where;
      if (waiting && (places.empty() || places.back() != where)) places.push_back(where);
    };
    keys("Mx");
    EXPECT_THROW(session.menu(), bbshost::SessionEnded);
    node.flush = nullptr;
    EXPECT_EQ(places, (std::vector<std::string>{"menu", "messages", "menu"}));
    session.logOff();
  }
  const bbshost::NodeStatus s = status();
  EXPECT_EQ(s.state, "waiting");
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.record, 0);
  EXPECT_EQ(s.level, 0);
  EXPECT_EQ(s.line, "");
  EXPECT_EQ(s.address, "");
  EXPECT_EQ(s.since, 0);
  EXPECT_EQ(s.lastKey, 0);
  EXPECT_EQ(s.where, "");
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.console, "sam on pts/3");
}

// After a log-off, and after a call that ends before its log-in, the live record holds
// nobody: a key at the console changes no one's record.
TEST_F(SessionHistoryTest, BetweenCallsTheLiveRecordHoldsNobody) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Dirk Dialer")});
  {
    bbshost::Session dirk(config, node, loader);
    ASSERT_TRUE(dirk.logIn(1));
    dirk.logOff();
  }
  const std::string users = readFile("Users.Bbs");
  const size_t lines = history().size();
  for (const char* after : {"a log-off", "a call that ended before its log-in"}) {
    bbshost::Session next(config, node, loader);  // a caller at the name prompt
    const UserRecord nobody{};
    EXPECT_EQ(std::memcmp(&node.vars().user, &nobody, sizeof nobody), 0) << after;
    EXPECT_EQ(node.vars().userRecordNumber, -1) << after;
    node.dispatchLocalKey(bbshost::kKeyRight);  // the level key
    next.logOff();
  }
  EXPECT_EQ(readFile("Users.Bbs"), users);
  EXPECT_EQ(history().size(), lines);
}

int gConsoleRuns = 0;
// As the validator's Alt-V: a template applied to the live record. The second run then waits
// for the caller's keys until the line is gone (the hang-up key), and what it changes after
// that is not kept.
int ValidateAtConsole(int key) {
  if (key != bbshost::kKeyAltV) return 0;
  UserRecord& u = HostVariables().user;
  if (++gConsoleRuns == 1) {
    u.level = 20;
    u.flags |= 0x80000000u;
  } else {
    u.netmailCredit = 50;
    while (HostGetKey() != HOST_HANGUP_KEY) {
    }
    u.downloadKbToday = 999;
  }
  HostUserChanged();
  return 1;
}

// What the sysop changes in the live record at the console is written at once, each key a
// line of the console's sysop, with only what the key changed; the log-off line holds the
// call's own fields.
TEST_F(SessionHistoryTest, AChangeAtTheConsoleIsItsOwnLineAtOnce) {
  config.nodeNumber = 2;
  writeUsers({makeUser("Sysop Sam"), makeUser("Tess Telnet")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(1));
  // The caller's own edit, not saved yet: neither the sysop's nor written by the keys.
  std::snprintf(node.vars().user.city, sizeof node.vars().user.city, "Leeds");
  gConsoleRuns = 0;
  node.installHandler(HOST_EVENT_SYSOP_KEY, ValidateAtConsole);
  node.dispatchLocalKey(bbshost::kKeyAltV);
  EXPECT_EQ(+storedUser(1).level, 20);
  node.dispatchLocalKey(bbshost::kKeyRight);  // the host's level key
  EXPECT_THROW(node.dispatchLocalKey(bbshost::kKeyAltV), bbshost::SessionEnded);
  node.removeHandler(HOST_EVENT_SYSOP_KEY);
  clock.advance(3 * 60);
  session.logOff();

  const auto entries = history();
  ASSERT_EQ(entries.size(), 4u);
  auto names = [](const bbshost::UserHistoryEntry& e) {
    std::string text;
    for (const auto& c : e.changes) text += std::string(text.empty() ? "" : " ") + c.field->name;
    return text;
  };
  const char* const sysop = "sysop Sysop Sam at the console of node 2";
  const struct {
    const char* who;
    const char* fields;
  } kExpected[] = {
      {sysop, "level flags"},
      {sysop, "level"},
      {sysop, "netmailCredit"},
      {"caller Tess Telnet", "timesCalled minutesToday lastCallDate lastCallTime minutesOnline city"},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].who, kExpected[i].who) << i;
    EXPECT_EQ(entries[i].recordNumber, 1) << i;
    EXPECT_EQ(names(entries[i]), kExpected[i].fields) << i;
  }
  EXPECT_EQ(change(entries[1], "level")->newText, "21");
  const UserRecord after = storedUser(1);
  EXPECT_EQ(+after.level, 21);
  EXPECT_EQ(+after.netmailCredit, 50);
  EXPECT_NE(+after.downloadKbToday, 999) << "changed on the hang-up's key";
  EXPECT_STREQ(after.city, "Leeds");
  EXPECT_EQ(+after.timesCalled, 1);
}

// The message reader shows a message whole, a page at a time by the caller's screen: each
// stored line end is one line, whether CR, LF, CR LF or LF CR (as a validation posts it),
// each page ends in a "more" prompt, and the text never reaches the prompt's row.
class MessageReaderTest : public SessionTest {
 protected:
  MessageReaderTest() { config.areas.define(1, "Sysop messages", dir + "MSGS/SYSOP"); }
  // Rows 1-24 at every wait for a key, in order.
  struct Page {
    std::vector<std::string> rows;
  };
  std::vector<Page> readAll(int record) {
    std::vector<Page> pages;
    node.flush = [&](bool waiting) {
      if (!waiting) return;
      Page page;
      for (int r = 1; r <= 24; ++r) page.rows.push_back(row(r));
      pages.push_back(page);
    };
    bbshost::Session session(config, node, loader);
    EXPECT_TRUE(session.logIn(record));
    keys("M" + std::string(10, '\r') + "G");
    session.menu();
    node.flush = nullptr;
    EXPECT_TRUE(script.empty());
    session.logOff();
    return pages;
  }
  void post(const std::string& to, const std::string& text) {
    bbshost::JamNewMessage m;
    m.from = "Sysop Sam";
    m.to = to;
    m.subject = "Your validation";
    m.text = text;
    m.isPrivate = true;
    ASSERT_GE(bbshost::JamWriter(dir + "MSGS/SYSOP").post(m), 0);
  }
};

TEST_F(MessageReaderTest, AMessageIsShownWholeOverPagesOfTheCallersScreen) {
  struct Case {
    const char* name;
    const char* lineEnd;
    int screenLength;  // the caller's record
    int pages;         // pages with text of the message
  } kCases[] = {
      {"LF CR, as a validation posts it", "\n\r", 24, 2},
      {"CR LF", "\r\n", 24, 2},
      {"CR", "\r", 24, 2},
      {"LF", "\n", 24, 2},
      {"LF CR on a screen of 14 rows", "\n\r", 14, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir + "MSGS");
    std::filesystem::create_directory(dir + "MSGS");
    UserRecord carla = makeUser("Carla Caller");
    carla.screenLength = static_cast<int16_t>(c.screenLength);
    writeUsers({makeUser("Sysop Sam"), carla});
    std::vector<std::string> expected;
    std::string text;
    for (int i = 1; i <= 30; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "Line %02d of the welcome text", i);
      expected.push_back(line);
      text += std::string(line) + c.lineEnd;
    }
    expected.push_back("--- KALDERUS Version 1.0");
    text += std::string(c.lineEnd) + "--- KALDERUS Version 1.0" + c.lineEnd;
    post("Carla Caller", text);

    const std::vector<Page> pages = readAll(1);
    std::vector<std::string> shown;
    int textPages = 0;
    for (const Page& page : pages) {
      int previous = -1;
      bool any = false;
      for (int r = 0; r < 24; ++r) {
        const std::string& line = page.rows[static_cast<size_t>(r)];
        if (line.rfind("Line ", 0) != 0 && line.rfind("---", 0) != 0) continue;
        // One row a line: none between two lines of the text, the tear line after the
        // empty line before it; nothing on the prompt's row or below.
        if (previous >= 0) {
          EXPECT_EQ(r, previous + (line.rfind("---", 0) == 0 ? 2 : 1)) << line;
        }
        EXPECT_LT(r + 1, c.screenLength) << line;
        previous = r;
        shown.push_back(line);
        any = true;
      }
      if (!any) continue;
      ++textPages;
      const std::string& prompt = page.rows[static_cast<size_t>(c.screenLength - 1)];
      const bool lastPage = shown.size() == expected.size();
      EXPECT_NE(prompt.find(lastPage ? "[Enter] back to the menu" : "-- more --"), std::string::npos) << prompt;
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(textPages, c.pages);
  }
}

// A line longer than the screen goes on in the next rows, broken at a blank, and is counted
// in the page like any other.
TEST_F(MessageReaderTest, ALongLineWrapsAtABlankAndCountsTowardThePage) {
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  std::string longLine;
  for (int i = 1; i <= 40; ++i) longLine += "word" + std::to_string(i) + (i < 40 ? " " : "");
  std::string text = "First line\n\r" + longLine + "\n\r";
  for (int i = 1; i <= 20; ++i) text += "Filler " + std::to_string(i) + "\n\r";
  post("Carla Caller", text);
  const std::vector<Page> pages = readAll(1);
  ASSERT_GE(pages.size(), 3u);
  const Page& first = pages[1];  // after the menu
  int at = -1;
  for (int r = 0; r < 24 && at < 0; ++r)
    if (first.rows[static_cast<size_t>(r)] == "First line") at = r;
  ASSERT_GE(at, 0);
  std::string joined;
  int r = at + 1;
  for (; r < 24 && first.rows[static_cast<size_t>(r)].rfind("Filler", 0) != 0; ++r) {
    const std::string& part = first.rows[static_cast<size_t>(r)];
    EXPECT_LE(part.size(), 79u) << part;
    EXPECT_NE(part.back(), ' ') << part;
    joined += (joined.empty() ? "" : " ") + part;
  }
  EXPECT_EQ(joined, longLine);
  EXPECT_EQ(r - at - 1, 4) << "the long line takes four rows";
  // Those rows are the page's: the fillers that do not fit go on the next page.
  int fillersFirst = 0;
  for (const std::string& line : first.rows) fillersFirst += line.rfind("Filler", 0) == 0;
  EXPECT_EQ(fillersFirst, 23 - (r + 1) + 1) << "text up to row 23";
  EXPECT_NE(first.rows[23].find("-- more --"), std::string::npos) << first.rows[23];
  EXPECT_EQ(pages[2].rows[0], "Filler " + std::to_string(fillersFirst + 1));
}

// Today as the modules read it is the date when they read it: a call that began before
// midnight dates an expiration set after it from the new day, whether the sysop validates in
// the user editor (a key typed past midnight) or with Alt-V at the console.
int gMidnightRuns = 0;
PackedDate gSeenToday{};
int ReadTodayAtTheConsole(int key) {
  if (key != bbshost::kKeyAltV) return 0;
  gSeenToday = HostVariables().today;
  ++gMidnightRuns;
  return 1;
}

TEST_F(SessionTest, ACallPastMidnightDatesWhatItDoesFromTheNewDay) {
  struct NoQuestions : ValidationQuestions {
    bool overwriteExpiration() override { return true; }
    bool clearExpiration() override { return true; }
    bool sendMessage() override { return false; }
  };
  auto local = [](int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
  };
  struct Case {
    const char* name;
    bool atTheConsole;
  } kCases[] = {{"the user editor, a key typed past midnight", false}, {"Alt-V at the console", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
    clock.set(local(2026, 12, 31, 23, 50));
    bbshost::Session session(config, node, loader);
    ASSERT_TRUE(session.logIn(1));
    EXPECT_EQ(node.vars().today.day, 31);
    PackedDate today{};
    if (c.atTheConsole) {
      gMidnightRuns = 0;
      node.installHandler(HOST_EVENT_SYSOP_KEY, ReadTodayAtTheConsole);
      clock.set(local(2027, 1, 1, 0, 10));
      node.dispatchLocalKey(bbshost::kKeyAltV);
      node.removeHandler(HOST_EVENT_SYSOP_KEY);
      ASSERT_EQ(gMidnightRuns, 1);
      today = gSeenToday;
    } else {
      node.flush = [&](bool waiting) {
        if (waiting) clock.set(local(2027, 1, 1, 0, 10));
      };
      keys("V");
      ASSERT_TRUE(run([&] {
        HostGetKey();
        today = HostVariables().today;
      }));
      node.flush = nullptr;
    }
    EXPECT_EQ(today.day, 1);
    EXPECT_EQ(today.month, 1);
    EXPECT_EQ(today.year, 127);
    ValidateTemplate t{};
    t.inUse = 1;
    t.subscribe = 1;
    UserRecord carla = node.vars().user;
    NoQuestions ask;
    ApplyTemplate(t, carla, today, ask);
    EXPECT_EQ(carla.expirationDate.day, 1);
    EXPECT_EQ(carla.expirationDate.month, 2);
    EXPECT_EQ(carla.expirationDate.year, 127);
    session.logOff();
    // The call itself is dated by its start.
    EXPECT_EQ(storedUser(1).lastCallDate.day, 31);
    EXPECT_EQ(storedUser(1).lastCallDate.month, 12);
  }
}

}  // namespace
