/*
 * Shows a named text screen from the text directory on the caller's screen model. A request passes
 * through a name check, a list of candidate paths ordered by the caller's terminal attributes, and
 * a search for the first regular file among them. That file is read whole, then played as AVATAR
 * or ANSI by its extension, while a callback polls for a stop request or a hot key. The caller
 * record is held by reference, so a change in its attributes counts from the next screen on.
 */
#include "bbshost/node/text_screens.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "bbshost/line/local_console.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // high-bit characters give where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  return ReadRegularFile(path, TextScreens::kMaxFileSize, bytes) == ReadResult::ok;
}

}  // namespace

TextScreens::TextScreens(ScreenModel& screen, const UserRecord& caller, LogSink log, std::function<int()> keyPressed,
                         std::string textDir)
    : screen_(screen),
      caller_(caller),
      log_(std::move(log)),
      keyPressed_(std::move(keyPressed)),
      textDir_(std::move(textDir)) {
  // An empty directory stays empty, so paths are relative to the working directory; a slash added
  // here would point them at the root.
  if (!textDir_.empty() && textDir_.back() != '/') textDir_ += '/';
}

// Must run before the name is joined to a path. Two dots are refused anywhere, so "a..b" fails
// too.
bool TextScreens::acceptable(const std::string& baseName) {
  const char* why = nullptr;
  if (baseName.empty())
    why = "an empty name";
  else if (baseName.size() > kMaxBaseName)
    why = "a name too long";
  else if (baseName.find_first_of("/\\") != std::string::npos || baseName.find("..") != std::string::npos)
    why = "a path in the name";
  if (!why) return true;
  // Cut, so a hostile setting cannot fill the log either.
  log_(1, std::string("text screen refused, ") + why + ": " + baseName.substr(0, kMaxBaseName + 16));
  return false;
}

// Richest format first, three spellings each, for case-sensitive file systems: "Menu" with ANSI
// gives Menu.ANS, Menu.ans, MENU.ANS, then the same for ASC. An all-capitals name yields
// duplicates, which are dropped.
std::vector<std::string> TextScreens::candidates(const std::string& baseName, uint32_t userAttributes) const {
  std::vector<const char*> extensions;
  if (userAttributes & USER_ATTR_AVATAR_MODE)
    extensions = {"AVT", "ANS", "ASC"};
  else if (userAttributes & USER_ATTR_ANSI)
    extensions = {"ANS", "ASC"};
  else
    extensions = {"ASC"};
  std::vector<std::string> paths;
  for (const char* ext : extensions) {
    for (const std::string& name : {baseName + "." + ext, baseName + "." + Lower(ext), Upper(baseName) + "." + ext}) {
      std::string path = textDir_ + name;
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
  }
  return paths;
}

int TextScreens::showTextFile(const char* baseName, const char* hotKeys) {
  std::string name = baseName ? baseName : "";
  if (!acceptable(name)) return HOST_TEXT_MISSING;

  std::string path, bytes;
  for (const std::string& candidate : candidates(name, caller_.attributes)) {
    if (IsRegularFile(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) return HOST_TEXT_MISSING;
  // The first match is final: if it cannot be read, no plainer format is tried.
  if (!ReadWhole(path, bytes)) {
    log_(1, "text screen " + path + " cannot be read or is too big to be a screen");
    return HOST_TEXT_MISSING;
  }

  std::string keys = Upper(hotKeys ? hotKeys : "");
  // A stop request of the node (a signal, a lost line) ends the display too.
  std::function<bool()> stop = [this, &keys] {
    if (StopRequested()) return true;
    // Without hot keys the keyboard is not polled here at all.
    if (keys.empty()) return false;
    int key = keyPressed_();
    // The range check keeps "no key" and codes beyond one byte away from toupper and the narrowing
    // cast.
    return key > 0 && key < 0x100 && keys.find(static_cast<char>(std::toupper(key))) != std::string::npos;
  };

  ScreenModel& screen = screen_;
  uint8_t attr = screen.attr();
  std::string_view content = StripSauce(bytes);
  bool avatar = path.size() >= 4 && Upper(path.substr(path.size() - 4)) == ".AVT";
  const bool whole = avatar ? ShowAvatar(screen, content, stop) : ShowAnsi(screen, content, stop);
  if (!whole) log_(1, "text screen " + path + " asks for too much work to be a screen: shown in part");
  // Colours set by the file must not carry over into later output.
  screen.setAttr(attr);
  return 0;
}

}  // namespace bbshost
