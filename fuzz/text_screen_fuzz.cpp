// Screen files as any bytes, as ANSI and as AVATAR: the interpreters must stay inside the model
// and leave its cursor on the caller's screen, whatever the sequences claim.
#include <cstdint>
#include <string_view>

#include "bbshost/node/text_screens.h"
#include "bbshost/term/screen.h"

namespace {
void Check(const bbshost::ScreenModel& s) {
  if (s.column() < 1 || s.column() > bbshost::ScreenModel::kColumns) __builtin_trap();
  if (s.row() < 1 || s.row() > bbshost::ScreenModel::kCallerRows) __builtin_trap();
  // the status line is the host's: no screen file may draw on it
  for (int c = 1; c <= bbshost::ScreenModel::kColumns; ++c)
    if (s.at(c, bbshost::ScreenModel::kRows) != bbshost::Cell{}) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view content = bbshost::StripSauce(bytes);
  if (content.size() > bytes.size() || content.data() != bytes.data()) __builtin_trap();

  int lines = 0;
  auto stop = [&lines] { return ++lines > 1000; };
  for (bool avatar : {false, true}) {
    bbshost::ScreenModel screen;
    if (avatar)
      bbshost::ShowAvatar(screen, content, stop);
    else
      bbshost::ShowAnsi(screen, content);
    Check(screen);
  }
  return 0;
}
