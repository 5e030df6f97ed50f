#include "bbshost/node/node.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bbshost/line/telnet_caller.h"
#include "bbshost/node/text_screens.h"
#include "bbshost/store/jam.h"
#include "bbshost/store/user_index_file.h"
#include "host/host.h"
#include "tests/harness.h"

namespace {

class NodeOutputTest : public ModuleTest {};

TEST_F(NodeOutputTest, ColourCodesSelectAttributesAndControlsMoveTheCursor) {
  ASSERT_TRUE(run([] {
    HostGotoXY(5, 3);
    HostPrintf("\x06Name\x02%s\nx\rY", "Bob");
  }));
  EXPECT_EQ(row(3), "    NameBob");
  EXPECT_EQ(colourAt(5, 3), 6);
  EXPECT_EQ(colourAt(9, 3), 2);
  EXPECT_EQ(row(4), "Y");  // the carriage return went back over the x
  EXPECT_EQ(colourAt(1, 4), 2);
  EXPECT_EQ(cursor(), (std::pair<int, int>{2, 4}));
}

TEST_F(NodeOutputTest, ClearScreenOnlyAsTheSingleByte) {
  ASSERT_TRUE(run([] {
    HostGotoXY(1, 10);
    HostPrintf("keep");
    HostPrintf("\014a");  // not alone: a glyph, no clearing
  }));
  EXPECT_EQ(row(10), "keep\014a");
  ASSERT_TRUE(run([] { HostPutString("\x0C"); }));
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(cursor(), (std::pair<int, int>{1, 1}));
}

TEST_F(NodeOutputTest, BellAloneChangesNoCell) {
  ASSERT_TRUE(run([] {
    HostSetColor(2);
    HostGotoXY(3, 3);
    HostPrintf("\x07");
    HostPrintf("z");
  }));
  EXPECT_EQ(node.bells(), 1);
  EXPECT_EQ(row(3), "  z");
  EXPECT_EQ(colourAt(3, 3), 2);  // the bell did not select colour 7
}

TEST_F(NodeOutputTest, UserDataControlBytesAreGlyphs) {
  ASSERT_TRUE(run([] {
    HostGotoXY(1, 5);
    HostPutString("A\x1B[2J\x06\nB");
  }));
  EXPECT_EQ(row(5), "A\x1B[2J\x06\nB");
  EXPECT_EQ(cursor(), (std::pair<int, int>{9, 5}));
}

TEST_F(NodeOutputTest, ClearEolUsesTheCursorRowFromTheCursor) {
  ASSERT_TRUE(run([] {
    HostGotoXY(1, 2);
    HostPrintf("abcdef");
    HostGotoXY(3, 2);
    HostClearEol();
  }));
  EXPECT_EQ(row(2), "ab");
  EXPECT_EQ(cursor(), (std::pair<int, int>{3, 2}));
}

TEST_F(NodeOutputTest, WritingPastTheLastRowScrollsTheCallerRowsOnly) {
  node.screen().setStatusLine("status", 0x70);
  ASSERT_TRUE(run([] {
    HostGotoXY(1, 1);
    HostPrintf("top");
    HostGotoXY(1, 24);
    HostPrintf("bottom\nnext");
  }));
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(23), "bottom");
  EXPECT_EQ(row(24), "next");
  EXPECT_EQ(row(25), "status");
}

class NodeInputTest : public ModuleTest {};

TEST_F(NodeInputTest, WaitKeysUpperCasesAndIgnoresKeysOutsideTheSet) {
  keys("x");
  key(bbshost::kKeyUp);
  keys("q");
  int got = 0;
  ASSERT_TRUE(run([&] { got = HostWaitKeys("QS\r"); }));
  EXPECT_EQ(got, 'Q');
}

TEST_F(NodeInputTest, InputFieldEchoesEditsAndStopsAtItsLength) {
  struct Case {
    const char* name;
    std::string typed;
    int maxLength;
    int mode;
    const char* result;
    const char* echoed;
  } kCases[] = {
      {"plain", "Hello\r", 10, HOST_INPUT_TEXT, "Hello", "Hello"},
      {"backspace", "Hx\by\r", 10, HOST_INPUT_TEXT, "Hy", "Hy"},
      {"backspace on empty", "\b\bA\r", 10, HOST_INPUT_TEXT, "A", "A"},
      {"too long", "abcdef\r", 3, HOST_INPUT_TEXT, "abc", "abc"},
      {"digits only", "1a2-3\r", 5, HOST_INPUT_DIGITS, "123", "123"},
      {"nothing", "\r", 5, HOST_INPUT_TEXT, "", ""},
      {"one blank", " \r", 5, HOST_INPUT_TEXT, " ", ""},
  };
  for (const auto& c : kCases) {
    script.clear();
    node.screen().clear();
    keys(c.typed);
    char buffer[16] = "junk";
    ASSERT_TRUE(run([&] {
      HostGotoXY(10, 4);
      HostInputField(buffer, c.maxLength, c.mode);
    })) << c.name;
    EXPECT_STREQ(buffer, c.result) << c.name;
    EXPECT_EQ(row(4), *c.echoed ? std::string(9, ' ') + c.echoed : "") << c.name;
  }
}

// A password shows as the mask on the caller's screen and the local console's video memory
// alike; edits and the length limit work as in any field.
TEST_F(NodeInputTest, PasswordInputShowsOnlyTheMask) {
  struct Case {
    const char* name;
    std::string typed;
    int maxLength;
    char mask;
    const char* result;
    const char* shown;
  } kCases[] = {
      {"typed", "s3cret\r", 15, '#', "s3cret", "######"},
      {"edited", "s3crex\bt!\r", 15, '*', "s3cret!", "*******"},
      {"cut at the length", "abcdefgh\r", 4, '*', "abcd", "****"},
      {"Esc cancels", "abc\x1b", 15, '*', "", ""},
      {"no mask configured", "pw\r", 15, '\0', "pw", "**"},
  };
  for (const auto& c : kCases) {
    script.clear();
    node.screen().clear();
    keys(c.typed);
    char buffer[16] = "junk";
    ASSERT_TRUE(run([&] {
      node.gotoXY(11, 5);
      node.inputPassword(buffer, c.maxLength, c.mask);
    })) << c.name;
    EXPECT_STREQ(buffer, c.result) << c.name;
    EXPECT_EQ(row(5), *c.shown ? std::string(10, ' ') + c.shown : "") << c.name;
    for (int column = 1; column <= 80; ++column)
      EXPECT_EQ(node.localVideo()[4 * 80 + column - 1].ch, static_cast<uint8_t>(charAt(column, 5))) << c.name;
  }
}

TEST_F(NodeInputTest, InputFieldBlanksItsFieldFirst) {
  keys("Bo\r");
  char buffer[16];
  ASSERT_TRUE(run([&] {
    HostGotoXY(1, 3);
    HostPrintf("Name: Robert Smith");
    HostGotoXY(7, 3);
    HostInputField(buffer, 6, HOST_INPUT_TEXT);
  }));
  EXPECT_EQ(row(3), "Name: Bo     Smith");
}

TEST_F(NodeInputTest, AskYesNoTakesTheDefaultOnEnter) {
  struct Case {
    const char* typed;
    int def;
    int result;
  } kCases[] = {{"y", 0, 1}, {"N", 1, 0}, {"\r", 1, 1}, {"\r", 0, 0}, {"xq\r", 1, 1}};
  for (const auto& c : kCases) {
    keys(c.typed);
    int got = -1;
    ASSERT_TRUE(run([&] { got = HostAskYesNo(c.def); })) << c.typed;
    EXPECT_EQ(got, c.result) << c.typed;
  }
}

TEST_F(NodeInputTest, KeyPressedDoesNotWaitAndRespectsTheMark) {
  keys("a");
  mark();
  keys("b");
  std::vector<int> got;
  ASSERT_TRUE(run([&] {
    got.push_back(HostKeyPressed());
    got.push_back(HostKeyPressed());
    got.push_back(HostGetKey());
    got.push_back(HostKeyPressed());
  }));
  EXPECT_EQ(got, (std::vector<int>{'a', 0, 'b', 0}));
}

int gTerminated = 0;
int OnTermination(int) {
  ++gTerminated;
  return 1;
}

// Nothing is thrown into the module: the wait that found the line gone runs the termination
// handler and returns the hang-up key, and the module's code goes on to its own return.
TEST_F(NodeInputTest, RunningOutOfKeysHangsUpAfterTheTerminationHandler) {
  gTerminated = 0;
  int key = 0, terminatedBeforeTheReturn = -1;
  EXPECT_FALSE(run([&] {
    HostInstallHandler(HOST_EVENT_TERMINATION, OnTermination);
    key = HostGetKey();
    terminatedBeforeTheReturn = gTerminated;
  }));
  EXPECT_EQ(key, HOST_HANGUP_KEY);
  EXPECT_EQ(terminatedBeforeTheReturn, 1);
  EXPECT_EQ(gTerminated, 1);
  EXPECT_EQ(node.handler(HOST_EVENT_TERMINATION), nullptr);
}

// A service that fails with an exception of its own (here the text screen's key poll) does
// not throw it into the module either: the call ends as on a hang-up, said in the log, and
// the service returns its hang-up result.
TEST_F(NodeInputTest, AServiceThatThrowsEndsTheCallInstead) {
  writeFile("TEXT/HELP.ANS", "Some help\r\nmore\r\n");  // the hot keys are looked for at each line
  bbshost::TextScreens failing(
      node.screen(), node.vars().user, node.logSink(), []() -> int { throw std::runtime_error("the poll broke"); },
      dir + "TEXT/");
  node.setTextScreens(&failing);
  gTerminated = 0;
  keys("x");
  int shown = -5, key = 0;
  EXPECT_FALSE(run([&] {
    HostInstallHandler(HOST_EVENT_TERMINATION, OnTermination);
    shown = HostShowTextFile("HELP", "Q");
    key = HostGetKey();
  }));
  node.setTextScreens(textScreens.get());
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(key, HOST_HANGUP_KEY) << "the line is gone for the module";
  EXPECT_EQ(gTerminated, 1);
  EXPECT_EQ(script.hangUps(), 1);
  EXPECT_EQ(logLines().back(), "a service failed (the poll broke): the call ends");
}

// A session that only answers operator keys, as the test says.
struct OperatorKeys : bbshost::SessionEvents {
  std::function<bool(int)> answer;
  bool operatorKey(int key) override { return answer(key); }
  bool timeUp() override { return false; }
  void updateStatusLine() override {}
  void alert(const std::string&) override {}
};

std::vector<int> gSysopKeys;
int OnSysopKey(int key) {
  gSysopKeys.push_back(key);
  return key == bbshost::kKeyUp;
}

// A held-back cursor key still moves the editor (as its keypad digit); a key nobody holds
// back is the host's operator key and types nothing; a plain key types itself.
TEST_F(NodeInputTest, LocalKeysReachTheSysopHandlerBeforeTheHost) {
  gSysopKeys.clear();
  bbshost::ScriptedLine local;
  local.push(bbshost::kKeyUp);
  local.push(bbshost::kKeyDown);
  local.push(0x1E61);  // 'a' with its scan code
  node.setLocalConsole(&local);
  std::vector<int> hostKeys;
  OperatorKeys session;
  session.answer = [&](int k) {
    hostKeys.push_back(k);
    return k == bbshost::kKeyDown;
  };
  node.setEvents(&session);
  std::vector<int> got;
  ASSERT_TRUE(run([&] {
    HostInstallHandler(HOST_EVENT_SYSOP_KEY, OnSysopKey);
    got.push_back(HostKeyPressed());
    got.push_back(HostKeyPressed());
    got.push_back(HostKeyPressed());
    HostRemoveHandler(HOST_EVENT_SYSOP_KEY);
  }));
  EXPECT_EQ(gSysopKeys, (std::vector<int>{bbshost::kKeyUp, bbshost::kKeyDown, 0x1E61}));
  EXPECT_EQ(hostKeys, (std::vector<int>{bbshost::kKeyDown, 0x1E61}));
  EXPECT_EQ(got, (std::vector<int>{'8', 'a', 0}));
  node.setLocalConsole(nullptr);
  node.setEvents(nullptr);
}

bbshost::ScriptedLine* gLine = nullptr;
int gHangUpsSeenByHandler = -1;
int RecordHangUps(int) {
  gHangUpsSeenByHandler = gLine->hangUps();
  return 1;
}

// What the termination handler sends still has a line to go to: the line is hung up after it.
TEST_F(NodeInputTest, TheLineIsHungUpAfterTheTerminationHandler) {
  gLine = &script;
  gHangUpsSeenByHandler = -1;
  EXPECT_FALSE(run([] {
    HostInstallHandler(HOST_EVENT_TERMINATION, RecordHangUps);
    HostGetKey();
  }));
  EXPECT_EQ(gHangUpsSeenByHandler, 0);
  EXPECT_EQ(script.hangUps(), 1);
}

// A line with no key for its first waits, then the script's keys.
class SlowLine : public bbshost::ScriptedLine {
 public:
  int idleWaits = 2;
  bbshost::KeyWait waitKey(int& key, int timeoutMs) override {
    if (idleWaits > 0) {
      --idleWaits;
      return bbshost::KeyWait::Idle;
    }
    return ScriptedLine::waitKey(key, timeoutMs);
  }
};

// A session that counts its status line updates and whose time is up from a given question on.
struct CountingSession : bbshost::SessionEvents {
  int updates = 0, timeAsked = 0, upFromQuestion = 0;  // 0: never up
  bool operatorKey(int) override { return false; }
  bool timeUp() override { return ++timeAsked >= upFromQuestion && upFromQuestion > 0; }
  void updateStatusLine() override { ++updates; }
  void alert(const std::string&) override {}
};

class NodeWaitTest : public ModuleTest {
 protected:
  NodeWaitTest() {
    line.push('x');
    local.onFlush = [this](bool waiting) { paints += waiting ? 1 : 0; };
    node.setLine(line);
    node.setLocalConsole(&local);
    node.setEvents(&session);
  }
  ~NodeWaitTest() override {
    node.setLine(script);
    node.setLocalConsole(nullptr);
    node.setEvents(nullptr);
  }
  SlowLine line;
  bbshost::ScriptedLine local;
  CountingSession session;
  int paints = 0;  // of the local console, with what the caller's line shows
};

// Each time a wait comes back without a key, the status line is brought up to date and the
// local console shows it; the caller's line is flushed once, before the wait, and the console
// with it, so that the sysop sees at once what the caller sees.
TEST_F(NodeWaitTest, AWaitWithoutKeysKeepsTheLocalConsoleUpToDate) {
  int callerFlushes = 0;
  line.onFlush = [&](bool waiting) { callerFlushes += waiting ? 1 : 0; };
  int got = 0;
  ASSERT_TRUE(run([&] { got = HostGetKey(); }));
  EXPECT_EQ(got, 'x');
  EXPECT_EQ(session.updates, 2);
  EXPECT_EQ(paints, 3);
  EXPECT_EQ(callerFlushes, 1);
}

// The caller's time running out while the node waits ends the session before the key is read.
TEST_F(NodeWaitTest, TimeRunningOutDuringAWaitEndsTheSession) {
  session.upFromQuestion = 3;  // before the wait, on entering it, after the first empty wait
  EXPECT_FALSE(run([] { HostGetKey(); }));
  EXPECT_EQ(session.updates, 1);
  EXPECT_FALSE(line.empty());
}

// The sysop types at the console while the node waits on a remote caller who types nothing:
// the key is taken during the wait, not when the caller next sends something.
TEST_F(NodeWaitTest, AKeyTypedAtTheConsoleIsTakenDuringTheCallersWait) {
  line.idleWaits = 1000;
  int waits = 0;
  line.onFlush = [&](bool) {};
  local.onFlush = [&](bool waiting) {
    if (waiting && ++waits == 3) local.push('k');  // typed while the third wait was on
  };
  int got = 0;
  ASSERT_TRUE(run([&] { got = HostGetKey(); }));
  EXPECT_EQ(got, 'k');
  EXPECT_GT(line.idleWaits, 900) << "taken within a few waits";
}

// A local key whose handler tells the caller something, as the validator does: the prompt
// the caller was waiting at is shown again below it.
const char* gHandlerSays = "";
int SaysSomething(int key) {
  if (key != bbshost::kKeyAltV) return 0;
  if (*gHandlerSays) HostPrintf("%s", gHandlerSays);
  return 1;
}

// The sysop's keyboard and the caller's are one, as in a local session.
class OneKeyboard : public bbshost::ScriptedLine {
 public:
  bool localKeys() const override { return true; }
};

class NodePromptTest : public ModuleTest {
 protected:
  NodePromptTest() {
    node.setLine(keyboard);
    node.setLocalConsole(&keyboard);
  }
  ~NodePromptTest() override {
    node.setLine(script);
    node.setLocalConsole(nullptr);
    gHandlerSays = "";
  }
  OneKeyboard keyboard;
};

// The prompt comes back under what the handler printed, with what was typed into its field
// so far; typing goes on there, and Esc blanks the field where it is now.
TEST_F(NodePromptTest, AHandlerThatPrintsLeavesThePromptBelowWhatItPrinted) {
  struct Case {
    const char* name;
    const char* says;
    std::string keysBefore, keysAfter;
    std::string answer;
    std::vector<std::string> rows;  // 1 to 4
    std::pair<int, int> cursor;
  } const kCases[] = {
      {"typing goes on",
       "\n\nOne moment please\n",
       "Ni",
       "a\r",
       "Nia",
       {"Name: Ni", "", "One moment please", "Name: Nia"},
       {10, 4}},
      {"Esc blanks the field where it is",
       "\n\nOne moment please\n",
       "Nin",
       "\x1B",
       "",
       {"Name: Nin", "", "One moment please", "Name:"},
       {7, 4}},
      {"a handler that printed nothing", "", "Ni", "a\r", "Nia", {"Name: Nia", "", "", ""}, {10, 1}},
      {"printed text left unfinished", "\nOne moment", "", "x\r", "x", {"Name:", "One moment", "Name: x", ""}, {8, 3}},
  };
  for (const Case& c : kCases) {
    node.screen().clear();
    gHandlerSays = c.says;
    // Each key comes when the node waits for it, none while the prompt is written.
    keyboard.pushMark();
    keyboard.pushText(c.keysBefore);
    keyboard.pushMark();
    keyboard.push(bbshost::kKeyAltV);
    keyboard.pushText(c.keysAfter);
    char answer[21] = "";
    ASSERT_TRUE(run([&] {
      HostInstallHandler(HOST_EVENT_SYSOP_KEY, SaysSomething);
      HostPrintf("\x07Name: ");
      HostInputField(answer, 20, HOST_INPUT_TEXT);
      HostRemoveHandler(HOST_EVENT_SYSOP_KEY);
    })) << c.name;
    EXPECT_EQ(std::string(answer), c.answer) << c.name;
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(row(r), c.rows[r - 1]) << c.name << ", row " << r << "\n" << screenDump();
    EXPECT_EQ(cursor(), c.cursor) << c.name;
  }
}

// The sysop's key comes while the node waits for a remote caller: the prompt shown again goes
// to the caller's terminal at once, not when the caller next types.
TEST_F(NodeWaitTest, ThePromptShownAgainAfterAConsoleKeyGoesToTheCallerAtOnce) {
  line.clear();
  line.idleWaits = 20;
  line.push('g');
  gHandlerSays = "\n\nOne moment please\n";
  int waits = 0;
  local.onFlush = [&](bool waiting) {
    if (waiting && ++waits == 3) local.push(bbshost::kKeyAltV);  // typed during the caller's wait
  };
  bool sent = false;
  line.onFlush = [&](bool waiting) { sent = sent || (waiting && line.idleWaits > 0 && row(4) == "Your choice:"); };
  int got = 0;
  ASSERT_TRUE(run([&] {
    HostInstallHandler(HOST_EVENT_SYSOP_KEY, SaysSomething);
    HostPrintf("Your choice: ");
    got = HostWaitKeys("G");
    HostRemoveHandler(HOST_EVENT_SYSOP_KEY);
  }));
  gHandlerSays = "";
  EXPECT_EQ(got, 'G');
  EXPECT_EQ(row(3), "One moment please");
  EXPECT_EQ(row(4), "Your choice:");
  EXPECT_TRUE(sent) << "the caller's terminal waited for the caller's next key\n" << screenDump();
}

// A telnet caller over a socket pair on the node, its client at the other end: what the
// client receives while the node reads a name (and, with a password, a second field) from it.
class NodeTypedAheadTest : public ModuleTest {
 protected:
  ~NodeTypedAheadTest() override { node.setLine(script); }

  struct Received {
    std::string bytes;    // every byte after the line's offers
    uint64_t writes = 0;  // the line's writes that carried them
    std::string name, password;
  };

  // Reads what the client has been sent until done() holds; false after a few seconds (the
  // node never sent it).
  template <class Done>
  static bool ReadUntil(int fd, std::string& got, Done done) {
    for (int waits = 0; !done(); ++waits) {
      pollfd p{fd, POLLIN, 0};
      if (waits >= 500 || poll(&p, 1, 10) < 0) return false;
      char buffer[4096];
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // keyByKey: each key is sent once what the one before brought back has come, as a person
  // types; otherwise all the keys are sent at once, as a paste or a client that sends whole
  // lines does.
  Received answer(const std::string& keys, bool keyByKey, bool withPassword, bbshost::TerminalKind kind) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int client = fds[1];
    bbshost::TelnetCaller line(fds[0], nullptr, bbshost::TelnetOptions{.kind = kind});
    const uint64_t offers = line.sendCalls();
    std::string offered;
    EXPECT_TRUE(ReadUntil(client, offered, [&] { return !offered.empty(); }));
    node.screen().clear();
    node.setLine(line);
    Received r;
    std::thread typist;
    if (keyByKey) {
      typist = std::thread([&] {
        if (!ReadUntil(client, r.bytes, [&] { return r.bytes.find("Name: ") != std::string::npos; })) return;
        for (size_t i = 0; i < keys.size(); ++i) {
          const size_t before = r.bytes.size();
          send(client, &keys[i], 1, MSG_NOSIGNAL);
          if (i + 1 < keys.size() && !ReadUntil(client, r.bytes, [&] { return r.bytes.size() > before; })) {
            ADD_FAILURE() << "nothing came back for key " << i + 1;
            shutdown(client, SHUT_WR);  // the node's wait ends
            return;
          }
        }
      });
    } else {
      EXPECT_EQ(send(client, keys.data(), keys.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keys.size()));
    }
    char name[31] = "", password[16] = "";
    EXPECT_TRUE(run([&] {
      HostPrintf("Name: ");
      HostInputField(name, 30, HOST_INPUT_TEXT);
      if (!withPassword) return;
      HostPrintf("\r\nPassword: ");
      node.inputPassword(password, 15, '*');
    }));
    node.flushLine(true);  // the wait after the answer
    if (typist.joinable()) typist.join();
    char rest[4096];
    for (ssize_t n; (n = recv(client, rest, sizeof rest, MSG_DONTWAIT)) > 0;)
      r.bytes.append(rest, static_cast<size_t>(n));
    r.writes = line.sendCalls() - offers;
    r.name = name;
    r.password = password;
    node.setLine(script);
    close(client);
    return r;
  }
};

// A line pasted into a field (or sent whole by a client) is echoed in one write, where a
// write a key would make each echo wait on the network for the one before; the bytes are
// those of the same keys typed one by one.
TEST_F(NodeTypedAheadTest, APastedAnswerIsEchoedInOneWriteWithTheBytesOfTypingIt) {
  struct Case {
    const char* name;
    std::string keys;
    bool withPassword;
    const char* nameRead;
    const char* passwordRead;
  } const kCases[] = {
      {"a name", "Sam Sysop\r", false, "Sam Sysop", ""},
      {"a slip mended", "Sam Sx\bysop\r", false, "Sam Sysop", ""},
      {"a name, the next prompt and a password", "Sam Sysop\rdemo\r", true, "Sam Sysop", "demo"},
  };
  const bbshost::TerminalKind kKinds[] = {bbshost::TerminalKind::Plain, bbshost::TerminalKind::Ansi,
                                          bbshost::TerminalKind::Avt0Plus};
  for (const Case& c : kCases)
    for (const bbshost::TerminalKind kind : kKinds) {
      SCOPED_TRACE(std::string(c.name) + ", terminal kind " + std::to_string(static_cast<int>(kind)));
      const Received typed = answer(c.keys, true, c.withPassword, kind);
      const Received pasted = answer(c.keys, false, c.withPassword, kind);
      EXPECT_EQ(typed.name, c.nameRead);
      EXPECT_EQ(pasted.name, c.nameRead);
      EXPECT_EQ(pasted.password, c.passwordRead);
      // Typed: the prompt, then one write for each key but the last Enter.
      EXPECT_EQ(typed.writes, c.keys.size());
      // Pasted: the prompt, then one write for each answer's echo (the second with the prompt
      // before it; the first goes as the node prints that prompt).
      EXPECT_EQ(pasted.writes, c.withPassword ? 3u : 2u);
      EXPECT_EQ(pasted.bytes, typed.bytes);
    }
}

class NodeFilesTest : public ModuleTest {};

TEST_F(NodeFilesTest, LogLinesCarryATimeStampAndStayOneLine) {
  ASSERT_TRUE(run([] { HostLog(0, "%s says: %s", "KALDERUS", "two\nlines\x03"); }));
  std::string raw = readFile("bbshost.log");
  ASSERT_EQ(raw.size(), bbshost::LogFile::kStampWidth + 29);
  EXPECT_EQ(raw[4], '-');
  EXPECT_EQ(raw[13], ':');
  EXPECT_EQ(logLines(), (std::vector<std::string>{"KALDERUS says: two lines\\x03"}));
}

// Nodes share one log: each line a node writes names it.
TEST_F(NodeFilesTest, ANodesLogLinesNameTheNode) {
  node.setLogFile(path("bbshost.log"), 3);
  ASSERT_TRUE(run([] { HostLog(1, "%s", "KALDERUS: started"); }));
  node.log(1, "Logged in: Nina Newcomer");
  EXPECT_EQ(logLines(), (std::vector<std::string>{"[node 3] KALDERUS: started", "[node 3] Logged in: Nina Newcomer"}));
}

// A name a caller chose reaches the log as text: no byte of it is run by the sysop's terminal.
TEST_F(NodeFilesTest, ControlBytesInTheLogAreShownNotRun) {
  ASSERT_TRUE(run([] { HostLog(0, "%s", "Sam\x1B]0;OWNED\x07\x1B[2J\x7F\x9B\x80\xA0\x81"); }));
  EXPECT_EQ(logLines(), (std::vector<std::string>{"Sam\\x1b]0;OWNED\\x07\\x1b[2J\\x7f\\x9b\\x80\xA0\\x81"}));
  for (char c : readFile("bbshost.log")) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (b >= 0x20 && b != 0x7F && (b < 0x80 || b > 0x9F))) << int{b};
  }
}

TEST_F(NodeFilesTest, WriteAppendsAtTheEndButLeavesNoHoles) {
  writeUsers({makeUser("One")});
  UserRecord two = makeUser("Two");
  ASSERT_TRUE(run([&] {
    HostWriteUser(&two, 1);
    HostWriteUser(&two, 5);
  }));
  EXPECT_EQ(readFile("Users.Bbs").size(), 2u * USER_RECORD_SIZE);
  ASSERT_EQ(logLines().size(), 1u);
  EXPECT_NE(logLines()[0].find("cannot write user record 6"), std::string::npos)
      << "record 5 from 0, as the sysop counts";
}

// matchUsers: the first record of the range whose name (or alias, when asked) matches, each
// field compared within its own bytes; the range's end when none does; -1 for a record the
// file lacks, and once the line is gone.
TEST_F(NodeFilesTest, MatchUsersGivesTheFirstMatchOfTheRange) {
  std::vector<UserRecord> users = {makeUser("Anna Jansen"), makeUser("Bob"), makeUser(""), makeUser("Karel Appel"),
                                   makeUser("Karel Appelboom")};
  std::snprintf(users[1].alias, sizeof users[1].alias, "Karel Appel");
  std::memset(users[2].name, 'x', sizeof users[2].name);  // no terminator: the password follows
  std::snprintf(users[2].password, sizeof users[2].password, "Karel Appel");
  writeUsers(users);
  struct Case {
    const char* name;
    const char* pattern;
    int first, count;
    bool withAlias;
    int expected;
  } kCases[] = {
      {"by name", "karel appel", 0, 5, false, 3},
      {"by alias when asked", "karel appel", 0, 5, true, 1},
      {"from within the range", "karel appel", 4, 1, false, 4},
      {"none: the range's end", "nobody at all", 0, 5, true, 5},
      {"nothing asked", "karel appel", 2, 0, false, 2},
      {"a hit before the end of the file", "karel appel", 3, 10, false, 3},
      {"on past the end", "nobody at all", 3, 5, false, -1},
  };
  ASSERT_TRUE(run([&] {
    for (const auto& c : kCases)
      EXPECT_EQ(HostMatchUsers(c.first, c.count, c.pattern, 75, c.withAlias), c.expected) << c.name;
  }));
  int afterHangUp = 0;
  EXPECT_FALSE(run([&] {
    HostGetKey();  // no keys left: the line goes
    afterHangUp = HostMatchUsers(0, 5, "karel appel", 75, false);
  }));
  EXPECT_EQ(afterHangUp, -1);
}

}  // namespace

namespace {

class NodeLocalScreenTest : public ModuleTest {};

// What the caller is sent shows locally too; what a module draws locally stays local.
TEST_F(NodeLocalScreenTest, VideoMemoryMirrorsTheCallerScreenAndKeepsLocalWindows) {
  ASSERT_TRUE(run([] {
    HostGotoXY(3, 2);
    HostPrintf("\x02Hi");
    uint8_t* video = HostLocalVideo();
    ASSERT_EQ(HostLocalColumns(), 80);
    ASSERT_EQ(HostLocalRows(), 25);
    EXPECT_EQ(video[(1 * 80 + 2) * 2], 'H');
    EXPECT_EQ(video[(1 * 80 + 2) * 2 + 1], 0x0E);  // colour code 2's attribute
    video[(5 * 80 + 10) * 2] = 'W';
    video[(5 * 80 + 10) * 2 + 1] = 0x1F;
    HostLocalRefresh();
  }));
  EXPECT_EQ(row(2), "  Hi");
  EXPECT_EQ(row(6), "");  // the caller's screen has no window
  EXPECT_EQ(node.localVideo()[5 * 80 + 10].ch, 'W');
}

TEST_F(NodeLocalScreenTest, LocalKeysGoToTheModuleNotToTheCaller) {
  bbshost::ScriptedLine local;
  local.push(0x2F76);
  local.push(bbshost::kKeyF10);
  node.setLocalConsole(&local);
  std::vector<int> got;
  ASSERT_TRUE(run([&] {
    got.push_back(HostLocalGetKey());
    got.push_back(HostLocalKeyPressed());
    got.push_back(HostLocalKeyPressed());
  }));
  EXPECT_EQ(got, (std::vector<int>{'v', bbshost::kKeyF10, 0}));
  EXPECT_EQ(HostKeyPressed(), 0);
  node.setLocalConsole(nullptr);
}

TEST_F(NodeLocalScreenTest, WaitingForALocalKeyWithoutAConsoleEndsTheSession) {
  EXPECT_FALSE(run([] { HostLocalGetKey(); }));
}

}  // namespace

namespace {

class NodeUserIndexTest : public ModuleTest {};

// The editor finds users by the checksums in UsersIdx.Bbs: a rename or a new user through the
// host must land there, other writes must leave the file alone.
TEST_F(NodeUserIndexTest, RenamesAndNewUsersUpdateTheIndex) {
  writeUsers({makeUser("Anna"), makeUser("Bob")});
  ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  node.setUserIndex(path("UsersIdx.Bbs"));
  auto entry = [&](int n) {
    std::string bytes = readFile("UsersIdx.Bbs");
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(n * 8 + b)]);
    return v;
  };
  ASSERT_EQ(entry(1), bbshost::UserNameChecksum("Bob"));
  UserRecord bob = makeUser("Robert");
  UserRecord carla = makeUser("Carla");
  std::snprintf(carla.alias, sizeof carla.alias, "Cee");
  ASSERT_TRUE(run([&] {
    HostWriteUser(&bob, 1);
    HostWriteUser(&carla, 2);
  }));
  EXPECT_EQ(entry(1), bbshost::UserNameChecksum("Robert"));
  EXPECT_EQ(entry(2), bbshost::UserNameChecksum("Carla"));
  EXPECT_EQ(readFile("UsersIdx.Bbs").size(), 24u);
  std::string before = readFile("UsersIdx.Bbs");
  // Other writes leave the entries alone, but not the time stamp: the index is still in step
  // with the user file, and a user file newer than its index means one to rebuild.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, path("UsersIdx.Bbs").c_str(), old, 0);
  bob.level = 99;
  ASSERT_TRUE(run([&] { HostWriteUser(&bob, 1); }));
  EXPECT_EQ(readFile("UsersIdx.Bbs"), before);
  struct stat index {
  }, users{};
  ASSERT_EQ(stat(path("UsersIdx.Bbs").c_str(), &index), 0);
  ASSERT_EQ(stat(path("Users.Bbs").c_str(), &users), 0);
  EXPECT_GE(index.st_mtime, users.st_mtime);
}

}  // namespace

namespace {

class NodeMessageTest : public ModuleTest {};

// The module's message services reach the area's JAM base through the table.
TEST_F(NodeMessageTest, PostingThroughTheTableLandsInTheAreasBase) {
  char area[HOST_AREA_RECORD_SIZE], other[HOST_AREA_RECORD_SIZE];
  int defined = -1, undefined = -1, first = 0, second = 0, failed = 0;
  ASSERT_TRUE(run([&] {
    defined = HostGetMessageArea(1, area);
    undefined = HostGetMessageArea(7, other);
    HostMessageTextStart("Hello Bob!\r\r");
    HostMessageTextAppend("Welcome.\r");
    first = HostPostMessage("Sysop Sam", "Bob Bitter", "Hi", 1, 1);
    HostMessageTextStart("Again\r");
    second = HostPostMessage("Sysop Sam", "Bob Bitter", "Hi again", 1, 0);
    failed = HostPostMessage("Sysop Sam", "Bob Bitter", "Nowhere", 7, 0);
  }));
  EXPECT_NE(defined, 0);
  EXPECT_STREQ(area + HOST_AREA_NAME_OFFSET, "Sysop messages");
  EXPECT_EQ(undefined, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(failed, -1);
  EXPECT_TRUE(fileExists("MSGS/SYSOP.JHR"));
  bbshost::JamReader reader(path("MSGS/SYSOP"));
  ASSERT_TRUE(reader.open());
  bbshost::JamMessage m;
  ASSERT_TRUE(reader.read(1, m));
  EXPECT_EQ(m.text, "Hello Bob!\r\rWelcome.\r");
  EXPECT_EQ(m.to, "Bob Bitter");
}

}  // namespace

namespace {

// Two nodes on one user file: this test's node and a second one.
class NodeMergeTest : public ModuleTest {
 protected:
  NodeMergeTest() {
    other.setUserFile(path("Users.Bbs"));
    other.setLogFile(path("other.log"));
  }
  std::vector<std::string> otherLogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile("other.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(bbshost::LogFile::kStampWidth));
    return lines;
  }
  bbshost::ScriptedLine otherKeys;
  bbshost::Node other{otherKeys, clock};
};

constexpr uint32_t kFlagA = 1u << 31, kFlagB = 1u << 30;

// Both nodes read record 1, this node saves first, the other later: each save changes only
// what its node changed, and where both changed one field the later save wins and is logged.
TEST_F(NodeMergeTest, TwoNodesSavingOneRecordKeepEachOthersFields) {
  using Change = void (*)(UserRecord&);
  using Check = void (*)(const UserRecord&, const char* name);
  struct Case {
    const char* name;
    Change first, later;
    Check stored;
    const char* logged;  // the later node's log line, nullptr for none
  } kCases[] = {
      {"different fields", [](UserRecord& u) { std::snprintf(u.city, sizeof u.city, "York"); },
       [](UserRecord& u) { std::snprintf(u.voicePhone, sizeof u.voicePhone, "555-0199"); },
       [](const UserRecord& u, const char* name) {
         EXPECT_STREQ(u.city, "York") << name;
         EXPECT_STREQ(u.voicePhone, "555-0199") << name;
       },
       nullptr},
      {"one field: the later save wins", [](UserRecord& u) { std::snprintf(u.city, sizeof u.city, "York"); },
       [](UserRecord& u) {
         std::snprintf(u.city, sizeof u.city, "Leeds");
         u.level = 20;
       },
       [](const UserRecord& u, const char* name) {
         EXPECT_STREQ(u.city, "Leeds") << name;
         EXPECT_EQ(+u.level, 20) << name;
       },
       "user record 2: city changed in the file since this node read it; this node's value is written over it"},
      {"one field set to the same value is no conflict", [](UserRecord& u) { u.level = 30; },
       [](UserRecord& u) { u.level = 30; },
       [](const UserRecord& u, const char* name) { EXPECT_EQ(+u.level, 30) << name; }, nullptr},
      {"different flags and attribute bits",
       [](UserRecord& u) {
         u.flags |= kFlagA;
         u.attributes |= USER_ATTR_HIDDEN;
       },
       [](UserRecord& u) {
         u.flags |= kFlagB;
         u.attributes &= ~USER_ATTR_ANSI;
       },
       [](const UserRecord& u, const char* name) {
         EXPECT_EQ(uint32_t{u.flags}, kFlagA | kFlagB) << name;
         EXPECT_EQ(uint32_t{u.attributes}, USER_ATTR_HIDDEN) << name;
       },
       nullptr},
      {"different bytes of the host's reserved area", [](UserRecord& u) { u.reserved099[0] = 1; },
       [](UserRecord& u) { u.reserved099[7] = 2; },
       [](const UserRecord& u, const char* name) {
         EXPECT_EQ(u.reserved099[0], 1) << name;
         EXPECT_EQ(u.reserved099[7], 2) << name;
       },
       nullptr},
      {"one reserved byte", [](UserRecord& u) { u.reserved2CC[3] = 1; }, [](UserRecord& u) { u.reserved2CC[3] = 2; },
       [](const UserRecord& u, const char* name) { EXPECT_EQ(u.reserved2CC[3], 2) << name; },
       "user record 2: bytes 0x2CC-0x3D1 changed in the file since this node read it; this node's value is written "
       "over it"},
  };
  for (const Case& c : kCases) {
    writeUsers({makeUser("Anna"), makeUser("Bob")});
    // Past the other node's read-ahead's short while too: its block holds what it wrote last.
    other.userFile().invalidate();
    writeFile("other.log", "");
    UserRecord mine, theirs;
    ASSERT_EQ(node.readUser(&mine, 1), 0);
    ASSERT_EQ(other.readUser(&theirs, 1), 0);
    c.first(mine);
    node.writeUser(&mine, 1);
    c.later(theirs);
    other.writeUser(&theirs, 1);
    const UserRecord stored = storedUser(1);
    c.stored(stored, c.name);
    EXPECT_STREQ(stored.name, "Bob") << c.name;
    EXPECT_STREQ(storedUser(0).name, "Anna") << c.name;
    EXPECT_TRUE(logLines().empty()) << c.name;
    EXPECT_EQ(otherLogLines(), c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{}) << c.name;
  }
}

// A node that saves a record twice without reading it again merges the second save against
// what it saved first, not against what it read.
TEST_F(NodeMergeTest, ASecondSaveMergesAgainstTheFirst) {
  writeUsers({makeUser("Anna"), makeUser("Bob")});
  UserRecord mine, theirs;
  ASSERT_EQ(node.readUser(&mine, 1), 0);
  std::snprintf(mine.city, sizeof mine.city, "York");
  node.writeUser(&mine, 1);
  ASSERT_EQ(other.readUser(&theirs, 1), 0);
  std::snprintf(theirs.comment, sizeof theirs.comment, "validated");
  other.writeUser(&theirs, 1);
  std::snprintf(mine.voicePhone, sizeof mine.voicePhone, "555-0100");  // mine still has the old comment
  node.writeUser(&mine, 1);
  const UserRecord stored = storedUser(1);
  EXPECT_STREQ(stored.city, "York");
  EXPECT_STREQ(stored.comment, "validated");
  EXPECT_STREQ(stored.voicePhone, "555-0100");
  EXPECT_TRUE(logLines().empty());
}

// A write of the record between a module's read and its save, through this node's own file
// (a change at the console, a users command) or another node's, is merged, not undone: the
// save's base is what the module read, not the record this node wrote since. And what the
// module reads after its save is the file's record.
TEST_F(NodeMergeTest, AWriteBetweenAReadAndTheSaveIsKept) {
  struct Case {
    const char* name;
    bool thisNode;  // the write in between goes through this node's file
  } kCases[] = {{"through this node", true}, {"through another node", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    writeUsers({makeUser("Anna"), makeUser("Bob")});
    other.userFile().invalidate();
    UserRecord mine;
    ASSERT_EQ(node.readUser(&mine, 1), 0);
    const auto between = [](UserRecord& u, bool) { u.level = 99; };
    if (c.thisNode) {
      ASSERT_TRUE(node.changeUser(1, "sysop Sam Sysop at the console of node 1", between).written);
    } else {
      ASSERT_TRUE(other.changeUser(1, "sysop Sam Sysop", between).written);
    }
    std::snprintf(mine.city, sizeof mine.city, "York");
    node.writeUser(&mine, 1);
    EXPECT_EQ(+storedUser(1).level, 99);
    EXPECT_STREQ(storedUser(1).city, "York");
    UserRecord again;
    ASSERT_EQ(node.readUser(&again, 1), 0);
    const UserRecord stored = storedUser(1);
    EXPECT_EQ(std::memcmp(&again, &stored, sizeof stored), 0);
    EXPECT_TRUE(logLines().empty()) << logLines().front();
  }
}

// A record the node never read has nothing to merge against: it is written whole, as a new
// user appended at the end is.
TEST_F(NodeMergeTest, ARecordNeverReadIsWrittenWhole) {
  writeUsers({makeUser("Anna"), makeUser("Bob")});
  UserRecord bob = makeUser("Bob");
  bob.level = 40;
  std::snprintf(bob.comment, sizeof bob.comment, "from a template");
  UserRecord carla = makeUser("Carla");
  node.writeUser(&bob, 1);
  node.writeUser(&carla, 2);
  const UserRecord one = storedUser(1), two = storedUser(2);
  EXPECT_EQ(std::memcmp(&one, &bob, sizeof bob), 0);
  EXPECT_EQ(std::memcmp(&two, &carla, sizeof carla), 0);
}

// A search reads every record through the node: the node remembers only so many, the oldest
// go, the caller's record stays, and the record read last still saves as a merge.
TEST_F(NodeMergeTest, ASearchThroughManyRecordsKeepsMemoryBoundedAndTheMergeWorking) {
  const int total = static_cast<int>(bbshost::Node::kRememberedUsers) + 100;
  std::vector<UserRecord> users(static_cast<size_t>(total), makeUser("Somebody"));
  writeUsers(users);
  node.vars().userRecordNumber = 3;
  node.rememberUser(3, users[3]);
  UserRecord r;
  for (int n = 0; n < total; ++n) ASSERT_EQ(node.readUser(&r, n), 0);
  EXPECT_EQ(node.rememberedUser(0), nullptr);
  EXPECT_NE(node.rememberedUser(3), nullptr);
  EXPECT_NE(node.rememberedUser(total - 1), nullptr);

  UserRecord theirs;
  for (int n : {3, total - 1}) {
    ASSERT_EQ(other.readUser(&theirs, n), 0);
    std::snprintf(theirs.comment, sizeof theirs.comment, "validated");
    other.writeUser(&theirs, n);
    UserRecord mine = users[static_cast<size_t>(n)];
    std::snprintf(mine.city, sizeof mine.city, "York");
    node.writeUser(&mine, n);
    EXPECT_STREQ(storedUser(n).comment, "validated") << n;
    EXPECT_STREQ(storedUser(n).city, "York") << n;
  }
}

}  // namespace

namespace {

class NodeHistoryTest : public ModuleTest {
 protected:
  NodeHistoryTest() {
    node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 4);
    node.setWriter("sysop Sam Sysop");
  }
  std::vector<bbshost::UserHistoryEntry> history(int record = -1) const {
    return bbshost::ReadUserHistory(path("UserHist.Log"), record);
  }
  static std::string fields(const bbshost::UserHistoryEntry& e) {
    std::string text;
    for (const auto& c : e.changes) text += std::string(c.field->name) + ": " + c.oldText + " -> " + c.newText + ";";
    return text;
  }
};

// A module's save: one line, with the node, the writer, the record and the fields it changed;
// the record before is what the file held (another node's change included).
TEST_F(NodeHistoryTest, AModulesSaveLeavesOneLine) {
  writeUsers({makeUser("Anna"), makeUser("Bob")});
  UserRecord bob;
  ASSERT_EQ(node.readUser(&bob, 1), 0);
  UserRecord other = storedUser(1);  // another node changes the comment meanwhile
  std::snprintf(other.comment, sizeof other.comment, "elsewhere");
  ASSERT_TRUE(bbshost::UserFile(path("Users.Bbs")).write(1, other));
  bob.level = 55;
  node.writeUser(&bob, 1);
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].node, 4);
  EXPECT_EQ(entries[0].who, "sysop Sam Sysop");
  EXPECT_EQ(entries[0].recordNumber, 1);
  EXPECT_EQ(fields(entries[0]), "level: 10 -> 55;");
  EXPECT_STREQ(entries[0].before.comment, "elsewhere");
  const UserRecord after = entries[0].after(), stored = bbshost::WithoutPassword(storedUser(1));
  EXPECT_EQ(std::memcmp(&after, &stored, sizeof after), 0);

  // The same save again changes nothing and writes no line; the next change does.
  node.writeUser(&bob, 1);
  EXPECT_EQ(history().size(), 1u);
  node.setWriter("caller Bob");
  std::snprintf(bob.city, sizeof bob.city, "Oslo \"Old\"\n");
  node.writeUser(&bob, 1);
  entries = history(1);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].who, "caller Bob");
  EXPECT_EQ(fields(entries[1]), "city: \"Utrecht\" -> \"Oslo \\\"Old\\\"\\x0a\";") << fields(entries[1]);
  EXPECT_TRUE(history(0).empty());
}

// A record the node never read is written whole; one added at the end has no record before.
TEST_F(NodeHistoryTest, AWholeWriteAndAnAddedRecord) {
  writeUsers({makeUser("Anna")});
  UserRecord carl = makeUser("Carl");
  node.writeUser(&carl, 1);
  UserRecord anna = makeUser("Anna Other");
  node.writeUser(&anna, 0);
  const auto entries = history();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].recordNumber, 1);
  EXPECT_TRUE(entries[0].added);
  EXPECT_EQ(entries[1].recordNumber, 0);
  EXPECT_FALSE(entries[1].added);
  EXPECT_EQ(fields(entries[1]), "name: \"Anna\" -> \"Anna Other\";");
}

int RaiseRecordOne(int key) {
  if (key != 0x2F00) return 0;  // Alt-V
  UserRecord u;
  if (HostReadUser(&u, 1) != 0) return 0;
  u.level = static_cast<uint16_t>(u.level + 1);
  HostWriteUser(&u, 1);
  return 1;
}

// A module's write from a key at the local console is the console's sysop's; the same
// module's write from a caller's key is the session's writer.
TEST_F(NodeHistoryTest, AWriteFromALocalKeyIsTheConsoleSysops) {
  writeUsers({makeUser("Sam"), makeUser("Tess")});
  node.setWriter("caller Tess");
  node.setConsoleWriter("sysop Sam at the local console");
  ASSERT_TRUE(run([&] {
    HostInstallHandler(HOST_EVENT_SYSOP_KEY, RaiseRecordOne);
    node.dispatchLocalKey(0x2F00);
    HostRemoveHandler(HOST_EVENT_SYSOP_KEY);
    UserRecord u;
    ASSERT_EQ(HostReadUser(&u, 1), 0);
    u.level = 99;
    HostWriteUser(&u, 1);
  }));
  const auto entries = history(1);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].who, "sysop Sam at the local console");
  EXPECT_EQ(fields(entries[0]), "level: 10 -> 11;");
  EXPECT_EQ(entries[1].who, "caller Tess");
  EXPECT_EQ(fields(entries[1]), "level: 11 -> 99;");
}

// A save whose history line cannot be written does not happen: a change nobody could see or
// revert. Each save fails and says why; the history itself is logged once while it fails.
TEST_F(NodeHistoryTest, AnUnwritableHistoryRefusesTheSave) {
  writeUsers({makeUser("Anna")});
  const int original = storedUser(0).level;
  node.setUserHistory(bbshost::UserHistory(path("missing/UserHist.Log")), 1);
  for (int level : {20, 30}) {
    UserRecord anna = storedUser(0);
    anna.level = static_cast<uint16_t>(level);
    node.writeUser(&anna, 0);
    EXPECT_EQ(+storedUser(0).level, original);
    EXPECT_TRUE(node.lastWriteFailed());
    EXPECT_NE(node.lastWriteError().find("missing/UserHist.Log"), std::string::npos) << node.lastWriteError();
  }
  int logged = 0;
  for (const std::string& line : logLines()) logged += line.find("cannot write the user history") != std::string::npos;
  EXPECT_EQ(logged, 1);
}

}  // namespace

namespace {

class NodeLogReasonTest : public ModuleTest {
 protected:
  // The log's lines that begin "cannot", each once.
  std::vector<std::string> cannotLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : logLines())
      if (line.rfind("cannot", 0) == 0) lines.push_back(line);
    return lines;
  }
};

// Every "cannot" the node logs says why, with the errno's own words: "cannot update the user
// index" alone sends the sysop looking. Each case makes one file the wrong thing (root, as CI
// runs, writes through any mode: a directory in a file's place, a path through a regular file,
// a base that is no JAM base).
TEST_F(NodeLogReasonTest, EveryCannotSaysWhy) {
  writeFile("plain", "a regular file where a directory should be");
  const std::string notDir = std::strerror(ENOTDIR), isDir = std::strerror(EISDIR);
  bbshost::MessageAreas elsewhere;
  elsewhere.define(2, "Through a file", path("plain/BASE"));
  elsewhere.define(3, "No JAM base", path("NOTJAM"));
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::vector<std::string> lines;  // the beginning of each "cannot" line, then its reason
  } kCases[] = {
      {"the node status",
       [&] {
         node.setStatusPath(path("plain/node1.status"));
         node.publishStatus();
       },
       {"cannot write the node status " + path("plain/node1.status") + " (" + path("plain/node1.status") + ".",
        notDir}},
      {"an entry of the user index",
       [&] {
         writeUsers({makeUser("Anna"), makeUser("Bob")});
         ASSERT_EQ(mkdir(path("UsersIdx.Bbs").c_str(), 0755), 0);
         node.setUserIndex(path("UsersIdx.Bbs"));
         UserRecord renamed = storedUser(1);
         std::snprintf(renamed.name, sizeof renamed.name, "Robert");
         node.writeUser(&renamed, 1);
       },
       {"cannot update the user index " + path("UsersIdx.Bbs") + " (" + path("UsersIdx.Bbs") + ": ", isDir}},
      {"a user record",
       [&] {
         node.setUserFile(path("plain/Users.Bbs"));
         UserRecord anna = makeUser("Anna");
         node.writeUser(&anna, 0);
       },
       {"cannot write user record 1 (" + path("plain/Users.Bbs") + ": ", notDir}},
      {"the history",
       [&] {
         writeUsers({makeUser("Anna")});
         ASSERT_EQ(mkdir(path("UserHist.Log").c_str(), 0700), 0);
         node.setUserHistory(bbshost::UserHistory(path("UserHist.Log")), 1);
         UserRecord anna = storedUser(0);
         anna.level = 99;
         node.writeUser(&anna, 0);
       },
       {"cannot write the user history (" + path("UserHist.Log") + ": ", isDir,
        "cannot write user record 1 (its history line cannot be written: " + path("UserHist.Log") + ": ", isDir}},
      {"the message text",
       [&] {
         bbshost::MessageService own(node, node.logSink(), clock, path("plain/"), areas);
         own.messageTextStart("Hello\r");
       },
       {"cannot write the message text to " + path("plain/MsgTmp") + ": ", notDir}},
      {"a post into a directory through a file",
       [&] {
         bbshost::MessageService own(node, node.logSink(), clock, dir, elsewhere);
         own.messageTextStart("Hello\r");
         EXPECT_LT(own.postMessage("Sam", "Anna", "Hi", 2, 1), 0);
         EXPECT_NE(own.postError().find(notDir), std::string::npos) << own.postError();
       },
       {"cannot post a message to area 2 (" + path("plain/BASE.JHR") + ": ", notDir}},
      {"a post into a file that is no JAM base",
       [&] {
         writeFile("NOTJAM.JHR", std::string(2000, 'x'));
         bbshost::MessageService own(node, node.logSink(), clock, dir, elsewhere);
         own.messageTextStart("Hello\r");
         EXPECT_LT(own.postMessage("Sam", "Anna", "Hi", 3, 1), 0);
       },
       {"cannot post a message to area 3 (" + path("NOTJAM.JHR") + ": ", "no JAM base header"}},
      {"a post to an area that is not there",
       [&] {
         bbshost::MessageService own(node, node.logSink(), clock, dir, elsewhere);
         own.messageTextStart("Hello\r");
         EXPECT_LT(own.postMessage("Sam", "Anna", "Hi", 9, 1), 0);
         EXPECT_EQ(own.postError(), "area 9 is not defined");
       },
       {"cannot post a message: ", "area 9 is not defined"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case's wrong file alone.
    node.setStatusPath("");
    node.setUserIndex("");
    node.setUserFile(path("Users.Bbs"));
    node.setUserHistory(bbshost::UserHistory(), 0);
    std::remove(path("bbshost.log").c_str());
    ASSERT_TRUE(run(c.fail));
    const std::vector<std::string> lines = cannotLines();
    ASSERT_EQ(lines.size() * 2, c.lines.size()) << logLines().size() << " lines logged";
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind(c.lines[2 * i], 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find(c.lines[2 * i + 1], c.lines[2 * i].size()), std::string::npos) << lines[i];
    }
  }
}

}  // namespace
