// Callers over telnet, as people call: `bbshost listen` on the demo system, telnet clients on
// this machine, their screens read back through a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/store/jam.h"
#include "bbshost/store/user_file.h"
#include "host/user_record.h"
#include "tests/listener_fixture.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

class TelnetE2eTest : public ListenerFixture {
 protected:
  void SetUp() override { makeBbs("bbshost-telnet"); }

  // `bbshost listen` as a service of the nodes.
  void startListener(const std::string& nodes) {
    ListenerFixture::startListener({"--port", std::to_string(port), "--nodes", nodes});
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
  void logIn(TelnetClient& c, const std::string& name, const std::string& password) {
    ASSERT_TRUE(c.waitFor("Your name:")) << c.screen();
    c.send(name + "\r\n");
    ASSERT_TRUE(c.waitFor("Password:")) << c.screen();
    c.send(password + "\r\n");
    ASSERT_TRUE(c.waitFor("Does it look right?")) << c.screen();
    c.send("y");
    ASSERT_TRUE(c.waitFor("Main menu")) << c.screen();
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
  EXPECT_EQ(+tess.level, 10) << "the demo's NewUserLevel";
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
  ASSERT_TRUE(fourth.connect(port));
  EXPECT_TRUE(fourth.waitForRaw("All lines are busy")) << fourth.received();
  EXPECT_TRUE(fourth.waitForClose());

  // A line that is free again takes the next caller.
  callers[0]->close();
  TelnetClient next;
  bool served = false;
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    TelnetClient tryAgain;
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
  startListener("1-2");
  {
    TelnetClient c;
    ASSERT_TRUE(c.connect(port));
    registerUser(c, "Olga Online", "letmein9");
    c.send("g");
    ASSERT_TRUE(c.waitForClose());
  }
  const int olga = bbshost::UserFile(dir + "/Users.Bbs").count() - 1;
  TelnetClient caller;
  ASSERT_TRUE(caller.connect(port));
  logIn(caller, "Olga Online", "letmein9");

  // The sysop's editor on node 3: go to her record, edit the level.
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.start({BBSHOST_PROGRAM, "run", "--dir", dir, "--node", "3", "--module", "kalderus"}));
  ASSERT_TRUE(term.waitFor("Press [ENTER] to continue.")) << term.screen();
  term.send("\r");
  ASSERT_TRUE(term.waitFor("[S-N] Search-Next")) << term.screen();
  term.send("G");
  ASSERT_TRUE(term.waitFor("record number:")) << term.screen();
  term.send(std::to_string(olga + 1) + "\r");
  ASSERT_TRUE(term.waitFor("Olga Online")) << term.screen();
  term.send("E");
  ASSERT_TRUE(term.waitFor("Edit")) << term.screen();
  for (int i = 0; i < 6; ++i) term.send("2");  // down to the level
  term.send("\r");
  term.drain(0.3);
  term.send("77\r");
  ASSERT_TRUE(term.waitFor("Level..........: 77 ")) << term.screen();
  // Out of the field editor, out of the editor, saving on the way.
  int status = -1;
  for (int i = 0; i < 4 && status == -1; ++i) {
    term.send(term.contains("save it?") ? "y" : "q");
    status = term.wait(1);
  }
  EXPECT_EQ(status, 0) << term.screen();
  ASSERT_EQ(+storedUser(olga).level, 77) << term.screen();

  caller.close();  // hangs up without logging off
  // Her second log-off, once the node has noticed.
  auto logOffs = [&] {
    const std::string log = ReadAll(dir + "/bbshost.log");
    int n = 0;
    for (size_t at = log.find("Logged off: Olga Online"); at != std::string::npos; at = log.find("Logged off: Olga", at + 1))
      ++n;
    return n;
  };
  for (int i = 0; i < 100 && logOffs() < 2; ++i) usleep(50 * 1000);
  ASSERT_EQ(logOffs(), 2);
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

}  // namespace
