// The keys' names, and the test script's line.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "bbshost/line/caller_line.h"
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

// The test script's line: keys queued by a test, the screen model as the caller's terminal.
// A mark stops polls from seeing the keys behind it until a blocking wait has passed it, so
// that a loop that polls for an abort key cannot eat typed-ahead input. Out of keys, the line
// is gone.
class ScriptedLine : public CallerLine {
 public:
  void push(int key) { queue_.push_back(key); }
  void pushText(const std::string& text);
  void pushMark() { queue_.push_back(kMark); }
  bool empty() const;
  void clear() { queue_.clear(); }

  KeyWait waitKey(int& key, int timeoutMs) override;
  int pollKey() override;
  void flush(const ScreenModel&, int, bool waiting) override {
    if (onFlush) onFlush(waiting);
  }
  void hangUp() override { ++hangUps_; }

  // A test's look at the screen whenever the node flushes it (waiting: before a key is read).
  std::function<void(bool waiting)> onFlush;
  // How often the node ended a session on this line.
  int hangUps() const { return hangUps_; }

 private:
  static constexpr int kMark = -1;
  std::deque<int> queue_;
  int hangUps_ = 0;
};

}  // namespace bbshost
