// A caller over telnet: a connected TCP socket, the protocol through libtelnet. At start the
// line offers to echo and to suppress go-ahead, asks for binary both ways, the window size and
// the terminal type; keys are decoded from the data that arrives like a caller on standard
// input's, and the screen goes out through the encoder the caller's record asks for, IAC
// doubled. Output and keys are the byte-stream line's (stream_caller.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bbshost/line/stream_caller.h"

// libtelnet's state and event, declared as its header declares them.
struct telnet_t;
union telnet_event_t;

namespace bbshost {

using TelnetOptions = StreamOptions;

class TelnetCaller : public StreamCaller {
 public:
  // Takes the connected socket over (it is closed with the line) and sends the line's side of
  // the negotiation at once; log gets the line's problems.
  TelnetCaller(int socketFd, LogSink log, TelnetOptions options = {});
  ~TelnetCaller() override;

  // Reads and answers the client's side of the negotiation until it has told (or refused to
  // tell) its terminal type and its window size, or ms have passed. Keys typed meanwhile are
  // kept. True when both answers came.
  bool waitForNegotiation(int ms);
  // The first terminal type the client named: printable ASCII, at most kMaxTerminalType
  // characters; empty when it named none.
  const std::string& terminalType() const override { return terminalType_; }
  // Whether the terminal type suggests a terminal that shows UTF-8 (xterm, linux, screen, a
  // VT100 emulator...) rather than a BBS client expecting CP437 (ANSI, SyncTERM, NetRunner);
  // false when the client named none.
  bool prefersUtf8() const { return TerminalTypePrefersUtf8(terminalType_); }
  static bool TerminalTypePrefersUtf8(std::string_view terminalType) {
    return bbshost::TerminalTypePrefersUtf8(terminalType);
  }
  static constexpr size_t kMaxTerminalType = bbshost::kMaxTerminalType;

 protected:
  ssize_t writeConnection(const char* data, size_t size, std::string& why) override;
  void service(int timeoutMs) override;
  void endConnection() override;
  void sendScreen(std::string_view bytes) override;

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  static void OnWatch(telnet_t* telnet, telnet_event_t* event, void* self);
  void onEvent(const telnet_event_t& event);
  void onWindowSize(const char* data, size_t size);
  void onTerminalType(const char* name);

  int fd_;
  telnet_t* telnet_ = nullptr;
  // The same input through a parser that only reports: libtelnet's negotiating parser says
  // nothing when the client refuses what the line asked for.
  telnet_t* watch_ = nullptr;

  bool ownBinary_ = false;     // the client takes our output as binary: a lone CR needs no NUL
  bool discardingSb_ = false;  // the rest of an overlong subnegotiation arrives as data
  bool ttypeAnswered_ = false, nawsAnswered_ = false;
  bool badReportLogged_ = false;
  std::string terminalType_;
};

}  // namespace bbshost
