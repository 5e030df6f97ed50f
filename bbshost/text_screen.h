// Text screens from the TEXT directory: the file for the caller's terminal (.AVT, .ANS, .ASC),
// its SAUCE record cut off, its ANSI or AVATAR codes interpreted into the screen model, from
// where they reach the caller like any other output.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_api.h"
#include "log_file.h"
#include "screen.h"

namespace bbshost {

// The screen's content without a SAUCE record, its comment block and the end-of-file byte
// before them. Cut at the offsets the record implies, never at the first 0x1A: an AVATAR
// command may carry 0x1A as an argument.
std::string_view StripSauce(std::string_view file);

// Interpreters into the model; both stop at a truncated sequence and at a bare 0x1A (DOS's end
// of text). stop, when given, is asked after each line feed and ends the display when true; a
// stop request of the node ends it too. false when the file asked for more work (cells drawn,
// filled or scrolled) than any screen needs and was shown only in part.
// ANSI: CP437 glyphs, CR, LF, BS, TAB, FF, and ESC[ sequences (SGR, CUP/HVP, CUU/CUD/CUF/CUB,
// ED, EL, save and restore of the cursor; anything else swallowed).
bool ShowAnsi(ScreenModel& screen, std::string_view bytes, const std::function<bool()>& stop = {});
// AVATAR: AVT/0 (^L, ^Y, ^V^A..^V^H) and AVT/0+ (^V^I..^V^N, ^V^Y); ESC[ as in ShowAnsi.
bool ShowAvatar(ScreenModel& screen, std::string_view bytes, const std::function<bool()>& stop = {});

class TextScreens {
 public:
  // Longer names cannot be a setting's screen name; bigger files cannot be a screen.
  static constexpr size_t kMaxBaseName = 64;
  static constexpr size_t kMaxFileSize = 1024 * 1024;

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
