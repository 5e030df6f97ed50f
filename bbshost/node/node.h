// One node: the caller's screen and keys, the files, and the table of services a module gets.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/line/caller_line.h"
#include "bbshost/line/console_seat.h"
#include "bbshost/line/keys.h"
#include "bbshost/node/caller_console.h"
#include "bbshost/node/session_events.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/config_file.h"
#include "bbshost/store/log_file.h"
#include "bbshost/store/node_status.h"
#include "bbshost/store/user_file.h"
#include "bbshost/store/user_history.h"
#include "bbshost/store/user_store.h"
#include "bbshost/term/screen.h"
#include "bbshost/term/theme.h"
#include "host/host_api.h"

namespace bbshost {

class MessageService;
class TextScreens;

// Thrown when the caller's line is gone, in the host's own frames only: the termination
// handler of the module the call runs has run by then, and the table's services catch it
// before it reaches a module (they return their hang-up results instead, and the session
// throws it again once the module's entry has returned). The session's top level catches it.
struct SessionEnded {};

class Node : public CallerConsole {
 public:
  Node(CallerLine& line, const Clock& clock);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The caller's line; a session may change which it is. A new line has not been hung up.
  void setLine(CallerLine& line) {
    line_ = &line;
    lineGone_ = false;
    callsAfterHangUp_ = 0;
    if (seat_) line.setWakeFd(seat_->wakeFd());
    updateLocal();
  }
  CallerLine& line() const { return *line_; }
  // What happens on the session goes there; nullptr when no session is on the node.
  void setEvents(SessionEvents* events) { events_ = events; }

  HostVars& vars() { return vars_; }
  ScreenModel& screen() { return screen_; }
  const ScreenModel& screen() const { return screen_; }
  ColourTheme& theme() { return theme_; }
  const ColourTheme& theme() const { return theme_; }
  const Clock& clock() const { return clock_; }

  void setUserFile(const std::string& path) { users_.setFile(path); }
  // UsersIdx.Bbs: kept in step when a write adds a user or changes a name or an alias.
  void setUserIndex(const std::string& path) { users_.setIndex(path); }
  const UserFile& userFile() const { return users_.file(); }
  // The history of the user file: every write that changes a record leaves a line there with
  // this node's number and who made it. who is the writer of the modules' writes (writeUser):
  // "sysop Sam Sysop" for a sysop's session, "caller Tess Telnet" for a caller's; the session
  // sets it at log-in. Without a history nothing is kept.
  void setUserHistory(const UserHistory& history, int nodeNumber) { users_.setHistory(history, nodeNumber); }
  void setWriter(const std::string& who) { writer_ = who; }
  const std::string& writer() const { return writer_; }
  // The writer of what a key at the local console does (a resident module's window, the
  // level keys: the sysop there, not the caller on line); empty: the writer above.
  void setConsoleWriter(const std::string& who) { consoleWriter_ = who; }
  // The writes the session and the log-in make themselves (the caller's record at log-off, a
  // terminal kind chosen, a new user), as one transaction of the user file each (UserStore):
  // who is the writer the history names. A history or an index that cannot be written is
  // logged here; the write's own outcome is the caller's to tell.
  UserWrite changeUser(int recordNumber, const std::string& who, const UserStore::Change& change);
  UserWrite addUser(const UserRecord& record, const std::string& who, const std::function<bool(int records)>& accept);
  // With a node number, each line the node logs begins "[node N] ": several nodes share a log.
  void setLogFile(const std::string& path, int nodeNumber = 0);
  void log(int level, const std::string& text);
  // The log for a part that needs nothing else of the node.
  LogSink logSink() {
    return [this](int level, const std::string& text) { log(level, text); };
  }

  // The node's status record (RUN/node<N>.status): what `bbshost who` shows. Parts change
  // status() and publish it; without a path nothing is written.
  void setStatusPath(const std::string& path) { statusPath_ = path; }
  NodeStatus& status() { return status_; }
  void publishStatus();
  // Told of every status published, with a path or without (the process title follows it).
  void watchStatus(std::function<void(const NodeStatus&)> watcher) { statusWatcher_ = std::move(watcher); }
  // The live record's level into the status record, written when it changed (during a call).
  void publishCallerLevel();

  // Text screens and messages; without them no screen exists and no area is defined.
  void setTextScreens(TextScreens* screens) { textScreens_ = screens; }
  void setMessages(MessageService* messages) { messages_ = messages; }
  TextScreens* textScreens() const { return textScreens_; }
  MessageService* messages() const { return messages_; }

  // The keys modules asked of their configuration files through the reader service.
  ConfigKeysAsked& configKeysAsked() { return configKeysAsked_; }

  // The service table. The table's functions serve the node that asked for it last.
  const HostApi* api();
  // Fills the variables a module reads at its start (the user count).
  void prepareModuleRun();
  // From now on the variable block's today is the clock's local date whenever a module looks:
  // at every service call and every key, so that a call past midnight dates what it does
  // from the day it does it. Until then today is what was put there.
  void followClockDate();
  void refreshToday();

  // Output.
  void putString(const char* text) override;
  void printText(const char* text) override;
  void setColour(int colourCode) override;
  void gotoXY(int column, int row) { screen_.gotoXY(column, row); }
  void clearEol() { screen_.clearEol(); }
  int bells() const { return bells_; }

  // Input.
  int waitKeys(const char* allowed);
  int keyPressed();
  int getKey();
  // Esc cancels with an empty answer, unless escapeCancels is false (a line of a message
  // being typed, which Esc must not throw away).
  void inputField(char* buffer, int maxLength, int mode, bool escapeCancels = true) override;
  // A password: every character typed shows as mask (the local console sees the same), so
  // that the screen model, and with it the line, never holds the password. Esc cancels with
  // an empty answer.
  void inputPassword(char* buffer, int maxLength, char mask);
  int askYesNo(int defaultYes);

  // A record read is remembered as this node saw it; a write changes in the file only the
  // fields that changed since (a merge under the record lock), so that two nodes editing one
  // user keep each other's edits. A record this node never read is written whole.
  int readUser(UserRecord* buffer, int recordNumber);
  void writeUser(const UserRecord* buffer, int recordNumber);
  // The record pass's comparison done where the read-ahead blocks hold the records: the first
  // of records first to first + count - 1 whose name (or alias, withAlias) matches pattern at
  // rate as fuzzyMatch says; first + count when none does; -1 when a record cannot be read.
  // Nothing is copied out nor remembered: the module reads the record it found.
  int matchUsers(int first, int count, const char* pattern, int rate, bool withAlias);
  // The last writeUser could not write its record (it is logged, and red on the status line).
  bool lastWriteFailed() const { return saveFailed_; }
  // Why, in one line (the file and the reason); empty after a write that succeeded.
  const std::string& lastWriteError() const { return lastWriteError_; }
  // Makes record the reference for the next write of recordNumber, as if it had been read so:
  // the session does this for the caller's live record.
  void rememberUser(int recordNumber, const UserRecord& record);
  // The remembered record, nullptr when there is none.
  const UserRecord* rememberedUser(int recordNumber) const;
  // Enough for every record a module edits at a time; a search reading the whole file through
  // readUser pushes out older ones, never the caller's own record.
  static constexpr size_t kRememberedUsers = static_cast<size_t>(UserFile::kReadAhead) * UserFile::kBlocksKept;
  void userChanged();
  int userChangedCount() const { return userChangedCount_; }

  void installHandler(int event, HostHandler handler);
  void removeHandler(int event);
  HostHandler handler(int event) const;
  // The module just run stays resident: the termination handler it installed (what event 7
  // holds now, unless that is previous) is kept for the node's end, and event 7 holds
  // previous again. A lost line ends the call, not a resident module.
  void takeResidentTermination(HostHandler previous);
  // The node ends (its process, the listener): the resident modules' termination handlers
  // run, the last loaded first, each once.
  void endResidents();
  void moduleEnter() { ++moduleDepth_; }
  void moduleLeave() {
    if (moduleDepth_ > 0) --moduleDepth_;
  }
  int moduleDepth() const { return moduleDepth_; }

  // The local console, when the node has one: its keys go to the sysop-key handler first,
  // keys it does not consume to the session's operator keys. Any other key the local keyboard
  // typed reaches the caller's input as its caller meaning (ASCII, or the keypad digit of a
  // cursor key). Local keys are looked at whenever a module is inside a service call. Its
  // screen shows the local video memory.
  // A console attached through the console socket takes the place of this terminal's while it
  // is attached.
  void setLocalConsole(CallerLine* console);
  // The node's console socket; nullptr: none. Every wait of the node looks at it.
  void setSeat(ConsoleSeat* seat);
  ConsoleSeat* seat() const { return seat_; }
  // Takes what came in on the console socket: a console attached or detached, a kick, a
  // broadcast. The node's waits call it; a listener between calls calls it too.
  void serviceSeat();
  // A one-line message for the caller, shown over the screen at the next wait, as a box that
  // the caller's next key (or kNoticeSeconds) takes away, with what it covered put back.
  // Its bytes are shown as glyphs, never as controls.
  void queueNotice(const std::string& title, const std::string& text);
  static constexpr int kNoticeSeconds = 30;
  // Whether a session is on the node (from the caller's line up to its end).
  bool callerOnLine() const { return events_ != nullptr; }
  // Runs one local key through the handlers; queues its caller meaning when it has one. What
  // the key changed in the caller's live record is written at once, by the console's writer.
  void dispatchLocalKey(int key);
  // The caller meaning of a BIOS key code, 0 when it has none.
  static int CallerMeaning(int key);
  // The caller's terminal as the line knows it (80 x 24 when it reported nothing).
  LineSize lineSize() const { return line_->size(); }
  // Sends the screen to the caller's line: before the node blocks for a key (waiting) and
  // while output is produced.
  void flushLine(bool waiting) {
    line_->flush(screen_, bells_, waiting);
    // The console follows what the caller sees.
    if (local_ && local_ != line_) local_->flush(screen_, bells_, waiting);
  }
  // flushLine(true) before a key the caller typed ahead: the line may hold its bytes for the
  // next flush.
  void flushTypedAhead() {
    line_->flushTypedAhead(screen_, bells_);
    if (local_ && local_ != line_) local_->flush(screen_, bells_, true);
  }

  // The local console's video memory: the caller's screen plus what modules drew locally.
  const Cell* localVideo() const { return video_; }
  Cell* localVideo() { return video_; }
  // The local keyboard for a module's windows: keys straight from the local console, which
  // no handler sees. With no local keyboard the session is ended, as on a lost line.
  int localGetKey();
  int localKeyPressed();
  // Asks the local console to show the video memory now.
  void localRefresh();

  // A chat's keys: the next key from either the caller's line or the console, each as it
  // came (a BIOS code from the console), waiting on both at once. None of them goes through
  // the sysop-key handlers or the operator keys, none is typed for the caller, and no notice
  // opens meanwhile. The screen goes out to both before each wait. With no console left (it
  // detached), Esc from the console. A lost line, a stop or a kick ends the session as in
  // any wait; the caller's time does not end a chat.
  enum class KeyFrom { Caller, Console };
  KeyFrom chatKey(int& key);
  // Whether the console is a keyboard apart from the caller's line (in a local session one
  // terminal is both).
  bool consoleApart() const { return local_ && local_ != line_; }

  // Ends the call: tells the caller why when the node knows (a kick, a shutdown, the call's
  // time used up, the caller idle too long), runs the termination handler of the module the
  // call runs (a resident module's waits for endResidents), hangs the line up, throws
  // SessionEnded.
  [[noreturn]] void hangUp();
  // The same without the throw: for a service that fails in a way the module cannot be told.
  void endCall();
  // The call has ended (hangUp) on this line: from then on every service of the table answers
  // a module at once with its hang-up result (host/host_api.h says which).
  bool lineGone() const { return lineGone_; }
  // What a module changes in the caller's live record after its termination handler has run
  // is not kept: it was done on hang-up results, not on anybody's answers (an Esc that no one
  // typed refuses a question). The session and the local keys call this when a module's
  // entry or handler returns after a hang-up.
  void dropLiveChangesAfterHangUp() {
    if (lineGone_) vars_.user = userAtHangUp_;
  }
  // A module called a service after the hang-up. One that goes on doing so for
  // kRunawayCalls calls is taken as never going to return: the session writes the caller's
  // record back (SessionEvents::abandonCall), the node logs it and ends its process with
  // status 1, since nothing but the module's own return could give the host its frames back.
  void calledAfterHangUp();
  long callsAfterHangUp() const { return callsAfterHangUp_; }
  static constexpr long kRunawayCalls = 1'000'000;

 private:
  // How often a wait for a key looks at the session (stop request, time, status line).
  static constexpr int kLookAroundMs = 1000;
  static constexpr int kConsoleLookMs = 50;

  // What a write of the user file did to its history (logged once while it cannot be written;
  // a line left for a write that failed) and to the index.
  void noteHistory(const UserWrite& write);
  void noteIndex(const UserWrite& write);

  int nextKey();  // blocking; hangs up when the line is gone
  // inputField and inputPassword: mask 0 shows what is typed.
  void inputLine(char* buffer, int maxLength, int mode, bool escapeCancels, char mask);
  // Waits on line for a key; false when the line is gone, a stop was requested or the
  // caller's time is up.
  bool waitOn(CallerLine& line, int& key);
  // A key from the caller's line: typed for the caller, or a local key run through the handlers.
  void takeLineKey(int key);
  // The caller's last key in the status record: compared by the second, so that the record
  // is written at most once a second however fast the caller types.
  void noteCallerKey();
  bool timeUp() const { return events_ && events_->timeUp(); }
  void pumpLocalKeys() {
    if (local_) pumpLocalKeysNow();
  }
  void pumpLocalKeysNow();
  // Writes what a local key changed in the live record of the caller in recordNumber, as it
  // was before the key, and only that.
  void writeConsoleChange(int recordNumber, const UserRecord& before);

  // The prompt a key wait waits at: its row up to the cursor, as the wait found it. A local
  // key's handler that printed to the caller (the validator's notice) leaves it above what it
  // printed; promptAgain shows it below, and the caller's terminal is brought up to date.
  struct Prompt {
    bool held = false;  // a key wait is on
    int column = 1;
    uint8_t attr = 0x07;
    Cell cells[ScreenModel::kColumns];
  };
  class PromptScope;
  void promptAgain();

  void updateLocal();
  void takeRequest(const ConsoleSeat::Request& request);
  void openNotice();
  void closeNotice();

  CallerLine* line_;
  CallerLine* local_ = nullptr;  // the console in use: an attached one, or this terminal's
  CallerLine* own_ = nullptr;    // this terminal's console
  ConsoleSeat* seat_ = nullptr;
  PollPace seatPace_;
  bool kicked_ = false;
  std::string kickText_;
  bool timeWasUp_ = false;  // a wait ended because the session's time was up
  bool datedByClock_ = false;
  std::time_t dayFrom_ = 0, dayUntil_ = 0;  // the local day today was taken for
  struct Notice {
    std::string title, text;
  };
  std::deque<Notice> notices_;
  bool noticeOpen_ = false;
  int64_t noticeUntil_ = 0;
  int noticeTop_ = 0;
  Cell noticeCovered_[3][ScreenModel::kColumns];
  int noticeColumn_ = 1, noticeRow_ = 1;
  uint8_t noticeAttr_ = 0x07;
  SessionEvents* events_ = nullptr;
  std::deque<int> typed_;  // keys typed at the local keyboard for the caller
  Prompt prompt_;
  uint64_t callerOutput_ = 0;  // calls of putString and printText
  const Clock& clock_;
  HostVars vars_{};
  ScreenModel screen_;
  Cell video_[ScreenModel::kRows * ScreenModel::kColumns];
  ColourTheme theme_;
  UserStore users_{clock_};
  // What this node last read or wrote of a record, as the base of its next write of it. A
  // record read is known by the read-ahead block it came from (the user file keeps the last
  // few), so that a search reading the whole file copies nothing for it; a record written or
  // handed in has a copy of its own. Record n is looked up in slot n % size; the caller's own
  // record has a slot of its own and is never pushed out.
  struct ReadFrom {
    int recordNumber = -1;  // -1: empty
    uint64_t block = 0;     // 0: the copy in owned_
  };
  struct Owned {
    int recordNumber = -1;
    UserRecord record;
  };
  static constexpr size_t kOwnedCopies = 64;
  std::vector<ReadFrom> readFrom_;
  std::vector<Owned> owned_;
  Owned rememberedCaller_;
  bool saveFailed_ = false;
  std::string lastWriteError_;
  bool tooLargeLogged_ = false;
  std::string writer_ = "node";
  std::string consoleWriter_;
  bool inConsoleKey_ = false;  // a local key is run: writes are the console writer's
  bool historyFailed_ = false;
  std::unique_ptr<LogFile> log_;
  std::string logPrefix_;
  std::string statusPath_;
  NodeStatus status_;
  bool statusFailed_ = false;
  std::function<void(const NodeStatus&)> statusWatcher_;
  TextScreens* textScreens_ = nullptr;
  MessageService* messages_ = nullptr;
  ConfigKeysAsked configKeysAsked_;
  HostHandler handlers_[8] = {};
  std::vector<HostHandler> residentTerminations_;
  int bells_ = 0;
  int userChangedCount_ = 0;
  int moduleDepth_ = 0;
  bool lineGone_ = false;
  long callsAfterHangUp_ = 0;
  UserRecord userAtHangUp_{};  // the live record when the termination handler had run
  HostApi api_{};
};

}  // namespace bbshost
