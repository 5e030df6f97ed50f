#include "bbshost/app/session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bbshost/app/login.h"
#include "bbshost/app/status_line.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/jam.h"
#include "bbshost/store/user_merge.h"

namespace bbshost {

namespace {
constexpr uint8_t kStatusAttr = 0x70;  // black on grey, like a BIOS status bar
constexpr uint8_t kAlertAttr = 0x4F;   // bright white on red: a problem the sysop must see

// A name that fills its field has no terminating zero, so the length is bounded by the field's
// size N.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The caller's place in the node's status record while it lives; the place before it comes
// back when it goes.
class Where {
 public:
  Where(Node& node, bool active, const std::string& where)
      : node_(node), active_(active), before_(node.status().where) {
    set(where);
  }
  ~Where() { set(before_); }
  Where(const Where&) = delete;
  Where& operator=(const Where&) = delete;

 private:
  void set(const std::string& where) {
    if (!active_ || node_.status().where == where) return;
    node_.status().where = where;
    node_.publishStatus();
  }
  Node& node_;
  bool active_;
  std::string before_;
};

struct PageSize {
  int columns, rows;
};

// What one page of text may take on the caller's screen: the terminal's size, no more rows
// than the caller's record says the screen has, within the screen the node keeps.
PageSize CallerPage(LineSize line, const UserRecord& caller) {
  constexpr int kFewestRows = 10;  // the header and a few lines of text
  int rows = std::min(line.rows, ScreenModel::kCallerRows);
  if (caller.screenLength >= kFewestRows) rows = std::min<int>(rows, caller.screenLength);
  return {std::clamp(line.columns, 20, ScreenModel::kColumns), std::max(rows, kFewestRows)};
}

// The rows a message's text takes on a screen width columns wide. Each stored line end ends
// one row, whatever the writer used: CR, LF, CR LF or LF CR (two different bytes in a row are
// one end, two of the same are two). A longer line goes on in the next rows, broken at its
// last blank that fits, or at the width when no blank does.
std::vector<std::string> TextRows(const std::string& text, size_t width) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (line.size() > width) {
      const size_t blank = line.rfind(' ', width);
      const size_t cut = blank == std::string::npos || blank == 0 ? width : blank;
      rows.push_back(line.substr(0, cut));
      line.erase(0, cut < line.size() && line[cut] == ' ' ? cut + 1 : cut);
    }
    rows.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
    if (start < text.size() && (text[start] == '\r' || text[start] == '\n') && text[start] != text[end]) ++start;
  }
  return rows;
}

// Between calls the live record holds nobody: a key at the console (Alt-V, the level keys)
// finds no caller to change and no record to write.
void ClearLiveRecord(HostVars& v) {
  v.user = UserRecord{};
  v.userRecordNumber = -1;
}

}  // namespace

Session::Session(const HostConfigFile& config, Node& node, ModuleLoader& loader)
    : config_(config), node_(node), loader_(loader) {
  node_.setEvents(this);
}

Session::~Session() {
  node_.setEvents(nullptr);
  if (!callOn_) return;
  // The call is over, however it ended: what others keep in the record (the console, a
  // page) stays.
  NodeStatus& status = node_.status();
  status.state = "waiting";
  status.name.clear();
  status.record = 0;
  status.level = 0;
  status.line.clear();
  status.address.clear();
  status.since = 0;
  status.lastKey = 0;
  status.where.clear();
  node_.publishStatus();
}

void Session::callBegins(const std::string& line, const std::string& address) {
  callOn_ = true;
  NodeStatus& status = node_.status();
  status.state = "log-in";
  status.line = line;
  status.address = address;
  status.since = node_.clock().now();
  status.lastKey = status.since;
  status.where = "log-in";
  node_.publishStatus();
}

void Session::logInWithin(int seconds) {
  logInSeconds_ = seconds;
  logInBy_ = seconds > 0 ? node_.clock().now() + seconds : 0;
}

bool Session::timeUp() {
  if (chat_.lookAtPage()) say("page not answered");
  if (logInBy_ != 0 && node_.clock().now() >= logInBy_) {
    node_.log(1, "The caller did not log in within " + std::to_string(logInSeconds_) + " s: the line is ended");
    logInBy_ = 0;
    expired_ = true;
  }
  if (expired_) return true;
  return loggedIn() && minutesLeft() <= 0;
}

std::string Session::timeUpText() const {
  if (expired_) return "You did not log in within " + std::to_string(logInSeconds_) + " seconds; the line is closed.";
  return loggedIn() && minutesLeft() <= 0 ? "Your time for this call is up. Goodbye!" : "";
}

// An empty text ends the alert: updateStatusLine then falls through to the normal line.
void Session::alert(const std::string& text) {
  alert_ = text;
  updateStatusLine();
}

bool Session::logIn(int recordNumber) {
  UserRecord record;
  if (!node_.userFile().read(recordNumber, record)) return false;
  std::string error;
  if (!config_.fill(node_.vars(), error)) {
    node_.log(0, "cannot log in: " + error);
    return false;
  }
  recordNumber_ = recordNumber;
  timeLimit_ = CallTimeLimit(config_, record);
  start_ = node_.clock().now();

  HostVars& v = node_.vars();
  // Today as the modules read it is the clock's whenever they look: a call goes on past
  // midnight.
  node_.followClockDate();
  // The call in progress: counted now, dated now; the file gets it at log-off.
  const PackedDate today = LocalPackedDate(start_);
  record.timesCalled++;
  if (record.lastCallDate.day != today.day || record.lastCallDate.month != today.month ||
      record.lastCallDate.year != today.year) {
    record.minutesToday = 0;
    record.downloadKbToday = 0;
  }
  record.lastCallDate = today;
  record.lastCallTime = LocalPackedTime(start_);
  v.user = record;
  v.userRecordNumber = recordNumber;
  liveAtLogIn_ = record;
  // A module's save of the caller's own record then writes only what the module changed.
  node_.rememberUser(recordNumber, record);
  // Who the modules' writes of user records are made by, for the user history.
  node_.setWriter((record.level >= config_.sysopLevel ? "sysop " : "caller ") + Text(record.name));
  node_.setConsoleWriter("sysop " + config_.sysopName + " at the console of node " +
                         std::to_string(config_.nodeNumber));
  node_.log(1, "Logged in: " + Text(record.name));
  if (callOn_) {
    NodeStatus& status = node_.status();
    status.state = "on line";
    status.name = Text(record.name);
    status.record = recordNumber + 1;
    status.level = record.level;
    status.where.clear();
    node_.publishStatus();
  }
  updateStatusLine();
  return true;
}

void Session::logConfigKeys() {
  for (const std::string& line : node_.configKeysAsked().report()) node_.log(0, line);
}

void Session::logOff() {
  logConfigKeys();
  if (recordNumber_ < 0) {
    ClearLiveRecord(node_.vars());
    return;
  }
  UserRecord& live = node_.vars().user;
  const long minutes = static_cast<long>((node_.clock().now() - start_) / 60);
  // What the file got from this node last: the live record at log-in, or what a module saved.
  const UserRecord* remembered = node_.rememberedUser(recordNumber_);
  const UserRecord reference = remembered ? *remembered : liveAtLogIn_;
  // The call's own counts are added to the file's below, not merged as values.
  UserRecord changes = live;
  changes.timesCalled = reference.timesCalled;
  changes.minutesOnline = reference.minutesOnline;
  std::vector<const UserField*> overwritten;
  const UserWrite w =
      node_.changeUser(recordNumber_, "caller " + Text(live.name), [&](UserRecord& record, bool exists) {
        if (!exists) {
          // Gone from the file (cut short meanwhile): put back the call's record, counted already.
          record = live;
          record.minutesToday = static_cast<int16_t>(record.minutesToday + minutes);
          record.minutesOnline += static_cast<uint32_t>(minutes);
          return;
        }
        overwritten = MergeUserRecord(reference, changes, record);
        const PackedDate& today = liveAtLogIn_.lastCallDate;
        if (record.lastCallDate.day != today.day || record.lastCallDate.month != today.month ||
            record.lastCallDate.year != today.year) {
          // An older day's counts start again, unless this call set them itself.
          if (changes.minutesToday == reference.minutesToday) record.minutesToday = 0;
          if (changes.downloadKbToday == reference.downloadKbToday) record.downloadKbToday = 0;
        }
        record.lastCallDate = liveAtLogIn_.lastCallDate;
        record.lastCallTime = liveAtLogIn_.lastCallTime;
        record.timesCalled = static_cast<uint16_t>(record.timesCalled + 1);
        record.minutesToday = static_cast<int16_t>(record.minutesToday + minutes);
        record.minutesOnline += static_cast<uint32_t>(minutes);
      });
  const bool ok = w.written;
  node_.setWriter("node");
  if (!ok) {
    node_.log(0, "cannot write the caller's record back to " + node_.userFile().path() + " (" + w.error +
                     "); the call's changes are lost");
  } else if (!overwritten.empty()) {
    node_.log(0, "user record " + std::to_string(recordNumber_ + 1) + ": " + FieldNames(overwritten) +
                     " changed in the file during the call; the call's value is written over it");
  }
  if (ok) live = w.after;
  node_.log(1, "Logged off: " + Text(live.name) + ", " + std::to_string(minutes) + " minutes");
  recordNumber_ = -1;
  ClearLiveRecord(node_.vars());
  if (!ok) alert("the caller's record NOT SAVED: see the log");
}

void Session::abandonCall() {
  node_.dropLiveChangesAfterHangUp();
  logOff();
}

// Started minutes do not count as used: with a limit of 60, 59 minutes 59 seconds leave 1, and 60
// minutes leave 0, at which timeUp turns true.
int Session::minutesLeft() const {
  if (timeLimit_ < 0) return 99999;
  long used = static_cast<long>((node_.clock().now() - start_) / 60);
  return static_cast<int>(timeLimit_ - used);
}

// The message stays until the next one replaces it, though an alert or the F1 help hides it
// meanwhile.
void Session::say(const std::string& message) {
  statusMessage_ = message;
  updateStatusLine();
}

void Session::updateStatusLine() {
  const UserRecord& u = node_.vars().user;
  // An attached console's hint has the last columns.
  const int width = ScreenModel::kColumns - (node_.seat() && node_.seat()->attached() ? kConsoleHintColumns : 0);
  StatusFields fields;
  fields.node = config_.nodeNumber;
  if (recordNumber_ >= 0) fields.name = Text(u.name);
  if (!alert_.empty() && keysPage_ == 0) {
    fields.message = alert_;
    node_.screen().setStatusLine(StatusLineText(fields, width), kAlertAttr);
    return;
  }
  if (keysPage_ > 0) {
    node_.screen().setStatusLine(KeyPageText(keysPage_), kStatusAttr);
    return;
  }
  if (recordNumber_ < 0) {
    fields.message = "waiting for a caller";
  } else {
    fields.stats = StatusStats(u.level, timeLimit_ < 0 ? -1 : minutesLeft());
    fields.message = statusMessage_;
  }
  node_.screen().setStatusLine(StatusLineText(fields, width), kStatusAttr);
}

bool Session::operatorKey(int key) {
  UserRecord& u = node_.vars().user;
  switch (key) {
    case kKeyF1:
      keysPage_ = (keysPage_ + 1) % (kKeyPages + 1);
      updateStatusLine();
      return true;
    case kKeyUp:
      if (timeLimit_ >= 0) ++timeLimit_;
      say("time +1");
      return true;
    case kKeyDown:
      if (timeLimit_ > 0) --timeLimit_;
      say("time -1");
      return true;
    case kKeyRight:
      if (u.level < 65535) ++u.level;
      node_.publishCallerLevel();
      say("level +1");
      return true;
    case kKeyLeft:
      if (u.level > 0) --u.level;
      node_.publishCallerLevel();
      say("level -1");
      return true;
    case 0x1200:  // Alt-E
      say("record " + std::to_string(recordNumber_ + 1));
      return true;
    case 0x1F00:  // Alt-S
      say("sysop is " + std::string(config_.sysopName));
      return true;
    case 0x2400:  // Alt-J
      say("no shell on this node");
      return true;
    case 0x2600:  // Alt-L
      say("lock-out: log off to lock");
      return true;
    case 0x2E00:  // Alt-C
      if (!node_.consoleApart()) {
        say("no chat: local call");
        return true;
      }
      say("chat: Esc ends it");
      chat_.run(config_.sysopName, recordNumber_ < 0 ? "Caller" : Text(u.name));
      say("chat ended");
      return true;
    default: return false;
  }
}

bool Session::runModule(const std::string& name) {
  // Handlers that a module leaves behind would point into unloaded code.
  HostHandler sysopKey = node_.handler(HOST_EVENT_SYSOP_KEY);
  HostHandler termination = node_.handler(HOST_EVENT_TERMINATION);
  auto restore = [&] {
    if (loader_.isResident(name)) {
      node_.takeResidentTermination(termination);
    } else {
      node_.installHandler(HOST_EVENT_SYSOP_KEY, sysopKey);
      node_.installHandler(HOST_EVENT_TERMINATION, termination);
    }
  };
  node_.prepareModuleRun();
  Where here(node_, callOn_ && !loadingResidents_, name);
  int result = 0;
  std::string error;
  const bool ok = loader_.run(name, node_.api(), {}, result, error);
  restore();
  if (!ok) node_.log(0, error);
  // A resident module reads its settings later, from its handlers: its keys are counted
  // with the next module's run, or at log-off.
  if (ok && !loader_.isResident(name)) logConfigKeys();
  while (node_.moduleDepth() > 0) node_.moduleLeave();
  // The caller hung up while it ran: it has left through the services' hang-up results, and
  // the session ends now that only the host's frames are on the stack.
  if (node_.lineGone()) {
    node_.dropLiveChangesAfterHangUp();
    throw SessionEnded{};
  }
  updateStatusLine();
  return ok;
}

void Session::loadResidentModules() {
  loadingResidents_ = true;
  for (const auto& name : config_.residentModules) runModule(name);
  loadingResidents_ = false;
}

void Session::menu() {
  Where here(node_, callOn_, "menu");
  for (;;) {
    node_.putString("\x0C");
    const UserRecord& u = node_.vars().user;
    bool sysop = u.level >= config_.sysopLevel;
    node_.printText("\x05\xC9");
    for (int i = 0; i < 40; ++i) node_.printText("\xCD");
    node_.printText("\xBB\n\x05\xBA \x03Main menu                              \x05\xBA\n\xC8");
    for (int i = 0; i < 40; ++i) node_.printText("\xCD");
    node_.printText("\xBC\n\n");
    if (sysop) node_.printText("  \x07[\x02K\x07] \x06Kalderus user editor\n");
    node_.printText("  \x07[\x02M\x07] \x06Read my messages\n");
    node_.printText("  \x07[\x02P\x07] \x06Page the sysop\n");
    node_.printText("  \x07[\x02G\x07] \x06Goodbye (log off)\n\n\x07Your choice: ");
    int key = node_.waitKeys(sysop ? "KMPG" : "MPG");
    if (key == 'G') {
      const std::string name(u.name, strnlen(u.name, sizeof u.name));
      node_.printText("\n\n\x07Thank you for calling, \x02");
      node_.putString(name.c_str());
      node_.printText("\x07. Goodbye!\n");
      return;
    }
    if (key == 'K') runModule("kalderus");
    if (key == 'M') readMessages();
    if (key == 'P') {
      const std::string reason = chat_.page();
      if (!reason.empty()) say("PAGE: " + reason);
    }
  }
}

void Session::readMessages() {
  Where here(node_, callOn_, "messages");
  const std::string me = Text(node_.vars().user.name);
  struct Found {
    const MessageArea* area;
    uint32_t number;
  };
  std::vector<Found> found;
  for (const auto& [number, area] : config_.areas.all()) {
    JamReader reader(area.basePath);
    if (!reader.open()) continue;
    for (uint32_t n : reader.messagesTo(me)) found.push_back({&area, n});
  }
  if (found.empty()) {
    node_.putString("\x0C");
    node_.printText("\x03Your messages\n\n\x07There are no messages for you.\n\nPress any key.");
    node_.getKey();
    return;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    JamReader reader(found[i].area->basePath);
    JamMessage m;
    if (!reader.open() || !reader.read(found[i].number, m)) continue;
    node_.putString("\x0C");
    char head[160];
    // The area's number as well: the online validator tells a caller of a new message by it.
    std::snprintf(head, sizeof head, "\x03Message %u of %zu in message area #%d, %s\n\n", static_cast<unsigned>(i + 1),
                  found.size(), found[i].area->number, found[i].area->name.c_str());
    node_.printText(head);
    // Names, subject and text are other people's data: shown as glyphs, never as controls.
    node_.printText("\006From   : \x02");
    node_.putString(m.from.c_str());
    node_.printText("\n\x06To     : \x02");
    node_.putString(m.to.c_str());
    node_.printText("\n\x06Subject: \x02");
    node_.putString(m.subject.c_str());
    node_.printText((m.attribute & kJamMsgPrivate) ? "\n\x06Private\n\n\x07" : "\n\n\x07");
    const bool last = i + 1 == found.size();
    // A page is the caller's screen: its rows but the last, which holds the prompt.
    const PageSize page = CallerPage(node_.lineSize(), node_.vars().user);
    const std::vector<std::string> rows = TextRows(m.text, static_cast<size_t>(page.columns - 1));
    int row = node_.screen().row();
    bool skip = false;
    for (size_t shown = 0; shown < rows.size();) {
      if (row >= page.rows) {
        node_.gotoXY(1, page.rows);
        node_.printText(last ? "\x07-- more --  [\002Enter\x07] go on  [\x02Q\x07] back to the menu"
                             : "\x07-- more --  [\002Enter\x07] go on  [\x02N\x07] next message  [\x02Q\x07] "
                               "back to the menu");
        const int key = node_.waitKeys(last ? "\rQ" : "\rNQ");
        if (key == 'Q') return;
        if (key == 'N') {
          skip = true;
          break;
        }
        node_.putString("\x0C");
        row = 1;
      }
      node_.gotoXY(1, row++);
      node_.putString(rows[shown++].c_str());
    }
    if (skip) continue;
    node_.gotoXY(1, page.rows);
    node_.printText(!last ? "\x07[\002Enter\x07] next  [\x02Q\x07] back to the menu"
                          : "\x07[\002Enter\x07] back to the menu");
    if (node_.waitKeys("\rQ") == 'Q') return;
  }
}

}  // namespace bbshost
