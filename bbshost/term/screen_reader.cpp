/*
 * Runs a text screen through the parser into a ScreenActions made for that one call, so the saved
 * cursor and work total start afresh while the model carries over. Stripping the SAUCE record is a
 * separate step for the caller, as showing does not do it.
 */
#include "bbshost/term/screen_reader.h"

#include "bbshost/term/screen_actions.h"
#include "bbshost/term/screen_parser.h"

namespace bbshost {

namespace {

constexpr uint8_t kEof = 0x1A;  // DOS's end of text, before a SAUCE record

constexpr size_t kSauceSize = 128;
constexpr size_t kSauceComments = 104;  // offset of the comment-line count in the record
constexpr size_t kCommentLine = 64;
constexpr size_t kCommentId = 5;  // "COMNT"

bool Show(ScreenModel& screen, std::string_view bytes, ScreenSyntax syntax, const std::function<bool()>& stop) {
  ScreenActions actions(screen, syntax, stop);
  ParseScreen(bytes, syntax, actions);
  // A stop asked for by the caller still returns true; only the work limit gives false.
  return !actions.overWork();
}

}  // namespace

std::string_view StripSauce(std::string_view file) {
  if (file.size() < kSauceSize) return file;
  size_t end = file.size() - kSauceSize;
  if (file.substr(end, 7) != "SAUCE00") return file;
  size_t comments = static_cast<uint8_t>(file[end + kSauceComments]);
  size_t block = kCommentId + comments * kCommentLine;
  // Two comment lines make a block of 5 + 2 * 64 = 133 bytes; end >= block keeps the unsigned
  // subtraction from wrapping.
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

}  // namespace bbshost
