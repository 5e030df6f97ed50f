// A caller pages the sysop and the sysop chats from `bbshost console`, as people would: the
// service's node, a telnet caller, and the console in a pseudo-terminal, both screens read
// back through a terminal emulator.
#include <gtest/gtest.h>

#include <string>

#include "tests/listener_fixture.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

class ChatE2eTest : public ListenerFixture {
 protected:
  void SetUp() override { makeBbs("bbshost-chat"); }
};

TEST_F(ChatE2eTest, TheSysopAnswersAPageWithAChatAtTheConsole) {
  startListener({"--port", std::to_string(port), "--nodes", "1-2"});
  TelnetClient caller;
  ASSERT_TRUE(caller.connect(port));
  ASSERT_TRUE(caller.waitFor("Your name:")) << caller.screen();
  caller.send("Pia Pager\r\n");
  ASSERT_TRUE(caller.waitFor("Are you a new user?")) << caller.screen();
  caller.send("y");
  registerFromPassword(caller, "pagepass1", "Bergen", "\r\n");
  caller.send("p");
  ASSERT_TRUE(caller.waitFor("Why do you page the sysop?")) << caller.screen();
  caller.send("Help with my level\r\n");
  ASSERT_TRUE(caller.waitFor("The sysop has been paged")) << caller.screen();

  PtyTerminal console(25, 80);
  ASSERT_TRUE(console.start({BBSHOST_PROGRAM, "console", "--dir", dir, "--node", "1"}));
  ASSERT_TRUE(console.waitFor("PAGE")) << console.screen();
  EXPECT_TRUE(console.waitFor("Help with my level")) << console.screen();

  console.send("\033c");  // Alt-C, as a terminal sends it
  ASSERT_TRUE(caller.waitFor("Pia Pager, caller")) << caller.screen();
  ASSERT_TRUE(console.waitFor("Pia Pager, caller")) << console.screen();
  console.send("Hello Pia");
  ASSERT_TRUE(caller.waitFor("Hello Pia")) << caller.screen();
  caller.send("Hi sysop");
  ASSERT_TRUE(console.waitFor("Hi sysop")) << console.screen();
  EXPECT_TRUE(console.contains("Hello Pia")) << console.screen();

  console.send("\x1B");  // Esc ends it
  ASSERT_TRUE(caller.waitFor("Your choice:")) << caller.screen();
  EXPECT_TRUE(caller.contains("Main menu")) << caller.screen();
  EXPECT_FALSE(caller.contains("Hi sysop")) << caller.screen();
  ASSERT_TRUE(console.waitFor("Main menu")) << console.screen();
  caller.send("g");
  EXPECT_TRUE(caller.waitForClose()) << "the menu has the caller's keys again\n" << caller.screen();
}

}  // namespace
