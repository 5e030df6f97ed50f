#include "bbshost/app/chat.h"

#include "host/host_api.h"
#include "host/key_codes.h"

namespace bbshost {

namespace {
constexpr uint8_t kRuleGlyph = 0xCD;  // the double horizontal line
constexpr size_t kMaxNameOnRule = 30;
constexpr char kPageTitle[] = " Page ";

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A key as a character: the ASCII of a BIOS code that has one, an extended key as it is.
int Character(int key) { return (key & 0xFF) != 0 ? key & 0xFF : key; }
}  // namespace

// --- a half ---

ChatHalf::ChatHalf(ScreenModel& screen, int top, int rows, uint8_t attr)
    : screen_(screen), top_(top), rows_(rows), attr_(attr) {
  for (int r = top_; r < top_ + rows_; ++r)
    for (int c = 1; c <= ScreenModel::kColumns; ++c) screen_.set(c, r, Cell{' ', attr_});
}

void ChatHalf::type(int key) {
  if (key == '\r') {
    newLine();
    return;
  }
  if (key == HOST_KEY_BACKSPACE || key == HOST_KEY_DELETE) {
    if (line_.empty()) return;
    line_.pop_back();
    show();
    return;
  }
  if (key < 0x20 || key > 0xFF) return;
  if (line_.size() >= kWidth) {
    if (key == ' ') {  // the line ends where the blank would go
      newLine();
      return;
    }
    // The word being typed goes on to the next line, unless it fills the line alone.
    std::string carried;
    const size_t blank = line_.rfind(' ');
    if (blank != std::string::npos) {
      carried = line_.substr(blank + 1);
      line_.resize(blank);
      show();
    }
    newLine();
    line_ = carried;
  }
  line_ += static_cast<char>(key);
  show();
}

void ChatHalf::newLine() {
  line_.clear();
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  for (int r = top_; r < top_ + rows_ - 1; ++r)
    for (int c = 1; c <= ScreenModel::kColumns; ++c) screen_.set(c, r, screen_.at(c, r + 1));
  show();
}

void ChatHalf::show() {
  const int r = top_ + row_;
  for (size_t i = 0; i < kWidth; ++i)
    screen_.set(kLeft + static_cast<int>(i), r,
                Cell{i < line_.size() ? static_cast<uint8_t>(line_[i]) : static_cast<uint8_t>(' '), attr_});
}

void ChatHalf::placeCursor() const { screen_.gotoXY(kLeft + static_cast<int>(line_.size()), top_ + row_); }

// --- the page ---

SysopChat::~SysopChat() {
  if (!node_.status().page.empty()) closePage();
}

std::string SysopChat::page() {
  node_.printText("\n\n\x07Why do you page the sysop? \x06(Enter alone: never mind)\n\x02> ");
  char typed[kReasonLength + 1];
  node_.inputField(typed, kReasonLength, HOST_INPUT_TEXT);
  std::string reason = Trimmed(typed);
  if (reason.empty()) return reason;
  NodeStatus& status = node_.status();
  const bool again = !status.page.empty();
  status.page = reason;
  // A new reason for a page still open: the minute runs on, and the console rang already.
  if (!again) status.pagedAt = node_.clock().now();
  node_.publishStatus();
  node_.log(1, (again ? "page changed: " : "paged the sysop: ") + reason);
  if (!again && node_.seat() && node_.seat()->attached()) node_.seat()->bell();
  node_.queueNotice(kPageTitle, "The sysop has been paged. Please stay on line for an answer.");
  return reason;
}

bool SysopChat::lookAtPage() {
  const NodeStatus& status = node_.status();
  if (status.page.empty() || node_.clock().now() - status.pagedAt < kPageSeconds) return false;
  closePage();
  node_.log(1, "the page was not answered");
  node_.queueNotice(kPageTitle, "The sysop did not answer your page. Please try again later.");
  return true;
}

void SysopChat::closePage() {
  NodeStatus& status = node_.status();
  status.page.clear();
  status.pagedAt = 0;
  node_.publishStatus();
}

// --- the chat ---

void SysopChat::drawRule(const std::string& sysopName, const std::string& callerName) {
  ScreenModel& screen = node_.screen();
  const uint8_t rule = node_.theme().attrOf(kRuleColour);
  for (int c = 1; c <= ScreenModel::kColumns; ++c) screen.set(c, kRuleRow, Cell{kRuleGlyph, rule});
  // Each name in the colour its side types in; names are other people's data, put as glyphs.
  auto put = [&](int column, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
      screen.set(column + static_cast<int>(i), kRuleRow, Cell{static_cast<uint8_t>(text[i]), attr});
  };
  const std::string above = " \x18 " + sysopName.substr(0, kMaxNameOnRule) + ", sysop ";
  const std::string below = " " + callerName.substr(0, kMaxNameOnRule) + ", caller \x19 ";
  put(3, above, node_.theme().attrOf(kSysopColour));
  put(ScreenModel::kColumns - 1 - static_cast<int>(below.size()), below, node_.theme().attrOf(kCallerColour));
}

void SysopChat::run(const std::string& sysopName, const std::string& callerName) {
  chat(sysopName, callerName);
  // What the caller had, on both screens now: the wait the chat came into may be long.
  node_.flushLine(true);
}

void SysopChat::chat(const std::string& sysopName, const std::string& callerName) {
  ScreenModel& screen = node_.screen();
  // Put back however the chat ends; a lost line throws through it.
  struct Restore {
    Node& node;
    const ScreenModel saved;
    const std::string where;
    ~Restore() {
      ScreenModel& screen = node.screen();
      for (int r = 1; r <= ScreenModel::kCallerRows; ++r)
        for (int c = 1; c <= ScreenModel::kColumns; ++c) screen.set(c, r, saved.at(c, r));
      screen.gotoXY(saved.column(), saved.row());
      screen.setAttr(saved.attr());
      node.status().where = where;
      node.publishStatus();
    }
  } restore{node_, screen, node_.status().where};

  const bool answered = !node_.status().page.empty();
  node_.status().page.clear();
  node_.status().pagedAt = 0;
  node_.status().where = "chat";
  node_.publishStatus();
  node_.log(1, answered ? "chat with the sysop, answering the page" : "chat with the sysop");

  ChatHalf sysop(screen, kSysopTop, kSysopRows, node_.theme().attrOf(kSysopColour));
  ChatHalf caller(screen, kCallerTop, kCallerRows, node_.theme().attrOf(kCallerColour));
  drawRule(sysopName, callerName);
  sysop.placeCursor();
  for (;;) {
    int key = 0;
    const Node::KeyFrom from = node_.chatKey(key);
    key = Character(key);
    if (from == Node::KeyFrom::Console) {
      if (key == HOST_KEY_ESCAPE || key == HOST_KEY_ALT_C) break;
      sysop.type(key);
      sysop.placeCursor();
    } else {
      caller.type(key);
      caller.placeCursor();
    }
  }
  node_.log(1, "chat ended");
}

}  // namespace bbshost
