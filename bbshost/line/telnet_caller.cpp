#include "bbshost/line/telnet_caller.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

// libtelnet's header uses size_t without including what declares it.
#include <stddef.h>
#include <libtelnet.h>

namespace bbshost {

namespace {

// What the line agrees to when the client asks first: it echoes and suppresses go-ahead, both
// ways binary, the client's window size and terminal type; everything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},   {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},   {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},    {-1, 0, 0},
};
const telnet_telopt_t kNoOptions[] = {{-1, 0, 0}};

// One read takes this much at most: a flood of input is taken in pieces, with the node's
// output and its look at the session between them.
constexpr size_t kReadChunk = 4096;
// libtelnet's warnings can be had for every byte a client sends: only the first few are logged.
constexpr int kMaxWarningsLogged = 5;

// libtelnet says an overlong subnegotiation only in its warning's text (its error code is not
// set for warnings); the rest of that subnegotiation then comes as data.
bool IsSubnegotiationOverflow(const telnet_event_t& event) {
  const char* msg = event.error.msg;
  const char* func = event.error.func;
  return (msg && std::strstr(msg, "buffer size limit")) || (func && std::strcmp(func, "_buffer_byte") == 0);
}

}  // namespace

// The clock of the output's deferral, of a lone Esc's time-out and of the line's time-outs,
// all tens of milliseconds or more: the tick of the cheap clock is fine enough.
int64_t TelnetCaller::NowMs() { return PollPace::Tick(); }

TelnetCaller::TelnetCaller(int socketFd, LogSink log, TelnetOptions options)
    : fd_(socketFd),
      log_(std::move(log)),
      options_(options),
      utf8_(options.utf8),
      lastBells_(options.bellsSoFar),
      decoder_(options.utf8),
      output_(options.kind, options.utf8, [this](std::string_view bytes) { sendScreen(bytes); }, NowMs) {
  output_.skipBells(options.bellsSoFar);
  lastProgressMs_ = idleSinceMs_ = NowMs();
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
      onData(event.data.buffer, event.data.size);
      return;
    case TELNET_EV_SEND:
      queue(event.data.buffer, event.data.size);
      return;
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
    default:
      return;
  }
}

void TelnetCaller::onData(const char* data, size_t size) {
  if (discardingSb_ || ended_ || size == 0) return;
  // Enter is one CR for the decoder, however the client sends it: CR LF and CR NUL (telnet's
  // own), CR alone (a raw terminal, in binary mode or not), LF alone (netcat on a cooked
  // terminal, a client in line mode). A LF or NUL right after a CR belongs to it, even in a
  // later read.
  std::string keys;
  keys.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    const char b = data[i];
    if (afterCr_) {
      afterCr_ = false;
      if (b == '\n' || b == '\0') continue;
    }
    if (b == '\r') {
      afterCr_ = true;
      keys += '\r';
    } else if (b == '\n') {
      keys += '\r';
    } else {
      keys += b;
    }
  }
  const int64_t now = NowMs();
  // NULs, which some clients send to keep a connection open, are no keys: the idle time runs on.
  if (keys.find_first_not_of('\0') != std::string::npos) idleSinceMs_ = now;
  decoder_.feed(keys, now);
  if (decoder_.takeDropped() > 0 && !droppedLogged_) {
    droppedLogged_ = true;
    problem("the caller types faster than the node reads: keys beyond " + std::to_string(InputDecoder::kMaxQueuedKeys) +
            " waiting are dropped");
  }
}

void TelnetCaller::onWindowSize(const char* data, size_t size) {
  nawsAnswered_ = true;
  if (size != 4) {
    if (!badSizeLogged_) problem("the caller's window size report is " + std::to_string(size) + " bytes long, not 4");
    badSizeLogged_ = true;
    return;
  }
  const auto* b = reinterpret_cast<const uint8_t*>(data);
  const int columns = b[0] << 8 | b[1];
  const int rows = b[2] << 8 | b[3];
  if (columns < kMinColumns || columns > kMaxColumns || rows < kMinRows || rows > kMaxRows) {
    if (!badSizeLogged_)
      problem("the caller's terminal says it is " + std::to_string(columns) + " x " + std::to_string(rows) +
              ": ignored");
    badSizeLogged_ = true;
    return;
  }
  size_ = LineSize{columns, rows};
}

void TelnetCaller::onTerminalType(const char* name) {
  if (ttypeAnswered_) return;  // the first name is the one the client prefers
  ttypeAnswered_ = true;
  terminalType_.clear();
  for (const char* p = name; p && *p && terminalType_.size() < kMaxTerminalType; ++p)
    if (*p >= 0x20 && *p <= 0x7E) terminalType_ += *p;
}

bool TelnetCaller::TerminalTypePrefersUtf8(std::string_view terminalType) {
  std::string type;
  for (char ch : terminalType) type += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Emulators of Unix terminals show UTF-8; BBS clients (ansi, ansi-bbs, pcansi, syncterm,
  // netrunner, cp437) and whatever is not known here are taken as CP437.
  static constexpr std::string_view kUtf8Prefixes[] = {
      "xterm", "linux",  "screen",  "tmux",      "vt1",   "vt2",     "rxvt", "putty", "konsole", "gnome",
      "alacritty", "kitty", "foot", "wezterm", "iterm", "mintty", "vte", "st-", "eterm", "contour",
  };
  for (std::string_view prefix : kUtf8Prefixes)
    if (type.starts_with(prefix)) return true;
  return type == "st";
}

bool TelnetCaller::waitForNegotiation(int ms) {
  const int64_t end = NowMs() + std::max(ms, 0);
  for (;;) {
    if (ttypeAnswered_ && nawsAnswered_) return true;
    const int64_t left = end - NowMs();
    if (ended_ || left <= 0) return false;
    service(static_cast<int>(left));
  }
}

// --- output ---

void TelnetCaller::queue(const char* data, size_t size) {
  if (ended_ || hungUp_) return;
  if (pendingBytes() == 0) {
    out_.clear();
    outHead_ = 0;
    lastProgressMs_ = NowMs();
  }
  out_.append(data, size);
  // Answers to a client's negotiation pile up too when it reads nothing.
  if (pendingBytes() > options_.maxPendingBytes) {
    writeSome();
    if (pendingBytes() > options_.maxPendingBytes)
      lose("the caller reads nothing: more than " + std::to_string(options_.maxPendingBytes) + " bytes wait for it");
  }
}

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

bool TelnetCaller::writeSome() {
  while (pendingBytes() > 0 && !ended_) {
    const ssize_t n = send(fd_, out_.data() + outHead_, pendingBytes(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      ++sendCalls_;
      outHead_ += static_cast<size_t>(n);
      lastProgressMs_ = NowMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lose(n < 0 ? std::string("cannot write to the caller: ") + std::strerror(errno) : "cannot write to the caller");
    return false;
  }
  if (pendingBytes() == 0) {
    out_.clear();
    outHead_ = 0;
  } else if (outHead_ > out_.size() / 2) {
    out_.erase(0, outHead_);
    outHead_ = 0;
  }
  return true;
}

void TelnetCaller::writeAll(int ms) {
  const int64_t end = NowMs() + ms;
  while (pendingBytes() > 0 && !ended_) {
    checkOutput();
    const int64_t left = end - NowMs();
    if (ended_ || left <= 0) return;
    struct pollfd p {};
    p.fd = fd_;
    p.events = POLLOUT;
    const int64_t stallLeft = lastProgressMs_ + options_.writeStallMs - NowMs();
    const int ready = poll(&p, 1, static_cast<int>(std::clamp<int64_t>(std::min(left, stallLeft), 0, ms)));
    if (ready > 0) writeSome();
  }
}

void TelnetCaller::checkOutput() {
  if (ended_ || pendingBytes() == 0) return;
  if (NowMs() - lastProgressMs_ >= options_.writeStallMs)
    lose("the caller has read nothing for " + std::to_string(options_.writeStallMs / 1000) + " s");
}

void TelnetCaller::flush(const ScreenModel& screen, int bellsSoFar, bool waiting) {
  lastBells_ = bellsSoFar;
  if (hungUp_ || ended_) return;
  // The node waits for the caller from here: the idle time counts from now.
  if (waiting) idleSinceMs_ = NowMs();
  output_.update(screen, bellsSoFar, waiting);
  writeSome();
  // Before a key wait the caller should see the whole screen.
  if (waiting) writeAll(options_.flushWaitMs);
  checkOutput();
}

void TelnetCaller::setTerminal(TerminalKind kind, bool utf8) {
  if (kind == output_.encoder().kind() && utf8 == utf8_) return;
  // A new output knows nothing of the terminal's contents: its first update repaints it all.
  output_ = TerminalOutput(kind, utf8, [this](std::string_view bytes) { sendScreen(bytes); }, NowMs,
                           TerminalTypeKnowsRepeat(terminalType_));
  output_.skipBells(lastBells_);
  if (utf8 != utf8_) {
    // Keys decoded so far stay; a lone Esc held back is one now.
    const int64_t now = NowMs() + InputDecoder::kEscTimeoutMs;
    while (int k = decoder_.nextKey(now))
      if (carried_.size() < InputDecoder::kMaxQueuedKeys) carried_.push_back(k);
    decoder_ = InputDecoder(utf8);
    utf8_ = utf8;
  }
}

void TelnetCaller::hangUp() {
  if (hungUp_) return;
  if (!ended_) writeAll(options_.hangUpWaitMs);
  hungUp_ = true;
  out_.clear();
  outHead_ = 0;
  if (fd_ >= 0) {
    shutdown(fd_, SHUT_WR);
    // Input left unread would make the close a reset, which can cost the client the last
    // screen still on its way.
    char sink[kReadChunk];
    for (int i = 0; i < 16 && recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
  }
}

// --- input ---

void TelnetCaller::lose(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  out_.clear();
  outHead_ = 0;
  if (!reason.empty() && log_) log_(0, reason);
}

void TelnetCaller::problem(const std::string& text) {
  if (warningsLogged_ >= kMaxWarningsLogged) return;
  if (++warningsLogged_ == kMaxWarningsLogged) {
    if (log_) log_(0, text + " (further problems of this line are not logged)");
  } else if (log_) {
    log_(0, text);
  }
}

void TelnetCaller::service(int timeoutMs) {
  if (ended_ || hungUp_) return;
  struct pollfd p {};
  p.fd = fd_;
  p.events = POLLIN | (pendingBytes() > 0 ? POLLOUT : 0);
  const int ready = poll(&p, 1, std::max(timeoutMs, 0));
  if (ready <= 0) return;  // nothing yet, or a signal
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
  if (!ended_) telnet_recv(watch_, buffer, static_cast<size_t>(n));
  // Answers libtelnet gave on its own (a refused option) go out with the next chance.
  if (pendingBytes() > 0) writeSome();
}

int TelnetCaller::nextKey(int64_t nowMs) {
  if (!carried_.empty()) {
    const int key = carried_.front();
    carried_.pop_front();
    return key;
  }
  return decoder_.nextKey(nowMs);
}

KeyWait TelnetCaller::waitKey(int& key, int timeoutMs) {
  if (hungUp_) return KeyWait::Gone;
  const int64_t now = NowMs();
  if (int k = nextKey(now)) {
    key = k;
    return KeyWait::Key;
  }
  if (ended_) {
    // Keys still held (a lone Esc) come out before the line is given up.
    if (int k = nextKey(now + InputDecoder::kEscTimeoutMs)) {
      key = k;
      return KeyWait::Key;
    }
    return KeyWait::Gone;
  }
  const int64_t idleEnd = idleSinceMs_ + static_cast<int64_t>(options_.idleSeconds) * 1000;
  if (now >= idleEnd) {
    if (log_) log_(1, "idle time-out: no key for " + std::to_string(options_.idleSeconds) + " s");
    lose("");
    return KeyWait::Gone;
  }
  // Wake for a lone Esc's time-out, the idle time-out and output that cannot leave.
  int64_t wake = std::min<int64_t>(now + std::max(timeoutMs, 0), idleEnd);
  if (decoder_.dueAt() >= 0) wake = std::min(wake, decoder_.dueAt());
  if (pendingBytes() > 0) wake = std::min<int64_t>(wake, lastProgressMs_ + options_.writeStallMs);
  service(static_cast<int>(std::max<int64_t>(wake - now, 0)));
  checkOutput();
  // What arrived is decoded on the next call, after the node has looked at the session.
  return KeyWait::Idle;
}

int TelnetCaller::pollKey() {
  if (hungUp_) return 0;
  if (pace_.due()) {
    service(0);
    checkOutput();
    const int key = nextKey(NowMs());
    pace_.looked(key != 0);
    return key;
  }
  // Between looks, only what is held already (a lone Esc may have come due).
  return holding() ? nextKey(NowMs()) : 0;
}

}  // namespace bbshost
