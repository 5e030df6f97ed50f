// Where the caller's keys come from: a terminal, or a script in tests.
#pragma once

#include <deque>
#include <string>

#include "host/key_codes.h"

namespace bbshost {

// Extended keys are scan code x 256, as the BIOS gives them.
enum : int {
  kKeyF1 = HOST_KEY_F1,
  kKeyF10 = HOST_KEY_F10,
  kKeyUp = HOST_KEY_UP,
  kKeyLeft = HOST_KEY_LEFT,
  kKeyRight = HOST_KEY_RIGHT,
  kKeyDown = HOST_KEY_DOWN,
  kKeyDel = HOST_KEY_DEL,
  kKeyHome = HOST_KEY_HOME,
  kKeyEnd = HOST_KEY_END,
  kKeyPgUp = HOST_KEY_PAGE_UP,
  kKeyPgDn = HOST_KEY_PAGE_DOWN,
  kKeyAltV = HOST_KEY_ALT_V,
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks for the next key; false when there will be none (the line is gone).
  virtual bool waitKey(int& key) = 0;
  // The next key if one is waiting, else 0.
  virtual int pollKey() = 0;
};

// Keys queued by a test. A mark stops polls from seeing the keys behind it until a blocking
// wait has passed it, so that a loop that polls for an abort key cannot eat typed-ahead input.
class ScriptedKeys : public KeySource {
 public:
  void push(int key) { queue_.push_back(key); }
  void pushText(const std::string& text);
  void pushMark() { queue_.push_back(kMark); }
  bool empty() const;
  void clear() { queue_.clear(); }

  bool waitKey(int& key) override;
  int pollKey() override;

 private:
  static constexpr int kMark = -1;
  std::deque<int> queue_;
};

}  // namespace bbshost
