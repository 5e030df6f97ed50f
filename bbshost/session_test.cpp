/*
 * Runs sessions against user, configuration and log files in a test directory, with a clock that
 * the tests move by hand. The session tests write the user records first, build a Session over the
 * fixture's config, node and loader, log in by record number (from 0), and then check node
 * variables, screen rows, log lines or the file. The last test needs no session: two processes
 * share one user file.
 */
#include "bbshost/session.h"

#include <gtest/gtest.h>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/harness.h"

namespace {

class SessionTest : public ModuleTest {
 protected:
  SessionTest() {
    config.load(dir);  // no BBSHOST.CFG: defaults with the test's directory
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
  // The unary plus passes a promoted copy, so the macro binds no reference to the record's own
  // field and a small integer prints as a number.
  EXPECT_EQ(+node.vars().user.timesCalled, 1);

  // Another node (the sysop's editor) changes level and comment in the file.
  bbshost::UserFile file(path("Users.Bbs"));
  UserRecord other;
  ASSERT_TRUE(file.read(1, other));
  other.level = 50;
  std::snprintf(other.comment, sizeof other.comment, "validated");
  // From here the file and the session's copy differ: level and comment are new in the file, city
  // and minutes in the session. Log-off has to keep both sides.
  ASSERT_TRUE(file.write(1, other));
  // Meanwhile this session changes the city and spends 7 minutes.
  std::snprintf(node.vars().user.city, sizeof node.vars().user.city, "Leeds");
  clock.advance(7 * 60);
  session.logOff();

  UserRecord after;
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
  EXPECT_TRUE(session.operatorKey(0x2E00));
  EXPECT_NE(row(25).find("chat requested"), std::string::npos) << row(25);
  // False hands the key back: the session did not take it, so whoever called operatorKey still has
  // to deal with it.
  EXPECT_FALSE(session.operatorKey(bbshost::kKeyAltV));
  EXPECT_FALSE(session.operatorKey('a'));
}

// A global because the handler is a plain function pointer and can carry no state; the test resets
// it before use.
int gTerminations = 0;
int CountTermination(int) { return ++gTerminations, 1; }

TEST_F(SessionTest, TheCallerIsHungUpOnWhenTheTimeIsUp) {
  writeUsers({makeUser("Sysop Sam")});
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(0));
  gTerminations = 0;
  // Only 'a' is read in the first run, so 'b' is still queued when the hour is over. The second
  // HostGetKey must end the run even though a key is at hand.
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
            "\x1A" "AfterTheEnd 1\r\n");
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

// Two nodes writing the same record: every read sees one whole record, never a mix.
TEST_F(SessionTest, TwoProcessesWritingOneRecordNeverTearIt) {
  UserRecord a = makeUser("Alpha");
  UserRecord b = makeUser("Bravo");
  std::memset(a.reserved099, 'a', sizeof a.reserved099);
  std::memset(b.reserved099, 'b', sizeof b.reserved099);
  // Both records start as a, so a read made before the child's first write already matches one of
  // the two.
  writeUsers({a, a});
  const std::string users = path("Users.Bbs");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bbshost::UserFile file(users);
    for (int i = 0; i < 3000; ++i) file.write(1, i % 2 ? a : b);
    // Leaves without running the exit handlers and stream flushing that the child inherited from
    // the test process.
    _exit(0);
  }
  bbshost::UserFile file(users);
  int torn = 0, reads = 0;
  UserRecord r;
  // waitpid gives 0 while the child runs. The second condition keeps the loop going until one read
  // succeeds, even if the child finished first, so the test cannot pass without reading.
  while (waitpid(child, nullptr, WNOHANG) == 0 || reads == 0) {
    if (!file.read(1, r)) continue;
    ++reads;
    if (std::memcmp(&r, &a, sizeof r) != 0 && std::memcmp(&r, &b, sizeof r) != 0) ++torn;
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

}  // namespace
