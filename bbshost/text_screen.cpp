/*
 * Finds, reads and draws the text screen asked for by base name. showTextFile vets the name, takes
 * the first regular file among the candidate paths for the caller's terminal, cuts its SAUCE
 * record and runs the rest through the ANSI or AVATAR interpreter into the screen model. The
 * stripped content is a view into the local buffer, which must outlive the drawing. A hot key may
 * end the display early, and that still returns 0.
 */
#include "text_screen.h"

#include "posix_file.h"
#include "screen_actions.h"
#include "screen_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace bbshost {

namespace {

constexpr uint8_t kEof = 0x1A;  // DOS's end of text, before a SAUCE record

constexpr size_t kSauceSize = 128;
constexpr size_t kSauceComments = 104;  // offset of the comment-line count in the record
constexpr size_t kCommentLine = 64;
constexpr size_t kCommentId = 5;        // "COMNT"

bool Show(ScreenModel& screen, std::string_view bytes, ScreenSyntax syntax, const std::function<bool()>& stop) {
  ScreenActions actions(screen, syntax, stop);
  ParseScreen(bytes, syntax, actions);
  return !actions.overWork();
}

std::string Upper(std::string s) {
  // toupper is defined only for unsigned char values and EOF, and a plain char above 0x7F may be
  // negative, hence the cast.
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

std::string_view StripSauce(std::string_view file) {
  if (file.size() < kSauceSize) return file;
  size_t end = file.size() - kSauceSize;
  if (file.substr(end, 7) != "SAUCE00") return file;
  size_t comments = static_cast<uint8_t>(file[end + kSauceComments]);
  size_t block = kCommentId + comments * kCommentLine;
  // The count is one byte, so the block is at most 5 + 255 * 64 = 16325 bytes. Testing end >=
  // block first keeps the subtraction from wrapping in a short file.
  if (comments > 0 && end >= block && file.substr(end - block, kCommentId) == "COMNT") end -= block;
  if (end > 0 && static_cast<uint8_t>(file[end - 1]) == kEof) --end;
  return file.substr(0, end);
}

bool ShowAnsi(ScreenModel& screen, std::string_view bytes, const std::function<bool()>& stop) {
  return Show(screen, bytes, ScreenSyntax::Ansi, stop);
}

bool ShowAvatar(ScreenModel& screen, std::string_view bytes, const std::function<bool()>& stop) {
  return Show(screen, bytes, ScreenSyntax::Avatar, stop);
}

TextScreens::TextScreens(ScreenModel& screen, const UserRecord& caller, LogSink log, std::function<int()> keyPressed,
                         std::string textDir)
    : screen_(screen),
      caller_(caller),
      log_(std::move(log)),
      keyPressed_(std::move(keyPressed)),
      textDir_(std::move(textDir)) {
  // An empty directory stays empty, which leaves the paths relative; adding a slash would point
  // them at the root.
  if (!textDir_.empty() && textDir_.back() != '/') textDir_ += '/';
}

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

// The extension is the outer loop, so any spelling of AVT comes before any of ANS. For "Menu" and
// ASC the order is Menu.ASC, Menu.asc, MENU.ASC; for "MENU" the third equals the first and is
// dropped.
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
  // The search is over by now: a file that exists but cannot be read does not fall back to the
  // next candidate.
  if (!ReadWhole(path, bytes)) {
    log_(1, "text screen " + path + " cannot be read or is too big to be a screen");
    return HOST_TEXT_MISSING;
  }

  std::string keys = Upper(hotKeys ? hotKeys : "");
  std::function<bool()> stop;
  if (!keys.empty()) {
    stop = [this, &keys] {
      int key = keyPressed_();
      // The range check comes before the cast to char, which would otherwise turn a code such as
      // 0x141 into 'A'. Both sides are upper case, so hot keys match in either case.
      return key > 0 && key < 0x100 && keys.find(static_cast<char>(std::toupper(key))) != std::string::npos;
    };
  }

  ScreenModel& screen = screen_;
  // The screen's own colour codes change the current attribute, so it is put back afterwards, even
  // when the display was stopped or cut short.
  uint8_t attr = screen.attr();
  std::string_view content = StripSauce(bytes);
  // The extension found decides the interpreter, not the caller's attributes: an AVATAR caller who
  // gets the ANS or ASC file has it read as ANSI.
  bool avatar = path.size() >= 4 && Upper(path.substr(path.size() - 4)) == ".AVT";
  const bool whole = avatar ? ShowAvatar(screen, content, stop) : ShowAnsi(screen, content, stop);
  if (!whole) log_(1, "text screen " + path + " asks for too much work to be a screen: shown in part");
  screen.setAttr(attr);
  return 0;
}

}  // namespace bbshost
