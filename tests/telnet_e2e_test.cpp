// Callers over telnet, as people call: `bbshost listen` on the demo system, telnet clients on
// this machine, their screens read back through a terminal emulator.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bbshost/store/jam.h"
#include "bbshost/store/node_lock.h"
#include "bbshost/store/node_status.h"
#include "bbshost/store/user_file.h"
#include "host/user_record.h"
#include "tests/listener_fixture.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

// How many connections the kernel queues for the TCP socket listening on loopback port `port`
// until it is accepted, as the kernel's socket diagnostics say (what `ss -lt` shows as Send-Q);
// -1 when no such socket is listed, -2 when the diagnostics cannot be asked here.
int ListenQueueLength(int port) {
  const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return -2;
  struct {
    struct nlmsghdr header;
    struct inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << TCP_LISTEN;
  int length = -1;
  bool asked = send(diag, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask);
  for (bool done = !asked; !done;) {
    alignas(struct nlmsghdr) char buffer[16384];
    const ssize_t n = recv(diag, buffer, sizeof buffer, 0);
    if (n <= 0) {
      asked = false;
      break;
    }
    const size_t size = static_cast<size_t>(n);
    for (size_t at = 0; at + sizeof(struct nlmsghdr) <= size;) {
      struct nlmsghdr h;
      std::memcpy(&h, buffer + at, sizeof h);
      if (h.nlmsg_len < sizeof h || at + h.nlmsg_len > size) break;
      if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) {
        done = true;
        asked = asked && h.nlmsg_type == NLMSG_DONE;
        break;
      }
      if (h.nlmsg_len >= NLMSG_LENGTH(sizeof(struct inet_diag_msg))) {
        struct inet_diag_msg m;
        std::memcpy(&m, buffer + at + NLMSG_HDRLEN, sizeof m);
        // For a listening socket the write queue's place holds the length of its queue.
        if (ntohs(m.id.idiag_sport) == port && m.id.idiag_src[0] == htonl(INADDR_LOOPBACK))
          length = static_cast<int>(m.idiag_wqueue);
      }
      at += NLMSG_ALIGN(h.nlmsg_len);
    }
  }
  close(diag);
  return asked ? length : -2;
}

class TelnetE2eTest : public ListenerFixture {
 protected:
  void SetUp() override { makeBbs("bbshost-telnet"); }

  // `bbshost listen` as a service of the nodes.
  void startListener(const std::string& nodes) {
    ListenerFixture::startListener({"--port", std::to_string(port), "--nodes", nodes});
  }

  // A line of the demo's BBSHOST.CFG, which holds it, replaced.
  void replaceInConfig(const std::string& line, const std::string& with) const {
    std::string cfg = ReadAll(dir + "/BBSHOST.CFG");
    const size_t at = cfg.find(line);
    ASSERT_NE(at, std::string::npos) << cfg;
    cfg.replace(at, line.size(), with);
    std::ofstream(dir + "/BBSHOST.CFG", std::ios::trunc) << cfg;
  }
  // A new user from the log-in prompt to the menu: name, password twice, city, ANSI, the
  // demo's four questions, and the look at the terminal.
  void registerUser(TelnetClient& c, const std::string& name, const std::string& password) {
    ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
    c.send(name + "\r\n");
    ASSERT_TRUE(c.waitFor("Are you a new user?")) << c.screen();
    c.send("y");
    registerFromPassword(c, password, "Tromso", "\r\n");
  }
  // On nodes 1-2: Olga registers and logs off, then calls again on caller and stays on line.
  // record: hers, from 0.
  void olgaOnLine(TelnetClient& caller, int& record) {
    startListener("1-2");
    {
      TelnetClient c;
      ASSERT_TRUE(c.connect(port));
      registerUser(c, "Olga Online", "letmein9");
      c.send("g");
      ASSERT_TRUE(c.waitForClose());
    }
    record = bbshost::UserFile(dir + "/Users.Bbs").count() - 1;
    ASSERT_TRUE(caller.connect(port));
    logIn(caller, "Olga Online", "letmein9");
  }
  // The sysop's editor (started in term on node 3) at record n (from 0), shown by its name,
  // with the level typed in but not yet saved.
  void editLevel(PtyTerminal& term, int n, const std::string& name, const std::string& level) {
    ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir, "--node", "3", "--module", "kalderus"}));
    ASSERT_TRUE(term.waitFor("Press [ENTER] to continue.")) << term.screen();
    term.send("\r");
    ASSERT_TRUE(term.waitFor("[S-N] Search-Next")) << term.screen();
    term.send("G");
    ASSERT_TRUE(term.waitFor("record number:")) << term.screen();
    term.send(std::to_string(n + 1) + "\r");
    ASSERT_TRUE(term.waitFor(name)) << term.screen();
    term.send("E");
    ASSERT_TRUE(term.waitFor("Edit")) << term.screen();
    for (int i = 0; i < 6; ++i) term.send("2");  // down to the level
    term.send("\r");
    term.drain(0.3);
    term.send(level + "\r");
    ASSERT_TRUE(term.waitFor("Level..........: " + level + " ")) << term.screen();
  }
  // Out of the field editor, out of the editor, saving on the way; the exit status.
  static int saveAndQuit(PtyTerminal& term) {
    int status = -1;
    for (int i = 0; i < 4 && status == -1; ++i) {
      term.send(term.contains("save it?") ? "y" : "q");
      status = term.wait(1);
    }
    return status;
  }
  // Waits (5 s at most) until the log says count times that name logged off; how many it says.
  int waitForLogOffs(const std::string& name, int count) const {
    auto logOffs = [&] {
      const std::string log = ReadAll(dir + "/bbshost.log");
      const std::string line = "Logged off: " + name;
      int n = 0;
      for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
      return n;
    };
    for (int i = 0; i < 100 && logOffs() < count; ++i) usleep(50 * 1000);
    return logOffs();
  }
};

// A person registers, answers the questionnaire, logs off, calls again, and reads the message
// the sysop wrote meanwhile; the sysop's editor finds the new user.
TEST_F(TelnetE2eTest, ANewUserRegistersCallsAgainAndReadsAMessage) {
  startListener("1-2");
  {
    TelnetClient c;
    ASSERT_TRUE(c.connect(port));
    registerUser(c, "Tess Telnet", "sesame42");
    EXPECT_FALSE(c.contains("[K]")) << "the editor is for the sysop only\n" << c.screen();
    c.send("g");
    EXPECT_TRUE(c.waitForClose()) << c.screen();
  }
  const int count = bbshost::UserFile(dir + "/Users.Bbs").count();
  const UserRecord tess = storedUser(count - 1);
  EXPECT_STREQ(tess.name, "Tess Telnet");
  EXPECT_STREQ(tess.city, "Tromso");
  EXPECT_EQ(+tess.level, 5) << "the demo's NewUserLevel";
  EXPECT_EQ(+tess.timesCalled, 1);
  const std::string answers = ReadAll(dir + "/ANSWERS/NEWUSER.ASW");
  EXPECT_NE(answers.find("Tess Telnet"), std::string::npos);
  EXPECT_NE(answers.find("About modem"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir + "/ANSWERS/NEWUSER.IDX"));
  EXPECT_EQ(ReadAll(dir + "/bbshost.log").find("sesame42"), std::string::npos) << "passwords are never logged";

  bbshost::JamWriter sysopArea(dir + "/MSGS/SYSOP");
  ASSERT_GE(sysopArea.post({"Sam Sysop", "Tess Telnet", "Welcome aboard", "Hello Tess, you are validated.", true,
                            std::time(nullptr)}),
            0);
  {
    TelnetClient c;
    ASSERT_TRUE(c.connect(port));
    logIn(c, "tess telnet", "sesame42");
    c.send("m");
    ASSERT_TRUE(c.waitFor("Subject: Welcome aboard")) << c.screen();
    EXPECT_TRUE(c.contains("Hello Tess, you are validated.")) << c.screen();
    // By the number a notice of a new message names.
    EXPECT_TRUE(c.contains("in message area #1, Sysop messages")) << c.screen();
    c.send("\r");
    ASSERT_TRUE(c.waitFor("Your choice:")) << c.screen();
    c.send("g");
    EXPECT_TRUE(c.waitForClose()) << c.screen();
  }
  EXPECT_EQ(+storedUser(count - 1).timesCalled, 2);

  // The sysop's own session finds her by name, from the index the registration wrote.
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir, "--node", "3", "--module", "kalderus"}));
  ASSERT_TRUE(term.waitFor("Press [ENTER] to continue.")) << term.screen();
  term.send("\r");
  ASSERT_TRUE(term.waitFor("[S-N] Search-Next")) << term.screen();
  term.send("S");
  ASSERT_TRUE(term.waitFor("Search for :")) << term.screen();
  term.send("Tess Telnet\r");
  ASSERT_TRUE(term.waitFor("Tromso")) << term.screen();
  EXPECT_NE(term.row(2).find("User Name......: Tess Telnet"), std::string::npos) << term.screen();
  term.send("A");
  ASSERT_TRUE(term.waitFor("About run a BBS")) << term.screen();
  term.send("\x1B");
  term.drain(0.3);
  term.send("q");
  EXPECT_EQ(term.wait(), 0) << term.screen();
  EXPECT_EQ(stopListener(), 0);
}

// Three callers at once on three nodes, each on a screen of its own; a fourth is told the
// lines are busy.
TEST_F(TelnetE2eTest, ThreeNodesServeThreeCallersAndTheFourthIsTurnedAway) {
  startListener("1-3");
  std::vector<std::unique_ptr<TelnetClient>> callers;
  for (int i = 0; i < 3; ++i) {
    callers.push_back(std::make_unique<TelnetClient>());
    callers.back()->from("127.0.0." + std::to_string(10 + i));  // three callers, three addresses
    ASSERT_TRUE(callers.back()->connect(port));
    ASSERT_TRUE(callers.back()->waitFor("Your name:")) << callers.back()->screen();
  }
  for (int i = 0; i < 3; ++i) callers[static_cast<size_t>(i)]->send("Caller Number " + std::to_string(i + 1) + "\r\n");
  for (int i = 0; i < 3; ++i) {
    TelnetClient& c = *callers[static_cast<size_t>(i)];
    ASSERT_TRUE(c.waitFor("Are you a new user?")) << c.screen();
    for (int other = 1; other <= 3; ++other)
      EXPECT_EQ(c.contains("Caller Number " + std::to_string(other)), other == i + 1) << c.screen();
  }
  TelnetClient fourth;
  fourth.from("127.0.0.13");
  ASSERT_TRUE(fourth.connect(port));
  EXPECT_TRUE(fourth.waitForRaw("All lines are busy")) << fourth.received();
  EXPECT_TRUE(fourth.waitForClose());

  // A line that is free again takes the next caller.
  callers[0]->close();
  TelnetClient next;
  bool served = false;
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    TelnetClient tryAgain;
    tryAgain.from("127.0.0.14");
    ASSERT_TRUE(tryAgain.connect(port));
    served = tryAgain.waitFor("Your name:", 2);
    if (!served) usleep(100 * 1000);
  }
  EXPECT_TRUE(served);
  const std::string log = ReadAll(dir + "/bbshost.log");
  EXPECT_NE(log.find("all lines busy"), std::string::npos) << log;
}

// The sysop edits an online caller's level in the editor on another node; the caller then
// hangs up. The file keeps the sysop's level and the caller's call.
TEST_F(TelnetE2eTest, ASysopsEditOfAnOnlineCallerSurvivesTheHangUp) {
  TelnetClient caller;
  int olga = -1;
  ASSERT_NO_FATAL_FAILURE(olgaOnLine(caller, olga));

  // The sysop's editor on node 3: go to her record, edit the level.
  PtyTerminal term(25, 80);
  ASSERT_NO_FATAL_FAILURE(editLevel(term, olga, "Olga Online", "77"));
  EXPECT_EQ(saveAndQuit(term), 0) << term.screen();
  ASSERT_EQ(+storedUser(olga).level, 77) << term.screen();

  caller.close();  // hangs up without logging off
  // Her second log-off, once the node has noticed.
  ASSERT_EQ(waitForLogOffs("Olga Online", 2), 2);
  const UserRecord after = storedUser(olga);
  EXPECT_EQ(+after.level, 77) << "the sysop's edit";
  EXPECT_EQ(+after.timesCalled, 2) << "the caller's own call\n" << ReadAll(dir + "/bbshost.log");
  EXPECT_EQ(stopListener(), 0);
}

// The sysop at the node's console presses Alt-V while a caller is on line: the caller is told
// to wait, the console shows the validator's windows, the pick applies a template to the live
// record, and the caller is told of the message it posted and reads it.
TEST_F(TelnetE2eTest, AltVAtTheConsoleValidatesTheCallerOnLine) {
  PtyTerminal console(25, 80);
  ASSERT_TRUE(console.start({BBSHOST_PROGRAM, "listen", "--dir", dir, "--port", std::to_string(port)}));
  ASSERT_TRUE(console.waitFor("waiting for a caller")) << console.screen();
  TelnetClient c;
  ASSERT_TRUE(c.connect(port));
  registerUser(c, "Vera Valid", "pass1234");
  ASSERT_TRUE(c.waitFor("Your choice:")) << c.screen();
  const int vera = bbshost::UserFile(dir + "/Users.Bbs").count() - 1;
  EXPECT_EQ(storedUser(vera).flags & 0x80000000u, 0u);

  console.send("\x1Bv");  // Alt-V, as a terminal sends it
  ASSERT_TRUE(console.waitFor("Templates")) << console.screen();
  ASSERT_TRUE(console.waitFor("1 - New caller")) << console.screen();
  ASSERT_TRUE(c.waitFor("The sysop is changing your level")) << c.screen();
  console.send("\r");  // the first template, "New caller": flag A on
  console.drain(0.5);
  console.send("\x1B");  // and out of the windows
  ASSERT_TRUE(c.waitFor("There's a new message for you in message area #1!")) << c.screen();
  ASSERT_TRUE(console.waitFor("Vera Valid")) << console.screen();

  c.send("m");
  ASSERT_TRUE(c.waitFor("Hello Vera!")) << c.screen();
  EXPECT_TRUE(c.contains("in message area #1")) << c.screen();
  c.send("q");
  ASSERT_TRUE(c.waitFor("Your choice:")) << c.screen();
  c.send("g");
  ASSERT_TRUE(c.waitForClose()) << c.screen();
  ASSERT_TRUE(console.waitFor("waiting for a caller")) << console.screen();
  EXPECT_NE(storedUser(vera).flags & 0x80000000u, 0u) << "the template's flag, in the file after log-off";
  console.send("q");
  EXPECT_EQ(console.wait(), 0) << console.screen();
}

// The console of a one-node `listen` after any call: what it shows from now on, nothing of what
// it showed before (what the node wrote meanwhile is read first).
void Fresh(PtyTerminal& console) {
  console.drain(0.2);
  console.feed("\x1B[H\x1B[2J");
}

// Alt-V at the console while the caller is at the menu: the templates open, Enter applies the
// first ("New caller": level 10, flag A) and the caller is told of the message.
void ValidateAtConsole(PtyTerminal& console, TelnetClient& c) {
  Fresh(console);
  console.send("\x1Bv");
  ASSERT_TRUE(console.waitFor("1 - New caller")) << console.screen();
  ASSERT_TRUE(c.waitFor("The sysop is changing your level")) << c.screen();
  console.send("\r");
  console.drain(0.5);
  console.send("\x1B");
  ASSERT_TRUE(c.waitFor("There's a new message for you in message area #1!")) << c.screen();
}

// A one-node `listen` keeps its validator however a call ends: after each way, the next caller
// (Nina Newcomer) is validated with Alt-V. Before a caller has logged in, Alt-V changes nobody.
// The validation is its own line in the history, by the sysop at the console, and her log-offs
// hold only the call's fields.
TEST_F(TelnetE2eTest, AltVWorksAfterEveryWayACallEnds) {
  PtyTerminal console(25, 80);
  ASSERT_TRUE(console.start({BBSHOST_PROGRAM, "listen", "--dir", dir, "--port", std::to_string(port)}));
  ASSERT_TRUE(console.waitFor("waiting for a caller")) << console.screen();
  const UserRecord nina = storedUser(1);
  const std::string password(nina.password, strnlen(nina.password, sizeof nina.password));
  ASSERT_STREQ(nina.name, "Nina Newcomer");
  std::string deleted, deletedPassword;  // a deleted user whose name no other user has
  {
    bbshost::UserFile users(dir + "/Users.Bbs");
    std::vector<std::string> live;
    std::vector<std::pair<std::string, std::string>> gone;
    UserRecord u;
    for (int n = 0; n < users.count(); ++n)
      if (users.read(n, u)) {
        const std::string name(u.name, strnlen(u.name, sizeof u.name));
        if (u.attributes & USER_ATTR_DELETED)
          gone.emplace_back(name, std::string(u.password, strnlen(u.password, sizeof u.password)));
        else
          live.push_back(name);
      }
    for (const auto& [name, pw] : gone)
      if (deleted.empty() && std::find(live.begin(), live.end(), name) == live.end()) {
        deleted = name;
        deletedPassword = pw;
      }
  }
  ASSERT_FALSE(deleted.empty());

  const struct {
    const char* name;
    std::function<void(TelnetClient&)> end;
  } kCases[] = {
      {"quit at the name prompt",
       [](TelnetClient& c) {
         ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
         c.close();
       }},
      {"three wrong passwords",
       [](TelnetClient& c) {
         ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
         c.send("Sam Sysop\r\n");
         ASSERT_TRUE(c.waitFor("Password:")) << c.screen();
         c.send("wrong1\r\nwrong2\r\nwrong3\r\n");
         ASSERT_TRUE(c.waitFor("Three wrong passwords", 20)) << c.screen();
         EXPECT_TRUE(c.waitForClose());
       }},
      {"a deleted user",
       [&](TelnetClient& c) {
         ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
         c.send(deleted + "\r\n");
         ASSERT_TRUE(c.waitFor("Password:")) << c.screen();
         c.send(deletedPassword + "\r\n");
         ASSERT_TRUE(c.waitFor("This account has been closed")) << c.screen();
         EXPECT_TRUE(c.waitForClose());
       }},
      {"hang-up at the menu",
       [&](TelnetClient& c) {
         logIn(c, "Sam Sysop", "demo");
         c.close();
       }},
      {"hang-up with the windows open",
       [&](TelnetClient& c) {
         logIn(c, "Sam Sysop", "demo");
         Fresh(console);
         console.send("\x1Bv");
         ASSERT_TRUE(console.waitFor("1 - New caller")) << console.screen();
         c.close();
         console.send("\x1B");  // the sysop leaves the windows; the node finds the line gone
       }},
      {"a log-off",
       [&](TelnetClient& c) {
         logIn(c, "Sam Sysop", "demo");
         c.send("g");
         EXPECT_TRUE(c.waitForClose());
       }},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    {
      TelnetClient c;
      ASSERT_TRUE(c.connect(port));
      ASSERT_NO_FATAL_FAILURE(k.end(c));
    }
    TelnetClient c;
    ASSERT_TRUE(c.connect(port));
    logIn(c, "Nina Newcomer", password);
    ASSERT_NO_FATAL_FAILURE(ValidateAtConsole(console, c));
    c.send("g");
    ASSERT_TRUE(c.waitForClose()) << c.screen();
  }
  EXPECT_EQ(+storedUser(1).level, 10);
  EXPECT_NE(storedUser(1).flags & 0x80000000u, 0u);

  // A new caller at the password prompt, Nina's call over: Alt-V takes nothing from her record.
  // F1 after it shows that the console's keys have been taken.
  const std::string ninaBefore = ReadAll(dir + "/Users.Bbs").substr(USER_RECORD_SIZE, USER_RECORD_SIZE);
  {
    TelnetClient c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
    c.send("Sam Sysop\r\n");
    ASSERT_TRUE(c.waitFor("Password:")) << c.screen();
    Fresh(console);
    console.send("\x1Bv");
    console.send("\x1BOP");  // F1: the status line's other half
    ASSERT_TRUE(console.waitFor("Alt-E edit")) << console.screen();
    EXPECT_FALSE(console.contains("Templates")) << console.screen();
    EXPECT_FALSE(c.contains("changing your level")) << c.screen();
    c.send("demo\r\n");
    ASSERT_TRUE(c.waitFor("Does it look right?")) << c.screen();
    c.send("y");
    ASSERT_TRUE(c.waitFor("Main menu")) << c.screen();
    c.send("g");
    ASSERT_TRUE(c.waitForClose()) << c.screen();
  }
  EXPECT_EQ(ReadAll(dir + "/Users.Bbs").substr(USER_RECORD_SIZE, USER_RECORD_SIZE), ninaBefore);

  // Nina's history: the first validation by the sysop at the console, level and flag; each
  // log-off the caller's, without them.
  const std::string out = root + "/history.out";
  ASSERT_EQ(std::system((std::string(BBSHOST_PROGRAM) + " users history 2 --dir " + dir + " >" + out).c_str()), 0);
  std::vector<std::string> entries;  // each: its heading line, then its fields' lines
  std::istringstream lines(ReadAll(out));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0) entries.emplace_back();
    if (!entries.empty()) entries.back() += line + "\n";
  }
  int byConsole = 0, logOffs = 0;
  for (const std::string& e : entries) {
    const std::string heading = e.substr(0, e.find('\n'));
    if (heading.find("sysop Sam Sysop at the console of node 1") != std::string::npos) {
      ++byConsole;
      EXPECT_NE(e.find("  level: 5 -> 10\n"), std::string::npos) << e;
      EXPECT_NE(e.find("  flags: none -> A\n"), std::string::npos) << e;
      EXPECT_EQ(e.find("timesCalled"), std::string::npos) << e;
    } else if (heading.find("caller Nina Newcomer") != std::string::npos) {
      ++logOffs;
      EXPECT_NE(e.find("  timesCalled: "), std::string::npos) << e;
      EXPECT_EQ(e.find("  level: "), std::string::npos) << e;
      EXPECT_EQ(e.find("  flags: "), std::string::npos) << e;
    }
  }
  EXPECT_EQ(byConsole, 1) << ReadAll(out);
  EXPECT_EQ(logOffs, static_cast<int>(std::size(kCases))) << ReadAll(out);
  EXPECT_NE(ReadAll(dir + "/bbshost.log").find("[node 1] Logged in: Nina Newcomer"), std::string::npos);
  console.send("q");
  EXPECT_EQ(console.wait(), 0) << console.screen();
}

// `bbshost users set` while a caller is on line on node 1 and the sysop's editor is open on
// node 3: the command changes a third user whom the editor holds, and the caller's own
// record. The editor's save keeps the command's fields, and the caller's log-off (the
// session's write-back of the live record) keeps what the command set in her record.
TEST_F(TelnetE2eTest, UsersSetWhileNodesRunLosesNothing) {
  const int third = 4;  // a demo user, on line nowhere
  const UserRecord thirdBefore = storedUser(third);
  TelnetClient caller;
  int olga = -1;
  ASSERT_NO_FATAL_FAILURE(olgaOnLine(caller, olga));

  // The editor on node 3 holds the third user, her level changed but not yet saved.
  PtyTerminal term(25, 80);
  const std::string thirdName(thirdBefore.name, strnlen(thirdBefore.name, sizeof thirdBefore.name));
  ASSERT_NO_FATAL_FAILURE(editLevel(term, third, thirdName, "77"));

  auto users = [&](const std::string& arguments) {
    const std::string command =
        std::string(BBSHOST_PROGRAM) + " users set " + arguments + " --dir " + dir + " >" + root + "/set.out 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(users(std::to_string(third + 1) + " city=Setville 'comment=set from the shell'"), 0)
      << ReadAll(root + "/set.out");
  ASSERT_EQ(users("'Olga Online' level=33 'comment=noted while on line'"), 0) << ReadAll(root + "/set.out");
  EXPECT_EQ(+storedUser(olga).level, 33);

  // The editor saves its level over the command's write.
  EXPECT_EQ(saveAndQuit(term), 0) << term.screen();
  const UserRecord thirdAfter = storedUser(third);
  EXPECT_EQ(+thirdAfter.level, 77) << "the editor's edit";
  EXPECT_STREQ(thirdAfter.city, "Setville") << "the command's edit";
  EXPECT_STREQ(thirdAfter.comment, "set from the shell");
  EXPECT_STREQ(thirdAfter.name, thirdBefore.name);

  // The caller logs off: her call is counted, and the command's fields stay.
  ASSERT_TRUE(caller.waitFor("Your choice:")) << caller.screen();
  caller.send("g");
  ASSERT_TRUE(caller.waitForClose()) << caller.screen();
  ASSERT_EQ(waitForLogOffs("Olga Online", 2), 2);
  const UserRecord after = storedUser(olga);
  EXPECT_EQ(+after.level, 33);
  EXPECT_STREQ(after.comment, "noted while on line");
  EXPECT_EQ(+after.timesCalled, 2) << ReadAll(dir + "/bbshost.log");
  // Each write is in the history: the command's two, the editor's, the log-off's.
  const std::string history = ReadAll(dir + "/UserHist.Log");
  EXPECT_NE(history.find("record=" + std::to_string(third + 1) + " {city: "), std::string::npos) << history;
  EXPECT_NE(history.find("record=" + std::to_string(third + 1) + " {level: "), std::string::npos) << history;
  EXPECT_EQ(stopListener(), 0);
}

// Two callers on a service of three nodes: `bbshost who` lists each on a node of its own,
// with name and line. One node killed with kill -9 has no time to write its record: who
// shows it free all the same, and the other caller still on line.
TEST_F(TelnetE2eTest, WhoListsTheCallersAndAKilledNodeAsFree) {
  startListener("1-3");
  const UserRecord nina = storedUser(1);
  const std::string ninaName(nina.name, strnlen(nina.name, sizeof nina.name));
  const std::string ninaPassword(nina.password, strnlen(nina.password, sizeof nina.password));
  TelnetClient sam, second;
  ASSERT_TRUE(sam.connect(port));
  ASSERT_NO_FATAL_FAILURE(logIn(sam, "Sam Sysop", "demo"));
  ASSERT_TRUE(second.connect(port));
  ASSERT_NO_FATAL_FAILURE(logIn(second, ninaName, ninaPassword));

  // who's json, a line per node: node number -> its object.
  auto who = [&] {
    std::map<int, std::string> nodes;
    const std::string out = root + "/who.out";
    const std::string command = std::string(BBSHOST_PROGRAM) + " who --format json --dir " + dir + " >" + out;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(out);
    std::istringstream lines(ReadAll(out));
    for (std::string line; std::getline(lines, line);) {
      int node = 0;
      if (std::sscanf(line.c_str(), "{\"node\":%d,", &node) == 1) nodes[node] = line;
    }
    return nodes;
  };
  auto nodeOf = [](const std::map<int, std::string>& nodes, const std::string& name) {
    for (const auto& [node, line] : nodes)
      if (line.find("\"name\":\"" + name + "\"") != std::string::npos) return node;
    return 0;
  };
  std::map<int, std::string> nodes = who();
  const int samNode = nodeOf(nodes, "Sam Sysop"), ninaNode = nodeOf(nodes, ninaName);
  ASSERT_TRUE(samNode >= 1 && samNode <= 3 && ninaNode >= 1 && ninaNode <= 3 && samNode != ninaNode)
      << samNode << " " << ninaNode << "\n"
      << ReadAll(root + "/who.out");
  for (const auto& [node, record] : {std::pair{samNode, 1}, std::pair{ninaNode, 2}}) {
    const std::string& line = nodes[node];
    for (const std::string& part : {std::string("\"state\":\"on line\""), "\"record\":" + std::to_string(record) + ",",
                                    std::string("\"line\":\"telnet\""), std::string("\"address\":\"127.0.0.1\""),
                                    std::string("\"where\":\"menu\"")})
      EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
  }

  bbshost::NodeStatus record;
  const std::string recordPath = dir + "/RUN/node" + std::to_string(ninaNode) + ".status";
  ASSERT_TRUE(bbshost::ReadNodeStatus(recordPath, record));
  ASSERT_GT(record.pid, 0);
  ASSERT_EQ(kill(record.pid, SIGKILL), 0);
  bool free = false;
  for (int i = 0; i < 100 && !free; ++i) {  // a hang guard: the kernel frees the lock as the process goes
    nodes = who();
    free = nodes[ninaNode].find("\"state\":\"free\"") != std::string::npos;
    if (!free) usleep(100 * 1000);
  }
  EXPECT_TRUE(free) << nodes[ninaNode];
  EXPECT_EQ(nodes[ninaNode].find(ninaName), std::string::npos) << nodes[ninaNode];
  ASSERT_TRUE(bbshost::ReadNodeStatus(recordPath, record));
  EXPECT_EQ(record.state, "on line") << "the killed node's record is left as it was";
  EXPECT_NE(nodes[samNode].find("\"state\":\"on line\""), std::string::npos) << nodes[samNode];
  EXPECT_EQ(stopListener(), 0);
}

// One address has MaxPerAddress connections open at most: a third is told so and closed before
// a node is given, while a caller from elsewhere gets a node; a connection that gives no name
// within LogInSeconds is closed.
TEST_F(TelnetE2eTest, OneAddressGetsTwoLinesAndTheLogInDeadline) {
  replaceInConfig("LogInSeconds  120", "LogInSeconds  5");
  startListener("1-4");
  TelnetClient first, second, third, elsewhere;
  for (TelnetClient* c : {&first, &second, &third}) c->from("127.0.0.20");
  ASSERT_TRUE(first.connect(port));
  ASSERT_TRUE(first.waitFor("Your name:")) << first.screen();
  ASSERT_TRUE(second.connect(port));
  ASSERT_TRUE(second.waitFor("Your name:")) << second.screen();
  ASSERT_TRUE(third.connect(port));
  EXPECT_TRUE(third.waitForRaw("Your address has 2 calls open already")) << third.received();
  EXPECT_TRUE(third.waitForClose());
  // An address that keeps calling is turned away each time, but said in the log once a minute.
  for (int i = 0; i < 5; ++i) {
    TelnetClient again;
    again.from("127.0.0.20");
    ASSERT_TRUE(again.connect(port));
    EXPECT_TRUE(again.waitForClose()) << again.received();
  }
  elsewhere.from("127.0.0.21");
  ASSERT_TRUE(elsewhere.connect(port));
  EXPECT_TRUE(elsewhere.waitFor("Your name:")) << elsewhere.screen();
  // Nobody types: the deadline ends every call (the wait is a hang guard, not a measure).
  for (TelnetClient* c : {&first, &second, &elsewhere}) {
    EXPECT_TRUE(c->waitForClose(60)) << c->screen();
    EXPECT_TRUE(c->contains("You did not log in within 5 seconds; the line is closed.")) << c->screen();
  }
  const std::string log = ReadAll(dir + "/bbshost.log");
  EXPECT_NE(log.find("turned away: 2 connections open from that address"), std::string::npos) << log;
  size_t lines = 0;
  for (size_t at = log.find("turned away"); at != std::string::npos; at = log.find("turned away", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("did not log in within 5 s"), std::string::npos) << log;
}

// Callers who come at once (a burst after a restart, many people at an event) wait in the
// kernel's queue while the listener starts their nodes one by one: a caller beyond a short
// queue is dropped and tries again only a second or more later. The queue holds as many as
// the system allows, well over the callers of a busy board.
TEST_F(TelnetE2eTest, TheTelnetPortQueuesManyCallersAtOnce) {
  startListener("1-2");
  TelnetClient c;
  ASSERT_TRUE(c.connect(port));
  ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
  const int length = ListenQueueLength(port);
  if (length == -2) GTEST_SKIP() << "the kernel's socket diagnostics (NETLINK_SOCK_DIAG) cannot be asked here";
  EXPECT_GE(length, 64);
  int allowed = 0;
  if (std::ifstream in("/proc/sys/net/core/somaxconn"); in >> allowed) {
    EXPECT_EQ(length, std::min(allowed, SOMAXCONN)) << "as many as the system allows";
  }
}

// NODES.LCK that cannot hold locks (a directory in its place) stops the service at its start
// with the reason, instead of telling every caller that the lines are busy.
TEST_F(TelnetE2eTest, ANodeLockFileThatCannotBeUsedStopsTheListener) {
  std::filesystem::create_directory(dir + "/NODES.LCK");
  startListener("1-2");
  int status = -1;
  for (int i = 0; i < 200 && waitpid(listener, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
  ASSERT_TRUE(WIFEXITED(status)) << "still listening: " << ReadAll(root + "/listen.out");
  listener = -1;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string said = ReadAll(root + "/listen.out");
  EXPECT_NE(said.find("NODES.LCK"), std::string::npos) << said;
  EXPECT_NE(said.find(std::strerror(EISDIR)), std::string::npos) << said;
  EXPECT_NE(ReadAll(dir + "/bbshost.log").find(std::strerror(EISDIR)), std::string::npos);
}

// A service whose every node another bbshost holds does not start (each caller would be told
// the lines are busy); one with some of them held says which, and serves on the others.
TEST_F(TelnetE2eTest, AServiceWhoseNodesAreHeldElsewhereSaysSo) {
  const bbshost::NodeLock held = bbshost::NodeLock::Take(dir + "/", 1);
  ASSERT_TRUE(held.taken());
  ListenerFixture::startListener({"--port", std::to_string(port), "--no-console"});
  int status = -1;
  for (int i = 0; i < 200 && waitpid(listener, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
  ASSERT_TRUE(WIFEXITED(status)) << "still listening: " << ReadAll(root + "/listen.out");
  listener = -1;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadAll(root + "/listen.out").find("node 1 is in use by another bbshost"), std::string::npos)
      << ReadAll(root + "/listen.out");

  startListener("1-2");
  TelnetClient c;
  ASSERT_TRUE(c.connect(port));
  logIn(c, "Sam Sysop", "demo");
  EXPECT_NE(ReadAll(root + "/listen.out").find("node 1 is in use by another bbshost"), std::string::npos)
      << ReadAll(root + "/listen.out");
  EXPECT_NE(ReadAll(dir + "/bbshost.log").find("[node 2] Logged in: Sam Sysop"), std::string::npos);
}

// The caller is told why the line ends: the menu's log-off thanks by name, a shutdown of the
// service says so.
TEST_F(TelnetE2eTest, TheCallerIsToldWhyTheLineEnds) {
  startListener("1-2");
  TelnetClient leaving, staying;
  ASSERT_TRUE(leaving.connect(port));
  logIn(leaving, "Sam Sysop", "demo");
  leaving.send("g");
  EXPECT_TRUE(leaving.waitForClose()) << leaving.screen();
  EXPECT_TRUE(leaving.contains("Thank you for calling, Sam Sysop. Goodbye!")) << leaving.screen();
  ASSERT_TRUE(staying.connect(port));
  logIn(staying, "Sam Sysop", "demo");
  EXPECT_EQ(stopListener(), 0);
  EXPECT_TRUE(staying.waitForClose()) << staying.screen();
  EXPECT_TRUE(staying.contains("The BBS is shutting down")) << staying.screen();
  EXPECT_TRUE(staying.contains("Please call again later.")) << staying.screen();
}

// What cannot be listened on says the way out: a low port without the right to bind it, a
// node range beyond the numbers there are.
TEST_F(TelnetE2eTest, AListenerThatCannotStartSaysWhatWouldDo) {
  const std::string program = BBSHOST_PROGRAM;
  auto said = [](const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
      char buffer[1024];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
      pclose(p);
    }
    return out;
  };
  const std::string range = said(program + " listen --dir " + dir + " --nodes 1-300");
  EXPECT_NE(range.find("from 1 to 255"), std::string::npos) << range;
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "needs root and setpriv to try a low port as another user";
  // The BBS is the stranger's, so that the look at what the listener writes lets it on; it may
  // not bind port 23.
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(lchown(dir.c_str(), 65534, 65534), 0);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
  const std::string low = said("setpriv --reuid=65534 --regid=65534 --clear-groups " + program + " listen --dir " +
                               dir + " --nodes 1-2 --port 23");
  EXPECT_NE(low.find("port 23"), std::string::npos) << low;
  EXPECT_NE(low.find("CAP_NET_BIND_SERVICE"), std::string::npos) << low;
  EXPECT_NE(low.find("above 1023"), std::string::npos) << low;
}

// A caller who types nothing for IdleSeconds is told why before the line closes; the key is
// BBSHOST.CFG's, not a fixed time.
TEST_F(TelnetE2eTest, AnIdleCallerIsToldWhyTheLineCloses) {
  replaceInConfig("IdleSeconds   300", "IdleSeconds   2");
  startListener("1-2");
  TelnetClient c;
  ASSERT_TRUE(c.connect(port));
  ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
  EXPECT_TRUE(c.waitFor("You have been idle too long; the line is closed.")) << c.screen();
  EXPECT_TRUE(c.waitForClose()) << c.screen();
  EXPECT_NE(ReadAll(dir + "/bbshost.log").find("idle time-out: no key for 2 s"), std::string::npos)
      << ReadAll(dir + "/bbshost.log");
}

// A validation message of 30 lines, each ended in LF CR as a validation posts it, is read
// whole: page by page on the caller's 24 rows, one row a line, the tear line at its end.
TEST_F(TelnetE2eTest, ALongValidationMessageIsReadPageByPage) {
  std::string text;
  auto number = [](size_t n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  for (size_t i = 1; i <= 30; ++i) text += "Line " + number(i) + " of the welcome\n";
  std::ofstream(dir + "/VALIDATE.001", std::ios::trunc) << text;
  ASSERT_EQ(std::system(
                (std::string(BBSHOST_PROGRAM) + " users validate 1 --template 1 --dir " + dir + " >/dev/null").c_str()),
            0);
  startListener("1-2");
  TelnetClient c;
  ASSERT_TRUE(c.connect(port));
  logIn(c, "Sam Sysop", "demo");
  c.send("m");
  ASSERT_TRUE(c.waitFor("Message 1 of 2")) << c.screen();
  c.send("\r");
  ASSERT_TRUE(c.waitFor("Message 2 of 2")) << c.screen();
  std::vector<std::string> seen;
  bool tearLine = false;
  for (int page = 0; page < 5; ++page) {
    ASSERT_TRUE(c.waitFor("] back to the menu")) << c.screen();
    int previous = 0;
    for (int r = 1; r <= 23; ++r) {
      const std::string line = c.row(r);
      if (line.rfind("--- KALDERUS Version", 0) == 0) tearLine = true;
      if (line.rfind("Line ", 0) != 0) continue;
      if (previous > 0) {
        EXPECT_EQ(r, previous + 1) << c.screen();
      }
      previous = r;
      seen.push_back(line);
    }
    if (!c.contains("-- more --")) break;
    EXPECT_NE(c.row(24).find("-- more --"), std::string::npos) << c.screen();
    c.send("\r");
    ASSERT_TRUE(c.waitFor("Line " + number(seen.size() + 1))) << c.screen();
  }
  ASSERT_EQ(seen.size(), 30u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], "Line " + number(i + 1) + " of the welcome");
  EXPECT_TRUE(tearLine) << c.screen();
  EXPECT_NE(c.row(24).find("[Enter] back to the menu"), std::string::npos) << c.screen();
  c.send("\r");
  ASSERT_TRUE(c.waitFor("Your choice:")) << c.screen();
}

// A terminal of today that calls itself "ansi" is sent CP437 and shows no box: the caller
// says No, picks ANSI and UTF-8 in plain text, and sees the box and the menu's frame. The
// "y" of the new user's question stays on the screen the registration goes on below.
TEST_F(TelnetE2eTest, AUtf8TerminalThatCallsItselfAnsiChoosesUtf8) {
  startListener("1-2");
  TelnetClient c;
  c.nameTerminal("ansi");
  ASSERT_TRUE(c.connect(port));
  ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
  c.send("Uma Unicode\r\n");
  ASSERT_TRUE(c.waitFor("Are you a new user?")) << c.screen();
  c.send("y");
  ASSERT_TRUE(c.waitFor("Choose a password")) << c.screen();
  EXPECT_TRUE(c.contains("Are you a new user? [y/N] Yes")) << c.screen();
  c.send("unicode9\r\n");
  ASSERT_TRUE(c.waitFor("once more")) << c.screen();
  c.send("unicode9\r\n");
  ASSERT_TRUE(c.waitFor("Your city")) << c.screen();
  c.send("Bergen\r\n");
  ASSERT_TRUE(c.waitFor("Your choice:")) << c.screen();
  c.send("a");
  for (const char* question : {"hear of this BBS", "modem", "areas interest", "run a BBS"}) {
    ASSERT_TRUE(c.waitFor(question)) << c.screen();
    c.send(std::string("About ") + question + "\r\n");
  }
  ASSERT_TRUE(c.waitFor("Does it look right?")) << c.screen();
  EXPECT_FALSE(c.contains("\u2554")) << "CP437 lines on a UTF-8 terminal\n" << c.screen();
  c.send("n");
  ASSERT_TRUE(c.waitFor("What does your terminal show?")) << c.screen();
  c.send("a");
  ASSERT_TRUE(c.waitFor("Which character set does your terminal use?")) << c.screen();
  c.send("u");
  ASSERT_TRUE(c.waitFor("\u2554\u2550\u2550")) << c.screen();  // the box's frame, in UTF-8
  EXPECT_TRUE(c.contains("Does it look right?")) << c.screen();
  c.send("y");
  ASSERT_TRUE(c.waitFor("Main menu")) << c.screen();
  EXPECT_TRUE(c.contains("\u2554\u2550")) << c.screen();
  c.send("g");
  EXPECT_TRUE(c.waitForClose()) << c.screen();
  EXPECT_NE(ReadAll(dir + "/bbshost.log").find("Character set of Uma Unicode for this call: UTF-8"), std::string::npos);
}

}  // namespace
