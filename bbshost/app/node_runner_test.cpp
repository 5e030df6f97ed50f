#include "bbshost/app/node_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bbshost/app/session.h"
#include "bbshost/store/user_history.h"
#include "tests/harness.h"

namespace {

class NodeRunnerTest : public ModuleTest {};

// A node process keeps the history beside the user file with its node number, rotating at
// HistoryMaxKB; a session on it names the caller.
TEST_F(NodeRunnerTest, TheNodeKeepsTheUserHistoryOfItsConfiguration) {
  UserRecord sysop = makeUser("Sam Sysop");
  sysop.level = 100;
  writeUsers({sysop, makeUser("Tess Telnet")});
  writeFile("BBSHOST.CFG", "SysopName Sam Sysop\nHistoryMaxKB 3\n");
  std::string error;
  auto runner = bbshost::NodeRunner::Open(dir, 3, error);
  ASSERT_NE(runner, nullptr) << error;
  bbshost::Session session(runner->config, runner->node, *runner->loader);
  ASSERT_TRUE(session.logIn(1));
  for (int level = 20; level < 23; ++level) {
    UserRecord u;
    ASSERT_EQ(runner->node.readUser(&u, 1), 0);
    u.level = static_cast<uint16_t>(level);
    runner->node.writeUser(&u, 1);
  }
  session.logOff();
  const auto entries = bbshost::ReadUserHistory(path("UserHist.Log"), 1);
  ASSERT_FALSE(entries.empty());
  for (const auto& e : entries) EXPECT_EQ(e.node, 3);
  EXPECT_EQ(entries.back().who, "caller Tess Telnet");
  // 3 KB holds one line of about 2 KB: each line moved the one before to UserHist.Old.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_TRUE(fileExists("UserHist.Old"));
  EXPECT_EQ(entries[0].who, "caller Tess Telnet");
  EXPECT_EQ(entries[0].changes.size(), 1u);
}

// A resident module is the node's for its life: a call that ends on a lost line (before its
// log-in or after it) takes none of its handlers away, and its termination handler runs once,
// when the node ends.
TEST_F(NodeRunnerTest, AResidentModuleOutlivesEveryCallAndEndsWithTheNode) {
  writeUsers({makeUser("Sam Sysop"), makeUser("Tess Telnet")});
  writeFile("BBSHOST.CFG", "SysopName Sam Sysop\nResident probe_module\nModuleDir " PROBE_MODULE_DIR "\n");
  std::string error;
  auto runner = bbshost::NodeRunner::Open(dir, 1, error);
  ASSERT_NE(runner, nullptr) << error;
  bbshost::Node& node = runner->node;
  auto terminations = [&] {
    int n = 0;
    for (const std::string& line : logLines()) n += line.find("probe_module: terminated") != std::string::npos;
    return n;
  };
  node.vars().user.level = 999;  // what makes the probe stay resident
  {
    bbshost::Session loading(runner->config, node, *runner->loader);
    loading.loadResidentModules();
  }
  ASSERT_TRUE(runner->loader->isResident("probe_module"));
  const struct {
    const char* name;
    bool logIn, lineLost;
  } kCases[] = {
      {"a lost line before the log-in", false, true},
      {"a lost line after the log-in", true, true},
      {"a log-off", true, false},
  };
  for (const auto& c : kCases) {
    bbshost::Session session(runner->config, node, *runner->loader);
    if (c.logIn) {
      ASSERT_TRUE(session.logIn(1)) << c.name;
    }
    if (c.lineLost) {
      EXPECT_THROW(node.getKey(), bbshost::SessionEnded) << c.name;  // no caller's key comes
    }
    session.logOff();
    EXPECT_NE(node.handler(HOST_EVENT_SYSOP_KEY), nullptr) << c.name;
    EXPECT_EQ(terminations(), 0) << c.name;
  }
  runner.reset();
  EXPECT_EQ(terminations(), 1);
}

}  // namespace

// NODES.LCK that cannot hold locks (here a directory in its place; a read-only file system
// the same) stops the node with the reason, and the log says it too.
TEST_F(NodeRunnerTest, ANodeLockFileThatCannotBeUsedStopsTheNodeWithTheReason) {
  UserRecord sysop = makeUser("Sam Sysop");
  sysop.level = 100;
  writeUsers({sysop});
  writeFile("BBSHOST.CFG", "SysopName Sam Sysop\n");
  ASSERT_EQ(mkdir(path("NODES.LCK").c_str(), 0700), 0);
  std::string error;
  EXPECT_EQ(bbshost::NodeRunner::Open(dir, 1, error), nullptr);
  EXPECT_NE(error.find("NODES.LCK"), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(EISDIR)), std::string::npos) << error;
  EXPECT_EQ(error.find("in use"), std::string::npos) << error;
  EXPECT_NE(readFile("bbshost.log").find(std::strerror(EISDIR)), std::string::npos) << readFile("bbshost.log");
  // Refused by the look at what the node writes, before the lock; the lock says the same.
  EXPECT_NE(error.find("owner "), std::string::npos) << error;
  EXPECT_NE(
      bbshost::NodeLock::Unusable(dir).find("NODES.LCK for the node locks: " + std::string(std::strerror(EISDIR))),
      std::string::npos);
}
