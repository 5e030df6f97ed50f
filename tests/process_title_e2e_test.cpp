// What ps and top show of bbshost's processes while callers come and go: the listener's nodes,
// each node's number and who is on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/user_record.h"
#include "tests/listener_fixture.h"
#include "tests/process_titles.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

using process_titles::BbshostTitles;
using process_titles::ShortNameOf;
using process_titles::TitleOf;
using process_titles::WaitForTitle;

// Every title, for a failure's message.
std::string Titles() {
  std::string text;
  for (const auto& [pid, title] : BbshostTitles()) text += std::to_string(pid) + ": " + title + "\n";
  return text;
}

// What ps itself prints as the process's command.
std::string PsArgs(pid_t pid) {
  std::string out;
  if (FILE* p = popen(("ps -o args= -p " + std::to_string(pid)).c_str(), "r")) {
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class ProcessTitleE2eTest : public ListenerFixture {
 protected:
  void SetUp() override { makeBbs("bbshost-title"); }
};

// Two callers on the service: each node process says its number and, from the log-in on, who
// is on it; the listener says which nodes it serves and keeps the program's short name.
TEST_F(ProcessTitleE2eTest, EachNodeShowsItsCallerAndTheListenerItsNodes) {
  startListener({"--port", std::to_string(port), "--nodes", "1-2"});
  ASSERT_EQ(WaitForTitle("bbshost: listener nodes 1-2"), listener) << Titles();
  EXPECT_EQ(ShortNameOf(listener), "bbshost");

  TelnetClient sam, nina;
  ASSERT_TRUE(sam.connect(port));
  ASSERT_TRUE(sam.waitFor("Your name:")) << sam.screen();
  const pid_t node1 = WaitForTitle("bbshost: node 1 log-in");
  ASSERT_GT(node1, 0) << Titles();
  EXPECT_EQ(ShortNameOf(node1), "bbshost node1");
  ASSERT_NO_FATAL_FAILURE(logIn(sam, "Sam Sysop", "demo"));
  EXPECT_EQ(WaitForTitle("bbshost: node 1 Sam Sysop"), node1) << Titles();

  const UserRecord n = storedUser(1);
  ASSERT_TRUE(nina.connect(port));
  ASSERT_NO_FATAL_FAILURE(logIn(nina, std::string(n.name, strnlen(n.name, sizeof n.name)),
                                std::string(n.password, strnlen(n.password, sizeof n.password))));
  const pid_t node2 = WaitForTitle("bbshost: node 2 Nina Newcomer");
  ASSERT_GT(node2, 0) << Titles();
  EXPECT_NE(node2, node1);
  EXPECT_EQ(PsArgs(node2), "bbshost: node 2 Nina Newcomer");
  EXPECT_EQ(PsArgs(listener), "bbshost: listener nodes 1-2");
  EXPECT_EQ(TitleOf(node1), "bbshost: node 1 Sam Sysop") << "each node its own caller";

  sam.send("g");
  ASSERT_TRUE(sam.waitForClose()) << sam.screen();
  nina.send("g");
  ASSERT_TRUE(nina.waitForClose()) << nina.screen();
  EXPECT_EQ(stopListener(), 0);
}

// One node on this terminal: waiting for a caller, the caller at the log-in, the caller's
// name, and waiting again after the log-off, one process throughout.
TEST_F(ProcessTitleE2eTest, ANodeOnTheConsoleIsWaitingAgainAfterTheCall) {
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "listen", "--dir", dir, "--port", std::to_string(port), "--node", "5"}));
  ASSERT_TRUE(term.waitFor("waiting for telnet callers")) << term.screen();
  const pid_t node = WaitForTitle("bbshost: node 5 waiting");
  ASSERT_GT(node, 0) << Titles();
  EXPECT_EQ(ShortNameOf(node), "bbshost node5");
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    TelnetClient sam;
    ASSERT_TRUE(sam.connect(port));
    ASSERT_TRUE(sam.waitFor("Your name:")) << sam.screen();
    EXPECT_EQ(WaitForTitle("bbshost: node 5 log-in"), node) << Titles();
    ASSERT_NO_FATAL_FAILURE(logIn(sam, "Sam Sysop", "demo"));
    EXPECT_EQ(WaitForTitle("bbshost: node 5 Sam Sysop"), node) << Titles();
    sam.send("g");
    ASSERT_TRUE(sam.waitForClose()) << sam.screen();
    EXPECT_EQ(WaitForTitle("bbshost: node 5 waiting"), node) << Titles();
  }
  ASSERT_TRUE(term.waitFor("waiting for telnet callers")) << term.screen();
  term.send("q");
  EXPECT_EQ(term.wait(), 0) << term.screen();
}

// A local session: the sysop is the caller from the start, in the menu or a module.
TEST_F(ProcessTitleE2eTest, ALocalSessionShowsTheSysop) {
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir, "--node", "4", "--module", "kalderus"}));
  ASSERT_TRUE(term.waitFor("Press [ENTER] to continue.")) << term.screen();
  const pid_t node = WaitForTitle("bbshost: node 4 Sam Sysop");
  ASSERT_GT(node, 0) << Titles();
  EXPECT_EQ(ShortNameOf(node), "bbshost node4");
  term.signal(SIGTERM);
  EXPECT_EQ(term.wait(), 0) << term.screen();
}

}  // namespace
