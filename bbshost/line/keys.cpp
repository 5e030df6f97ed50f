/*
 * Replays queued keys: a blocking wait discards marks on its way to a key, a poll stops at them.
 */
#include "bbshost/line/keys.h"

namespace bbshost {

void ScriptedLine::pushText(const std::string& text) {
  // Unsigned, so that byte 0xFF becomes 255 and not -1, the value of a mark.
  for (unsigned char ch : text) queue_.push_back(ch);
}

bool ScriptedLine::empty() const {
  for (int key : queue_)
    if (key != kMark) return false;
  return true;
}

KeyWait ScriptedLine::waitKey(int& key, int) {
  while (!queue_.empty()) {
    int next = queue_.front();
    queue_.pop_front();
    if (next != kMark) {
      key = next;
      return KeyWait::Key;
    }
  }
  return KeyWait::Gone;
}

int ScriptedLine::pollKey() {
  if (queue_.empty() || queue_.front() == kMark) return 0;
  int key = queue_.front();
  queue_.pop_front();
  return key;
}

}  // namespace bbshost
