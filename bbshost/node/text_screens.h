// Text screens from the TEXT directory: the file for the caller's terminal (.AVT, .ANS, .ASC),
// read into the screen model (bbshost/term/screen_reader.h), from where it reaches the caller like any
// other output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bbshost/store/log_file.h"
#include "bbshost/term/screen.h"
#include "bbshost/term/screen_reader.h"
#include "host/host_api.h"

namespace bbshost {

class TextScreens {
 public:
  // Longer names cannot be a setting's screen name; bigger files cannot be a screen.
  static constexpr size_t kMaxBaseName = 64;
  static constexpr size_t kMaxFileSize = size_t{1024} * 1024;

  // Draws on screen for the caller whose live record is caller (its terminal kind chooses the
  // file); keyPressed polls the caller's keys for the hot keys.
  TextScreens(ScreenModel& screen, const UserRecord& caller, LogSink log, std::function<int()> keyPressed,
              std::string textDir);

  // HostShowTextFile. 0 when shown, HOST_TEXT_MISSING when no file fits or the name is refused
  // (a path or ".." in it, or too long: logged). With hot keys, a key among them (without
  // regard to case) pressed while the screen is drawn ends the display; other keys pressed
  // meanwhile are dropped. It does not wait for a key afterwards. The attribute the caller's
  // output had is restored afterwards, so a screen cannot colour what follows it. What it drew
  // is in the screen model; sending it is the node's.
  int showTextFile(const char* baseName, const char* hotKeys);

  // The files looked for, in order, for a terminal with these user attributes.
  std::vector<std::string> candidates(const std::string& baseName, uint32_t userAttributes) const;

 private:
  bool acceptable(const std::string& baseName);

  ScreenModel& screen_;
  const UserRecord& caller_;
  LogSink log_;
  std::function<int()> keyPressed_;
  std::string textDir_;  // ends in '/'
};

}  // namespace bbshost
