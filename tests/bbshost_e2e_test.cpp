// bbshost as a person runs it: the demo system, a local session in a terminal, keys typed,
// the screen read back through a terminal emulator.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/user_record.h"
#include "tests/hang_guard.h"
#include "tests/jam_raw.h"
#include "tests/pty_terminal.h"

namespace {

class BbshostE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bbshost-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    dir = root + "/bbs";
    std::string command = std::string(BBSHOST_PROGRAM) + " demo " + dir + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::string root, dir;
};

TEST_F(BbshostE2eTest, MenuAndStatusLineThenLogOff) {
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir}));
  ASSERT_TRUE(term.waitFor("Level 100")) << term.screen();
  ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
  EXPECT_NE(term.row(2).find("Main menu"), std::string::npos) << term.screen();
  EXPECT_NE(term.row(5).find("[K] Kalderus user editor"), std::string::npos) << term.screen();
  EXPECT_NE(term.row(25).find("Node 1  Sam Sysop"), std::string::npos) << term.screen();
  EXPECT_NE(term.row(25).find("Level 100"), std::string::npos) << term.screen();
  // The demo left the sysop a message.
  term.send("m");
  ASSERT_TRUE(term.waitFor("back to the menu")) << term.screen();
  EXPECT_TRUE(term.contains("Subject: Welcome to your demo BBS")) << term.screen();
  EXPECT_TRUE(term.contains("To     : Sam Sysop")) << term.screen();
  term.send("\r");
  ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
  term.send("g");
  EXPECT_EQ(term.wait(), 0) << term.screen();
}

// The README's run: straight into the user editor on the demo system and back to the shell.
TEST_F(BbshostE2eTest, EditorOnTheDemoSystemAndBack) {
  PtyTerminal term(25, 80);
  setenv("BBSHOST_SCREEN_DUMP", (root + "/model.txt").c_str(), 1);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir, "--module", "kalderus"}));
  unsetenv("BBSHOST_SCREEN_DUMP");
  // The prompt is drawn last: once it shows, the node is waiting for the key.
  ASSERT_TRUE(term.waitFor("Press [ENTER] to continue.")) << term.screen();
  EXPECT_NE(term.row(8).find("KALDERUS 1.30B-WRLD3"), std::string::npos) << term.screen();
  EXPECT_NE(term.row(9).find("The Kalderus Remote User Editor."), std::string::npos) << term.screen();
  EXPECT_NE(term.row(23).find("Press [ENTER] to continue."), std::string::npos) << term.screen();
  term.send("\r");
  ASSERT_TRUE(term.waitFor("[S-N] Search-Next")) << term.screen();
  EXPECT_NE(term.row(1).find("Record    1 /  324"), std::string::npos) << term.screen();
  EXPECT_NE(term.row(2).find("User Name......: Sam Sysop"), std::string::npos) << term.screen();
  EXPECT_NE(term.row(24).find("[S-N] Search-Next"), std::string::npos) << term.screen();
  EXPECT_EQ(term.row(1).substr(0, 7), " \u2554\u2550");  // the frame, as UTF-8 box drawing
  // The cursor key is held back from the host and moves the editor like the keypad's 6.
  term.send("\x1BOC");  // what a terminal in keypad mode sends for the right arrow
  ASSERT_TRUE(term.waitFor("Record    2 /  324")) << term.screen();
  term.send("7");
  ASSERT_TRUE(term.waitFor("Record    1 /  324")) << term.screen();
  // Once the node waits, the terminal shows exactly the node's screen model. The last bytes
  // may still be on their way: look again for a while before calling it a difference.
  std::vector<std::string> model;
  for (int attempt = 0; attempt < 50; ++attempt) {
    term.drain(0.1);
    model.clear();
    std::ifstream dump(root + "/model.txt");
    for (std::string line; model.size() < 25 && std::getline(dump, line);) model.push_back(line);
    bool same = model.size() == 25;
    for (int row = 1; same && row <= 25; ++row) same = term.row(row) == model[static_cast<size_t>(row - 1)];
    if (same) break;
  }
  ASSERT_EQ(model.size(), 25u);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(term.row(row), model[static_cast<size_t>(row - 1)]) << "row " << row;
  term.send("q");
  EXPECT_EQ(term.wait(), 0) << term.screen();
}

// What the README tells a newcomer to try: "V" on the demo's waiting user.
TEST_F(BbshostE2eTest, ValidatingTheDemosWaitingUser) {
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir, "--module", "kalderus"}));
  ASSERT_TRUE(term.waitFor("Press [ENTER] to continue.")) << term.screen();
  term.send("\r");
  ASSERT_TRUE(term.waitFor("[S-N] Search-Next")) << term.screen();
  term.send("6");
  ASSERT_TRUE(term.waitFor("Level..........: 5 ")) << term.screen();
  EXPECT_NE(term.row(2).find("Nina Newcomer"), std::string::npos) << term.screen();
  term.send("V");
  ASSERT_TRUE(term.waitFor("Go back to template editor")) << term.screen();
  EXPECT_NE(term.row(6).find("Validate templates"), std::string::npos) << term.screen();
  EXPECT_NE(term.row(8).find("New caller"), std::string::npos) << term.screen();
  EXPECT_NE(term.row(10).find("Suspended"), std::string::npos) << term.screen();
  term.send("A");
  ASSERT_TRUE(term.waitFor("[S-N] Search-Next")) << term.screen();
  ASSERT_TRUE(term.waitFor("Flags..........: A------")) << term.screen();
  EXPECT_NE(term.row(8).find("Level..........: 10 "), std::string::npos) << term.screen();
  term.send("q");
  EXPECT_EQ(term.wait(), 0) << term.screen();

  std::ifstream users(dir + "/Users.Bbs", std::ios::binary);
  UserRecord u{};
  users.seekg(USER_RECORD_SIZE);
  ASSERT_TRUE(users.read(reinterpret_cast<char*>(&u), sizeof u));
  EXPECT_STREQ(u.name, "Nina Newcomer");
  EXPECT_EQ(+u.level, 10);
  EXPECT_EQ(+u.flags, 0x80000000u);
  bool greeted = false;
  for (const auto& m : jam_raw::ReadBase(dir + "/MSGS/SYSOP"))
    if (m.header.to == "Nina Newcomer") {
      greeted = true;
      EXPECT_EQ(m.text.substr(0, 57), "Hello Nina!\r\n\r\nWelcome as a validated user of this BBS!\n\r");
      EXPECT_EQ(m.header.from, "Sam Sysop");
      EXPECT_NE(m.header.attribute & 0x4u, 0u) << "private";
    }
  EXPECT_TRUE(greeted) << "the validation message is in the sysop's area";
}

// SIGTERM and SIGHUP end the session as a lost line does: the module's termination handler
// runs, the caller's record is written back, the log says so.
TEST_F(BbshostE2eTest, TerminationSignalsEndTheSessionCleanly) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    PtyTerminal term(25, 80);
    ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir, "--module", "kalderus"}));
    ASSERT_TRUE(term.waitFor("Press [ENTER] to continue.")) << term.screen();
    term.send("\r");
    ASSERT_TRUE(term.waitFor("[S-N] Search-Next")) << term.screen();
    term.signal(sig);
    EXPECT_EQ(term.wait(), 0) << sig;
  }
  std::ifstream log(dir + "/bbshost.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  size_t count = 0;
  for (size_t at = text.find("Logged off: Sam Sysop"); at != std::string::npos; at = text.find("Logged off", at + 1))
    ++count;
  EXPECT_EQ(count, 4u) << text;
}

// Without a terminal (a script, a pipe) the caller is on standard input and output: keys are
// decoded from the bytes, the screen goes out through the encoder of the caller's record.
TEST_F(BbshostE2eTest, ScriptedSessionOnAPipeSendsTheEditorAsAnsi) {
  const std::string out = root + "/out.ans";
  std::string command =
      "printf '\\r6\\033[Cq' | " + std::string(BBSHOST_PROGRAM) + " run --dir " + dir + " --module kalderus > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PtyTerminal screen(25, 80);  // only its emulator: the bytes are fed in directly
  screen.feed(bytes);
  EXPECT_NE(screen.row(1).find("Record    3 /  324"), std::string::npos) << screen.screen();
  EXPECT_NE(screen.row(24).find("[S-N] Search-Next"), std::string::npos) << screen.screen();
  EXPECT_EQ(bytes.find('\x0C'), std::string::npos);  // ANSI, not AVATAR
}

// A caller whose line closes while the node still sends: the session ends as on a lost line,
// with the record written back and the module shut down, instead of the node dying of SIGPIPE.
TEST_F(BbshostE2eTest, ACallerWhoGoesAwayEndsTheSessionCleanly) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const std::string program = BBSHOST_PROGRAM;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl(program.c_str(), program.c_str(), "run", "--dir", dir.c_str(), "--module", "kalderus", nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  std::remove((dir + "/KALDERUS.TPL").c_str());
  char first[100];
  size_t got = 0;
  while (got < sizeof first) {
    ssize_t n = read(out[0], first + got, sizeof first - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  close(out[0]);                         // the caller is gone; its keyboard still seems there
  ASSERT_EQ(write(in[1], "\r6", 2), 2);  // the editor's screen goes out to nobody
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 1000 && done == 0; ++i) {  // ten seconds at most
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) poll(nullptr, 0, 10);
  }
  close(in[1]);
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the node went on without its caller";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream log(dir + "/bbshost.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Logged off: Sam Sysop"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(dir + "/KALDERUS.TPL")) << "the module's shutdown ran";
}

// A user file that claims more records than a record number reaches (a sparse file costs no
// disk) is refused with its reason, by the session, the index rebuild and the users commands.
TEST_F(BbshostE2eTest, AUserFileWithMoreRecordsThanNumbersReachIsRefused) {
  const std::string users = dir + "/Users.Bbs";
  const long long records = 2147483648LL;  // one more than an int32 record number reaches
  if (truncate(users.c_str(), static_cast<off_t>(records * USER_RECORD_SIZE)) != 0)
    GTEST_SKIP() << "this file system cannot hold a sparse file of " << records << " records";
  struct Case {
    const char* name;
    std::string arguments;
    const char* said;
  } kCases[] = {
      {"run", " run --dir " + dir, "claims 2147483648 user records, more than record numbers reach (2147483647)"},
      {"reindex", " reindex --dir " + dir, "claims 2147483648 user records, more than record numbers reach"},
      {"users list", " users list --dir " + dir, "claims 2147483648 user records, more than record numbers reach"},
      {"users find", " users find sam --dir " + dir, "claims 2147483648 user records, more than record numbers reach"},
      {"users show", " users show 1 --dir " + dir, "claims 2147483648 user records, more than record numbers reach"},
  };
  for (const Case& c : kCases) {
    const std::string err = root + "/err.txt";
    const std::string command = std::string(BBSHOST_PROGRAM) + c.arguments + " </dev/null >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
  }
}

// bbshost users as the sysop's shell runs it: the exit codes, the output on standard output,
// the reason on standard error.
TEST_F(BbshostE2eTest, UsersCommandsExitCodes) {
  struct Case {
    std::string arguments;
    int code;
    const char* out;  // what standard output starts with
    const char* err;  // what standard error holds
  } kCases[] = {
      {" users list --dir " + dir + " --level 100", 0, "   Rec Name", ""},
      {" users find 'Sam Sysop' --dir " + dir + " --format csv", 0, "similarity,by,field,record,name", ""},
      {" users show 'sam sysop' --dir " + dir + " --format json", 0,
       "{\"record\":1,\"fields\":{\n\"name\":\"Sam Sysop\"", ""},
      {" users show 'No Such Caller' --dir " + dir, 1, "", "no user or alias \"No Such Caller\""},
      {" users list --dir " + dir + " --level 9-3", 2, "", "Usage: bbshost users list"},
      {" users set 2 level=70000 --dir " + dir, 2, "",
       "level takes a number from 0 to 65535, not \"70000\"; nothing written"},
      {" users history 2 --dir " + dir, 0, "no changes of record 2 in the history", ""},
      {" users set 'Nina Newcomer' level=6 --dir " + dir, 0, "record 2 (Nina Newcomer):\n  level: 5 -> 6\n", ""},
      {" users revert 2 --last --dir " + dir, 0, "record 2 (Nina Newcomer):\n  level: 6 -> 5\n", ""},
      {" users --help", 0, "Usage: bbshost users list|find|show", ""},
      {" users validate 2 --template 'new caller' --dir " + dir, 0,
       "Record 2 (Nina Newcomer) validated with template 1 \"New caller\"\n  level: 5 -> 10\n", ""},
      {" users validate 2 --template 65 --dir " + dir, 2, "", "no template 65: templates are numbered 1 to 64"},
      {" --help", 0, "bbshost: a BBS node", ""},
      {" --version", 0, "bbshost ", ""},
      // Mistakes the command-line framework finds are bad usage too, whatever its kind.
      {" listen --bogus --dir " + dir, 2, "", "--bogus"},
      {" listen --port abc --dir " + dir, 2, "", "--port"},
      {" listen --dir", 2, "", "--dir"},
      {" nosuch", 2, "", "bbshost: unknown command 'nosuch'; the commands: demo, "},
      {" lisen --dir " + dir, 2, "", "bbshost: unknown command 'lisen'; did you mean 'listen'?\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const std::string out = root + "/out.txt", err = root + "/err.txt";
    const std::string command = std::string(BBSHOST_PROGRAM) + c.arguments + " </dev/null >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    std::ifstream o(out), e(err);
    const std::string printed((std::istreambuf_iterator<char>(o)), std::istreambuf_iterator<char>());
    const std::string said((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    EXPECT_EQ(printed.rfind(c.out, 0), 0u) << printed;
    if (*c.err)
      EXPECT_NE(said.find(c.err), std::string::npos) << said;
    else
      EXPECT_EQ(said, "");
  }
  // The sub-command is in the program's own help.
  const std::string out = root + "/help.txt";
  ASSERT_EQ(std::system((std::string(BBSHOST_PROGRAM) + " --help >" + out).c_str()), 0);
  std::ifstream o(out);
  const std::string help((std::istreambuf_iterator<char>(o)), std::istreambuf_iterator<char>());
  EXPECT_NE(help.find("users"), std::string::npos) << help;
}

// What the program prints and exits with for a command line, as a shell sees it.
struct Printed {
  int code;
  std::string out, err;
};
Printed RunBbshost(const std::string& root, const std::string& arguments) {
  const std::string out = root + "/out.txt", err = root + "/err.txt";
  const int status =
      std::system((std::string(BBSHOST_PROGRAM) + " " + arguments + " </dev/null >" + out + " 2>" + err).c_str());
  std::ifstream o(out), e(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(o), {}),
          std::string(std::istreambuf_iterator<char>(e), {})};
}

// The commands a help lists under "Commands:".
std::vector<std::string> CommandsOf(const std::string& help) {
  std::vector<std::string> names;
  const auto at = help.find("\nCommands:\n");
  if (at == std::string::npos) return names;
  std::istringstream lines(help.substr(at + 11));
  for (std::string line; std::getline(lines, line) && !line.empty();)
    if (line.size() > 2 && line[2] != ' ') names.push_back(line.substr(2, line.find(' ', 2) - 2));
  return names;
}

// Every command's help in one style: its usage by the program's name (not the path it was
// started by), each value named by a word, nothing of the framework's own notation.
TEST_F(BbshostE2eTest, EveryHelpReadsInOneStyle) {
  const Printed top = RunBbshost(root, "--help");
  ASSERT_EQ(top.code, 0);
  std::vector<std::string> commands = CommandsOf(top.out);
  ASSERT_GE(commands.size(), 10u) << top.out;
  const Printed users = RunBbshost(root, "users --help");
  const std::vector<std::string> usersCommands = CommandsOf(users.out);
  ASSERT_GE(usersCommands.size(), 10u) << users.out;
  for (const std::string& c : usersCommands) commands.push_back("users " + c);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const Printed help = RunBbshost(root, command + " --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: bbshost " + command + " ", 0), 0u) << help.out;
    for (const char* raw : {"TEXT REQUIRED", "REQUIRED", " INT", ":INT", "Excludes", "Needs:", "{false}", "{true}",
                            "[OPTIONS]", "SUBCOMMAND", "./", BBSHOST_PROGRAM})
      EXPECT_EQ(help.out.find(raw), std::string::npos) << raw << " in\n" << help.out;
  }
}

// A mistyped command or option is named, with the nearest one, whatever else is missing;
// every mistake of the command line is exit 2.
TEST_F(BbshostE2eTest, AMistypedCommandOrOptionIsNamed) {
  struct Case {
    std::string arguments;
    std::string said;  // the first line of standard error
  } kCases[] = {
      {"", "bbshost: name a command: demo, run, listen, reindex, console, kick, broadcast, who, check, users"},
      {"lisen --dir " + dir, "bbshost: unknown command 'lisen'; did you mean 'listen'?"},
      {"listen --dri " + dir, "bbshost: unknown option --dri; did you mean --dir?"},
      {"run --dir " + dir + " --node 0", "bbshost: --node takes a number from 1 to 255, not \"0\""},
      {"listen --dir " + dir + " --nodes 4-2",
       "bbshost: --nodes takes a range of node numbers from 1 to 255, such as 1-4, not \"4-2\""},
      {"listen --dir " + dir + " --no-telnet", "bbshost: --no-telnet needs --ssh-port or --http-port"},
      {"console --dir " + dir + " --screen", "bbshost: --screen needs --node"},
      {"who --dir " + dir + " --format xml", "bbshost: --format takes table or json, not \"xml\""},
      {"users",
       "bbshost users: name a command: list, find, show, duplicates, validate, set, delete, undelete, history, revert"},
      {"users lst --dir " + dir, "bbshost users: unknown command 'lst'; did you mean 'list'?"},
      {"users list --dri " + dir, "bbshost users: unknown option --dri; did you mean --dir?"},
      {"users list", "bbshost users: --dir DIR is required"},
      {"users show 2 --dir " + dir + " --format", "bbshost users: --format needs a value"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Printed p = RunBbshost(root, c.arguments);
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err.substr(0, p.err.find('\n')), c.said) << p.err;
    EXPECT_NE(p.err.find("\nUsage: bbshost "), std::string::npos) << p.err;
  }
}

// The start-up scan for the sysop's record over a huge user file answers SIGTERM at once.
TEST_F(BbshostE2eTest, AStopDuringTheStartUpScanEndsTheNode) {
  const std::string users = dir + "/Users.Bbs";
  if (truncate(users.c_str(), static_cast<off_t>(50000000LL * USER_RECORD_SIZE)) != 0)
    GTEST_SKIP() << "this file system cannot hold a sparse user file";
  // The first line of a key wins: a name no record has, before the demo's own.
  std::ifstream in(dir + "/BBSHOST.CFG");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::ofstream(dir + "/BBSHOST.CFG") << "SysopName Nobody Of That Name\n" << text;
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir}));
  term.drain(0.5);  // well into the scan of fifty million records
  term.signal(SIGTERM);
  EXPECT_EQ(term.wait(5), 0) << term.screen();
}

TEST_F(BbshostE2eTest, RefusesToOverwriteABbs) {
  std::string command = std::string(BBSHOST_PROGRAM) + " demo " + dir + " 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
}

TEST_F(BbshostE2eTest, RunWithoutABbsSaysHowToMakeOne) {
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", root + "/nothing"}));
  EXPECT_EQ(term.wait(), 1);
  EXPECT_TRUE(term.contains("bbshost demo")) << term.screen();
}

}  // namespace

namespace {

// The demo names the online validator as resident: every session loads it, and Alt-V at the
// local console opens its windows over the menu; Esc closes them and the caller has seen the
// notice.
TEST_F(BbshostE2eTest, TheOnlineValidatorIsResidentAndAnswersAltV) {
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir}));
  ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
  term.send("\x1bv");
  ASSERT_TRUE(term.waitFor(" Templates ")) << term.screen();
  ASSERT_TRUE(term.waitFor("Press [F1] for help")) << term.screen();
  EXPECT_TRUE(term.contains("KALDERUS 1.30B-WRLD3")) << term.screen();
  ASSERT_TRUE(term.waitFor(" 1 - New caller")) << term.screen();
  term.send("\x1b");
  ASSERT_TRUE(term.waitFor("The sysop is changing your level...")) << term.screen();
  EXPECT_FALSE(term.contains(" Templates ")) << term.screen();
  term.send("g");
  EXPECT_EQ(term.wait(), 0) << term.screen();
  std::ifstream log(dir + "/bbshost.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("cannot load"), std::string::npos) << text;
  EXPECT_NE(text.find("Logged off: Sam Sysop"), std::string::npos) << text;
}

// On a terminal of 24 rows the local session's status line is its last row. An Alt-V run
// puts its help line there, where it stays, and no cursor blinks on a window; when the windows
// close, the status line is back and the prompt is shown again under the notice.
TEST_F(BbshostE2eTest, ATwentyFourRowTerminalShowsTheStatusLineAndAfterAltVThePrompt) {
  PtyTerminal term(24, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir}));
  ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
  ASSERT_TRUE(term.waitFor(" Node 1  Sam Sysop")) << term.screen();
  EXPECT_EQ(term.row(24).find(" Node 1  Sam Sysop"), 0u) << term.screen();
  EXPECT_TRUE(term.cursorVisible());

  term.send("\x1bv");
  ASSERT_TRUE(term.waitFor(" 1 - New caller")) << term.screen();
  ASSERT_TRUE(term.waitFor("Press [F1] for help")) << term.screen();
  EXPECT_NE(term.row(24).find("Press [F1] for help"), std::string::npos) << term.screen();
  EXPECT_FALSE(term.cursorVisible()) << "the cursor at " << term.cursor().first << "," << term.cursor().second;

  term.send("\x1b");
  ASSERT_TRUE(term.waitFor(" Node 1  Sam Sysop")) << term.screen();
  int notice = 0;
  for (int r = 1; r <= 24; ++r)
    if (term.row(r).find("The sysop is changing your level...") != std::string::npos) notice = r;
  ASSERT_GT(notice, 0) << term.screen();
  EXPECT_TRUE(term.waitForCursor(14, notice + 1)) << term.cursor().first << "," << term.cursor().second << "\n"
                                                  << term.screen();
  EXPECT_EQ(term.row(notice + 1), "Your choice:") << term.screen();
  EXPECT_TRUE(term.cursorVisible());
  term.send("g");
  EXPECT_EQ(term.wait(), 0) << term.screen();
}

// A local session on a terminal of 24 rows shows 23 of the caller's rows above its status
// line: a long message is paged by those, so that no row of it scrolls away unseen.
TEST_F(BbshostE2eTest, ALocalSessionOnTwentyFourRowsPagesByTheRowsItShows) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  std::ofstream(dir + "/VALIDATE.001", std::ios::trunc) << text;
  ASSERT_EQ(std::system(
                (std::string(BBSHOST_PROGRAM) + " users validate 1 --template 1 --dir " + dir + " >/dev/null").c_str()),
            0);
  PtyTerminal term(24, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir}));
  ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
  term.send("m");
  ASSERT_TRUE(term.waitFor("Message 1 of 2")) << term.screen();  // the demo's welcome
  term.send("\r");
  ASSERT_TRUE(term.waitFor("Message 2 of 2")) << term.screen();
  ASSERT_TRUE(term.waitFor("-- more --")) << term.screen();
  EXPECT_EQ(term.row(1).find("Message 2 of 2"), 0u) << "the page's first row scrolled away\n" << term.screen();
  EXPECT_NE(term.row(23).find("-- more --"), std::string::npos) << term.screen();
  EXPECT_EQ(term.row(24).find(" Node 1  Sam Sysop"), 0u) << term.screen();
  term.send("q");
  ASSERT_TRUE(term.waitFor("Your choice:")) << term.screen();
  term.send("g");
  EXPECT_EQ(term.wait(), 0) << term.screen();
}

// A module in plain C built without unwind tables, run by the program itself on a pipe whose
// input ends: the hang-up reaches it through the services, never as an exception (with which
// the process died of "terminate called"), and the caller's record is written back. One that
// never looks at what the services return is ended after its million calls, its record
// written back first and its changes after the hang-up left out.
TEST_F(BbshostE2eTest, AModuleInCEndsOnAHangUpAndTheRecordIsWrittenBack) {
  struct Case {
    const char* module;
    const char* keys;
    int status;
    const char* said;                 // on standard error, "" for nothing
    std::vector<std::string> logged;  // in this order
  } kCases[] = {
      {"hangup_c",
       "AY",
       0,
       "",
       {"hangup_c: A", "hangup_c: terminated", "hangup_c: Y(no)", "hangup_c: entry returns", "Logged off: Sam Sysop"}},
      {"runaway_c",
       "A",
       1,
       "bbshost: a module did not end after the caller hung up; the node ends\n",
       {"runaway_c: A", "runaway_c: terminated",
        "a module went on running after the caller hung up (1000000 service calls); the node ends",
        "Logged off: Sam Sysop"}},
  };
  auto sysop = [&] {
    UserRecord u{};
    std::ifstream in(dir + "/Users.Bbs", std::ios::binary);
    in.read(reinterpret_cast<char*>(&u), sizeof u);
    return u;
  };
  // Without the node's guard the second case never ends.
  HangGuard guard("a module in C after a hang-up");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.module);
    const UserRecord before = sysop();
    std::ifstream logBefore(dir + "/bbshost.log");
    const std::string earlier((std::istreambuf_iterator<char>(logBefore)), std::istreambuf_iterator<char>());
    const std::string err = root + "/err.txt";
    const std::string command = "printf '" + std::string(c.keys) + "' | " + BBSHOST_PROGRAM + " run --dir " + dir +
                                " --module " + c.module + " >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    std::ifstream errIn(err);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>()), c.said);

    std::ifstream logIn(dir + "/bbshost.log");
    const std::string text =
        std::string((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>()).substr(earlier.size());
    size_t at = 0;
    for (const std::string& line : c.logged) {
      const size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << "\"" << line << "\" in this order in\n" << text;
      if (found != std::string::npos) at = found + line.size();
    }
    const UserRecord after = sysop();
    EXPECT_STREQ(after.comment, "A terminated") << "the module's change up to its termination handler";
    EXPECT_EQ(+after.timesCalled, before.timesCalled + 1);
    EXPECT_EQ(+after.netmailCredit, +before.netmailCredit) << "the module's changes after the hang-up left out";
  }
}

}  // namespace
