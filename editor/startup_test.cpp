/*
 * Runs the module from its entry to its result against the test node, with a refused terminal, a
 * normal quit and a dropped line. After each of these the template file must be written, both
 * handlers removed and the module depth back at 0. The constructor clears the global state that an
 * earlier test may have filled.
 */
#include "editor/startup.h"

#include "common/settings.h"
#include "editor/user_editor.h"
#include "editor/user_index.h"
#include "templates/template_store.h"
#include "tests/harness.h"

namespace {

class StartupTest : public ModuleTest {
 protected:
  StartupTest() {
    gSettings = Settings{};
    gUserEditor = UserEditor{};
    gTemplateStore = TemplateStore{};
    gUserIndex.clear();
    writeUsers({makeUser("Sysop Sam"), makeUser("Bob Bitter")});
    node.vars().user = makeUser("Sysop Sam");
  }
};

TEST_F(StartupTest, TemplatesAreWrittenAlsoAfterARefusedTerminal) {
  // Without attributes the title refuses the terminal, so the editor is never entered.
  node.vars().user.attributes = 0;
  keys("\r");
  // A value other than 0 shows that the result really was assigned.
  int result = -5;
  ASSERT_TRUE(run([&] { result = KalderusMain(); }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile("KALDERUS.TPL").size(), 2496u);
  EXPECT_NE(screenDump().find("is required to run the Kalderus Remote User Editor"), std::string::npos)
      << screenDump();
  EXPECT_EQ(node.handler(HOST_EVENT_SYSOP_KEY), nullptr);
  EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr);
  EXPECT_EQ(node.moduleDepth(), 0);
}

TEST_F(StartupTest, RunsTheEditorAfterTheTitleAndShutsDownOnQuit) {
  keys("\r");  // the title
  mark();
  keys("6Q");
  ASSERT_TRUE(run([] { EXPECT_EQ(KalderusMain(), 0); }));
  EXPECT_NE(row(1).find("Record    2 /    2"), std::string::npos) << screenDump();
  EXPECT_EQ(readFile("KALDERUS.TPL").size(), 2496u);
  EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr);
  EXPECT_EQ(node.moduleDepth(), 0);
}

// The host ends the module in the middle of an edit: the templates are saved from the
// termination handler, the record being edited is not.
TEST_F(StartupTest, TerminationDuringEditingSavesTemplatesButNotTheRecord) {
  const std::string usersBefore = readFile("Users.Bbs");
  config("WriteToLog Yes\n");
  keys("\r6E\rChanged Name\r");  // title, next record, edit mode, edit the name: then the line drops
  // The line drops inside the editor, so KalderusMain does not reach its own shutdown; the
  // termination handler has to do that work.
  EXPECT_FALSE(run([] { KalderusMain(); }));
  EXPECT_EQ(readFile("KALDERUS.TPL").size(), 2496u);
  EXPECT_EQ(readFile("Users.Bbs"), usersBefore);
  EXPECT_EQ(node.handler(HOST_EVENT_SYSOP_KEY), nullptr);
  EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr);
  EXPECT_EQ(node.moduleDepth(), 0);
}

TEST_F(StartupTest, SysopKeyHandlerHoldsBackTheTenOperatorKeys) {
  // The keys with result 0 must pass through to the editor.
  struct Case {
    int key;
    int result;
  } kCases[] = {
      {0x1200, 1}, {0x1F00, 1}, {0x2400, 1}, {0x2600, 1}, {0x2E00, 1}, {0x3B00, 1}, {0x4800, 1},
      {0x4B00, 1}, {0x4D00, 1}, {0x5000, 1}, {0x2F00, 0}, {0x3C00, 0}, {0x1E61, 0}, {0x4700, 0},
      {0, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(SysopKeyHandler(c.key), c.result) << std::hex << c.key;
}

TEST_F(StartupTest, AnExistingTemplateFileIsReadAndWrittenBackUnchanged) {
  std::string bytes(2496, '\0');
  // Multiplying by 7 runs through all 256 byte values, for example 37 * 7 = 259 is stored as 3, so
  // any byte altered by loading or saving would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  writeFile("KALDERUS.TPL", bytes);
  node.vars().user.attributes = 0;
  keys("\r");
  ASSERT_TRUE(run([] { KalderusMain(); }));
  EXPECT_EQ(readFile("KALDERUS.TPL"), bytes);
}

}  // namespace
