// A password, on every way one is given or changed, reaches neither the history of the user
// file, nor the log, nor the title of any bbshost process (what ps shows), nor what a command
// prints: each way as a sysop or a caller takes it, the files and the titles read afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bbshost/store/user_file.h"
#include "host/user_record.h"
#include "tests/listener_fixture.h"
#include "tests/process_titles.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

using process_titles::BbshostTitles;
using process_titles::TitleOf;

struct Ran {
  int status = -1;
  std::string out;  // standard output and error together
};

std::string Hex(const std::string& text) {
  std::string out;
  char b[3];
  for (unsigned char c : text) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// Whether a lock on the file with this inode waits for another (a "->" line of /proc/locks).
bool SomeoneWaitsOn(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string mark = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find(" -> ") != std::string::npos && line.find(mark) != std::string::npos) return true;
  return false;
}

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

class PasswordPathsTest : public ListenerFixture {
 public:
  void SetUp() override {
    makeBbs("bbshost-secrets");
    sshPort = FreePort();
    while (sshPort == port) sshPort = FreePort();
    startListener({"--port", std::to_string(port), "--ssh-port", std::to_string(sshPort), "--nodes", "1-3"});
    ASSERT_GT(process_titles::WaitForTitle("bbshost: listener nodes 1-3"), 0) << ReadAll(root + "/listen.out");
  }

  // The titles of every bbshost process just now, kept for the case's check.
  void lookAtTitles() {
    for (const auto& [pid, title] : BbshostTitles()) titles += title + "\n";
  }
  // The node (1-3) whose title names the caller, once one does; 0 when none does.
  int nodeShowing(const std::string& name) {
    for (int i = 0; i < 200; ++i) {
      for (const auto& [pid, title] : BbshostTitles()) {
        int node = 0;
        char rest[128] = "";
        if (std::sscanf(title.c_str(), "bbshost: node %d %127[^\n]", &node, rest) == 2 && name == rest) return node;
      }
      usleep(50 * 1000);
    }
    return 0;
  }

  // `bbshost ARGS --dir DIR` with input on its standard input. held: a record (from 0) this
  // test holds locked until the command waits for it: the titles are looked at while it waits,
  // after its start, with its arguments still on its command line.
  Ran bbs(std::vector<std::string> args, const std::string& input = "", int held = -1) {
    Ran ran;
    int lock = -1;
    struct stat file {};
    if (held >= 0) {
      lock = open((dir + "/Users.Bbs").c_str(), O_RDWR | O_CLOEXEC);
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = static_cast<off_t>(held) * USER_RECORD_SIZE;
      range.l_len = USER_RECORD_SIZE;
      EXPECT_EQ(fcntl(lock, F_OFD_SETLK, &range), 0) << std::strerror(errno);
      fstat(lock, &file);
    }
    args.insert(args.begin(), BBSHOST_PROGRAM);
    args.push_back("--dir");
    args.push_back(dir);
    const std::string outPath = root + "/command.out";
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return ran;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[0], STDIN_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      freopen(outPath.c_str(), "w", stdout);
      freopen(outPath.c_str(), "a", stderr);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(BBSHOST_PROGRAM, argv.data());
      _exit(127);
    }
    close(pipeFds[0]);
    (void)!write(pipeFds[1], input.data(), input.size());
    close(pipeFds[1]);
    if (held >= 0) {
      bool waits = false;
      for (int i = 0; i < 400 && !waits; ++i) {  // a hang guard, no timing
        waits = SomeoneWaitsOn(file.st_ino);
        if (!waits) usleep(25 * 1000);
      }
      EXPECT_TRUE(waits) << "the command never waited for the record";
      EXPECT_NE(TitleOf(pid).find(" users set 2"), std::string::npos) << TitleOf(pid);
      lookAtTitles();
      close(lock);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = ReadAll(outPath);
    outputs += ran.out;
    return ran;
  }
  void setNinasPassword(const std::string& password) {
    const Ran r = bbs({"users", "set", "2", "--password-stdin"}, password + "\n");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  std::string ninasPassword() const {
    const UserRecord u = storedUser(1);
    return Text(u.password, sizeof u.password);
  }
  // Waits until the log says count times that name logged off.
  void waitForLogOff(const std::string& name) const {
    for (int i = 0; i < 200 && ReadAll(dir + "/bbshost.log").find("Logged off: " + name) == std::string::npos; ++i)
      usleep(50 * 1000);
  }

  // ---- the ways a password is given or changed

  void registerOverTelnet(const std::string& password) {
    TelnetClient c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
    c.send("Pat Private\r\n");
    ASSERT_TRUE(c.waitFor("Are you a new user?")) << c.screen();
    c.send("y");
    ASSERT_NO_FATAL_FAILURE(registerFromPassword(c, password, "Tromso", "\r\n"));
    ASSERT_GT(nodeShowing("Pat Private"), 0);
    lookAtTitles();
    c.send("g");
    ASSERT_TRUE(c.waitForClose()) << c.screen();
    bbshost::UserFile users(dir + "/Users.Bbs");
    UserRecord u{};
    ASSERT_TRUE(users.read(users.count() - 1, u));
    EXPECT_EQ(Text(u.name, sizeof u.name), "Pat Private");
    EXPECT_EQ(Text(u.password, sizeof u.password), password);
  }
  // A wrong password first (the right one and more), then the right one.
  void logInOverTelnet(const std::string& password) {
    ASSERT_NO_FATAL_FAILURE(setNinasPassword(password));
    TelnetClient c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
    c.send("Nina Newcomer\r\n");
    ASSERT_TRUE(c.waitFor("Password:")) << c.screen();
    c.send(password + "x\r\n");
    ASSERT_TRUE(c.waitFor("Wrong password.")) << c.screen();
    ASSERT_NO_FATAL_FAILURE(logIn(c, "Nina Newcomer", password));
    ASSERT_GT(nodeShowing("Nina Newcomer"), 0);
    lookAtTitles();
    c.send("g");
    ASSERT_TRUE(c.waitForClose()) << c.screen();
    waitForLogOff("Nina Newcomer");
  }
  void logInOverSsh(const std::string& password) {
    ASSERT_NO_FATAL_FAILURE(setNinasPassword(password));
    PtyTerminal term(25, 80);
    ASSERT_TRUE(
        term.start({ProgramPath("sshpass"), "-p", password, "ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=no",
                    "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", "PubkeyAuthentication=no", "-p",
                    std::to_string(sshPort), "Nina_Newcomer@127.0.0.1"}));
    ASSERT_TRUE(term.waitFor("Does it look right?")) << term.screen();
    term.send("y");
    ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
    ASSERT_GT(nodeShowing("Nina Newcomer"), 0);
    lookAtTitles();
    term.send("g");
    EXPECT_EQ(term.wait(), 0) << term.screen();
    waitForLogOff("Nina Newcomer");
  }
  void setOnTheCommandLine(const std::string& password) {
    const Ran r = bbs({"users", "set", "2", "password=" + password}, "", 1);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  password: changed\n"), std::string::npos) << r.out;
    EXPECT_EQ(ninasPassword(), password);
  }
  void setFromStandardInput(const std::string& password) {
    const Ran r = bbs({"users", "set", "2", "--password-stdin"}, password + "\n", 1);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ninasPassword(), password);
  }
  // KALDERUS on a node of its own: Nina's record, the password field typed over, saved.
  void theEditorsPasswordField(const std::string& password) {
    PtyTerminal term(25, 80);
    ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir, "--node", "9", "--module", "kalderus"}));
    ASSERT_TRUE(term.waitFor("Press [ENTER] to continue.")) << term.screen();
    term.send("\r");
    ASSERT_TRUE(term.waitFor("[S-N] Search-Next")) << term.screen();
    term.send("G");
    ASSERT_TRUE(term.waitFor("record number:")) << term.screen();
    term.send("2\r");
    ASSERT_TRUE(term.waitFor("Nina Newcomer")) << term.screen();
    term.send("E");
    ASSERT_TRUE(term.waitFor("Edit")) << term.screen();
    term.send("2");  // down to the password
    term.send("\r");
    term.drain(0.3);
    term.send(password + "\r");
    term.drain(0.3);
    lookAtTitles();
    int status = -1;
    for (int i = 0; i < 4 && status == -1; ++i) {
      term.send(term.contains("save it?") ? "y" : "q");
      status = term.wait(1);
    }
    EXPECT_EQ(status, 0) << term.screen();
    EXPECT_EQ(ninasPassword(), password) << term.screen();
  }
  // Nina on line; at her node's console the sysop raises her level with a cursor key and
  // validates her with Alt-V: lines of the history at once, her record in each; then her
  // log-off's line.
  void theConsolesKeysAndAltV(const std::string& password) {
    ASSERT_NO_FATAL_FAILURE(setNinasPassword(password));
    TelnetClient nina;
    ASSERT_TRUE(nina.connect(port));
    ASSERT_NO_FATAL_FAILURE(logIn(nina, "Nina Newcomer", password));
    const int node = nodeShowing("Nina Newcomer");
    ASSERT_GT(node, 0);
    PtyTerminal console(25, 80);
    ASSERT_TRUE(console.start({BBSHOST_PROGRAM, "console", "--dir", dir, "--node", std::to_string(node)}));
    ASSERT_TRUE(console.waitFor("Alt-X detach")) << console.screen();
    const uint16_t level = storedUser(1).level;
    console.send("\x1BOC");  // cursor right (a terminal in keypad mode): her level one up
    for (int i = 0; i < 200 && storedUser(1).level == level; ++i) usleep(25 * 1000);
    EXPECT_NE(storedUser(1).level, level) << console.screen();
    console.send("\x1Bv");  // Alt-V
    ASSERT_TRUE(console.waitFor("1 - New caller")) << console.screen();
    console.send("\r");
    console.drain(0.3);
    console.send("\x1B");
    ASSERT_TRUE(nina.waitFor("There's a new message for you")) << nina.screen();
    lookAtTitles();
    console.send("\x1Bx");  // Alt-X
    EXPECT_EQ(console.wait(), 0) << console.screen();
    nina.send("g");
    ASSERT_TRUE(nina.waitForClose()) << nina.screen();
    waitForLogOff("Nina Newcomer");
    EXPECT_NE(ReadAll(dir + "/UserHist.Log").find("at the console of node " + std::to_string(node)), std::string::npos);
  }
  // A password changed with the level, and the change reverted: the level goes back, the
  // password stays, and neither it nor the one before is printed or kept.
  void revertOfAPasswordChange(const std::string& password) {
    const std::string before = ninasPassword();
    Ran r = bbs({"users", "set", "2", "password=" + password, "level=42"}, "", 1);
    ASSERT_EQ(r.status, 0) << r.out;
    r = bbs({"users", "revert", "2", "--last"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("password: changed since, and left as it is"), std::string::npos) << r.out;
    EXPECT_EQ(ninasPassword(), password);
    EXPECT_NE(storedUser(1).level, 42);
    r = bbs({"users", "history", "2"});
    EXPECT_NE(r.out.find("  password: changed\n  level: "), std::string::npos) << r.out;
    EXPECT_EQ((r.out + ReadAll(dir + "/UserHist.Log")).find(before), std::string::npos) << "nor the one before";
  }

  int sshPort = 0;
  std::string titles;   // every title looked at during a case
  std::string outputs;  // every command's output during a case
};

TEST_F(PasswordPathsTest, NoPasswordInTheHistoryTheLogOrAProcessTitle) {
  using Path = void (PasswordPathsTest::*)(const std::string&);
  struct Case {
    const char* name;
    const char* password;
    Path path;
    bool ssh;
  } kCases[] = {
      {"registration over telnet", "Reg1sterPw", &PasswordPathsTest::registerOverTelnet, false},
      {"log-in over telnet, a wrong password first", "TelnetL0gin", &PasswordPathsTest::logInOverTelnet, false},
      {"log-in over SSH", "SshL0gin77", &PasswordPathsTest::logInOverSsh, true},
      {"users set password=", "CmdLinePw1", &PasswordPathsTest::setOnTheCommandLine, false},
      {"users set --password-stdin", "StdInPw22", &PasswordPathsTest::setFromStandardInput, false},
      {"the editor's password field", "Ed1torField", &PasswordPathsTest::theEditorsPasswordField, false},
      {"the console's keys and Alt-V", "C0nsoleKeys", &PasswordPathsTest::theConsolesKeysAndAltV, false},
      {"users revert of a password change", "Rev3rtMe", &PasswordPathsTest::revertOfAPasswordChange, false},
  };
  const bool canSsh = !ProgramPath("ssh").empty() && !ProgramPath("sshpass").empty();
  std::vector<std::string> skipped;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.ssh && !canSsh) {
      skipped.push_back(c.name);
      continue;
    }
    titles.clear();
    outputs.clear();
    ASSERT_NO_FATAL_FAILURE((this->*c.path)(c.password));
    EXPECT_FALSE(titles.empty()) << "the titles were looked at";
    const std::string history = ReadAll(dir + "/UserHist.Log") + ReadAll(dir + "/UserHist.Old");
    const std::string log = ReadAll(dir + "/bbshost.log") + ReadAll(root + "/listen.out");
    for (const std::string& secret : {std::string(c.password), Hex(c.password)}) {
      EXPECT_EQ(history.find(secret), std::string::npos) << secret << "\n" << history;
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
    EXPECT_EQ(titles.find(c.password), std::string::npos) << titles;
    EXPECT_EQ(outputs.find(c.password), std::string::npos) << outputs;
  }
  // A password set on one way must not turn up later on another's (the record a later write
  // keeps as it was before holds it): every case's, in everything written by the end.
  const std::string written = ReadAll(dir + "/UserHist.Log") + ReadAll(dir + "/UserHist.Old") +
                              ReadAll(dir + "/bbshost.log") + ReadAll(root + "/listen.out");
  for (const Case& c : kCases)
    for (const std::string& secret : {std::string(c.password), Hex(c.password)})
      EXPECT_EQ(written.find(secret), std::string::npos) << c.name << ": " << secret;
  if (!skipped.empty()) GTEST_SKIP() << "needs OpenSSH's client and sshpass: " << skipped.front();
}

}  // namespace
