// The caller's bytes as keys. Cursor, Home/End and PgUp/PgDn arrive as the PC keypad digits
// the editors were laid out on (Up 8, Down 2, Left 4, Right 6, Home 7, End 1, PgUp 9,
// PgDn 3); Del and F1-F10 as BIOS codes (scan code x 256). A lone Esc is told from the start
// of a sequence by kEscTimeoutMs without a following byte; time is passed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace bbshost {

class InputDecoder {
 public:
  static constexpr int64_t kEscTimeoutMs = 250;
  // Like a PC's keyboard buffer, the queue is bounded: a caller flooding the line while the
  // node is busy loses the keys beyond it, not the node its memory.
  static constexpr size_t kMaxQueuedKeys = 256;

  // utf8: the terminal sends UTF-8, and characters the PC has arrive as their CP437 bytes;
  // otherwise bytes above 0x7F are CP437 already.
  explicit InputDecoder(bool utf8 = false) : utf8_(utf8) {}

  // Bytes that arrived at nowMs.
  void feed(std::string_view bytes, int64_t nowMs);
  void feed(const uint8_t* data, size_t size, int64_t nowMs) {
    feed(std::string_view(reinterpret_cast<const char*>(data), size), nowMs);
  }

  // The next key due by nowMs, 0 when there is none.
  int nextKey(int64_t nowMs);
  // When the Esc held back now turns into a key by itself, -1 when none is held back: a
  // reader with no key waits until then at most.
  int64_t dueAt() const { return state_ == State::Text ? -1 : lastByteMs_ + kEscTimeoutMs; }
  // Whether a key is ready: nextKey returns it whatever the time.
  bool hasKey() const { return !keys_.empty(); }
  // Whether keys, or an Esc that may become one, are held.
  bool holding() const { return !keys_.empty() || state_ != State::Text; }
  // Keys dropped because the queue was full since the last call.
  size_t takeDropped();

 private:
  enum class State { Text, Esc, Csi, Ss3, LinuxFunction };

  void step(uint8_t b);
  void text(uint8_t b);
  void finishSequence(uint8_t final);
  void timeOut();
  void push(int key);

  bool utf8_;
  std::deque<int> keys_;
  size_t dropped_ = 0;
  State state_ = State::Text;
  std::string params_;  // parameter and intermediate bytes of the sequence being read
  int64_t lastByteMs_ = 0;
  bool afterCr_ = false;
  int utf8Need_ = 0;
  char32_t utf8Cp_ = 0;
  int utf8Min_ = 0;
};

}  // namespace bbshost
