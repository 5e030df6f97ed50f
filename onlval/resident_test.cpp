#include "onlval/resident.h"

#include <cstdio>
#include <cstring>

#include "host/key_codes.h"
#include "onlval/info_windows.h"
#include "onlval/onlval_fixture.h"
#include "onlval/pick_template.h"
#include "onlval/template_table.h"
#include "tests/jam_raw.h"

namespace {

constexpr int kAltX = 0x2D00;

std::string TemplateFile(const std::vector<std::pair<int, const char*>>& used) {
  ValidateTemplate all[TEMPLATE_COUNT]{};
  for (const auto& [index, name] : used) {
    all[index].inUse = 1;
    std::snprintf(all[index].name, sizeof all[index].name, "%s", name);
    all[index].level = static_cast<uint16_t>(100 + index);
  }
  return std::string(reinterpret_cast<const char*>(all), sizeof all);
}

// The session's side of the node: which local keys reached the host's own operator keys.
class RecordingEvents : public bbshost::SessionEvents {
 public:
  bool operatorKey(int key) override {
    keys.push_back(key);
    return false;
  }
  bool timeUp() override { return false; }
  void updateStatusLine() override {}
  void alert(const std::string&) override {}
  std::vector<int> keys;
};

class ResidentTest : public OnlvalTest {
 protected:
  ResidentTest() {
    ValidatorBusy = 0;
    node.setEvents(&events);
    auto shownBefore = local.onFlush;
    local.onFlush = [this, shownBefore](bool waiting) {
      shownBefore(waiting);
      flushed.push_back(snapshot());
    };
  }
  // The module loaded, then the caller's side waiting for a key while the operator types
  // localKeys at the console: the key the caller's side got.
  bool session(int& callerKey) {
    return runLocal([&] {
      EXPECT_EQ(OnlvalMain(), -1);
      callerKey = HostGetKey();
    });
  }
  // A row of the caller's screen, trailing blanks dropped.
  int count(const std::string& text) const {
    int n = 0;
    for (int r = 1; r <= 24; ++r) n += row(r).find(text) != std::string::npos;
    return n;
  }
  ~ResidentTest() override { node.setEvents(nullptr); }
  std::vector<Screen> flushed;
  RecordingEvents events;
};

TEST_F(ResidentTest, KeyTableIdleAndBusy) {
  struct Case {
    int key;
    int idle, busy;
  } kCases[] = {
      {HOST_KEY_ALT_E, 0, 1}, {HOST_KEY_ALT_S, 0, 1},  {HOST_KEY_ALT_J, 0, 1}, {HOST_KEY_ALT_L, 0, 1},
      {HOST_KEY_ALT_C, 0, 1}, {HOST_KEY_F1, 0, 1},     {HOST_KEY_UP, 0, 1},    {HOST_KEY_LEFT, 0, 1},
      {HOST_KEY_RIGHT, 0, 1}, {HOST_KEY_DOWN, 0, 1},   {kAltX, 0, 0},          {'V', 0, 0},
      {HOST_KEY_F10, 0, 0},   {HOST_KEY_ESCAPE, 0, 0},
  };
  ASSERT_TRUE(run([&] {
    for (const auto& c : kCases) {
      ValidatorBusy = 0;
      EXPECT_EQ(SysopKeyHandler(c.key), c.idle) << std::hex << c.key;
      ValidatorBusy = 1;
      EXPECT_EQ(SysopKeyHandler(c.key), c.busy) << std::hex << c.key;
    }
    // A second Alt-V during a run starts nothing and is left to the host.
    ValidatorBusy = 1;
    EXPECT_EQ(SysopKeyHandler(HOST_KEY_ALT_V), 0);
    ValidatorBusy = 0;
  }));
  EXPECT_EQ(count("Online Validator"), 0);
  EXPECT_EQ(node.userChangedCount(), 0);
}

TEST_F(ResidentTest, EntryInstallsBothHandlersAndStays) {
  ASSERT_TRUE(runLocal([&] {
    EXPECT_EQ(OnlvalMain(), -1);
    EXPECT_NE(node.handler(HOST_EVENT_SYSOP_KEY), nullptr);
    EXPECT_NE(node.handler(HOST_EVENT_TERMINATION), nullptr);
    EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION)(0), 1);
    EXPECT_EQ(node.handler(HOST_EVENT_SYSOP_KEY), nullptr);
    EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr);
  }));
}

// Alt-V and Esc at once: the caller sees the notice and no new-message line; the host is told.
TEST_F(ResidentTest, AltVRunsAndTheCallerSeesTheNotice) {
  writeFile("KALDERUS.TPL", TemplateFile({{0, "New caller"}}));
  localKeys({HOST_KEY_ALT_V});
  local.pushMark();
  localKeys({HOST_KEY_ESCAPE});
  script.pushText("x");
  int callerKey = 0;
  ASSERT_TRUE(session(callerKey));
  // Taken from the host's operator keys; the host still hands it on as a key.
  EXPECT_TRUE(events.keys.empty());
  EXPECT_EQ(callerKey, HOST_KEY_ALT_V);
  EXPECT_EQ(atKey.size(), 1u);
  EXPECT_EQ(node.userChangedCount(), 1);
  EXPECT_EQ(ValidatorBusy, 0);
  // The caller's screen: two line feeds, the title centred, the rule, the notice.
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(rowRaw(3).substr(0, 60), std::string(20, ' ') + "The Online Validator version 1.30B-WRLD3");
  EXPECT_EQ(colourAt(21, 3), 6);
  EXPECT_EQ(rowRaw(4).substr(0, 78), " " + std::string(76, '\xC4') + " ");
  EXPECT_EQ(colourAt(2, 4), 5);
  EXPECT_EQ(rowRaw(5).substr(0, 68), std::string(12, ' ') + "One moment please... The sysop is changing your level...");
  EXPECT_EQ(colourAt(13, 5), 7);
  EXPECT_EQ(colourAt(33, 5), 7);
  EXPECT_EQ(colourAt(34, 5), 6);
  EXPECT_EQ(count("new message"), 0);
  EXPECT_EQ(count("ERROR"), 0);
  EXPECT_EQ(row(6), "");
  // The pick window was shown, and every window is gone from the local screen.
  EXPECT_TRUE(shows(atKey[0], 59, 2, " 1 - New caller", 0x70));
  EXPECT_FALSE(AboutWindow().isOpen());
  EXPECT_FALSE(PickWindow().isOpen());
}

// Two templates applied, both messages posted: one new-message line, after the windows.
TEST_F(ResidentTest, TwoValidationsOneNewMessageLine) {
  writeFile("KALDERUS.TPL", TemplateFile({{0, "New caller"}, {1, "Member"}}));
  writeFile("VALIDATE.001", "One.\n");
  writeFile("VALIDATE.002", "Two.\n");
  config("SysopMessageArea 1\n");
  localKeys({HOST_KEY_ALT_V});
  local.pushMark();
  localKeys({HOST_KEY_ENTER, HOST_KEY_DOWN, HOST_KEY_ENTER, HOST_KEY_ESCAPE});
  script.pushText("x");
  int callerKey = 0;
  ASSERT_TRUE(session(callerKey));
  EXPECT_EQ(+node.vars().user.level, 101);
  EXPECT_EQ(jam_raw::ReadBase(dir + "MSGS/SYSOP").size(), 2u);
  EXPECT_EQ(count("There's a new message for you in message area #1!"), 1);
  // 50 characters centred in 80: 15 blanks before; the colours by word.
  const std::string line = rowRaw(6);
  EXPECT_EQ(line.substr(0, 64), std::string(15, ' ') + "There's a new message for you in message area #1!");
  EXPECT_EQ(colourAt(16, 6), 6);
  EXPECT_EQ(colourAt(26, 6), 3);  // "new"
  EXPECT_EQ(colourAt(30, 6), 6);  // "message"
  EXPECT_EQ(colourAt(62, 6), 6);  // "#"
  EXPECT_EQ(colourAt(63, 6), 7);  // the number
  EXPECT_EQ(colourAt(64, 6), 6);  // "!"
  EXPECT_EQ(cursor().second, 8);  // two line feeds after it
  // Sent after the windows closed: the local screen shows it where the about window was,
  // which would have put back the cells it covered over a line sent while it was open.
  EXPECT_EQ(textIn(snapshot(), 16, 6, 49), "There's a new message for you in message area #1!");
  EXPECT_EQ(node.userChangedCount(), 1);
}

// No template file: the notice, the error line, only the loading window on the local screen.
TEST_F(ResidentTest, MissingTemplateFile) {
  const UserRecord before = node.vars().user;
  localKeys({HOST_KEY_ALT_V});
  script.pushText("x");
  int callerKey = 0;
  ASSERT_TRUE(session(callerKey));
  EXPECT_TRUE(atKey.empty());
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(row(7), "ERROR: Can't read the validate templates!");
  EXPECT_EQ(colourAt(1, 7), 6);  // no colour of its own: the notice's last
  EXPECT_EQ(node.userChangedCount(), 1);
  EXPECT_EQ(std::memcmp(&before, &node.vars().user, sizeof before), 0);
  bool loadingShown = false;
  for (const auto& s : flushed) {
    if (!shows(s, 31, 12, "\xC9", 0x4E)) continue;
    loadingShown = true;
    EXPECT_TRUE(shows(s, 33, 13, "   Loading...   ", 0x4F));
    EXPECT_TRUE(shows(s, 50, 14, "\xBC", 0x4E));
    EXPECT_NE(textIn(s, 1, 1, 1), "\xDA");  // no other window
  }
  EXPECT_TRUE(loadingShown);
  EXPECT_NE(textIn(snapshot(), 31, 12, 1), "\xC9");  // closed again
}

// A template file of 0 bytes loads: 64 empty entries, nothing to apply.
TEST_F(ResidentTest, EmptyTemplateFile) {
  writeFile("KALDERUS.TPL", "");
  const UserRecord before = node.vars().user;
  localKeys({HOST_KEY_ALT_V});
  local.pushMark();
  localKeys({HOST_KEY_ENTER, HOST_KEY_ESCAPE});
  script.pushText("x");
  int callerKey = 0;
  ASSERT_TRUE(session(callerKey));
  EXPECT_EQ(atKey.size(), 2u);
  EXPECT_TRUE(shows(atKey[0], 59, 2, " 1 ............", 0x70));
  EXPECT_EQ(count("ERROR"), 0);
  EXPECT_EQ(std::memcmp(&before, &node.vars().user, sizeof before), 0);
}

// Keys typed while the notice goes out reach the handler with the run busy: a second Alt-V
// starts nothing, the host's keys are held back, any other key goes to the caller's input.
TEST_F(ResidentTest, KeysFasterThanTheWindowsAndASecondAltV) {
  writeFile("KALDERUS.TPL", TemplateFile({{0, "New caller"}}));
  localKeys({HOST_KEY_ALT_V, HOST_KEY_ALT_V, HOST_KEY_UP, HOST_KEY_ALT_C, 'z'});
  local.pushMark();
  localKeys({HOST_KEY_ESCAPE});
  int callerKey = 0;
  ASSERT_TRUE(session(callerKey));
  EXPECT_EQ(count("The Online Validator version"), 1);
  EXPECT_EQ(node.userChangedCount(), 1);
  // Up and Alt-C held back from the host; the second Alt-V and 'z' left to it; the first
  // Alt-V taken.
  EXPECT_EQ(events.keys, (std::vector<int>{HOST_KEY_ALT_V, 'z'}));
  // Nothing lost: every key still reaches the caller's input, in order.
  std::vector<int> typed{callerKey};
  ASSERT_TRUE(run([&] {
    while (int k = HostKeyPressed()) typed.push_back(k);
  }));
  EXPECT_EQ(typed, (std::vector<int>{HOST_KEY_ALT_V, '8', HOST_KEY_ALT_C, 'z', HOST_KEY_ALT_V}));
}

TEST_F(ResidentTest, AltVWithoutACallerOnLine) {
  node.vars().user = UserRecord{};
  localKeys({HOST_KEY_ALT_V});
  script.pushText("x");
  int callerKey = 0;
  ASSERT_TRUE(session(callerKey));
  EXPECT_TRUE(events.keys.empty());  // taken: nothing opens, the host does nothing with it
  EXPECT_EQ(count("Online Validator"), 0);
  EXPECT_TRUE(flushed.empty() || !shows(flushed.back(), 31, 12, "\xC9", 0x4E));
  EXPECT_EQ(node.userChangedCount(), 0);
  EXPECT_EQ(ValidatorBusy, 0);
}

// The session ends inside the run, wherever the sysop is in the windows and questions: the
// validator learns it only from the host's answers (Esc, at once) and leaves by itself, as
// its handler returns before the host ends the session. The termination handler removes both
// handlers, the busy flag is down again, every window is closed and gone from the local
// screen, a question the hang-up refused changes nothing (a validation made before it stays),
// nothing is posted, and the next Alt-V opens the templates again at the first.
TEST_F(ResidentTest, SessionEndingDuringARun) {
  std::string templates = TemplateFile({{0, "New caller"}, {1, "Member"}, {2, "Subscriber"}});
  ValidateTemplate subscriber;
  std::memcpy(&subscriber, templates.data() + 2 * sizeof subscriber, sizeof subscriber);
  subscriber.subscribe = 3;
  std::memcpy(templates.data() + 2 * sizeof subscriber, &subscriber, sizeof subscriber);
  writeFile("KALDERUS.TPL", templates);
  writeFile("VALIDATE.001", "Welcome.\n");
  node.vars().user.expirationDate = {1, 6, 127};
  node.vars().user.minutesToday = 33;
  const UserRecord before = node.vars().user;
  const struct {
    const char* name;
    std::vector<int> keys;  // after Alt-V; then the local keyboard is gone
    const char* settings;   // KALDERUS.CFG
    const char* shows;      // on the local screen when the keyboard went
    int level;              // the caller's afterwards
  } kCases[] = {
      {"at the pick list", {HOST_KEY_DOWN}, "", " Templates ", 10},
      {"in the help window", {HOST_KEY_DOWN, HOST_KEY_F1}, "", "You can use the following keys:", 10},
      {"in the user window", {HOST_KEY_F10}, "", "John Smith", 10},
      {"in the question to clear today's limits", {HOST_KEY_DEL}, "", "the user his limits for today?", 10},
      {"in the question to overwrite the expiration",
       {HOST_KEY_DOWN, HOST_KEY_DOWN, HOST_KEY_ENTER},
       "",
       "Do you want to overwrite it?",
       10},
      {"in the question to validate",
       {HOST_KEY_ENTER},
       "ConfirmValidate Yes\n",
       "Are you sure you want to validate",
       10},
      {"in the question to clear the expiration", {HOST_KEY_ENTER}, "", "want to clear the user's expiration?", 10},
      {"in the message question, the validation made",
       {HOST_KEY_ENTER, 'Y', 'N'},
       "ConfirmValidate Yes\n",
       "validation message to the user?",
       100},
  };
  auto text = [](const Screen& s) {
    std::string all;
    for (int r = 1; r <= kRows; ++r) all += textIn(s, 1, r, kColumns) + "\n";
    return all;
  };
  for (const auto& c : kCases) {
    node.vars().user = before;
    config(c.settings);
    atKey.clear();
    local.clear();
    localKeys({HOST_KEY_ALT_V});
    local.pushMark();
    for (int k : c.keys) local.push(k);
    int callerKey = 0;
    EXPECT_FALSE(session(callerKey)) << c.name;
    EXPECT_EQ(callerKey, HOST_HANGUP_KEY) << c.name << ": the caller's wait answered after the handler";
    // The key read after the last key is the one that found the keyboard gone.
    ASSERT_GT(atKey.size(), c.keys.size()) << c.name;
    const Screen& atHangUp = atKey[c.keys.size()];
    EXPECT_NE(text(atHangUp).find(c.shows), std::string::npos) << c.name << "\n" << text(atHangUp);
    EXPECT_LT(node.callsAfterHangUp(), 200) << c.name << ": left at once";
    EXPECT_EQ(ValidatorBusy, 0) << c.name;
    EXPECT_EQ(node.handler(HOST_EVENT_SYSOP_KEY), nullptr) << c.name;
    EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr) << c.name;
    for (const uikit::Window* w : {&PickWindow(), &AboutWindow(), &SummaryWindow(), &HelpWindow()})
      EXPECT_FALSE(w->isOpen()) << c.name;
    EXPECT_EQ(+node.vars().user.level, c.level) << c.name;
    EXPECT_EQ(+node.vars().user.minutesToday, 33) << c.name;
    EXPECT_EQ(node.vars().user.expirationDate.month, 6) << c.name;
    EXPECT_TRUE(jam_raw::ReadBase(dir + "MSGS/SYSOP").empty()) << c.name;
    // The caller's rows show what the caller's screen holds, nothing of a window.
    const Screen shown = snapshot();
    int strange = 0;
    for (int r = 1; r <= 24; ++r)
      for (int col = 1; col <= kColumns; ++col) {
        const bbshost::Cell& cell = node.screen().at(col, r);
        const bbshost::Cell& seen = shown[static_cast<size_t>((r - 1) * kColumns + col - 1)];
        strange += cell.ch != seen.ch || cell.attr != seen.attr;
      }
    EXPECT_EQ(strange, 0) << c.name;

    local.clear();
    atKey.clear();
    local.pushMark();  // for the windows, not for the polls while the notice goes out
    localKeys({HOST_KEY_ESCAPE});
    ASSERT_TRUE(runLocal([] { EXPECT_EQ(SysopKeyHandler(HOST_KEY_ALT_V), 1); })) << c.name;
    ASSERT_FALSE(atKey.empty()) << c.name;
    EXPECT_TRUE(shows(atKey[0], 59, 2, " 1 - New caller", 0x70)) << c.name;
    EXPECT_EQ(ValidatorBusy, 0) << c.name;
  }
}

// The validator on a node whose session keeps its status line: ticks of the host's status
// line while the windows wait for the sysop, a second of the test's clock each.
class ValidatorOnTheNodeTest : public OnlvalTest {
 protected:
  // The local keyboard: before its first key after a mark, ticks without a key.
  class Console : public bbshost::ScriptedLine {
   public:
    explicit Console(bbshost::FakeClock& clock) : clock_(clock) {}
    bbshost::KeyWait waitKey(int& key, int timeoutMs) override {
      if (ticks > 0) {
        --ticks;
        clock_.advance(1);
        return bbshost::KeyWait::Idle;
      }
      return ScriptedLine::waitKey(key, timeoutMs);
    }
    int ticks = 0;

   private:
    bbshost::FakeClock& clock_;
  };
  // The host's status line, as the session writes it, and the local screen's bottom row at
  // each of its ticks.
  class Status : public bbshost::SessionEvents {
   public:
    explicit Status(ValidatorOnTheNodeTest& test) : test_(test) {}
    bool operatorKey(int) override { return false; }
    bool timeUp() override { return false; }
    void updateStatusLine() override {
      test_.node.screen().setStatusLine(" Node 1  John Smith  at " + std::to_string(test_.clock.now()), 0x70);
      bottomRows.push_back(textIn(test_.snapshot(), 1, 25, 80));
      windows.push_back(test_.node.screen().localWindows());
    }
    void alert(const std::string&) override {}
    std::vector<std::string> bottomRows;
    std::vector<bool> windows;  // a module's windows were open: the consoles showed no cursor

   private:
    ValidatorOnTheNodeTest& test_;
  };

  ValidatorOnTheNodeTest() {
    ValidatorBusy = 0;
    node.setLocalConsole(&console);
    node.setEvents(&status);
  }
  ~ValidatorOnTheNodeTest() override { node.setEvents(nullptr); }

  Console console{clock};
  Status status{*this};
};

// The help line stays on the local screen's bottom row for as long as the windows are open,
// however often the host's status line ticks meanwhile; it waits in the screen model and is
// back when the windows close. The caller's prompt is shown again below the notice.
TEST_F(ValidatorOnTheNodeTest, TheHelpLineStaysWhileTheWindowsAreOpenAndThePromptComesBack) {
  writeFile("KALDERUS.TPL", TemplateFile({{0, "New caller"}}));
  console.push(HOST_KEY_ALT_V);
  console.pushMark();
  console.push(HOST_KEY_ESCAPE);
  console.ticks = 5;
  const int64_t start = clock.now();
  int callerKey = 0;
  ASSERT_TRUE(runLocal([&] {
    EXPECT_EQ(OnlvalMain(), -1);
    HostPrintf("\x07Your choice: ");
    callerKey = HostGetKey();
  }));
  EXPECT_EQ(callerKey, HOST_KEY_ALT_V);
  ASSERT_EQ(status.bottomRows.size(), 5u);
  EXPECT_EQ(clock.now() - start, 5);
  for (size_t i = 0; i < status.bottomRows.size(); ++i) {
    EXPECT_EQ(status.bottomRows[i].find("Press [F1] for help"), 31u) << "tick " << i << ": " << status.bottomRows[i];
    EXPECT_TRUE(status.windows[i]) << "tick " << i;
  }
  EXPECT_EQ(row(25), " Node 1  John Smith  at " + std::to_string(start + 5))
      << "the host's status line waited in the model";
  EXPECT_EQ(textIn(snapshot(), 1, 25, 80), rowRaw(25)) << "and is back on the local screen";
  EXPECT_FALSE(node.screen().localWindows());
  // The notice, then the prompt again, the cursor after it.
  EXPECT_EQ(rowRaw(5).substr(12, 56), "One moment please... The sysop is changing your level...");
  EXPECT_EQ(row(6), "Your choice:");
  EXPECT_EQ(colourAt(1, 6), 7);
  EXPECT_EQ(cursor(), (std::pair<int, int>{14, 6}));
}

}  // namespace
