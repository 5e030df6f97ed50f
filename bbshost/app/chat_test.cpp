/*
 * Tests the chat's screen halves by themselves, then the page and the whole chat through a session
 * on a node, with scripted keys for the caller and for the sysop's console. The keys are queued
 * before the call runs. What happens in the middle of it is seen from the node.flush hook, which
 * copies rows and the published status when the node is waiting, moves the clock and supplies the
 * sysop's last key. Once the call returns, the tests compare those copies, the log and the screen
 * left behind.
 */
#include "bbshost/app/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/app/session.h"
#include "bbshost/store/node_status.h"
#include "tests/harness.h"

namespace {

// Columns 2 on of a row, trailing blanks dropped: where a half's text goes.
std::string HalfText(const bbshost::ScreenModel& screen, int row) {
  // The string counts from 0, so dropping one character starts it at column 2, ChatHalf::kLeft.
  std::string text = screen.rowText(row).substr(1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(ChatHalfTest, WrapsAtAWordAndScrollsWithinItsRows) {
  // In the first case 75 x's, a blank and "he" fill the 78 columns; the first l finds the line
  // full, so "he" is taken back from it and carried down, and the rest of the word follows. The 80
  // y's have no blank to break at, so nothing is carried and the last two start the next line.
  // Octal escapes stand before letters that a hex escape would take as digits: "\x01b" would be
  // one character.
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> rows;  // the half's three rows
  } kCases[] = {
      {"a word that does not fit goes on to the next line",
       std::string(75, 'x') + " hello",
       {std::string(75, 'x'), "hello", ""}},
      {"a blank at the end of a full line only ends it",
       std::string(78, 'x') + " ab",
       {std::string(78, 'x'), "ab", ""}},
      {"a word longer than the line is broken", std::string(80, 'y'), {std::string(78, 'y'), "yy", ""}},
      {"Enter goes on, and at the bottom the half scrolls", "one\rtwo\rthree\rfour", {"two", "three", "four"}},
      {"Backspace takes back the last character of the line", "abc\x08\010d\177e", {"ae", "", ""}},
      {"controls type nothing", "a\x1B\x09\001b", {"ab", "", ""}},
  };
  for (const Case& c : kCases) {
    bbshost::ScreenModel screen;
    // Marked rows directly above and below the half: a scroll or a wrap that leaves rows 5 to 7
    // would disturb them.
    for (int col = 1; col <= bbshost::ScreenModel::kColumns; ++col) {
      screen.set(col, 4, bbshost::Cell{'=', 0x05});
      screen.set(col, 8, bbshost::Cell{'=', 0x05});
    }
    bbshost::ChatHalf half(screen, 5, 3, 0x0E);
    for (unsigned char ch : c.typed) half.type(ch);
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(HalfText(screen, 5 + r), c.rows[static_cast<size_t>(r)]) << c.name << ", row " << r;
    EXPECT_EQ(screen.at(2, 5).attr, 0x0E) << c.name;
    EXPECT_EQ(screen.rowText(4), std::string(80, '=')) << c.name << ": the row above the half";
    EXPECT_EQ(screen.rowText(8), std::string(80, '=')) << c.name << ": the row below the half";
    // Row 7 is the half's last. Its column 80 is kept free for the cursor after a full line.
    EXPECT_EQ(screen.at(80, 7).ch, ' ') << c.name << ": the last column stays blank";
  }
}

class ChatTest : public ModuleTest {
 protected:
  ChatTest() {
    config.load(dir);  // no BBSHOST.CFG: defaults with the test's directory
    config.sysopName = "Sysop Sam";
    // The path comes before the first publishStatus(), so that there is a record for status() to
    // read.
    node.setStatusPath(statusPath);
    node.publishStatus();
    node.setLocalConsole(&console);
    writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  }
  // The console is a member here and the node is not, so the node must let go of it before it is
  // destroyed.
  ~ChatTest() override { node.setLocalConsole(nullptr); }
  // Read back from the file and not from node.status(), so the tests see what another process
  // would see.
  bbshost::NodeStatus status() const {
    bbshost::NodeStatus s;
    EXPECT_TRUE(bbshost::ReadNodeStatus(statusPath, s));
    return s;
  }
  // Compares whole lines: the beginning of a logged line does not count as a match.
  bool logged(const std::string& text) const {
    for (const std::string& line : logLines())
      if (line == text) return true;
    return false;
  }

  bbshost::HostConfigFile config;
  bbshost::ModuleLoader loader{PROBE_MODULE_DIR};
  bbshost::ScriptedLine console;  // the sysop's keys: BIOS codes
  const std::string statusPath = path("node1.status");
};

// The caller pages from the menu: the reason and the time go into the status record; a
// minute later, with no answer, the caller is told and the page is gone from the record.
TEST_F(ChatTest, APageNobodyAnswersIsTakenBackAfterAMinute) {
  bbshost::Session session(config, node, loader);
  ASSERT_TRUE(session.logIn(1));
  // The clock is first moved when the hook sees the notice, after page() has stored the time, so
  // the record must hold this very value.
  const time_t pagedAt = clock.now();
  // The page, its notice closed by a key, a key the menu ignores, the second notice, log off.
  keys("p  Need a hand  \r x g");
  bbshost::NodeStatus atNotice, beforeTheMinute, atTheMinute;
  std::string pagedNotice, unansweredNotice;
  // Goes through three stages, one at a wait. With the first notice up it copies the record and
  // moves the clock 59 s, one short of kPageSeconds. With the notice gone and row 12 empty it
  // finds the page still open and adds the last second; a pagedAt of 0 marks that copy as not yet
  // made. At the second notice it copies the record again, by then without the page.
  node.flush = [&](bool waiting) {
    if (!waiting) return;
    if (pagedNotice.empty() && row(12).find("paged") != std::string::npos) {
      pagedNotice = row(12);
      atNotice = status();
      clock.advance(59);
    } else if (!pagedNotice.empty() && beforeTheMinute.pagedAt == 0 && row(12).empty()) {
      beforeTheMinute = status();
      clock.advance(1);
    } else if (unansweredNotice.empty() && row(12).find("answer") != std::string::npos) {
      unansweredNotice = row(12);
      atTheMinute = status();
    }
  };
  ASSERT_TRUE(run([&] { session.menu(); })) << screenDump();
  EXPECT_NE(pagedNotice.find("The sysop has been paged"), std::string::npos) << pagedNotice;
  EXPECT_EQ(atNotice.page, "Need a hand");
  EXPECT_EQ(atNotice.pagedAt, pagedAt);
  EXPECT_EQ(beforeTheMinute.page, "Need a hand") << "still open after 59 s";
  EXPECT_NE(unansweredNotice.find("The sysop did not answer your page"), std::string::npos) << unansweredNotice;
  EXPECT_EQ(atTheMinute.page, "");
  EXPECT_TRUE(logged("paged the sysop: Need a hand"));
  EXPECT_TRUE(logged("the page was not answered"));
}

TEST_F(ChatTest, NoReasonPagesNobody) {
  struct Case {
    const char* name;
    const char* typed;
  } kCases[] = {{"Esc", "Need\x1B"}, {"Enter alone", "\r"}, {"blanks only", "   \r"}};
  // All three come out of page() as an empty reason, and it returns before it changes the record
  // or writes to the log. The g then logs off from the menu.
  for (const Case& c : kCases) {
    bbshost::Session session(config, node, loader);
    ASSERT_TRUE(session.logIn(1)) << c.name;
    keys(std::string("p") + c.typed + "g");
    ASSERT_TRUE(run([&] { session.menu(); })) << c.name;
    EXPECT_EQ(status().page, "") << c.name;
    EXPECT_FALSE(logged("paged the sysop: Need")) << c.name;
    session.logOff();
  }
}

// The handler is a plain function and can hold no state of its own, so its count is kept here and
// set to 0 for each case.
int gSysopKeysSeen = 0;
int CountSysopKey(int) {
  ++gSysopKeysSeen;
  return 0;
}

// Alt-C at the console during a module's wait for a key: the chat shows both sides' text
// in their halves, answers the page, and when it ends the caller's screen is as it was, cell
// for cell, and the caller's next key reaches the module's wait. However it ends.
TEST_F(ChatTest, AChatInterruptsAWaitAndPutsEverythingBack) {
  // What ends the chat, once both sides typed.
  enum class End { Esc, AltC, ConsoleGone, LineLost };
  struct Case {
    const char* name;
    End end;
  } kCases[] = {
      {"Esc", End::Esc},
      {"Alt-C", End::AltC},
      {"the console goes away", End::ConsoleGone},
      {"the caller's line is lost", End::LineLost},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Attached anew for each case, because the one where the console goes away leaves the node
    // without it.
    node.setLocalConsole(&console);
    bbshost::Session session(config, node, loader);
    ASSERT_TRUE(session.logIn(1));
    // Opens a page directly in the record, as if the caller had paged from the menu, and gives the
    // chat a place to put back when it ends.
    node.status().where = "menu";
    node.status().page = "Need a hand";
    node.status().pagedAt = clock.now();
    node.publishStatus();
    // What the module showed before it waited.
    node.printText("\x0C\x03Kalderus \002demo\n\006Choose: ");
    // The cursor and colour are moved away from where the text left them, so putting back the
    // cells alone would not pass.
    node.gotoXY(9, 20);
    node.setColour(0x04);
    const bbshost::ScreenModel before(node.screen());

    // This key opens the chat from the module's wait; those pushed after it are typed into the
    // sysop's half.
    console.push(HOST_KEY_ALT_C);
    console.pushText("Hi there");
    console.push(0x1C0D);  // Enter, as a BIOS code
    console.pushText("how are you");
    keys("Fine");
    const bool lineLost = c.end == End::LineLost;
    // Already queued while the chat runs, yet it must not be typed there: the hook ends the chat
    // as soon as "Fine" is complete. In the last case nothing follows "Fine", and the caller's
    // line ends there.
    if (!lineLost) key('z');  // after the chat
    bbshost::NodeStatus during;
    std::string sysopRows, callerRow, rule;
    int sysopColour = -1, callerColour = -1;
    bool ended = false;
    node.flush = [&](bool waiting) {
      // Row 13 is the first of the caller's half. The flag makes this happen once, so a single
      // ending key is pushed.
      if (!waiting || ended || HalfText(node.screen(), 13) != "Fine") return;
      ended = true;
      sysopRows = HalfText(node.screen(), 1) + "|" + HalfText(node.screen(), 2);
      callerRow = HalfText(node.screen(), 13);
      rule = row(12);
      sysopColour = colourAt(2, 1);
      callerColour = colourAt(2, 13);
      during = status();
      // Esc as a BIOS code; the chat keeps its low byte, 0x1B.
      if (c.end == End::Esc) console.push(0x011B);
      if (c.end == End::AltC) console.push(HOST_KEY_ALT_C);
      if (c.end == End::ConsoleGone) node.setLocalConsole(nullptr);
    };
    gSysopKeysSeen = 0;
    int got = 0;
    const bool ran = run([&] {
      HostInstallHandler(HOST_EVENT_SYSOP_KEY, CountSysopKey);
      got = HostGetKey();
    });
    node.removeHandler(HOST_EVENT_SYSOP_KEY);
    // The hook refers to locals of this round, so it must be gone before they are.
    node.flush = nullptr;

    EXPECT_EQ(sysopRows, "Hi there|how are you");
    EXPECT_EQ(callerRow, "Fine");
    EXPECT_EQ(sysopColour, bbshost::SysopChat::kSysopColour);
    EXPECT_EQ(callerColour, bbshost::SysopChat::kCallerColour);
    EXPECT_NE(rule.find("Sysop Sam, sysop"), std::string::npos) << rule;
    EXPECT_NE(rule.find("Carla Caller, caller"), std::string::npos) << rule;
    EXPECT_EQ(during.where, "chat");
    EXPECT_EQ(during.page, "") << "the chat answers the page";
    // Keys read inside the chat do not pass through the handler, not even the Alt-C that ends it.
    EXPECT_EQ(gSysopKeysSeen, 1) << "only Alt-C went through the sysop-key handler";
    // Holds for the lost line as well: the exception passes through chat(), whose Restore puts the
    // place back on the way out.
    EXPECT_EQ(status().where, "menu");
    // HostGetKey() did not return here, so there is no key to compare; logging off ends the round.
    if (lineLost) {
      EXPECT_FALSE(ran);
      EXPECT_EQ(script.hangUps(), 1);
      session.logOff();
      continue;
    }
    ASSERT_TRUE(ran) << screenDump();
    EXPECT_EQ(got, 'z') << "the caller's next key reaches the wait the chat came into";
    // The rows that Restore puts back, compared by glyph and attribute.
    for (int r = 1; r <= bbshost::ScreenModel::kCallerRows; ++r)
      for (int col = 1; col <= bbshost::ScreenModel::kColumns; ++col)
        ASSERT_EQ(node.screen().at(col, r), before.at(col, r)) << "column " << col << ", row " << r << "\n"
                                                               << screenDump();
    EXPECT_EQ(cursor(), std::make_pair(before.column(), before.row()));
    EXPECT_EQ(node.screen().attr(), before.attr());
    EXPECT_TRUE(logged("chat with the sysop, answering the page"));
    // The ending key was taken by the chat, and nothing is left over for the next case.
    EXPECT_TRUE(console.empty());
    session.logOff();
  }
}

}  // namespace
