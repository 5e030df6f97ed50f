// What a caller on a byte stream (telnet, SSH) has whatever the protocol: keys decoded from the
// data that arrives, Enter folded to one CR, the screen sent through the encoder the caller's
// record asks for, output waiting in a bounded buffer that goes out as the caller reads it (a
// caller that reads nothing loses the line, not the node its time), the idle time-out, and the
// poll pacing. A protocol supplies how it waits and reads, how bytes leave and how it ends.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "bbshost/line/caller_line.h"
#include "bbshost/line/input_decoder.h"
#include "bbshost/line/poll_pace.h"
#include "bbshost/store/log_file.h"
#include "bbshost/term/encoder.h"
#include "bbshost/term/terminal_output.h"

namespace bbshost {

struct StreamOptions {
  // No key for this long while the node waits for one: the wait says Gone, and the line
  // takes the node's last words before its hang-up (BBSHOST.CFG's IdleSeconds).
  int idleSeconds = 300;
  // The terminal until the caller's record is known: plain text, no control sequences.
  TerminalKind kind = TerminalKind::Plain;
  bool utf8 = false;
  // Bells the node counted before this line took over are not sent.
  int bellsSoFar = 0;
  // Output waiting for the caller beyond this many bytes: the line is gone.
  size_t maxPendingBytes = size_t{256} * 1024;
  // Output waits and not one byte of it could be written for this long: the line is gone.
  int writeStallMs = 30'000;
  // How long a flush before a key wait may block to get its bytes out; what is left goes out
  // while the node waits.
  int flushWaitMs = 2'000;
  // How long hanging up may wait for output already flushed to leave.
  int hangUpWaitMs = 1'000;
};

// Whether a terminal type suggests a terminal that shows UTF-8 (xterm, linux, screen, a VT100
// emulator...); false for BBS clients and for types not known here.
bool TerminalTypePrefersUtf8(std::string_view terminalType);
// Whether a terminal type names a BBS client or a PC console that expects CP437 (ansi,
// ansi-bbs, pcansi, syncterm, netrunner, cp437...).
bool TerminalTypeWantsCp437(std::string_view terminalType);
// A terminal type as a line keeps it: printable ASCII only, at most kMaxTerminalType characters.
inline constexpr size_t kMaxTerminalType = 40;
std::string CleanTerminalType(std::string_view reported);

class StreamCaller : public CallerLine {
 public:
  ~StreamCaller() override = default;
  StreamCaller(const StreamCaller&) = delete;
  StreamCaller& operator=(const StreamCaller&) = delete;

  KeyWait waitKey(int& key, int timeoutMs) override;
  int pollKey() override;
  void flush(const ScreenModel& screen, int bellsSoFar, bool waiting) override;
  bool keyTypedAhead() const override;
  // The bytes wait with what is queued until the next flush, up to kTypedAheadHold of them;
  // beyond, they go as flush(waiting) sends them.
  void flushTypedAhead(const ScreenModel& screen, int bellsSoFar) override;
  static constexpr size_t kTypedAheadHold = size_t{16} * 1024;
  // Output already flushed may still leave, for hangUpWaitMs at most; then the protocol ends
  // its side, so that the client sees the end.
  void hangUp() override;
  // What the client reported, 80 x 24 until then or when what it reported is no size a
  // terminal has.
  LineSize size() const override { return size_; }
  void setWakeFd(int fd) override { wakeFd_ = fd; }

  // The terminal the caller's record asks for, once known. The next flush repaints the whole
  // screen in it; keys typed from then on are read in its character set.
  void setTerminal(TerminalKind kind, bool utf8);
  TerminalKind kind() const { return output_.encoder().kind(); }
  bool utf8() const { return utf8_; }

  // The line is gone: the input ended, the connection failed, the caller was idle too long or
  // read nothing for too long. Keys still held come out of waitKey before it says Gone.
  bool gone() const { return ended_; }
  bool idleTooLong() const override { return idleOut_; }
  // Writes that took something: one flush's bytes leave in one write where the line takes them.
  uint64_t sendCalls() const { return sendCalls_; }
  // Bytes waiting for the caller to read them.
  size_t pendingBytes() const { return out_.size() - outHead_; }

  // A size a terminal can have: smaller or larger is garbage, and the report is ignored.
  static constexpr int kMinColumns = 20, kMaxColumns = 1000;
  static constexpr int kMinRows = 5, kMaxRows = 1000;

 protected:
  StreamCaller(LogSink log, const StreamOptions& options);

  // Writes up to size bytes to the connection without blocking: how many it took (0: none
  // now), or -1 when the connection failed, with why set.
  virtual ssize_t writeConnection(const char* data, size_t size, std::string& why) = 0;
  // Waits up to timeoutMs for input (and room for output), takes what arrived through
  // takeData and lets waiting output go.
  virtual void service(int timeoutMs) = 0;
  // The node ended the session: the protocol says goodbye and ends its side.
  virtual void endConnection() = 0;
  // The terminal type the client named (telnet's TTYPE, SSH's pty request), cleaned; empty
  // when it named none. It decides, among others, whether ANSI runs go out as REP.
  virtual const std::string& terminalType() const = 0;
  // Screen bytes as the protocol frames them; by default they are queued as they are.
  virtual void sendScreen(std::string_view bytes) { queue(bytes.data(), bytes.size()); }

  // Protocol bytes and screen bytes for the caller, in order.
  void queue(const char* data, size_t size);
  // Writes what the connection takes now; false when it failed.
  bool writeSome();
  // The caller's data: Enter folded to one CR, keys decoded.
  void takeData(const char* data, size_t size);
  // A reported terminal size: taken when a terminal can have it, otherwise logged once and
  // the size so far kept.
  void reportSize(int columns, int rows);
  void lose(const std::string& reason);
  void problem(const std::string& text);
  bool ended() const { return ended_; }
  bool hungUp() const { return hungUp_; }
  const StreamOptions& options() const { return options_; }
  static int64_t NowMs();
  // The descriptor whose input ends a wait early, -1 when none.
  int wakeFd() const { return wakeFd_; }

 private:
  // Blocks until the output is out, the line is lost or ms have passed.
  void writeAll(int ms);
  // The screen's changes into the queue; false when nothing can be sent any more.
  bool encode(const ScreenModel& screen, int bellsSoFar, bool waiting);
  void checkOutput();
  int nextKey(int64_t nowMs);
  bool holding() const { return !carried_.empty() || decoder_.holding(); }

  LogSink log_;
  StreamOptions options_;
  int wakeFd_ = -1;
  bool ended_ = false;    // the line is gone
  bool hungUp_ = false;   // the node ended the session
  bool idleOut_ = false;  // the idle time passed: every wait says Gone, output still leaves
  bool afterCr_ = false;  // a CR came: a LF or NUL right after it belongs to that Enter
  bool badSizeLogged_ = false, droppedLogged_ = false;
  int warningsLogged_ = 0;
  LineSize size_{ScreenModel::kColumns, ScreenModel::kCallerRows};

  std::string out_;  // output waiting for the connection, from outHead_ on
  size_t outHead_ = 0;
  int64_t lastProgressMs_ = 0;  // when output last left, or began to wait
  int64_t idleSinceMs_ = 0;     // the caller's last data, or the node's last start of a wait
  uint64_t sendCalls_ = 0;

  bool utf8_;
  int lastBells_ = 0;
  InputDecoder decoder_;
  std::deque<int> carried_;  // keys decoded before the character set changed
  PollPace pace_;
  TerminalOutput output_;
};

}  // namespace bbshost
