// The sysop's seat at a running node, as a sysop uses it: `bbshost listen --nodes` as a service,
// callers over telnet, `bbshost console` in a pseudo-terminal of its own, `bbshost kick` and
// `bbshost broadcast` from a shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bbshost/store/node_status.h"
#include "bbshost/store/run_dir.h"
#include "bbshost/store/user_file.h"
#include "host/user_record.h"
#include "tests/listener_fixture.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

struct Ran {
  int status = -1;
  std::string out;  // standard output and error together
};

Ran Shell(const std::string& command) {
  Ran ran;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) ran.out.append(buffer, n);
    const int status = pclose(p);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return ran;
}

class ConsoleE2eTest : public ListenerFixture {
 protected:
  void SetUp() override {
    makeBbs("bbshost-console");
    program = BBSHOST_PROGRAM;
    ASSERT_EQ(bbs("users set 2 password=nina1234").status, 0);
  }
  Ran bbs(const std::string& arguments) const { return Shell(program + " " + arguments + " --dir " + dir); }

  void startService(const std::string& nodes) { startListener({"--port", std::to_string(port), "--nodes", nodes}); }
  void call(TelnetClient& c, const std::string& name, const std::string& password) {
    ASSERT_TRUE(c.connect(port));
    logIn(c, name, password);
  }
  bool attach(PtyTerminal& console, int node, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {program, "console", "--dir", dir, "--node", std::to_string(node)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return console.start(argv);
  }
  bbshost::NodeStatus status(int node) const {
    bbshost::NodeStatus s;
    bbshost::ReadNodeStatus(bbshost::NodeStatusPath(bbshost::RunDirOf(dir + "/"), node), s);
    return s;
  }
  std::string log() const { return ReadAll(dir + "/bbshost.log"); }

  std::string program;
};

// The sysop attaches to node 2 while Nina is in the menu there, validates her with Alt-V, and
// detaches; she goes on, logs off, and the file holds the template's values.
TEST_F(ConsoleE2eTest, AltVAtAnAttachedConsoleValidatesTheCallerOnThatNode) {
  startService("2-3");
  TelnetClient nina;
  call(nina, "Nina Newcomer", "nina1234");
  const UserRecord before = storedUser(1);

  PtyTerminal console(25, 80);
  ASSERT_TRUE(attach(console, 2));
  ASSERT_TRUE(console.waitFor("Alt-X detach")) << console.screen();
  ASSERT_TRUE(console.waitFor("Your choice:")) << console.screen();
  EXPECT_TRUE(console.contains("Node 2  Nina Newcomer")) << console.screen();

  console.send("\x1Bv");  // Alt-V
  ASSERT_TRUE(nina.waitFor("The sysop is changing your level")) << nina.screen();
  ASSERT_TRUE(console.waitFor("1 - New caller")) << console.screen();
  EXPECT_FALSE(nina.contains("Templates")) << "the windows are the console's alone";
  console.send("\r");
  console.drain(0.3);
  console.send("\x1B");
  ASSERT_TRUE(nina.waitFor("There's a new message for you in message area #1!")) << nina.screen();
  ASSERT_TRUE(console.waitFor("There's a new message for you")) << console.screen();

  console.send("\x1Bx");  // Alt-X
  EXPECT_EQ(console.wait(), 0) << console.screen();
  EXPECT_TRUE(console.contains("detached from node 2")) << console.screen();
  EXPECT_EQ(status(2).console, "");

  // Nothing of the call was disturbed: the menu answers as before.
  nina.send("m");
  ASSERT_TRUE(nina.waitFor("Hello Nina!")) << nina.screen();
  nina.send("q");
  ASSERT_TRUE(nina.waitFor("Your choice:")) << nina.screen();
  nina.send("g");
  ASSERT_TRUE(nina.waitForClose()) << nina.screen();
  for (int i = 0; i < 100 && storedUser(1).timesCalled == before.timesCalled; ++i) usleep(50 * 1000);
  const UserRecord after = storedUser(1);
  EXPECT_EQ(after.level, 10) << "New caller's level";
  EXPECT_NE(after.flags & 0x80000000u, 0u) << "New caller's flag A";
  EXPECT_EQ(after.timesCalled, before.timesCalled + 1);
  EXPECT_NE(log().find("[node 2] console attached: "), std::string::npos) << log();
  // The validation is the sysop's own line in the history, made at node 2's console; the
  // log-off's line holds the call's fields alone.
  const Ran history = bbs("users history 2 --format json");
  ASSERT_EQ(history.status, 0) << history.out;
  const size_t sysop = history.out.find("sysop Sam Sysop at the console of node 2");
  ASSERT_NE(sysop, std::string::npos) << history.out;
  const size_t caller = history.out.find("caller Nina Newcomer", sysop);
  ASSERT_NE(caller, std::string::npos) << history.out;
  EXPECT_NE(history.out.substr(sysop, caller - sysop).find("\"level\""), std::string::npos) << history.out;
  EXPECT_EQ(history.out.substr(caller).find("\"level\""), std::string::npos) << history.out;
}

// The row of a terminal's screen that shows text, 0 when none does.
template <class Terminal>
int RowWith(const Terminal& t, const std::string& text, int rows = 25) {
  for (int r = 1; r <= rows; ++r)
    if (t.row(r).find(text) != std::string::npos) return r;
  return 0;
}

// The column (from 0) at which a row's text has a byte: the row is UTF-8, a glyph may take
// more than one byte.
size_t ColumnOf(const std::string& row, size_t at) {
  size_t column = 0;
  for (size_t i = 0; i < at && i < row.size(); ++i) column += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  return column;
}

// From a terminal of 24 rows: the node's status line is its last row, with the detach hint
// after it and every answer of the node's keys whole; F1 names Alt-V. During a validator run
// the help line has that row and no cursor blinks; afterwards the caller has the prompt again.
TEST_F(ConsoleE2eTest, AConsoleOfTwentyFourRowsShowsTheStatusLineAndTheValidatorsHelpLine) {
  startService("2-3");
  TelnetClient nina;
  call(nina, "Nina Newcomer", "nina1234");
  PtyTerminal console(24, 80);
  ASSERT_TRUE(attach(console, 2));
  ASSERT_TRUE(console.waitFor("Your choice:")) << console.screen();
  ASSERT_TRUE(console.waitFor("Alt-X detach")) << console.screen();
  EXPECT_EQ(console.row(24).find(" Node 2  Nina Newcomer"), 0u) << console.screen();
  EXPECT_EQ(ColumnOf(console.row(24), console.row(24).find("Alt-X detach")), 67u) << console.screen();

  struct Case {
    const char* name;
    std::string keys;
    std::string shown;
  } const kCases[] = {
      {"Alt-L", "\x1Bl", "lock-out: log off to lock"},
      {"Alt-J", "\x1Bj", "no shell on this node"},
      {"F1", "\x1BOP", "Alt-V validate"},
      {"F1 again", "\x1BOP", "Alt-L lock"},
  };
  for (const Case& c : kCases) {
    console.send(c.keys);
    ASSERT_TRUE(console.waitFor(c.shown)) << c.name << "\n" << console.screen();
    EXPECT_EQ(RowWith(console, c.shown, 24), 24) << c.name;
    const std::string status = console.row(24);
    EXPECT_LE(ColumnOf(status, status.find(c.shown)) + c.shown.size(), 66u) << c.name << ": under the hint\n" << status;
    EXPECT_EQ(ColumnOf(status, status.find("Alt-X detach")), 67u) << c.name << ": " << status;
  }
  console.send("\x1BOP");  // back to the status
  ASSERT_TRUE(console.waitFor("Level")) << console.screen();

  console.send("\x1Bv");
  ASSERT_TRUE(console.waitFor("Press [F1] for help")) << console.screen();
  ASSERT_TRUE(console.waitFor(" 1 - New caller")) << console.screen();
  EXPECT_EQ(RowWith(console, "Press [F1] for help", 24), 24) << console.screen();
  EXPECT_FALSE(console.contains("Alt-X detach")) << "the bottom row is the validator's\n" << console.screen();
  EXPECT_FALSE(console.cursorVisible()) << "the cursor at " << console.cursor().first << "," << console.cursor().second;

  console.send("\x1B");
  ASSERT_TRUE(console.waitFor("Alt-X detach")) << console.screen();
  // The caller's terminal: the notice, then the prompt again, where Nina types on.
  ASSERT_TRUE(nina.waitFor("The sysop is changing your level")) << nina.screen();
  const int notice = RowWith(nina, "The sysop is changing your level");
  for (int i = 0; i < 100 && nina.row(notice + 1) != "Your choice:"; ++i) nina.waitFor("\x01", 0.05);
  EXPECT_EQ(nina.row(notice + 1), "Your choice:") << nina.screen();
  ASSERT_TRUE(console.waitFor("Level")) << console.screen();
  const int prompt = RowWith(console, "The sysop is changing your level", 23) + 1;
  EXPECT_TRUE(console.waitForCursor(14, prompt)) << console.cursor().first << "," << console.cursor().second << "\n"
                                                 << console.screen();
  EXPECT_EQ(console.row(prompt), "Your choice:") << console.screen();
  EXPECT_TRUE(console.cursorVisible());
  console.send("\x1Bx");
  EXPECT_EQ(console.wait(), 0) << console.screen();
  nina.send("g");
  EXPECT_TRUE(nina.waitForClose()) << nina.screen();
}

// One console a node: a second is told who holds it; --take takes it, and the first is told.
// A node that dies under an attached console: the console says so and offers the node list.
TEST_F(ConsoleE2eTest, ASecondConsoleIsRefusedOrTakesOverAndADeadNodeIsSaid) {
  startService("1-2");
  TelnetClient nina;
  call(nina, "Nina Newcomer", "nina1234");
  PtyTerminal first(25, 80), second(25, 80), third(25, 80);
  ASSERT_TRUE(attach(first, 1));
  ASSERT_TRUE(first.waitFor("Your choice:")) << first.screen();

  ASSERT_TRUE(attach(second, 1));
  EXPECT_EQ(second.wait(), 1) << second.screen();
  EXPECT_TRUE(second.contains("held by")) << second.screen();

  ASSERT_TRUE(attach(third, 1, {"--take"}));
  ASSERT_TRUE(third.waitFor("Your choice:")) << third.screen();
  ASSERT_TRUE(first.waitFor("taken over")) << first.screen();

  // kill -9 of the node: the console says it ended and shows what is left (nothing here).
  const int pid = status(1).pid;
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  ASSERT_TRUE(third.waitFor("node 1 has ended")) << third.screen();
  EXPECT_TRUE(nina.waitForClose()) << nina.screen();
  EXPECT_NE(third.wait(), -1) << third.screen();
  EXPECT_TRUE(third.contains("no node of")) << third.screen();
}

// Without --node the console lists the running nodes and who is on each, and attaches to the
// one picked.
TEST_F(ConsoleE2eTest, WithoutANodeTheConsoleOffersTheRunningNodes) {
  startService("1-3");
  TelnetClient nina, sam;
  call(nina, "Nina Newcomer", "nina1234");
  call(sam, "Sam Sysop", "demo");
  PtyTerminal console(25, 80);
  ASSERT_TRUE(console.start({program, "console", "--dir", dir}));
  ASSERT_TRUE(console.waitFor("Attach to node")) << console.screen();
  EXPECT_TRUE(console.contains("Nina Newcomer")) << console.screen();
  EXPECT_TRUE(console.contains("Sam Sysop")) << console.screen();
  EXPECT_FALSE(console.contains("   3  ")) << "node 3 runs no call: " << console.screen();
  console.send("3\r");
  ASSERT_TRUE(console.waitFor("No node 3 is running")) << console.screen();
  console.send("2\r");
  ASSERT_TRUE(console.waitFor("Node 2  Sam Sysop")) << console.screen();
  console.send("\x1Bx");
  EXPECT_EQ(console.wait(), 0) << console.screen();
}

// Kick and broadcast reach a caller in the menu and one inside the user editor; the editor's
// screen comes back as it was under the broadcast, and the kicked calls keep their records.
TEST_F(ConsoleE2eTest, KickAndBroadcastInTheMenuAndInsideTheEditor) {
  startService("1-2");
  TelnetClient nina, sam;
  call(nina, "Nina Newcomer", "nina1234");
  call(sam, "Sam Sysop", "demo");
  sam.send("k");
  ASSERT_TRUE(sam.waitFor("Press [ENTER] to continue.")) << sam.screen();
  sam.send("\r");
  ASSERT_TRUE(sam.waitFor("[S-N] Search-Next")) << sam.screen();
  const std::string editorRow = sam.row(12);
  const UserRecord ninaBefore = storedUser(1), samBefore = storedUser(0);

  const Ran shown = bbs("broadcast \"Back up at noon \x1b[2J\"");
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("node 1: shown to Nina Newcomer"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("node 2: shown to Sam Sysop"), std::string::npos) << shown.out;
  ASSERT_TRUE(nina.waitFor("Message from the sysop")) << nina.screen();
  ASSERT_TRUE(sam.waitFor("Back up at noon")) << sam.screen();
  EXPECT_TRUE(sam.contains("\u2190[2J")) << "Esc shown as its glyph, not obeyed: " << sam.screen();
  EXPECT_TRUE(sam.contains("[S-N] Search-Next")) << "the rest of the screen stays: " << sam.screen();
  sam.send(" ");                           // takes the box away and does nothing else
  sam.waitForRaw("\x01nothing\x01", 0.5);  // what the key brings, for half a second
  EXPECT_FALSE(sam.contains("Message from the sysop")) << sam.screen();
  EXPECT_EQ(sam.row(12), editorRow) << sam.screen();

  const Ran kicked = bbs("kick 2 --message \"Maintenance, back at noon\"");
  EXPECT_EQ(kicked.status, 0) << kicked.out;
  EXPECT_NE(kicked.out.find("the call of Sam Sysop ends"), std::string::npos) << kicked.out;
  EXPECT_TRUE(sam.waitFor("Maintenance, back at noon")) << sam.screen();
  EXPECT_TRUE(sam.waitForClose()) << sam.screen();
  EXPECT_EQ(bbs("kick 1").status, 0);
  EXPECT_TRUE(nina.waitForClose()) << nina.screen();
  // Written back as at any end of a call: counted once more each.
  EXPECT_EQ(storedUser(1).timesCalled, ninaBefore.timesCalled + 1);
  EXPECT_EQ(storedUser(0).timesCalled, samBefore.timesCalled + 1);
  EXPECT_NE(log().find("(kick)"), std::string::npos) << log();

  // Free nodes and numbers that name no node: one line, exit 1.
  struct Case {
    const char* arguments;
    const char* says;
  } cases[] = {
      {"kick 1", "node 1 is not running"},          {"kick 0", "there is no node 0"},
      {"kick 300", "there is no node 300"},         {"broadcast hello --node 2", "node 2 is not running"},
      {"broadcast hello", "no caller on any node"},
  };
  for (const Case& c : cases) {
    const Ran ran = bbs(c.arguments);
    EXPECT_EQ(ran.status, 1) << c.arguments << ": " << ran.out;
    EXPECT_NE(ran.out.find(c.says), std::string::npos) << c.arguments << ": " << ran.out;
    EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 1) << c.arguments << ": " << ran.out;
  }
}

// Another user than the BBS's owner cannot reach a node's console: the run directory is the
// owner's alone (and behind it the node checks who connects).
TEST_F(ConsoleE2eTest, AnotherUserCannotAttach) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the attach as another user";
  if (Shell("command -v setpriv").status != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
  startService("1-2");
  TelnetClient nina;
  call(nina, "Nina Newcomer", "nina1234");
  struct stat st {};
  ASSERT_EQ(stat((dir + "/RUN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The program must be reachable by the other user; the BBS directory is (mode 0755 above RUN).
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  const Ran stranger = Shell("setpriv --reuid=65534 --regid=65534 --clear-groups " + program + " console --dir " + dir +
                             " --node 1 --screen");
  EXPECT_EQ(stranger.status, 1) << stranger.out;
  EXPECT_NE(stranger.out.find("Permission denied"), std::string::npos) << stranger.out;
  EXPECT_EQ(stranger.out.find("Your choice"), std::string::npos) << "nothing of the screen: " << stranger.out;
  // The owner (root here) sees it.
  const Ran owner = bbs("console --node 1 --screen");
  EXPECT_EQ(owner.status, 0) << owner.out;
  EXPECT_NE(owner.out.find("Your choice:"), std::string::npos) << owner.out;
}

}  // namespace
