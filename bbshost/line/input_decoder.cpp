#include "bbshost/line/input_decoder.h"

#include <cstdlib>

#include "bbshost/line/keys.h"
#include "bbshost/term/cp437.h"

namespace bbshost {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr int kBackspace = 0x08;
constexpr int kKeyF6 = 0x4000;

constexpr int kUp = '8', kDown = '2', kLeft = '4', kRight = '6';
constexpr int kHome = '7', kEnd = '1', kPageUp = '9', kPageDown = '3';

// The first parameter of a sequence, -1 when it has none.
int FirstParam(const std::string& params) {
  if (params.empty() || params[0] < '0' || params[0] > '9') return -1;
  return std::atoi(params.c_str());
}

bool OnlyDigitsAndSemicolons(const std::string& params) {
  for (char ch : params)
    if ((ch < '0' || ch > '9') && ch != ';') return false;
  return true;
}
}  // namespace

void InputDecoder::feed(std::string_view bytes, int64_t nowMs) {
  if (bytes.empty()) return;
  if (state_ != State::Text && nowMs - lastByteMs_ >= kEscTimeoutMs) timeOut();
  for (char ch : bytes) step(static_cast<uint8_t>(ch));
  lastByteMs_ = nowMs;
}

int InputDecoder::nextKey(int64_t nowMs) {
  if (keys_.empty() && state_ != State::Text && nowMs - lastByteMs_ >= kEscTimeoutMs) timeOut();
  if (keys_.empty()) return 0;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void InputDecoder::push(int key) {
  if (keys_.size() < kMaxQueuedKeys)
    keys_.push_back(key);
  else
    ++dropped_;
}

size_t InputDecoder::takeDropped() {
  const size_t n = dropped_;
  dropped_ = 0;
  return n;
}

void InputDecoder::timeOut() {
  // Esc alone, or Esc and a bracket typed quickly, are keys; a sequence cut short is not.
  if (state_ == State::Esc) {
    push(kEsc);
  } else if ((state_ == State::Csi || state_ == State::Ss3) && params_.empty()) {
    push(kEsc);
    push(state_ == State::Csi ? '[' : 'O');
  }
  state_ = State::Text;
}

void InputDecoder::step(uint8_t b) {
  switch (state_) {
    case State::Text: text(b); return;
    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (b == 'O') {
        state_ = State::Ss3;
        params_.clear();
      } else {
        // Esc and then a key, typed within the time-out.
        push(kEsc);
        state_ = State::Text;
        text(b);
      }
      return;
    case State::Csi:
    case State::Ss3:
      if (b >= 0x20 && b <= 0x3F) {
        if (params_.size() < 16) params_ += static_cast<char>(b);
      } else if (b >= 0x40 && b <= 0x7E) {
        if (state_ == State::Csi && b == '[' && params_.empty()) {
          state_ = State::LinuxFunction;  // the Linux console's F1-F5: Esc [ [ A-E
        } else {
          finishSequence(b);
          state_ = State::Text;
        }
      } else {
        // A control inside a sequence ends it: what came of it is dropped, the control counts.
        state_ = State::Text;
        text(b);
      }
      return;
    case State::LinuxFunction:
      state_ = State::Text;
      if (b >= 'A' && b <= 'E')
        push(kKeyF1 + (b - 'A') * 0x100);
      else if (b < 0x20 || b > 0x7E)
        text(b);
      return;
  }
}

void InputDecoder::text(uint8_t b) {
  if (afterCr_) {
    afterCr_ = false;
    if (b == '\n' || b == 0) return;  // telnet's CR LF and CR NUL are one Enter
  }
  if (utf8Need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      utf8Cp_ = utf8Cp_ << 6 | (b & 0x3F);
      if (--utf8Need_ == 0 && static_cast<int>(utf8Cp_) >= utf8Min_) {
        int ch = Cp437FromUnicode(utf8Cp_);
        if (ch >= 0x80) push(ch);  // what the PC has no glyph for is dropped
      }
      return;
    }
    utf8Need_ = 0;  // a broken character is dropped; the byte that broke it counts
  }
  switch (b) {
    case kEsc: state_ = State::Esc; return;
    case '\r':
      push('\r');
      afterCr_ = true;
      return;
    case 0x7F: push(kBackspace); return;
    case 0x00: return;
    default: break;
  }
  if (b < 0x80 || !utf8_) {
    push(b);
  } else if (b >= 0xC2 && b <= 0xDF) {
    utf8Need_ = 1, utf8Cp_ = b & 0x1F, utf8Min_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8Need_ = 2, utf8Cp_ = b & 0x0F, utf8Min_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8Need_ = 3, utf8Cp_ = b & 0x07, utf8Min_ = 0x10000;
  }
}

void InputDecoder::finishSequence(uint8_t final) {
  // Modifiers (Esc [ 1 ; 5 A for Ctrl-Up) do not change which key it is.
  if (!OnlyDigitsAndSemicolons(params_)) return;
  int key = 0;
  switch (final) {
    case 'A': key = kUp; break;
    case 'B': key = kDown; break;
    case 'C': key = kRight; break;
    case 'D': key = kLeft; break;
    case 'H': key = kHome; break;
    case 'F': key = kEnd; break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': key = kKeyF1 + (final - 'P') * 0x100; break;
    default: break;
  }
  if (state_ == State::Csi) {
    switch (final) {
      // What ANSI-BBS terminals send for End, PgUp and PgDn.
      case 'K': key = kEnd; break;
      case 'V': key = kPageUp; break;
      case 'U': key = kPageDown; break;
      case '~': {
        const int n = FirstParam(params_);
        if (n == 1 || n == 7)
          key = kHome;
        else if (n == 4 || n == 8)
          key = kEnd;
        else if (n == 3)
          key = kKeyDel;
        else if (n == 5)
          key = kPageUp;
        else if (n == 6)
          key = kPageDown;
        else if (n >= 11 && n <= 15)
          key = kKeyF1 + (n - 11) * 0x100;
        else if (n >= 17 && n <= 21)
          key = kKeyF6 + (n - 17) * 0x100;
        break;
      }
      default: break;
    }
  }
  if (key) push(key);
}

}  // namespace bbshost
