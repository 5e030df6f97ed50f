// Bytes on the caller's line: a scripted editing session of the user editor (the whole screen,
// ten records paged, three fields edited and saved), every screen the caller waits on sent by
// our ANSI and AVATAR encoders, against what ncurses sends for the same screens on TERM=ansi.
// All three in UTF-8, so that every glyph costs the same and only the control bytes differ.
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "bbshost/term/cp437.h"
#include "bbshost/term/terminal_output.h"
#include "common/settings.h"
#include "editor/startup.h"
#include "host/host.h"
#include "tests/scratch_bbs.h"

namespace {

using bbshost::ScreenModel;

std::vector<ScreenModel> RecordSession() {
  ScratchBbs bbs;
  const std::string& dir = bbs.dir;
  bbshost::ScriptedLine& keys = bbs.keys;
  bbshost::Node& node = bbs.node;
  HostVars& v = node.vars();

  // Twenty users with plausible, varied records.
  std::string users;
  const char* const names[] = {"Sam Sysop", "Anna Jansen", "Bob Smith", "Carla de Vries", "Dirk Bakker",
                               "Eva Visser", "Frank Meyer", "Greta Schmidt", "Hans Dubois", "Ingrid Rossi",
                               "Jan Novak", "Karin Berg", "Lars Lund", "Maria Keller", "Niels Fischer",
                               "Olga Moreau", "Peter Costa", "Rolf Horvath", "Sandra Olsen", "Tom Brown"};
  for (int n = 0; n < 20; ++n) {
    UserRecord u{};
    std::snprintf(u.name, sizeof u.name, "%s", names[n]);
    std::snprintf(u.password, sizeof u.password, "pw%d", 1000 + n * 37);
    std::snprintf(u.city, sizeof u.city, "%s", n % 2 ? "Utrecht" : "Hamburg");
    std::snprintf(u.country, sizeof u.country, "%s", n % 2 ? "Netherlands" : "Germany");
    std::snprintf(u.voicePhone, sizeof u.voicePhone, "+31-30-%06d", 100000 + n * 4711);
    std::snprintf(u.comment, sizeof u.comment, "%s", n % 3 ? "" : "Asked for more download time");
    u.level = static_cast<uint16_t>(n == 0 ? 100 : 10 * (1 + n % 5));
    u.flags = 0xC0000000u >> (n % 7);
    u.logLevel = static_cast<uint16_t>(n % 4);
    u.timesCalled = static_cast<uint16_t>(n * 13 + 1);
    u.minutesOnline = static_cast<uint32_t>(n * 211);
    u.downloads = static_cast<uint16_t>(n * 3);
    u.downloadKb = static_cast<uint16_t>(n * 530);
    u.birthDate = PackedDate{static_cast<uint8_t>(1 + n), 3, 70};
    u.firstCallDate = PackedDate{1, static_cast<uint8_t>(1 + n % 12), 120};
    u.lastCallDate = PackedDate{20, 12, 126};
    u.lastCallTime = PackedTime{static_cast<uint8_t>(n), 30, 0};
    u.screenLength = 24;
    u.attributes = USER_ATTR_ANSI | USER_ATTR_MORE_PROMPT | (n % 4 == 0 ? USER_AVATAR_AVT0PLUS : 0u);
    users.append(reinterpret_cast<const char*>(&u), sizeof u);
  }
  if (std::FILE* f = std::fopen((dir + "Users.Bbs").c_str(), "wb")) {
    std::fwrite(users.data(), 1, users.size(), f);
    std::fclose(f);
  }
  UserRecord caller;
  node.userFile().read(0, caller);
  v.user = caller;
  v.userRecordNumber = 0;

  std::vector<ScreenModel> screens;
  keys.onFlush = [&](bool waiting) {
    if (waiting) screens.push_back(node.screen());
  };
  keys.pushText("\r");                 // the title
  keys.pushText("6666666666");         // ten records on
  keys.pushText("E\rRenamed User\r");  // edit mode: the name
  keys.pushText("\rLeeds\r");          // the city, where the cursor went next
  keys.pushText("22\r2500\r");         // on to the level
  keys.pushText("QY");                 // leave, save
  keys.pushText("Q");                  // quit the editor
  node.prepareModuleRun();
  HostBind(node.api());
  try {
    KalderusMain();
  } catch (const bbshost::SessionEnded&) {
    std::fprintf(stderr, "the scripted session ran out of keys\n");
  }
  return screens;
}

uint64_t EncoderBytes(const std::vector<ScreenModel>& screens, bbshost::TerminalKind kind) {
  uint64_t bytes = 0;
  bbshost::TerminalOutput out(
      kind, true, [&](std::string_view b) { bytes += b.size(); }, [] { return int64_t{0}; });
  for (const auto& s : screens) out.update(s, 0, true);
  return bytes;
}

// The same screens painted by ncurses into a file, as its refresh sends them to a terminal.
uint64_t NcursesBytes(const std::vector<ScreenModel>& screens) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::FILE* out = std::tmpfile();
  std::FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("ansi", out, in);
  if (!screen) return 0;
  set_term(screen);
  start_color();
  static const short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (short bg = 0; bg < 8; ++bg)
    for (short fg = 0; fg < 8; ++fg)
      if (bg * 8 + fg) init_pair(static_cast<short>(bg * 8 + fg), kCurses[fg], kCurses[bg]);
  refresh();
  std::fflush(out);
  const long start = std::ftell(out);
  for (const auto& s : screens) {
    for (int row = 1; row <= ScreenModel::kCallerRows; ++row)
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        const bbshost::Cell& cell = s.at(column, row);
        attr_t attrs = (cell.attr & 0x08) ? A_BOLD : A_NORMAL;
        if (cell.attr & 0x80) attrs |= A_BLINK;
        wchar_t glyph[2] = {static_cast<wchar_t>(bbshost::Cp437ToUnicode(cell.ch)), 0};
        cchar_t c;
        setcchar(&c, glyph, attrs, static_cast<short>(((cell.attr >> 4) & 7) * 8 + (cell.attr & 7)), nullptr);
        mvadd_wch(row - 1, column - 1, &c);
      }
    move(s.row() - 1, s.column() - 1);
    refresh();
  }
  std::fflush(out);
  const long end = std::ftell(out);
  endwin();
  delscreen(screen);
  std::fclose(in);
  std::fclose(out);
  return static_cast<uint64_t>(end - start);
}

}  // namespace

int main() {
  gSettings = Settings{};
  std::vector<ScreenModel> screens = RecordSession();

  const uint64_t curses = NcursesBytes(screens);
  const uint64_t ansi = EncoderBytes(screens, bbshost::TerminalKind::Ansi);
  const uint64_t avatar = EncoderBytes(screens, bbshost::TerminalKind::Avt0Plus);
  std::printf("screens waited on: %zu\n", screens.size());
  std::printf("ncurses (TERM=ansi): %llu bytes\n", static_cast<unsigned long long>(curses));
  std::printf("ANSI:   %llu bytes, ratio to ncurses %.2f (target <= 1.00)\n", static_cast<unsigned long long>(ansi),
              curses ? double(ansi) / double(curses) : 0.0);
  std::printf("AVATAR: %llu bytes, ratio to ncurses %.2f (target <= 0.80)\n", static_cast<unsigned long long>(avatar),
              curses ? double(avatar) / double(curses) : 0.0);
  return 0;
}
