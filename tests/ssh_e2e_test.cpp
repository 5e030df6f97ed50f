// Callers over SSH, as people call: `bbshost listen --ssh-port` on the demo system, OpenSSH's
// own client in a pseudo-terminal (sshpass types its password), the screen read back through
// a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bbshost/store/user_file.h"
#include "host/user_record.h"
#include "tests/listener_fixture.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

class SshE2eTest : public ListenerFixture {
 protected:
  void SetUp() override {
    sshpass = ProgramPath("sshpass");
    if (ProgramPath("ssh").empty() || sshpass.empty())
      GTEST_SKIP() << "needs OpenSSH's client and sshpass (scripts/packages.sh installs them)";
    makeBbs("bbshost-ssh");
    keyPath = dir + "/SSH_HOST_ED25519_KEY";
  }

  // `bbshost listen` as a service of nodes 1 and 2, SSH only, once it takes connections.
  void startListener() {
    ListenerFixture::startListener({"--no-telnet", "--ssh-port", std::to_string(port), "--nodes", "1-2"});
    for (int i = 0; i < 100; ++i) {
      TelnetClient probe;
      if (probe.connect(port, 0.05)) return;
      usleep(50 * 1000);
    }
    FAIL() << "the listener never listened: " << ReadAll(root + "/listen.out");
  }

  // OpenSSH's client, its password typed by sshpass, in the terminal; extra: more options.
  bool call(PtyTerminal& term, const std::string& user, const std::string& password,
            std::vector<std::string> extra = {}) {
    // ssh takes the first value of an option: the test's own come first.
    std::vector<std::string> argv = {sshpass, "-p", password, "ssh", "-F", "/dev/null"};  // no user's settings
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const char* option : {"-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                               "LogLevel=ERROR", "-o", "PubkeyAuthentication=no", "-p"})
      argv.push_back(option);
    argv.push_back(std::to_string(port));
    argv.push_back(user + "@127.0.0.1");
    return term.start(argv);
  }
  // The log, the listener's output and the history together: where a password must never be.
  std::string everythingWritten() const {
    std::string all = ReadAll(root + "/listen.out");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
      if (entry.is_regular_file() && (entry.path().extension() == ".log" || entry.path().extension() == ".Log" ||
                                      entry.path().extension() == ".Old"))
        all += ReadAll(entry.path());
    return all;
  }
  // Waits until the log holds text; true when it does.
  bool logSays(const std::string& text, double seconds = 10) const {
    for (int i = 0; i < seconds * 20; ++i) {
      if (ReadAll(dir + "/bbshost.log").find(text) != std::string::npos) return true;
      usleep(50 * 1000);
    }
    return false;
  }

  std::string keyPath, sshpass;
};

// The sysop logs in with the BBS name (an underscore for the blank) and password: straight
// to the terminal check and the menu, no name prompt; the host key is private to its owner.
TEST_F(SshE2eTest, ABbsUserLogsInWithTheBbsPasswordAndSeesTheMenu) {
  startListener();
  struct stat st {};
  ASSERT_EQ(stat(keyPath.c_str(), &st), 0) << "the host key is made on the first start";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string key = ReadAll(keyPath);

  PtyTerminal term(25, 80);
  ASSERT_TRUE(call(term, "sam_sysop", "demo"));
  ASSERT_TRUE(term.waitFor("Does it look right?")) << term.screen();
  EXPECT_FALSE(term.contains("Your name:")) << "the SSH log-in is the log-in\n" << term.screen();
  term.send("y");
  ASSERT_TRUE(term.waitFor("Main menu")) << term.screen();
  ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
  EXPECT_TRUE(term.contains("[K]")) << "the sysop's editor\n" << term.screen();
  term.send("g");
  EXPECT_EQ(term.wait(), 0) << "the client ends when the caller logs off\n" << term.screen();
  EXPECT_TRUE(logSays("Logged off: Sam Sysop"));
  const std::string log = ReadAll(dir + "/bbshost.log");
  EXPECT_NE(log.find("SSH caller sam_sysop: terminal \"xterm\", UTF-8, 80 x 25"), std::string::npos) << log;

  // A second start takes the same key.
  EXPECT_EQ(stopListener(), 0);
  startListener();
  EXPECT_EQ(ReadAll(keyPath), key);
}

// A wrong password is refused, three times over, with the delay; the client gives up and the
// log names the user, never what was typed.
TEST_F(SshE2eTest, AWrongPasswordIsRefused) {
  startListener();
  PtyTerminal term(25, 80);
  ASSERT_TRUE(call(term, "Sam_Sysop", "not-the-one", {"-o", "NumberOfPasswordPrompts=3"}));
  const int status = term.wait(30);
  EXPECT_NE(status, 0) << term.screen();
  EXPECT_NE(status, -1) << "the client was refused, not left waiting\n" << term.screen();
  EXPECT_FALSE(term.contains("Main menu")) << term.screen();
  EXPECT_TRUE(logSays("Wrong password for Sam Sysop (1 of 3)"));
  EXPECT_EQ(everythingWritten().find("not-the-one"), std::string::npos) << "passwords are never logged";
  EXPECT_EQ(ReadAll(dir + "/bbshost.log").find("Logged in"), std::string::npos);
}

// The new-user name with any password registers a caller, who then calls again by name.
TEST_F(SshE2eTest, TheNewUserNameRegistersACallerWhoCallsAgain) {
  startListener();
  {
    PtyTerminal term(25, 80);
    ASSERT_TRUE(call(term, "new", "anything-goes"));
    ASSERT_TRUE(term.waitFor("New user registration")) << term.screen();
    ASSERT_TRUE(term.waitFor("Your name")) << term.screen();
    term.send("Sara Secure\r");
    registerFromPassword(term, "sesame42", "Bergen", "\r");
    ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
    EXPECT_FALSE(term.contains("[K]")) << term.screen();
    term.send("g");
    EXPECT_EQ(term.wait(), 0) << term.screen();
  }
  ASSERT_TRUE(logSays("Logged off: Sara Secure"));
  const int sara = bbshost::UserFile(dir + "/Users.Bbs").count() - 1;
  EXPECT_STREQ(storedUser(sara).name, "Sara Secure");
  EXPECT_STREQ(storedUser(sara).city, "Bergen");
  {
    PtyTerminal term(25, 80);
    ASSERT_TRUE(call(term, "SARA_SECURE", "sesame42"));
    ASSERT_TRUE(term.waitFor("Does it look right?")) << term.screen();
    term.send("y");
    ASSERT_TRUE(term.waitFor("Main menu")) << term.screen();
    term.send("g");
    EXPECT_EQ(term.wait(), 0) << term.screen();
  }
  EXPECT_TRUE(logSays("Logged off: Sara Secure"));
  EXPECT_EQ(+storedUser(sara).timesCalled, 2);
  const std::string written = everythingWritten();
  for (const char* secret : {"sesame42", "anything-goes"})
    EXPECT_EQ(written.find(secret), std::string::npos) << secret << " is in a log";
}

// A client that asks for no terminal is served at 80 x 24, and the log says so; a client that
// hangs up is a lost line whose record is written back.
TEST_F(SshE2eTest, NoTerminalIsServedAndAHangUpIsALostLine) {
  startListener();
  PtyTerminal term(25, 80);
  ASSERT_TRUE(call(term, "Sam_Sysop", "demo", {"-T"}));
  ASSERT_TRUE(term.waitFor("Does it look right?")) << term.screen();
  term.send("y\n");
  ASSERT_TRUE(term.waitFor("Main menu")) << term.screen();
  EXPECT_TRUE(logSays("asked for no terminal: served as 80 x 24"));
  const int before = +storedUser(0).timesCalled;
  term.signal(SIGKILL);  // the client dies: no log-off
  EXPECT_TRUE(logSays("Logged off: Sam Sysop"));
  EXPECT_EQ(+storedUser(0).timesCalled, before + 1) << "the call, counted at the write-back of the lost line";
}

// A host key file that cannot be used stops the listener before it listens, and the file is
// left as it was: never a new key over an old one.
TEST_F(SshE2eTest, AnUnusableHostKeyStopsTheListener) {
  struct Case {
    const char* name;
    std::string contents;
    mode_t mode;
    const char* said;
  } kCases[] = {
      {"garbage", "this is no key\n", 0600, "holds no private key"},
      {"cut short", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUA\n", 0600,
       "holds no private key"},
      {"empty", "", 0600, "holds no private key"},
      {"readable by others", "whatever\n", 0644, "can be read by others"},
  };
  for (const Case& c : kCases) {
    {
      std::ofstream out(keyPath, std::ios::binary | std::ios::trunc);
      out << c.contents;
    }
    chmod(keyPath.c_str(), c.mode);
    const std::string out = root + "/refused.out";
    const std::string command = std::string(BBSHOST_PROGRAM) + " listen --dir " + dir + " --no-console --ssh-port " +
                                std::to_string(port) + " >" + out + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << ": " << status;
    EXPECT_NE(ReadAll(out).find(c.said), std::string::npos) << c.name << ": " << ReadAll(out);
    EXPECT_NE(ReadAll(out).find(keyPath), std::string::npos) << c.name << ": the message names the file";
    EXPECT_EQ(ReadAll(keyPath), c.contents) << c.name << ": the file is left alone";
  }
  // A directory of that name is no key either.
  std::filesystem::remove(keyPath);
  std::filesystem::create_directory(keyPath);
  const std::string command = std::string(BBSHOST_PROGRAM) + " listen --dir " + dir + " --no-console --ssh-port " +
                              std::to_string(port) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// One node on a terminal, its console: an SSH caller's session shows there as a telnet
// caller's does, and the node waits for the next caller when it ends.
TEST_F(SshE2eTest, TheConsoleNodeServesAnSshCaller) {
  PtyTerminal console(25, 80);
  ASSERT_TRUE(
      console.start({BBSHOST_PROGRAM, "listen", "--dir", dir, "--no-telnet", "--ssh-port", std::to_string(port)}));
  ASSERT_TRUE(console.waitFor("Node is waiting for SSH callers.")) << console.screen();
  EXPECT_TRUE(console.waitFor("ssh -p " + std::to_string(port) + " Their_Name@127.0.0.1")) << console.screen();
  PtyTerminal caller(25, 80);
  ASSERT_TRUE(call(caller, "Sam_Sysop", "demo"));
  ASSERT_TRUE(caller.waitFor("Does it look right?")) << caller.screen();
  caller.send("y");
  ASSERT_TRUE(caller.waitFor("Main menu")) << caller.screen();
  ASSERT_TRUE(console.waitFor("Main menu")) << console.screen();
  EXPECT_TRUE(console.waitFor("Sam Sysop")) << "the status line names the caller\n" << console.screen();
  caller.send("g");
  EXPECT_EQ(caller.wait(), 0) << caller.screen();
  ASSERT_TRUE(console.waitFor("waiting for SSH callers")) << console.screen();
  console.send("q");
  EXPECT_EQ(console.wait(), 0) << console.screen();
}

// A service node serving an SSH caller has a console too: attached from another terminal, its
// Alt-V validates the caller, who sees the notice and the new message in the SSH client.
TEST_F(SshE2eTest, AnAttachedConsoleValidatesAnSshCaller) {
  startListener();
  ASSERT_EQ(std::system(
                (std::string(BBSHOST_PROGRAM) + " users set 2 password=nina1234 --dir " + dir + " >/dev/null").c_str()),
            0);
  PtyTerminal nina(25, 80);
  ASSERT_TRUE(call(nina, "Nina_Newcomer", "nina1234"));
  ASSERT_TRUE(nina.waitFor("Does it look right?")) << nina.screen();
  nina.send("y");
  ASSERT_TRUE(nina.waitFor("Your choice:")) << nina.screen();

  PtyTerminal console(25, 80);
  ASSERT_TRUE(console.start({BBSHOST_PROGRAM, "console", "--dir", dir, "--node", "1"}));
  ASSERT_TRUE(console.waitFor("Node 1  Nina Newcomer")) << console.screen();
  console.send("\x1Bv");
  ASSERT_TRUE(nina.waitFor("The sysop is changing your level")) << nina.screen();
  ASSERT_TRUE(console.waitFor("1 - New caller")) << console.screen();
  console.send("\r");
  console.drain(0.3);
  console.send("\x1B");
  ASSERT_TRUE(nina.waitFor("There's a new message for you")) << nina.screen();
  console.send("\x1Bx");
  EXPECT_EQ(console.wait(), 0) << console.screen();
  nina.send("g");
  EXPECT_EQ(nina.wait(), 0) << nina.screen();
  for (int i = 0; i < 100 && storedUser(1).level != 10; ++i) usleep(50 * 1000);
  EXPECT_EQ(storedUser(1).level, 10) << "New caller's level, written back";
}

// Two nodes, two SSH callers; a third is told the lines are busy, in its client.
TEST_F(SshE2eTest, ACallerBeyondTheLastNodeIsToldTheLinesAreBusy) {
  startListener();
  PtyTerminal first(25, 80), second(25, 80);
  // Three callers from three addresses: the brake on one address is not what turns one away.
  ASSERT_TRUE(call(first, "Sam_Sysop", "demo", {"-b", "127.0.0.2"}));
  ASSERT_TRUE(first.waitFor("Does it look right?")) << first.screen();
  ASSERT_TRUE(call(second, "Sam_Sysop", "demo", {"-b", "127.0.0.3"}));
  ASSERT_TRUE(second.waitFor("Does it look right?")) << second.screen();
  PtyTerminal third(25, 80);
  ASSERT_TRUE(call(third, "Sam_Sysop", "demo", {"-o", "LogLevel=INFO", "-b", "127.0.0.4"}));
  EXPECT_TRUE(third.waitFor("All lines are busy. Please call again later.")) << third.screen();
  EXPECT_NE(third.wait(20), 0) << third.screen();
  EXPECT_TRUE(first.contains("Does it look right?")) << "the callers on line stay\n" << first.screen();
  EXPECT_TRUE(logSays("SSH caller from 127.0.0.2"));
  EXPECT_TRUE(logSays("turned away: all lines busy"));
}

}  // namespace
