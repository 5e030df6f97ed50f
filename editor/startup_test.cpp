/*
 * Runs the module from its entry to its return with scripted keys, and checks what is left behind:
 * the template file, the users file, the host's handlers and the module depth. There are two ways
 * out. A quit or a refused terminal returns to KalderusMain, which shuts down itself; on a hang-up
 * the termination handler has already done so, and the entry must not do it again. Wherever the
 * keys run out the line drops, so the end of a key string picks the screen on which the hang-up
 * happens.
 */
#include "editor/startup.h"

#include <cstdio>

#include "common/settings.h"
#include "editor/user_editor.h"
#include "editor/user_index.h"
#include "templates/template_store.h"
#include "tests/harness.h"

namespace {

// The base class is complete before this constructor runs, so its host is ready for the files
// written here. All four globals are cleared because a run leaves its settings, record, templates
// and index in them.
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

// ShowTitleScreen returns false here, so runEditor is skipped but EditorShutDown still runs and
// saves the templates.
TEST_F(StartupTest, TemplatesAreWrittenAlsoAfterARefusedTerminal) {
  node.vars().user.attributes = 0;
  keys("\r");
  // Starts at a value the entry does not return, so that the 0 below must come from the call.
  int result = -5;
  ASSERT_TRUE(run([&] { result = KalderusMain(); }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile("KALDERUS.TPL").size(), 2496u);
  EXPECT_NE(screenDump().find("is required to run the Kalderus Remote User Editor"), std::string::npos) << screenDump();
  // A handler left behind would let the host call into a module that it may have unloaded.
  EXPECT_EQ(node.handler(HOST_EVENT_SYSOP_KEY), nullptr);
  EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr);
  // The enter at the start of the run and the leave at shutdown balance. A second shutdown would
  // bring the depth out of step.
  EXPECT_EQ(node.moduleDepth(), 0);
}

TEST_F(StartupTest, RunsTheEditorAfterTheTitleAndShutsDownOnQuit) {
  keys("\r");  // the title
  mark();
  // The next record, then quit: the header must show that the editor really ran and moved.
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
  // The false result is the dropped line. The termination handler runs in the middle of the edit
  // and sets the flag that keeps KalderusMain from shutting down again.
  EXPECT_FALSE(run([] { KalderusMain(); }));
  EXPECT_EQ(readFile("KALDERUS.TPL").size(), 2496u);
  EXPECT_EQ(readFile("Users.Bbs"), usersBefore);
  EXPECT_EQ(node.handler(HOST_EVENT_SYSOP_KEY), nullptr);
  EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr);
  EXPECT_EQ(node.moduleDepth(), 0);
}

// The line drops wherever the editor waits: it is told only by what the services return
// (Esc, an empty line, "no", a failed read), and leaves every screen on that by itself, at
// once, its entry returning 0 with the templates saved once by the termination handler and
// nothing else written or sent after the hang-up.
TEST_F(StartupTest, TheEditorLeavesEveryScreenOnAHangUp) {
  // The help case moves down six fields to Level and asks for help there, which needs this text to
  // show.
  writeFile("TEXT/USEDLEVL.ANS", "Levels help");
  // Each key string leads to one screen and stops there. The text in shows proves that the drop
  // happened on that screen and not on an earlier one.
  struct Case {
    const char* name;
    std::string keys;
    const char* shows;  // on the screen the line dropped at
  } kCases[] = {
      {"the title", "", "Press [ENTER] to continue."},
      {"the main screen", "\r", "[S-N] Search-Next"},
      {"field-edit mode", "\rE", "[2] Next field"},
      {"a text field, half typed", "\rE\rNew na", "Field: User Name"},
      {"the flags", "\rE2222222\rA", "Flag settings: A---"},
      {"a date", "\r6E6\r31-0", "Field: Birth Day"},
      {"a field's help screen", "\rE222222?", "Levels help"},
      {"the save question", "\rE\rNew name\rQ", "Do you want to save it?"},
      {"the deleted notice", "\r.", "Current user is now DELETED!"},
      {"clearing today's limits", "\rC", "for today are cleared"},
      {"the search text", "\rSBo", "Search for :Bo"},
      {"the user list", "\rL", "Select that user"},
      {"the goto prompt", "\rG1", "Enter the user's record number: 1"},
      {"the search rate", "\rZ5", "Enter the new FuzzySearchRate"},
      {"the title again", "\r?", "Press [ENTER] to continue."},
      {"a message's subject", "\r6WHel", "Subject  : Hel"},
      {"a message's private question", "\r6WHello\r", "private message? [y/N]"},
      {"the message editor", "\r6WHello\rNFirst line\rSecond", "  2: Second"},
      {"the answers", "\rA", "Please re-index it!"},
      {"the template editor", "\rT", "[P] Pack templates"},
      {"a template's field", "\rTE\rNewc", "Field: Name"},
      {"the template list", "\rTL", "Select template"},
      {"the template search", "\rTS", "Search for :"},
      {"the template goto", "\rTG", "Enter the user's record number:"},
      {"the validation list", "\r6V", "Select template"},
  };
  const std::string usersBefore = readFile("Users.Bbs");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case, so finding it afterwards proves that this run saved
    // it.
    std::remove(path("KALDERUS.TPL").c_str());
    script.clear();
    keys(c.keys);
    std::string waitingScreen;
    // Keeps the screen as it was each time the module waited. The last one kept is the screen on
    // which the line dropped.
    node.flush = [&](bool waiting) {
      if (waiting) waitingScreen = screenDump();
    };
    int result = -5;
    // run() is false for a dropped line in any case; this flag tells that the entry came back by
    // itself.
    bool returned = false;
    EXPECT_FALSE(run([&] {
      result = KalderusMain();
      returned = true;
    }));
    // The hook refers to waitingScreen, which ends with this pass of the loop, so it must be gone
    // before then.
    node.flush = nullptr;
    EXPECT_TRUE(returned);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(script.empty()) << "every key taken";
    // A loop that kept asking for a key after the hang-up would go far beyond this number of host
    // calls.
    EXPECT_LT(node.callsAfterHangUp(), 2000) << "left at once";
    EXPECT_EQ(screenDump(), waitingScreen) << "nothing drawn after the hang-up";
    EXPECT_NE(waitingScreen.find(c.shows), std::string::npos) << waitingScreen;
    EXPECT_EQ(readFile("KALDERUS.TPL").size(), 2496u);
    // Several cases stop with a half-typed or unsaved change, and none of it may reach the file.
    EXPECT_EQ(readFile("Users.Bbs"), usersBefore);
    EXPECT_FALSE(fileExists("MSGS/SYSOP.jhr")) << "nothing posted";
    EXPECT_EQ(node.handler(HOST_EVENT_SYSOP_KEY), nullptr);
    EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr);
    EXPECT_EQ(node.moduleDepth(), 0);
  }
}

// The handler answers 1 for exactly the ten codes in its table. It compares the whole code, so
// other keys and 0 get 0 and stay with the host.
TEST_F(StartupTest, SysopKeyHandlerHoldsBackTheTenOperatorKeys) {
  struct Case {
    int key;
    int result;
  } kCases[] = {
      {0x1200, 1}, {0x1F00, 1}, {0x2400, 1}, {0x2600, 1}, {0x2E00, 1}, {0x3B00, 1}, {0x4800, 1}, {0x4B00, 1},
      {0x4D00, 1}, {0x5000, 1}, {0x2F00, 0}, {0x3C00, 0}, {0x1E61, 0}, {0x4700, 0}, {0, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(SysopKeyHandler(c.key), c.result) << std::hex << c.key;
}

TEST_F(StartupTest, AnExistingTemplateFileIsReadAndWrittenBackUnchanged) {
  std::string bytes(2496, '\0');
  // As 7 is odd, the pattern passes through all 256 byte values before it repeats: byte 37 is 259
  // cut to 3. Zeros and control characters inside the file must therefore survive the round trip
  // as well.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  writeFile("KALDERUS.TPL", bytes);
  // The refused terminal ends the run without the editor, so nothing but loading and saving
  // touches the templates.
  node.vars().user.attributes = 0;
  keys("\r");
  ASSERT_TRUE(run([] { KalderusMain(); }));
  EXPECT_EQ(readFile("KALDERUS.TPL"), bytes);
}

}  // namespace
