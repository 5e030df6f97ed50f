#include "bbshost/node/node.h"

#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "bbshost/line/local_console.h"
#include "bbshost/node/fuzzy.h"
#include "bbshost/node/messages.h"
#include "bbshost/node/text_screens.h"
#include "bbshost/store/config_file.h"
#include "bbshost/store/user_merge.h"

namespace bbshost {

namespace {
// The table's functions carry no state of their own, so one node at a time serves the modules of
// the process: the one whose api() was called last.
Node* gCurrent = nullptr;

constexpr uint8_t kClearScreen = 0x0C;
constexpr uint8_t kBell = 0x07;
constexpr int kBackspace = HOST_KEY_BACKSPACE;
constexpr int kDelete = HOST_KEY_DELETE;
constexpr int kEscape = HOST_KEY_ESCAPE;

bool IsSingle(const char* text, uint8_t byte) { return static_cast<uint8_t>(text[0]) == byte && text[1] == '\0'; }

// Writes are the console's writer's while it lives; what was before afterwards.
struct InConsoleKey {
  explicit InConsoleKey(bool& flag) : flag_(flag), was_(flag) { flag = true; }
  ~InConsoleKey() { flag_ = was_; }
  InConsoleKey(const InConsoleKey&) = delete;
  InConsoleKey& operator=(const InConsoleKey&) = delete;
  bool& flag_;
  bool was_;
};

// A sysop-key handler's windows may cover the local screen while it runs; the outermost
// handler's end closes them.
struct LocalWindows {
  explicit LocalWindows(ScreenModel& screen) : screen_(screen), was_(screen.localWindows()) {
    screen.setLocalWindows(true);
  }
  ~LocalWindows() { screen_.setLocalWindows(was_); }
  LocalWindows(const LocalWindows&) = delete;
  LocalWindows& operator=(const LocalWindows&) = delete;
  ScreenModel& screen_;
  bool was_;
};
}  // namespace

Node::Node(CallerLine& line, const Clock& clock) : line_(&line), clock_(clock) {
  vars_.config.dateFormat = 1;
  vars_.config.passwordMask = '*';
  vars_.userRecordNumber = -1;  // no caller yet
  screen_.setMirror(video_);
  screen_.setAttr(theme_.attrOf(0x07));
  screen_.clear();
  screen_.setStatusLine("", 0x07);
}

Node::~Node() {
  // Another node may have become current since; its pointer must stay.
  if (gCurrent == this) gCurrent = nullptr;
}

void Node::setLogFile(const std::string& path, int nodeNumber) {
  log_ = std::make_unique<LogFile>(path, clock_);
  logPrefix_ = nodeNumber > 0 ? "[node " + std::to_string(nodeNumber) + "] " : "";
}

void Node::log(int level, const std::string& text) {
  if (log_) log_->write(level, logPrefix_ + text);
}

void Node::publishStatus() {
  if (statusWatcher_) statusWatcher_(status_);
  if (statusPath_.empty()) return;
  std::string why;
  const bool ok = WriteNodeStatus(statusPath_, status_, &why);
  if (!ok && !statusFailed_) log(0, "cannot write the node status " + statusPath_ + " (" + why + ")");
  statusFailed_ = !ok;
}

void Node::publishCallerLevel() {
  if (status_.record <= 0 || status_.level == vars_.user.level) return;
  status_.level = vars_.user.level;
  publishStatus();
}

void Node::noteCallerKey() {
  if (status_.since == 0) return;  // no call on the node
  const int64_t now = clock_.now();
  if (now == status_.lastKey) return;
  status_.lastKey = now;
  publishStatus();
}

void Node::prepareModuleRun() {
  users_.file().invalidate();
  if (users_.file().tooLarge() && !tooLargeLogged_) {
    tooLargeLogged_ = true;
    log(0, users_.file().path() + " holds " + std::to_string(users_.file().records()) +
               " records, more than record numbers reach: only the first " + std::to_string(UserFile::kMaxRecords) +
               " are used");
  }
  vars_.numUsers = users_.file().count();
  refreshToday();
}

void Node::followClockDate() {
  datedByClock_ = true;
  dayFrom_ = dayUntil_ = 0;
  refreshToday();
}

void Node::refreshToday() {
  if (!datedByClock_) return;
  const std::time_t now = clock_.now();
  if (now >= dayFrom_ && now < dayUntil_) return;
  vars_.today = LocalPackedDate(now);
  // The local day's bounds, so that the calls of a long loop cost a comparison.
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  dayFrom_ = std::mktime(&local);
  ++local.tm_mday;
  local.tm_isdst = -1;
  dayUntil_ = std::mktime(&local);
  if (dayFrom_ == -1 || dayUntil_ == -1 || now < dayFrom_ || now >= dayUntil_) dayFrom_ = dayUntil_ = 0;
}

// --- output ---

void Node::putString(const char* text) {
  pumpLocalKeys();
  ++callerOutput_;
  if (IsSingle(text, kClearScreen)) {
    screen_.clear();
  } else {
    // User data: every byte is a glyph, control bytes included, so nothing stored in a
    // record can move the cursor or reach a terminal as a control.
    screen_.putRun(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  }
  flushLine(false);
}

void Node::printText(const char* text) {
  pumpLocalKeys();
  ++callerOutput_;
  if (IsSingle(text, kClearScreen)) {
    screen_.clear();
  } else if (IsSingle(text, kBell)) {
    ++bells_;
  } else {
    for (const char* p = text; *p; ++p) {
      uint8_t byte = static_cast<uint8_t>(*p);
      if (byte == '\n')
        screen_.newLine();
      else if (byte == '\r')
        screen_.carriageReturn();
      else if (ColourTheme::isColourCode(byte))
        screen_.setAttr(theme_.attrOf(byte));
      else
        screen_.put(byte);
    }
  }
  flushLine(false);
}

void Node::setColour(int colourCode) {
  // The range is tested before the cast, which would otherwise cut 0x111 to 0x11 and accept it as
  // a colour.
  if (colourCode >= 0 && colourCode < 256 && ColourTheme::isColourCode(static_cast<uint8_t>(colourCode)))
    screen_.setAttr(theme_.attrOf(static_cast<uint8_t>(colourCode)));
}

// --- input ---

// The prompt of a key wait, held for as long as it waits; a wait inside the wait (a module's
// window run from a local key) has its own, and the outer one's comes back after it.
class Node::PromptScope {
 public:
  explicit PromptScope(Node& node) : node_(node), outer_(node.prompt_) {
    Prompt& p = node.prompt_;
    const ScreenModel& screen = node.screen_;
    p.held = true;
    p.column = screen.column();
    p.attr = screen.attr();
    for (int c = 1; c < p.column; ++c) p.cells[c - 1] = screen.at(c, screen.row());
  }
  ~PromptScope() { node_.prompt_ = outer_; }
  PromptScope(const PromptScope&) = delete;
  PromptScope& operator=(const PromptScope&) = delete;

 private:
  Node& node_;
  const Prompt outer_;
};

void Node::promptAgain() {
  if (!prompt_.held) return;
  if (prompt_.column > 1) {
    if (screen_.column() != 1) screen_.newLine();
    for (int c = 0; c < prompt_.column - 1; ++c) {
      screen_.setAttr(prompt_.cells[c].attr);
      screen_.put(prompt_.cells[c].ch);
    }
    screen_.setAttr(prompt_.attr);
  }
  flushLine(true);
}

int Node::nextKey() {
  const PromptScope prompt(*this);
  // A record pass that ran is over once its module waits for a key.
  users_.file().releaseScanBuffer();
  for (;;) {
    pumpLocalKeys();
    if (timeUp()) {
      timeWasUp_ = true;
      hangUp();
    }
    if (!typed_.empty()) break;
    if (!notices_.empty() && !noticeOpen_) openNotice();
    // A key typed ahead is taken without a wait: what the keys before it changed leaves in
    // one write with the line's next flush, not in a write a key.
    if (line_->keyTypedAhead())
      flushTypedAhead();
    else
      flushLine(true);
    int key = 0;
    if (!waitOn(*line_, key)) hangUp();
    if (noticeOpen_ && key > 0 && !line_->localKeys()) {
      // The key that takes the notice away does nothing else.
      closeNotice();
      continue;
    }
    takeLineKey(key);
    // A local source may have typed for the caller while it was waited on.
    pumpLocalKeys();
    if (!typed_.empty()) break;
  }
  if (noticeOpen_) closeNotice();
  // A key may come long after the wait began, past midnight.
  refreshToday();
  int key = typed_.front();
  typed_.pop_front();
  return key;
}

bool Node::waitOn(CallerLine& line, int& key) {
  // While a remote caller's line is waited on, the sysop's keyboard is looked at often
  // enough to feel at once, and the console follows the caller's screen as closely.
  for (;;) {
    // Both end the wait as a lost line does, and so does a kick; hangUp says which it was.
    if (StopRequested() || kicked_) return false;
    if (timeUp()) {
      timeWasUp_ = true;
      return false;
    }
    const bool watchConsole = local_ && &line != local_;
    const int timeoutMs = watchConsole ? kConsoleLookMs : kLookAroundMs;
    switch (line.waitKey(key, timeoutMs)) {
      case KeyWait::Key: return true;
      case KeyWait::Gone: return false;
      case KeyWait::Idle:
        // A console that attached, a kick, a broadcast: the line's wait ended for them.
        serviceSeat();
        if (kicked_) return false;
        if (noticeOpen_ && clock_.now() >= noticeUntil_) {
          closeNotice();
          flushLine(true);
        }
        // A broadcast shows while the caller's line is waited on, over whatever it shows.
        if (&line == line_ && !noticeOpen_ && !notices_.empty()) {
          openNotice();
          flushLine(true);
        }
        if (watchConsole && local_ && &line != local_) {
          pumpLocalKeys();
          if (!typed_.empty()) {
            key = 0;  // typed at the console for the caller
            return true;
          }
        }
        // The status line's clock, and what the caller sees, for the sysop at the console.
        if (local_) {
          if (events_) events_->updateStatusLine();
          localRefresh();
        }
        break;
    }
  }
}

void Node::takeLineKey(int key) {
  if (key > 0) noteCallerKey();
  if (line_->localKeys())
    dispatchLocalKey(key);
  else if (key > 0)
    typed_.push_back(key);
}

// allowed must list its letters in upper case, as each key is raised before it is looked up.
int Node::waitKeys(const char* allowed) {
  for (;;) {
    int key = nextKey();
    // strchr also finds the terminator: an extended key such as 0x3B00 would be cut to 0 and pass
    // as allowed. toupper, too, is defined only for this range.
    if (key <= 0 || key > 0xFF) continue;
    key = std::toupper(key);
    if (std::strchr(allowed, key)) return key;
  }
}

int Node::keyPressed() {
  // A module's long loop polls for its abort key: a stop request ends the session there.
  if (StopRequested() || kicked_) hangUp();
  if (seat_ && seatPace_.due()) {
    serviceSeat();
    seatPace_.looked(false);
    if (kicked_) hangUp();
  }
  pumpLocalKeys();
  if (typed_.empty())
    if (int key = line_->pollKey()) takeLineKey(key);
  if (typed_.empty()) return 0;
  int key = typed_.front();
  typed_.pop_front();
  return key;
}

int Node::getKey() { return nextKey(); }

void Node::inputField(char* buffer, int maxLength, int mode, bool escapeCancels) {
  inputLine(buffer, maxLength, mode, escapeCancels, 0);
}

void Node::inputPassword(char* buffer, int maxLength, char mask) {
  // inputLine reads a mask of 0 as "show what is typed", so 0 is replaced before it gets there.
  inputLine(buffer, maxLength, HOST_INPUT_TEXT, true, mask != 0 ? mask : '*');
}

void Node::inputLine(char* buffer, int maxLength, int mode, bool escapeCancels, char mask) {
  int length = 0;
  buffer[0] = '\0';
  if (maxLength < 0) maxLength = 0;
  // The field is blanked first, so that what was shown there does not mix with what is typed.
  const int column = screen_.column(), row = screen_.row();
  for (int c = column; c < column + maxLength && c <= ScreenModel::kColumns; ++c) screen_.put(' ');
  screen_.gotoXY(column, row);
  for (;;) {
    int key = nextKey();
    if (key == '\r') break;
    if (key == kBackspace || key == kDelete) {
      if (length > 0) {
        buffer[--length] = '\0';
        screen_.gotoXY(screen_.column() - 1, screen_.row());
        screen_.put(' ');
        screen_.gotoXY(screen_.column() - 1, screen_.row());
      }
      continue;
    }
    if (key == kEscape && escapeCancels) {
      // Cancels the prompt: an empty answer, which the prompts take as "keep what it was".
      // Where the field is now: a prompt shown again below a local key's output moved it.
      const int start = screen_.column() - length;
      const int fieldColumn = start >= 1 ? start : column, fieldRow = start >= 1 ? screen_.row() : row;
      buffer[0] = '\0';
      screen_.gotoXY(fieldColumn, fieldRow);
      for (int c = fieldColumn; c < fieldColumn + maxLength && c <= ScreenModel::kColumns; ++c) screen_.put(' ');
      screen_.gotoXY(fieldColumn, fieldRow);
      break;
    }
    if (key < 0x20 || key > 0xFF || key == kDelete) continue;
    if (mode == HOST_INPUT_DIGITS) {
      // Digits, or one blank alone: the number prompts read a lone blank as 0.
      const bool loneBlank = length == 1 && buffer[0] == ' ';
      if (key == ' ' ? length != 0 : !std::isdigit(key) || loneBlank) continue;
    }
    if (length >= maxLength) continue;
    buffer[length++] = static_cast<char>(key);
    buffer[length] = '\0';
    screen_.put(static_cast<uint8_t>(mask != 0 ? mask : key));
  }
}

int Node::askYesNo(int defaultYes) {
  int key = waitKeys("YN\r");
  int yes = key == 'Y' ? 1 : key == 'N' ? 0 : (defaultYes ? 1 : 0);
  for (const char* p = yes ? "Yes" : "No"; *p; ++p) screen_.put(static_cast<uint8_t>(*p));
  // The answer goes out now: what follows it (a screen cleared) must not take its place
  // before the caller has seen it.
  flushLine(true);
  return yes;
}

// --- user file ---

int Node::readUser(UserRecord* buffer, int recordNumber) {
  if (StopRequested() || kicked_) hangUp();
  uint64_t block = 0;
  if (!users_.file().read(recordNumber, *buffer, &block)) return -1;
  if (recordNumber == vars_.userRecordNumber || recordNumber == rememberedCaller_.recordNumber) {
    rememberUser(recordNumber, *buffer);
    return 0;
  }
  if (readFrom_.empty()) readFrom_.resize(kRememberedUsers);
  readFrom_[static_cast<size_t>(recordNumber) % kRememberedUsers] = ReadFrom{recordNumber, block};
  return 0;
}

int Node::matchUsers(int first, int count, const char* pattern, int rate, bool withAlias) {
  if (StopRequested() || kicked_) hangUp();
  if (!pattern) return -1;
  const FuzzyPattern compare(pattern, rate);
  // A record's texts may lack their terminator: each is compared within its field.
  return users_.file().scan(first, count, [&](int, const UserRecord* records, int n) {
    for (int i = 0; i < n; ++i) {
      const UserRecord& r = records[i];
      if (compare.match(r.name, sizeof r.name) > 0 || (withAlias && compare.match(r.alias, sizeof r.alias) > 0))
        return i;
    }
    return n;
  });
}

void Node::rememberUser(int recordNumber, const UserRecord& record) {
  if (recordNumber < 0) return;
  // The caller's slot keeps the record it holds even after the session moves on to another.
  if (recordNumber == vars_.userRecordNumber || recordNumber == rememberedCaller_.recordNumber) {
    rememberedCaller_.recordNumber = recordNumber;
    rememberedCaller_.record = record;
    return;
  }
  if (readFrom_.empty()) readFrom_.resize(kRememberedUsers);
  if (owned_.empty()) owned_.resize(kOwnedCopies);
  Owned& copy = owned_[static_cast<size_t>(recordNumber) % kOwnedCopies];
  copy.recordNumber = recordNumber;
  copy.record = record;
  // Block 0 marks a record whose baseline lies in owned_ and not in a block held by the user file.
  readFrom_[static_cast<size_t>(recordNumber) % kRememberedUsers] = ReadFrom{recordNumber, 0};
}

const UserRecord* Node::rememberedUser(int recordNumber) const {
  if (recordNumber < 0) return nullptr;
  if (rememberedCaller_.recordNumber == recordNumber) return &rememberedCaller_.record;
  if (readFrom_.empty()) return nullptr;
  const ReadFrom& from = readFrom_[static_cast<size_t>(recordNumber) % kRememberedUsers];
  if (from.recordNumber != recordNumber) return nullptr;
  if (from.block != 0) return users_.file().heldRecord(from.block, recordNumber);
  const Owned& copy = owned_[static_cast<size_t>(recordNumber) % kOwnedCopies];
  return copy.recordNumber == recordNumber ? &copy.record : nullptr;
}

void Node::writeUser(const UserRecord* buffer, int recordNumber) {
  const std::string& who = inConsoleKey_ && !consoleWriter_.empty() ? consoleWriter_ : writer_;
  const UserWrite w = users_.write(recordNumber, rememberedUser(recordNumber), *buffer, who);
  noteHistory(w);
  if (!w.written) {
    lastWriteError_ = w.error;
    log(0,
        "cannot write user record " + std::to_string(recordNumber + 1) + " (" + lastWriteError_ + "); nothing written");
    saveFailed_ = true;
    if (events_) events_->alert("user record " + std::to_string(recordNumber + 1) + " NOT SAVED: see the log");
    return;
  }
  lastWriteError_.clear();
  if (saveFailed_) {
    saveFailed_ = false;
    if (events_) events_->alert("");
  }
  if (!w.overwritten.empty())
    log(0, "user record " + std::to_string(recordNumber + 1) + ": " + FieldNames(w.overwritten) +
               " changed in the file since this node read it; this node's value is written over it");
  // What the module holds is the base of its next write: only what it changes after this
  // goes into the file then, not the other nodes' fields it never saw.
  rememberUser(recordNumber, *buffer);
  noteIndex(w);
}

UserWrite Node::changeUser(int recordNumber, const std::string& who, const UserStore::Change& change) {
  UserWrite w = users_.change(recordNumber, who, change);
  noteHistory(w);
  noteIndex(w);
  return w;
}

UserWrite Node::addUser(const UserRecord& record, const std::string& who,
                        const std::function<bool(int records)>& accept) {
  UserWrite w = users_.add(record, who, accept);
  noteHistory(w);
  noteIndex(w);
  return w;
}

void Node::noteHistory(const UserWrite& w) {
  const UserHistory& history = users_.history();
  if (w.history == UserWrite::History::written) {
    historyFailed_ = false;
  } else if (w.history == UserWrite::History::failed) {
    if (!historyFailed_)
      log(0, "cannot write the user history (" + history.error() + "): user records are not written");
    historyFailed_ = true;
  }
  if (w.lineLeft) log(0, "the last line of " + history.path() + " names a write of a user record that failed");
}

void Node::noteIndex(const UserWrite& w) {
  if (w.indexFailed)
    log(0,
        "cannot update the user index " + users_.indexPath() + (w.indexError.empty() ? "" : " (" + w.indexError + ")"));
}

void Node::userChanged() {
  ++userChangedCount_;
  publishCallerLevel();
}

// --- handlers ---

void Node::installHandler(int event, HostHandler handler) {
  // Events outside 0 to 7 are ignored, which keeps a module's number inside handlers_.
  if (event >= 0 && event < 8) handlers_[event] = handler;
}

void Node::removeHandler(int event) {
  if (event >= 0 && event < 8) handlers_[event] = nullptr;
}

HostHandler Node::handler(int event) const { return event >= 0 && event < 8 ? handlers_[event] : nullptr; }

void Node::takeResidentTermination(HostHandler previous) {
  HostHandler installed = handlers_[HOST_EVENT_TERMINATION];
  if (installed && installed != previous) residentTerminations_.push_back(installed);
  handlers_[HOST_EVENT_TERMINATION] = previous;
}

void Node::endResidents() {
  api();  // the handlers' services are this node's
  while (!residentTerminations_.empty()) {
    HostHandler h = residentTerminations_.back();
    residentTerminations_.pop_back();
    // A wait for a key on a line that is gone gets its hang-up result: nothing is thrown.
    h(0);
  }
}

void Node::pumpLocalKeysNow() {
  // A key's handling may outlast the console (detached during a window or a chat).
  while (local_) {
    const int key = local_->pollKey();
    if (key == 0) break;
    dispatchLocalKey(key);
  }
}

void Node::dispatchLocalKey(int key) {
  if (noticeOpen_) closeNotice();
  // A validation at the console dates what it sets from the day it is made.
  refreshToday();
  const int caller = vars_.userRecordNumber;
  const UserRecord before = vars_.user;
  HostHandler h = handlers_[HOST_EVENT_SYSOP_KEY];
  bool consumed = false;
  const uint64_t outputBefore = callerOutput_;
  const bool outermost = !screen_.localWindows();
  if (h) {
    const InConsoleKey inKey(inConsoleKey_);
    const LocalWindows windows(screen_);
    consumed = h(key);
  }
  if (lineGone_) {
    // The line went while the handler ran (its waits got their hang-up results, and it has
    // returned): a validation made before that is still the sysop's, and the session ends
    // here, in the host's frames.
    dropLiveChangesAfterHangUp();
    writeConsoleChange(caller, before);
    throw SessionEnded{};
  }
  const bool operatorKey = !consumed && events_ && events_->operatorKey(key);
  writeConsoleChange(caller, before);
  if (outermost && callerOutput_ != outputBefore) promptAgain();
  if (operatorKey) return;
  if (int meaning = CallerMeaning(key)) typed_.push_back(meaning);
}

void Node::writeConsoleChange(int recordNumber, const UserRecord& before) {
  if (recordNumber < 0 || recordNumber != vars_.userRecordNumber ||
      std::memcmp(&before, &vars_.user, sizeof before) == 0)
    return;
  // The key's fields on what the file got from this node last: an edit of the live record
  // that a module has not saved yet is not the sysop's, and waits for the module's save.
  const UserRecord* baseline = rememberedUser(recordNumber);
  UserRecord change = baseline ? *baseline : before;
  MergeUserRecord(before, vars_.user, change);
  const InConsoleKey inKey(inConsoleKey_);
  writeUser(&change, recordNumber);
}

int Node::CallerMeaning(int key) {
  // The editors were laid out on the keypad: a cursor key means its keypad digit.
  switch (key) {
    case kKeyUp: return '8';
    case kKeyDown: return '2';
    case kKeyLeft: return '4';
    case kKeyRight: return '6';
    case kKeyHome: return '7';
    case kKeyEnd: return '1';
    case kKeyPgUp: return '9';
    case kKeyPgDn: return '3';
    default: break;
  }
  if (key > 0 && key <= 0xFF) return key;
  // For example 0x1E61 gives 0x61, the letter 'a'.
  if ((key & 0xFF) != 0) return key & 0xFF;  // scan code with its ASCII
  return key;                                // extended key, scan code x 256 (F1, Del, ...)
}

void Node::localRefresh() {
  if (local_) local_->flush(screen_, bells_, true);
}

int Node::localGetKey() {
  if (!local_) {
    // A console that detached while a window waited for it: the window is left as with Esc.
    if (seat_) return HOST_KEY_ESCAPE;
    hangUp();
  }
  // The node waits for the sysop now: what the caller's screen got meanwhile (a notice to
  // wait, say) goes out before, not when the caller's line is next waited on.
  if (line_ != local_) flushLine(true);
  localRefresh();
  int key = 0;
  if (!waitOn(*local_, key)) hangUp();
  refreshToday();  // the window's key may come past midnight
  // ASCII alone, extended keys as scan code x 256.
  return (key & 0xFF) != 0 ? key & 0xFF : key;
}

Node::KeyFrom Node::chatKey(int& key) {
  for (;;) {
    if (StopRequested() || kicked_) hangUp();
    flushLine(true);
    if (!consoleApart()) {
      key = HOST_KEY_ESCAPE;
      return KeyFrom::Console;
    }
    if ((key = local_->pollKey()) != 0) return KeyFrom::Console;
    switch (line_->waitKey(key, kConsoleLookMs)) {
      case KeyWait::Key:
        if (key != 0) return KeyFrom::Caller;
        break;
      case KeyWait::Idle:
        // The console's keys wake the wait: they are read from the socket here.
        serviceSeat();
        if (local_ && events_) events_->updateStatusLine();
        break;
      case KeyWait::Gone: hangUp();
    }
  }
}

// Unlike localGetKey this does not wait, and without a console it gives 0 and lets the session go
// on.
int Node::localKeyPressed() {
  if (!local_) return 0;
  int key = local_->pollKey();
  return (key & 0xFF) != 0 ? key & 0xFF : key;
}

void Node::hangUp() {
  endCall();
  throw SessionEnded{};
}

void Node::endCall() {
  if (lineGone_) return;
  // The caller is told why the line goes: the sysop or a shutdown ends the call, the call's
  // minutes are used, the caller typed nothing for too long.
  Notice last;
  if (kicked_)
    last = {" The sysop ends your call ", kickText_.empty() ? "Your call is ended. Goodbye!" : kickText_};
  else if (StopRequested() && callerOnLine())
    last = {" The BBS is shutting down ", "Please call again later."};
  else if (timeWasUp_) {
    log(1, "time limit reached");
    if (events_) last = {" Time is up ", events_->timeUpText()};
  } else if (line_->idleTooLong()) {
    last = {" Idle too long ", "You have been idle too long; the line is closed."};
  }
  kicked_ = timeWasUp_ = false;
  if (!last.text.empty()) {
    notices_.clear();
    if (noticeOpen_) closeNotice();
    notices_.push_back(last);
    openNotice();
    // Below the box: a plain terminal is sent the rows down to the cursor's, and no more.
    screen_.gotoXY(1, noticeTop_ + 3);
    flushLine(true);
    notices_.clear();
    noticeOpen_ = false;
  }
  // Before the handler: what it asks of the table is answered as after the hang-up.
  lineGone_ = true;
  callsAfterHangUp_ = 0;
  if (HostHandler h = handlers_[HOST_EVENT_TERMINATION]) {
    handlers_[HOST_EVENT_TERMINATION] = nullptr;  // it runs once
    h(0);
  }
  userAtHangUp_ = vars_.user;
  line_->hangUp();
}

void Node::calledAfterHangUp() {
  if (++callsAfterHangUp_ < kRunawayCalls) return;
  log(0, "a module went on running after the caller hung up (" + std::to_string(kRunawayCalls) +
             " service calls); the node ends");
  if (events_) events_->abandonCall();
  std::fprintf(stderr, "bbshost: a module did not end after the caller hung up; the node ends\n");
  // Not exit(): the module's code is still on the stack, and its static objects would be
  // destroyed under it.
  std::_Exit(1);
}

// --- the console socket ---

void Node::setLocalConsole(CallerLine* console) {
  own_ = console;
  if (own_ && seat_) own_->setWakeFd(seat_->wakeFd());
  updateLocal();
}

void Node::setSeat(ConsoleSeat* seat) {
  seat_ = seat;
  if (seat_) {
    line_->setWakeFd(seat_->wakeFd());
    if (own_) own_->setWakeFd(seat_->wakeFd());
  }
  updateLocal();
}

void Node::updateLocal() {
  local_ = seat_ && seat_->attached() ? seat_ : own_;
  // The node's own terminal, while it is the console and not the caller's line, wakes a wait
  // on the caller's line as soon as the sysop types.
  if (seat_) seat_->watchTerminal(local_ && local_ == own_ && own_ != line_ ? own_->inputFd() : -1);
}

void Node::serviceSeat() {
  if (!seat_) return;
  seat_->service();
  if (seat_->takeChange()) {
    updateLocal();
    status_.console = seat_->holder();
    publishStatus();
    if (local_) {
      if (events_) events_->updateStatusLine();
      localRefresh();
    }
  }
  ConsoleSeat::Request request;
  while (seat_->takeRequest(request)) takeRequest(request);
}

void Node::takeRequest(const ConsoleSeat::Request& request) {
  const std::string node = "node " + std::to_string(users_.nodeNumber());
  if (!callerOnLine()) {
    seat_->answer(request.id, false, node + " has no caller");
    return;
  }
  const std::string caller = vars_.userRecordNumber >= 0 && vars_.user.name[0]
                                 ? std::string(vars_.user.name, strnlen(vars_.user.name, sizeof vars_.user.name))
                                 : "the caller";
  if (request.type == LinkType::Kick) {
    if (kicked_) {
      seat_->answer(request.id, false, node + "'s call is ending already");
      return;
    }
    log(1, "call ended by " + request.who + " (kick)");
    kicked_ = true;
    kickText_ = request.text;
    seat_->answer(request.id, true, node + ": the call of " + caller + " ends");
    return;
  }
  log(1, "broadcast from " + request.who + " shown");
  queueNotice(" Message from the sysop ", request.text);
  seat_->answer(request.id, true, node + ": shown to " + caller);
}

void Node::queueNotice(const std::string& title, const std::string& text) {
  constexpr size_t kMaxWaiting = 8;
  if (notices_.size() >= kMaxWaiting) notices_.pop_front();
  notices_.push_back({title, text});
}

void Node::openNotice() {
  if (notices_.empty() || noticeOpen_) return;
  const Notice notice = notices_.front();
  notices_.pop_front();
  constexpr int kTop = 11;
  constexpr uint8_t kFrame = 0x1E, kText = 0x1F;  // yellow and bright white on blue
  std::string text = notice.text.substr(0, ScreenModel::kColumns - 4);
  const int width = std::max<int>(static_cast<int>(text.size()), static_cast<int>(notice.title.size()) + 2) + 4;
  const int left = (ScreenModel::kColumns - width) / 2 + 1;
  noticeTop_ = kTop;
  noticeColumn_ = screen_.column();
  noticeRow_ = screen_.row();
  noticeAttr_ = screen_.attr();
  for (int r = 0; r < 3; ++r)
    for (int c = 1; c <= ScreenModel::kColumns; ++c) noticeCovered_[r][c - 1] = screen_.at(c, kTop + r);
  auto put = [&](int column, int row, uint8_t ch, uint8_t attr) { screen_.set(column, row, Cell{ch, attr}); };
  for (int c = 0; c < width; ++c) {
    const bool end = c == 0 || c == width - 1;
    put(left + c, kTop, c == 0 ? 0xC9 : c == width - 1 ? 0xBB : 0xCD, kFrame);
    put(left + c, kTop + 1, end ? 0xBA : ' ', end ? kFrame : kText);
    put(left + c, kTop + 2, c == 0 ? 0xC8 : c == width - 1 ? 0xBC : 0xCD, kFrame);
  }
  for (size_t i = 0; i < notice.title.size(); ++i)
    put(left + 2 + static_cast<int>(i), kTop, static_cast<uint8_t>(notice.title[i]), kFrame);
  // Every byte a glyph: a control byte in the text cannot move the caller's cursor.
  for (size_t i = 0; i < text.size(); ++i)
    put(left + 2 + static_cast<int>(i), kTop + 1, static_cast<uint8_t>(text[i]), kText);
  screen_.gotoXY(noticeColumn_, noticeRow_);
  noticeOpen_ = true;
  noticeUntil_ = clock_.now() + kNoticeSeconds;
}

void Node::closeNotice() {
  if (!noticeOpen_) return;
  noticeOpen_ = false;
  for (int r = 0; r < 3; ++r)
    for (int c = 1; c <= ScreenModel::kColumns; ++c) screen_.set(c, noticeTop_ + r, noticeCovered_[r][c - 1]);
  screen_.gotoXY(noticeColumn_, noticeRow_);
  screen_.setAttr(noticeAttr_);
}

// --- the table ---

namespace {
// Every service is asked for through here: a module reads today's date from the variable
// block between its calls, so the date is the clock's at each of them.
Node& N() {
  gCurrent->refreshToday();
  return *gCurrent;
}

// The table is the boundary between the host's C++ and a module that may be plain C, built
// without unwind tables: nothing thrown in the node may cross it. A hang-up inside a service
// (SessionEnded, thrown by the node in its own frames after the termination handler) becomes
// the service's hang-up result, and once the line is gone every later call gets that result
// at once, so that the module leaves its loops and its entry returns. Any other exception
// ends the call the same way, logged. Quick services that neither reach the caller nor change
// a file (the log, the configuration, handlers) still do their work after the hang-up.
enum class AfterHangUp { Answer, Work };

template <typename R, typename Body>
R Serve(AfterHangUp after, R hungUp, Body body) {
  Node& node = N();
  if (node.lineGone()) {
    node.calledAfterHangUp();
    if (after == AfterHangUp::Answer) return hungUp;
  }
  try {
    return body(node);
  } catch (const SessionEnded&) {
  } catch (const std::exception& e) {
    node.log(0, std::string("a service failed (") + e.what() + "): the call ends");
    node.endCall();
  } catch (...) {
    node.log(0, "a service failed: the call ends");
    node.endCall();
  }
  return hungUp;
}

template <typename Body>
void Serve(AfterHangUp after, Body body) {
  Serve(after, 0, [&](Node& node) {
    body(node);
    return 0;
  });
}

constexpr AfterHangUp kAnswer = AfterHangUp::Answer;
constexpr AfterHangUp kWork = AfterHangUp::Work;
// Esc: it leaves every prompt, list and window.
constexpr int kHungUpKey = HOST_HANGUP_KEY;

// By name: a service in the wrong slot does not build.
const HostApi kTable = {
    .version = HOST_API_VERSION,
    .vars = nullptr,
    .putString = [](const char* t) { Serve(kAnswer, [&](Node& n) { n.putString(t); }); },
    .printText = [](const char* t) { Serve(kAnswer, [&](Node& n) { n.printText(t); }); },
    .setColor = [](int c) { Serve(kAnswer, [&](Node& n) { n.setColour(c); }); },
    .gotoXY = [](int x, int y) { Serve(kAnswer, [&](Node& n) { n.gotoXY(x, y); }); },
    .clearEol = [] { Serve(kAnswer, [](Node& n) { n.clearEol(); }); },
    .waitKeys = [](const char* a) { return Serve(kAnswer, kHungUpKey, [&](Node& n) { return n.waitKeys(a); }); },
    .keyPressed = [] { return Serve(kAnswer, kHungUpKey, [](Node& n) { return n.keyPressed(); }); },
    .getKey = [] { return Serve(kAnswer, kHungUpKey, [](Node& n) { return n.getKey(); }); },
    .inputField =
        [](char* b, int m, int mode) {
          // Empty, as after Esc; a hang-up halfway leaves nothing half typed either.
          if (b) b[0] = '\0';
          Serve(kAnswer, [&](Node& n) { n.inputField(b, m, mode); });
          if (N().lineGone() && b) b[0] = '\0';
        },
    .askYesNo = [](int d) { return Serve(kAnswer, 0, [&](Node& n) { return n.askYesNo(d); }); },
    // 0, as if shown: "missing" would have the module report a screen that is there.
    .showTextFile =
        [](const char* name, const char* hot) {
          return Serve(kAnswer, 0, [&](Node& n) {
            if (!n.textScreens()) return HOST_TEXT_MISSING;
            const int shown = n.textScreens()->showTextFile(name, hot);
            if (shown == 0) n.flushLine(false);
            return shown;
          });
        },
    .log = [](int level, const char* t) { Serve(kWork, [&](Node& n) { n.log(level, t); }); },
    .readConfigValue =
        [](const char* b, const char* k, char* d, int m) {
          return Serve(kWork, 0, [&](Node& n) { return ReadConfigValue(b, k, d, m, &n.configKeysAsked()); });
        },
    .readUser = [](UserRecord* r,
                   int n) { return Serve(kAnswer, -1, [&](Node& node) { return node.readUser(r, n); }); },
    .writeUser = [](const UserRecord* r, int n) { Serve(kAnswer, [&](Node& node) { node.writeUser(r, n); }); },
    .userChanged = [] { Serve(kWork, [](Node& n) { n.userChanged(); }); },
    .fuzzyMatch = [](const char* t, const char* p,
                     int r) { return Serve(kWork, 0, [&](Node&) { return FuzzyMatch(t, p, r); }); },
    .getMessageArea =
        [](int area, void* record) {
          return Serve(kWork, 0,
                       [&](Node& n) { return n.messages() ? n.messages()->getMessageArea(area, record) : 0; });
        },
    .messageEditor =
        [] {
          Serve(kAnswer, [](Node& n) {
            if (n.messages()) n.messages()->messageEditor();
          });
        },
    .messageTextStart =
        [](const char* t) {
          Serve(kAnswer, [&](Node& n) {
            if (n.messages()) n.messages()->messageTextStart(t);
          });
        },
    .messageTextAppend =
        [](const char* t) {
          Serve(kAnswer, [&](Node& n) {
            if (n.messages()) n.messages()->messageTextAppend(t);
          });
        },
    .postMessage =
        [](const char* from, const char* to, const char* subject, int area, int isPrivate) {
          return Serve(kAnswer, -1, [&](Node& n) {
            return n.messages() ? n.messages()->postMessage(from, to, subject, area, isPrivate) : -1;
          });
        },
    .installHandler = [](int e, HostHandler h) { Serve(kWork, [&](Node& n) { n.installHandler(e, h); }); },
    .removeHandler = [](int e) { Serve(kWork, [&](Node& n) { n.removeHandler(e); }); },
    .moduleEnter = [] { Serve(kWork, [](Node& n) { n.moduleEnter(); }); },
    .moduleLeave = [] { Serve(kWork, [](Node& n) { n.moduleLeave(); }); },
    .localVideo = nullptr,
    .localColumns = ScreenModel::kColumns,
    .localRows = ScreenModel::kRows,
    .localVideoMode = 3,
    .localRefresh = [] { Serve(kAnswer, [](Node& n) { n.localRefresh(); }); },
    .localGetKey = [] { return Serve(kAnswer, kHungUpKey, [](Node& n) { return n.localGetKey(); }); },
    .localKeyPressed = [] { return Serve(kAnswer, kHungUpKey, [](Node& n) { return n.localKeyPressed(); }); },
    .matchUsers =
        [](int first, int count, const char* pattern, int rate, int withAlias) {
          return Serve(kAnswer, -1, [&](Node& n) { return n.matchUsers(first, count, pattern, rate, withAlias != 0); });
        },
};
}  // namespace

// Makes this node the one that the table's functions reach, and completes a copy of the constant
// table with this node's own variables and screen memory. The copy lives in the node, so the
// pointer is good only as long as the node is.
const HostApi* Node::api() {
  gCurrent = this;
  api_ = kTable;
  api_.vars = &vars_;
  api_.localVideo = reinterpret_cast<uint8_t*>(video_);
  return &api_;
}

}  // namespace bbshost
