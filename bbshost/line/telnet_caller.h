// A caller over telnet: a connected TCP socket, the protocol through libtelnet. At start the
// line offers to echo and to suppress go-ahead, asks for binary both ways, the window size and
// the terminal type; keys are decoded from the data that arrives like a caller on standard
// input's, and the screen goes out through the encoder the caller's record asks for, IAC
// doubled. Output waits in a bounded buffer and goes out as the caller reads it: a caller that
// reads nothing loses the line, not the node its time.
#pragma once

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

// libtelnet's state and event, declared as its header declares them.
struct telnet_t;
union telnet_event_t;

namespace bbshost {

struct TelnetOptions {
  // No key for this long while the node waits for one: the line is gone.
  int idleSeconds = 300;
  // The terminal until the caller's record is known: plain text, no control sequences.
  TerminalKind kind = TerminalKind::Plain;
  bool utf8 = false;
  // Bells the node counted before this line took over are not sent.
  int bellsSoFar = 0;
  // Output waiting for the caller beyond this many bytes: the line is gone.
  size_t maxPendingBytes = 256 * 1024;
  // Output waits and not one byte of it could be written for this long: the line is gone.
  int writeStallMs = 30'000;
  // How long a flush before a key wait may block to get its bytes out; what is left goes out
  // while the node waits.
  int flushWaitMs = 2'000;
  // How long hanging up may wait for output already flushed to leave.
  int hangUpWaitMs = 1'000;
};

class TelnetCaller : public CallerLine {
 public:
  // Takes the connected socket over (it is closed with the line) and sends the line's side of
  // the negotiation at once; log gets the line's problems.
  TelnetCaller(int socketFd, LogSink log, TelnetOptions options = {});
  ~TelnetCaller() override;
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  KeyWait waitKey(int& key, int timeoutMs) override;
  int pollKey() override;
  void flush(const ScreenModel& screen, int bellsSoFar, bool waiting) override;
  // Output already flushed may still leave, for hangUpWaitMs at most; then the socket is shut
  // down, so that the client sees the end.
  void hangUp() override;
  // What the client reported through NAWS, 80 x 24 until then or when what it reported is no
  // size a terminal has.
  LineSize size() const override { return size_; }

  // Reads and answers the client's side of the negotiation until it has told (or refused to
  // tell) its terminal type and its window size, or ms have passed. Keys typed meanwhile are
  // kept. True when both answers came.
  bool waitForNegotiation(int ms);
  // The first terminal type the client named: printable ASCII, at most kMaxTerminalType
  // characters; empty when it named none.
  const std::string& terminalType() const { return terminalType_; }
  // Whether the terminal type suggests a terminal that shows UTF-8 (xterm, linux, screen, a
  // VT100 emulator...) rather than a BBS client expecting CP437 (ANSI, SyncTERM, NetRunner);
  // false when the client named none.
  bool prefersUtf8() const { return TerminalTypePrefersUtf8(terminalType_); }
  static bool TerminalTypePrefersUtf8(std::string_view terminalType);
  static constexpr size_t kMaxTerminalType = 40;

  // The terminal the caller's record asks for, once known. The next flush repaints the whole
  // screen in it; keys typed from then on are read in its character set.
  void setTerminal(TerminalKind kind, bool utf8);
  TerminalKind kind() const { return output_.encoder().kind(); }
  bool utf8() const { return utf8_; }

  // The line is gone: the input ended, the socket failed, the caller was idle too long or read
  // nothing for too long. Keys still held come out of waitKey before it says Gone.
  bool gone() const { return ended_; }
  // send(2) calls that wrote something: one flush's bytes leave in one call where the socket
  // takes them.
  uint64_t sendCalls() const { return sendCalls_; }
  // Bytes waiting for the caller to read them.
  size_t pendingBytes() const { return out_.size() - outHead_; }

  // A size a terminal can have: smaller or larger is garbage, and the report is ignored.
  static constexpr int kMinColumns = 20, kMaxColumns = 1000;
  static constexpr int kMinRows = 5, kMaxRows = 1000;

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  static void OnWatch(telnet_t* telnet, telnet_event_t* event, void* self);
  void onEvent(const telnet_event_t& event);
  void onData(const char* data, size_t size);
  void onWindowSize(const char* data, size_t size);
  void onTerminalType(const char* name);
  void queue(const char* data, size_t size);
  void sendScreen(std::string_view bytes);
  // Writes what the socket takes now; false when the socket failed.
  bool writeSome();
  // Blocks until the output is out, the line is lost or ms have passed.
  void writeAll(int ms);
  // Waits up to timeoutMs for input (and room for output), takes one read of input.
  void service(int timeoutMs);
  void checkOutput();
  void lose(const std::string& reason);
  void problem(const std::string& text);
  int nextKey(int64_t nowMs);
  bool holding() const { return !carried_.empty() || decoder_.holding(); }
  static int64_t NowMs();

  int fd_;
  LogSink log_;
  TelnetOptions options_;
  telnet_t* telnet_ = nullptr;
  // The same input through a parser that only reports: libtelnet's negotiating parser says
  // nothing when the client refuses what the line asked for.
  telnet_t* watch_ = nullptr;

  bool ended_ = false;   // the line is gone
  bool hungUp_ = false;  // the node ended the session
  bool ownBinary_ = false;      // the client takes our output as binary: a lone CR needs no NUL
  bool afterCr_ = false;        // a CR came: a LF or NUL right after it belongs to that Enter
  bool discardingSb_ = false;   // the rest of an overlong subnegotiation arrives as data
  bool ttypeAnswered_ = false, nawsAnswered_ = false;
  bool badSizeLogged_ = false, droppedLogged_ = false;
  int warningsLogged_ = 0;

  std::string terminalType_;
  LineSize size_{ScreenModel::kColumns, ScreenModel::kCallerRows};

  std::string out_;     // output waiting for the socket, from outHead_ on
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
