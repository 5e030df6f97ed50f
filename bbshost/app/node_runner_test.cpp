#include "bbshost/app/node_runner.h"

#include <gtest/gtest.h>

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

}  // namespace
