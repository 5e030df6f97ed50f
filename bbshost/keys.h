// Where the caller's keys come from: a terminal, or a script in tests.
#pragma once

#include <deque>
#include <string>

namespace bbshost {

// Extended keys are scan code x 256, as the BIOS gives them.
enum : int {
  kKeyF1 = 0x3B00,
  kKeyF10 = 0x4400,
  kKeyUp = 0x4800,
  kKeyLeft = 0x4B00,
  kKeyRight = 0x4D00,
  kKeyDown = 0x5000,
  kKeyDel = 0x5300,
  kKeyHome = 0x4700,
  kKeyEnd = 0x4F00,
  kKeyPgUp = 0x4900,
  kKeyPgDn = 0x5100,
  kKeyAltV = 0x2F00,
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
