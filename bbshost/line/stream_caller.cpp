#include "bbshost/line/stream_caller.h"

#include <algorithm>
#include <cctype>

namespace bbshost {

namespace {

// Problems can be had for every byte a client sends: only the first few are logged.
constexpr int kMaxWarningsLogged = 5;

std::string Lower(std::string_view text) {
  std::string lower;
  for (char ch : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower;
}

}  // namespace

bool TerminalTypePrefersUtf8(std::string_view terminalType) {
  const std::string type = Lower(terminalType);
  // Emulators of Unix terminals show UTF-8; BBS clients (ansi, ansi-bbs, pcansi, syncterm,
  // netrunner, cp437) and whatever is not known here are taken as CP437.
  static constexpr std::string_view kUtf8Prefixes[] = {
      "xterm",     "linux", "screen", "tmux",    "vt1",   "vt2",    "rxvt", "putty", "konsole", "gnome",
      "alacritty", "kitty", "foot",   "wezterm", "iterm", "mintty", "vte",  "st-",   "eterm",   "contour",
  };
  for (std::string_view prefix : kUtf8Prefixes)
    if (type.starts_with(prefix)) return true;
  return type == "st";
}

bool TerminalTypeWantsCp437(std::string_view terminalType) {
  const std::string type = Lower(terminalType);
  static constexpr std::string_view kCp437Prefixes[] = {
      "ansi", "pcansi", "syncterm", "netrunner", "cp437", "ibmpc", "pc-", "scoansi", "avatar", "qodem", "cterm",
  };
  for (std::string_view prefix : kCp437Prefixes)
    if (type.starts_with(prefix)) return true;
  return type == "pc" || type == "bbs";
}

std::string CleanTerminalType(std::string_view reported) {
  std::string type;
  for (char ch : reported) {
    if (type.size() >= kMaxTerminalType) break;
    if (ch >= 0x20 && ch <= 0x7E) type += ch;
  }
  return type;
}

// The clock of the output's deferral, of a lone Esc's time-out and of the line's time-outs,
// all tens of milliseconds or more: the tick of the cheap clock is fine enough.
int64_t StreamCaller::NowMs() { return PollPace::Tick(); }

StreamCaller::StreamCaller(LogSink log, const StreamOptions& options)
    : log_(std::move(log)),
      options_(options),
      utf8_(options.utf8),
      lastBells_(options.bellsSoFar),
      decoder_(options.utf8),
      output_(
          options.kind, options.utf8, [this](std::string_view bytes) { sendScreen(bytes); }, NowMs) {
  output_.skipBells(options.bellsSoFar);
  lastProgressMs_ = idleSinceMs_ = NowMs();
}

// --- output ---

void StreamCaller::queue(const char* data, size_t size) {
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

bool StreamCaller::writeSome() {
  while (pendingBytes() > 0 && !ended_) {
    std::string why;
    const ssize_t n = writeConnection(out_.data() + outHead_, pendingBytes(), why);
    if (n > 0) {
      ++sendCalls_;
      outHead_ += static_cast<size_t>(n);
      lastProgressMs_ = NowMs();
      continue;
    }
    if (n == 0) break;
    lose(why.empty() ? "cannot write to the caller" : why);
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

void StreamCaller::writeAll(int ms) {
  const int64_t end = NowMs() + ms;
  while (pendingBytes() > 0 && !ended_) {
    checkOutput();
    const int64_t left = end - NowMs();
    if (ended_ || left <= 0) return;
    const int64_t stallLeft = lastProgressMs_ + options_.writeStallMs - NowMs();
    service(static_cast<int>(std::clamp<int64_t>(std::min(left, stallLeft), 0, ms)));
  }
}

void StreamCaller::checkOutput() {
  if (ended_ || pendingBytes() == 0) return;
  if (NowMs() - lastProgressMs_ >= options_.writeStallMs)
    lose("the caller has read nothing for " + std::to_string(options_.writeStallMs / 1000) + " s");
}

bool StreamCaller::encode(const ScreenModel& screen, int bellsSoFar, bool waiting) {
  lastBells_ = bellsSoFar;
  if (hungUp_ || ended_) return false;
  // The node waits for the caller from here: the idle time counts from now.
  if (waiting) idleSinceMs_ = NowMs();
  output_.update(screen, bellsSoFar, waiting);
  return true;
}

void StreamCaller::flush(const ScreenModel& screen, int bellsSoFar, bool waiting) {
  if (!encode(screen, bellsSoFar, waiting)) return;
  writeSome();
  // Before a key wait the caller should see the whole screen.
  if (waiting) writeAll(options_.flushWaitMs);
  checkOutput();
}

bool StreamCaller::keyTypedAhead() const { return !hungUp_ && !idleOut_ && (!carried_.empty() || decoder_.hasKey()); }

void StreamCaller::flushTypedAhead(const ScreenModel& screen, int bellsSoFar) {
  // Held, the bytes leave with the flush of the wait after the last key typed ahead (or of
  // the node's work after one); a long paste into a busy screen sends them as it goes.
  if (pendingBytes() >= kTypedAheadHold) {
    flush(screen, bellsSoFar, true);
    return;
  }
  encode(screen, bellsSoFar, true);
}

void StreamCaller::setTerminal(TerminalKind kind, bool utf8) {
  if (kind == output_.encoder().kind() && utf8 == utf8_) return;
  // A new output knows nothing of the terminal's contents: its first update repaints it all.
  output_ = TerminalOutput(
      kind, utf8, [this](std::string_view bytes) { sendScreen(bytes); }, NowMs,
      TerminalTypeKnowsRepeat(terminalType()));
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

void StreamCaller::hangUp() {
  if (hungUp_) return;
  if (!ended_) writeAll(options_.hangUpWaitMs);
  hungUp_ = true;
  out_.clear();
  outHead_ = 0;
  endConnection();
}

// --- input ---

void StreamCaller::takeData(const char* data, size_t size) {
  if (ended_ || size == 0) return;
  // Enter is one CR for the decoder, however the client sends it: CR LF and CR NUL (telnet's
  // own), CR alone (a raw terminal), LF alone (netcat on a cooked terminal, a client in line
  // mode, an SSH client without a terminal). A LF or NUL right after a CR belongs to it, even
  // in a later read.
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

void StreamCaller::reportSize(int columns, int rows) {
  if (columns < kMinColumns || columns > kMaxColumns || rows < kMinRows || rows > kMaxRows) {
    if (!badSizeLogged_)
      problem("the caller's terminal says it is " + std::to_string(columns) + " x " + std::to_string(rows) +
              ": ignored, " + std::to_string(size_.columns) + " x " + std::to_string(size_.rows) + " is used");
    badSizeLogged_ = true;
    return;
  }
  size_ = LineSize{columns, rows};
}

void StreamCaller::lose(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  out_.clear();
  outHead_ = 0;
  if (!reason.empty() && log_) log_(0, reason);
}

void StreamCaller::problem(const std::string& text) {
  if (warningsLogged_ >= kMaxWarningsLogged) return;
  if (++warningsLogged_ == kMaxWarningsLogged) {
    if (log_) log_(0, text + " (further problems of this line are not logged)");
  } else if (log_) {
    log_(0, text);
  }
}

int StreamCaller::nextKey(int64_t nowMs) {
  if (!carried_.empty()) {
    const int key = carried_.front();
    carried_.pop_front();
    return key;
  }
  return decoder_.nextKey(nowMs);
}

KeyWait StreamCaller::waitKey(int& key, int timeoutMs) {
  if (hungUp_ || idleOut_) return KeyWait::Gone;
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
    idleOut_ = true;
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

int StreamCaller::pollKey() {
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
