#include "bbshost/line/telnet_caller.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

// libtelnet's header uses size_t without including what declares it.
// clang-format off
#include <stddef.h>
#include <libtelnet.h>
// clang-format on

namespace bbshost {

namespace {

// What the line agrees to when the client asks first: it echoes and suppresses go-ahead, both
// ways binary, the client's window size and terminal type; everything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0},
};
const telnet_telopt_t kNoOptions[] = {{-1, 0, 0}};

// One read takes this much at most: a flood of input is taken in pieces, with the node's
// output and its look at the session between them.
constexpr size_t kReadChunk = 4096;
// libtelnet says an overlong subnegotiation only in its warning's text (its error code is not
// set for warnings); the rest of that subnegotiation then comes as data.
bool IsSubnegotiationOverflow(const telnet_event_t& event) {
  const char* msg = event.error.msg;
  const char* func = event.error.func;
  return (msg && std::strstr(msg, "buffer size limit")) || (func && std::strcmp(func, "_buffer_byte") == 0);
}

}  // namespace

TelnetCaller::TelnetCaller(int socketFd, LogSink log, TelnetOptions options)
    : StreamCaller(std::move(log), options), fd_(socketFd) {
  // The echo of a key and the next prompt are small writes: without this, each would wait for
  // the client's acknowledgement of the one before, which a client delays by up to 40 ms. Not
  // a TCP socket (a test's socket pair): no matter.
  int yes = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  telnet_ = telnet_init(kOptions, &TelnetCaller::OnEvent, 0, this);
  watch_ = telnet_init(kNoOptions, &TelnetCaller::OnWatch, TELNET_FLAG_PROXY, this);
  if (!telnet_ || !watch_) {
    lose("cannot set up the telnet protocol");
    return;
  }
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  writeSome();
}

TelnetCaller::~TelnetCaller() {
  if (telnet_) telnet_free(telnet_);
  if (watch_) telnet_free(watch_);
  if (fd_ >= 0) close(fd_);
}

// --- the protocol ---

void TelnetCaller::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCaller*>(self)->onEvent(*event);
}

// The watching parser: a refusal of the terminal type or the window size is an answer too.
void TelnetCaller::OnWatch(telnet_t*, telnet_event_t* event, void* self) {
  auto& line = *static_cast<TelnetCaller*>(self);
  if (event->type != TELNET_EV_WONT) return;
  if (event->neg.telopt == TELNET_TELOPT_TTYPE) line.ttypeAnswered_ = true;
  if (event->neg.telopt == TELNET_TELOPT_NAWS) line.nawsAnswered_ = true;
}

void TelnetCaller::onEvent(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      if (!discardingSb_) takeData(event.data.buffer, event.data.size);
      return;
    case TELNET_EV_SEND: queue(event.data.buffer, event.data.size); return;
    case TELNET_EV_IAC:
      // The end of an overlong subnegotiation, whose rest came as data.
      if (event.iac.cmd == TELNET_SE) discardingSb_ = false;
      return;
    case TELNET_EV_WILL:
      // The client agrees to tell its terminal type: ask for it.
      if (event.neg.telopt == TELNET_TELOPT_TTYPE && !ttypeAnswered_) telnet_ttype_send(telnet_);
      return;
    case TELNET_EV_DO:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) ownBinary_ = true;
      return;
    case TELNET_EV_DONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) ownBinary_ = false;
      return;
    case TELNET_EV_SUBNEGOTIATION:
      discardingSb_ = false;  // a whole subnegotiation: the parser is in step again
      if (event.sub.telopt == TELNET_TELOPT_NAWS) onWindowSize(event.sub.buffer, event.sub.size);
      return;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_IS) onTerminalType(event.ttype.name);
      return;
    case TELNET_EV_COMPRESS:
      // Compression was never offered: a client that starts it anyway is not one to talk to.
      if (event.compress.state) lose("the caller sent compressed data, which was never offered");
      return;
    case TELNET_EV_WARNING:
      if (IsSubnegotiationOverflow(event)) {
        discardingSb_ = true;
        problem("the caller sent an overlong subnegotiation: its rest is dropped");
      } else {
        problem(std::string("telnet: ") + (event.error.msg ? event.error.msg : "a protocol error"));
      }
      return;
    case TELNET_EV_ERROR:
      lose(std::string("telnet: ") + (event.error.msg ? event.error.msg : "a protocol error"));
      return;
    default: return;
  }
}

void TelnetCaller::onWindowSize(const char* data, size_t size) {
  nawsAnswered_ = true;
  if (size != 4) {
    if (!badReportLogged_) problem("the caller's window size report is " + std::to_string(size) + " bytes long, not 4");
    badReportLogged_ = true;
    return;
  }
  const auto* b = reinterpret_cast<const uint8_t*>(data);
  reportSize(b[0] << 8 | b[1], b[2] << 8 | b[3]);
}

void TelnetCaller::onTerminalType(const char* name) {
  if (ttypeAnswered_) return;  // the first name is the one the client prefers
  ttypeAnswered_ = true;
  terminalType_ = CleanTerminalType(name ? std::string_view(name) : std::string_view());
}

bool TelnetCaller::waitForNegotiation(int ms) {
  const int64_t end = NowMs() + std::max(ms, 0);
  for (;;) {
    if (ttypeAnswered_ && nawsAnswered_) return true;
    const int64_t left = end - NowMs();
    if (ended() || left <= 0) return false;
    service(static_cast<int>(left));
  }
}

// --- output ---

void TelnetCaller::sendScreen(std::string_view bytes) {
  if (!telnet_) return;
  if (ownBinary_) {
    telnet_send(telnet_, bytes.data(), bytes.size());
    return;
  }
  // Outside binary mode a CR is a CR only before a LF or a NUL.
  std::string nvt;
  nvt.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    nvt += bytes[i];
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) nvt += '\0';
  }
  telnet_send(telnet_, nvt.data(), nvt.size());
}

ssize_t TelnetCaller::writeConnection(const char* data, size_t size, std::string& why) {
  for (;;) {
    const ssize_t n = send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    why = std::string("cannot write to the caller: ") + std::strerror(errno);
    return -1;
  }
}

void TelnetCaller::endConnection() {
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_WR);
  // Input left unread would make the close a reset, which can cost the client the last
  // screen still on its way.
  char sink[kReadChunk];
  for (int i = 0; i < 16 && recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
}

void TelnetCaller::service(int timeoutMs) {
  if (ended() || hungUp()) return;
  struct pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (pendingBytes() > 0 ? POLLOUT : 0)), 0},
                          {wakeFd(), POLLIN, 0}};
  const int ready = poll(fds, wakeFd() >= 0 ? 2 : 1, std::max(timeoutMs, 0));
  if (ready <= 0) return;  // nothing yet, or a signal
  const struct pollfd& p = fds[0];
  if (p.revents == 0) return;  // woken for the node
  if (p.revents & POLLNVAL) {
    lose("the caller's socket is not open");
    return;
  }
  if ((p.revents & POLLOUT) && !writeSome()) return;
  if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
  char buffer[kReadChunk];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n < 0) {
    lose(std::string("the caller's line failed: ") + std::strerror(errno));
    return;
  }
  if (n == 0) {
    lose("");  // the caller closed the connection
    return;
  }
  telnet_recv(telnet_, buffer, static_cast<size_t>(n));
  if (!ended()) telnet_recv(watch_, buffer, static_cast<size_t>(n));
  // Answers libtelnet gave on its own (a refused option) go out with the next chance.
  if (pendingBytes() > 0) writeSome();
}

}  // namespace bbshost
