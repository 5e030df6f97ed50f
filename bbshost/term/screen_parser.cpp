#include "bbshost/term/screen_parser.h"

#include <algorithm>

#include "bbshost/term/terminal_codes.h"

namespace bbshost {

namespace {

constexpr uint8_t kEof = 0x1A;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFormFeed = 0x0C;

class Parser {
 public:
  Parser(std::string_view in, bool avatar, ScreenEvents& events) : in_(in), avatar_(avatar), ev_(events) {}

  void run() {
    size_t i = 0;
    const size_t n = in_.size();
    while (i < n && !ev_.stopped()) {
      auto b = static_cast<uint8_t>(in_[i++]);
      if (b == kEof) return;
      if (b == kEsc) {
        i = escape(i);
      } else if (b == kFormFeed) {
        ev_.control(b);
      } else if (avatar_ && b == kAvatarRepeat) {
        if (n - i < 2) return;
        const auto glyph = static_cast<char>(in_[i]);
        const auto count = static_cast<uint8_t>(in_[i + 1]);
        i += 2;
        repeat(std::string_view(&glyph, 1), count);
      } else if (avatar_ && b == kAvatarCommand) {
        i = command(i);
      } else {
        text(b);
      }
    }
  }

 private:
  // A byte of text: inside a repeat, FF, ESC and the AVATAR bytes are glyphs too.
  void text(uint8_t b) {
    switch (b) {
      case '\r':
      case '\n':
      case '\b':
      case '\t':
      case '\a': ev_.control(b); break;
      default: ev_.print(b);
    }
  }

  void repeat(std::string_view pattern, int count) {
    for (int k = 0; k < count && !ev_.stopped(); ++k)
      for (char c : pattern) {
        if (ev_.stopped()) break;
        text(static_cast<uint8_t>(c));
      }
  }

  // i is just after ESC; returns where the input goes on.
  size_t escape(size_t i) {
    const size_t n = in_.size();
    if (i >= n) return n;
    if (in_[i] != '[') return i + 1;  // a two-byte escape: nothing we show
    ++i;
    int params[ScreenEvents::kMaxParams] = {};
    int count = 0;
    int value = 0;
    bool digits = false;
    bool ignored = false;
    for (;; ++i) {
      if (i >= n) return n;
      auto c = static_cast<uint8_t>(in_[i]);
      if (c >= '0' && c <= '9') {
        value = std::min(value * 10 + (c - '0'), 9999);
        digits = true;
      } else if (c == ';') {
        if (count < ScreenEvents::kMaxParams) params[count++] = value;
        value = 0;
        digits = false;
      } else if ((c >= 0x3C && c <= 0x3F) || (c >= 0x20 && c <= 0x2F)) {
        ignored = true;
      } else {
        break;
      }
    }
    auto final = static_cast<uint8_t>(in_[i]);
    // A broken sequence ends before a byte that cannot close it; that byte is read as usual.
    if (final < 0x40 || final > 0x7E) return i;
    if ((digits || count > 0) && count < ScreenEvents::kMaxParams) params[count++] = value;
    if (!ignored) ev_.csi(final, params, count);
    return i + 1;
  }

  // The argument bytes a ^V command takes after its command byte, counting ^V^Y's from its
  // length byte; -1 when the input ends first.
  long arguments(uint8_t command, size_t at) const {
    const size_t left = in_.size() - at;
    size_t need = 0;
    switch (command) {
      case kAvatarSetAttr: need = 1; break;
      case kAvatarGoto: need = 2; break;
      case kAvatarScrollUp:
      case kAvatarScrollDown: need = 5; break;
      case kAvatarClearArea: need = 3; break;
      case kAvatarFillArea: need = 4; break;
      case kAvatarRepeatPattern:
        if (left < 1) return -1;
        need = 1 + static_cast<uint8_t>(in_[at]) + 1;
        break;
      default: break;  // unknown: the command byte alone
    }
    return left >= need ? static_cast<long>(need) : -1;
  }

  // i is just after ^V; returns where the input goes on (the end when arguments are missing).
  size_t command(size_t i) {
    const size_t n = in_.size();
    if (i >= n) return n;
    const auto cmd = static_cast<uint8_t>(in_[i++]);
    const long count = arguments(cmd, i);
    if (count < 0) return n;
    const auto* args = reinterpret_cast<const uint8_t*>(in_.data() + i);
    ev_.avatar(cmd, args, static_cast<size_t>(count));
    if (cmd == kAvatarRepeatPattern) repeat(in_.substr(i + 1, args[0]), args[count - 1]);
    return i + static_cast<size_t>(count);
  }

  std::string_view in_;
  bool avatar_;
  ScreenEvents& ev_;
};

}  // namespace

void ParseScreen(std::string_view bytes, ScreenSyntax syntax, ScreenEvents& events) {
  Parser(bytes, syntax == ScreenSyntax::Avatar, events).run();
}

}  // namespace bbshost
