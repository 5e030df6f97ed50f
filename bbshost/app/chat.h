// The caller's page of the sysop, and the sysop's chat with the caller. A page is the reason
// in the node's status record (what `bbshost console` flashes), open for a minute; the chat
// is a split screen, the sysop's half above the caller's, opened and ended at the console. It
// runs inside whatever service call the node was in when the sysop opened it, and puts the
// caller's screen back as it found it.
#pragma once

#include <cstdint>
#include <string>

#include "bbshost/node/node.h"
#include "bbshost/term/screen.h"

namespace bbshost {

// One half of the chat's screen: what one side types, in its attribute, at the end of the
// half's last line, wrapped at a word and scrolled within the half.
class ChatHalf {
 public:
  // The rows top to top + rows - 1, blanked.
  ChatHalf(ScreenModel& screen, int top, int rows, uint8_t attr);
  // A key of this side, as a character: a glyph, Enter, Backspace; anything else does nothing.
  void type(int key);
  // The screen's cursor to where this side types next.
  void placeCursor() const;

  // The columns text goes in: after a full line the cursor still has a column to stand in
  // (past the last one a terminal would wrap, and on the bottom row scroll).
  static constexpr int kLeft = 2, kRight = ScreenModel::kColumns - 1;
  static constexpr size_t kWidth = kRight - kLeft + 1;

 private:
  void newLine();
  void show();  // the line being typed, blank to the half's right edge

  ScreenModel& screen_;
  int top_, rows_;
  uint8_t attr_;
  int row_ = 0;       // the line being typed, counted from the half's top
  std::string line_;  // what it holds
};

class SysopChat {
 public:
  explicit SysopChat(Node& node) : node_(node) {}
  // A page still open when the call ends is taken back.
  ~SysopChat();
  SysopChat(const SysopChat&) = delete;
  SysopChat& operator=(const SysopChat&) = delete;

  // The caller pages the sysop: a reason asked for on the caller's screen (Esc or Enter alone
  // pages nobody), put in the status record with the time, logged, an attached console's
  // bell rung; the caller is told. A second page while one is open changes the reason only.
  // The reason, empty when nobody was paged.
  std::string page();
  // Asked at every wait: a page open for kPageSeconds is taken back and the caller told;
  // true when it was.
  bool lookAtPage();
  // The chat, until the sysop ends it with Esc or Alt-C (or the console goes away). It
  // answers an open page. The names go on the rule between the halves.
  void run(const std::string& sysopName, const std::string& callerName);

  static constexpr int kPageSeconds = 60;
  static constexpr int kReasonLength = 60;
  // The halves: the sysop's rows 1-11, the rule on row 12, the caller's rows 13-24.
  static constexpr int kSysopTop = 1, kSysopRows = 11, kRuleRow = 12, kCallerTop = 13,
                       kCallerRows = ScreenModel::kCallerRows - kCallerTop + 1;
  // The colour codes of the sysop's text, the caller's and the rule's.
  static constexpr uint8_t kSysopColour = 0x02, kCallerColour = 0x01, kRuleColour = 0x05;

 private:
  void closePage();
  void chat(const std::string& sysopName, const std::string& callerName);
  void drawRule(const std::string& sysopName, const std::string& callerName);

  Node& node_;
};

}  // namespace bbshost
