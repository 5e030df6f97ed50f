// The node's log: a text file, one line per entry behind a time stamp.
#pragma once

#include <functional>
#include <string>

#include "bbshost/store/clock.h"

namespace bbshost {

// Where a part that keeps no log of its own writes its lines.
using LogSink = std::function<void(int level, const std::string& text)>;

class LogFile {
 public:
  LogFile(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}
  // Line breaks in text become blanks, so that one entry is always one line; other control
  // bytes (below 0x20, 0x7F, 0x80-0x9F) are written as "\x1b" and the like. A log that
  // cannot be written is said on standard error, once until it can be written again: the
  // log is where every other problem goes.
  void write(int level, const std::string& text);
  const std::string& path() const { return path_; }

  // "YYYY-MM-DD HH:MM:SS " in local time.
  static constexpr size_t kStampWidth = 20;

 private:
  std::string path_;
  const Clock& clock_;
  bool failing_ = false;
};

}  // namespace bbshost
