// Bytes on the caller's line: a scripted editing session of the user editor (the whole screen,
// ten records paged, three fields edited and saved), every screen the caller waits on sent by
// our ANSI and AVATAR encoders, against what ncurses sends for the same screens on TERM=ansi in
// eight bits. CP437 on every side: each glyph is one byte, a run of one glyph can go out as
// ncurses' rep, and only the control bytes differ. Also the bytes per changed cell, the cells
// that differ between one screen and the next; where the bytes go (glyphs, repeats, colours,
// moves, clears); and ANSI without REP and AVT/0 alone beside them. Nothing is asserted.
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "bbshost/term/cp437.h"
#include "bbshost/term/terminal_output.h"
#include "common/settings.h"
#include "editor/startup.h"
#include "host/host.h"
#include "live_node.h"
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
  const char* const names[] = {"Sam Sysop",   "Anna Jansen", "Bob Smith",     "Carla de Vries", "Dirk Bakker",
                               "Eva Visser",  "Frank Meyer", "Greta Schmidt", "Hans Dubois",    "Ingrid Rossi",
                               "Jan Novak",   "Karin Berg",  "Lars Lund",     "Maria Keller",   "Niels Fischer",
                               "Olga Moreau", "Peter Costa", "Rolf Horvath",  "Sandra Olsen",   "Tom Brown"};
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

// What the encoder sends for the screens, one string per screen that sent anything.
std::vector<std::string> EncoderStream(const std::vector<ScreenModel>& screens, bbshost::TerminalKind kind, bool utf8,
                                       bool ansiRepeats = false) {
  std::vector<std::string> sent;
  bbshost::TerminalOutput out(
      kind, utf8, [&](std::string_view b) { sent.emplace_back(b); }, [] { return int64_t{0}; }, ansiRepeats);
  for (const auto& s : screens) out.update(s, 0, true);
  return sent;
}

uint64_t EncoderBytes(const std::vector<ScreenModel>& screens, bbshost::TerminalKind kind, bool utf8,
                      bool ansiRepeats = false) {
  uint64_t bytes = 0;
  for (const std::string& s : EncoderStream(screens, kind, utf8, ansiRepeats)) bytes += s.size();
  return bytes;
}

// Where the bytes of a CP437 stream go: glyphs, repeats (with their glyph), colours, moves
// (CR, LF and BS among them), clears, and line deletions.
struct ByteClasses {
  uint64_t glyphs = 0, repeats = 0, colours = 0, moves = 0, clears = 0, scrolls = 0, other = 0;
  void print(const char* name) const {
    std::printf(
        "  %s bytes: glyphs %llu, repeats %llu, colours %llu, moves %llu, clears %llu, scrolls %llu, other %llu\n",
        name, static_cast<unsigned long long>(glyphs), static_cast<unsigned long long>(repeats),
        static_cast<unsigned long long>(colours), static_cast<unsigned long long>(moves),
        static_cast<unsigned long long>(clears), static_cast<unsigned long long>(scrolls),
        static_cast<unsigned long long>(other));
  }
};

ByteClasses ClassifyAnsi(const std::vector<std::string>& stream) {
  ByteClasses k;
  for (const std::string& s : stream)
    for (size_t i = 0; i < s.size();) {
      const char b = s[i];
      if (b == '\x1B' && i + 1 < s.size() && s[i + 1] == '[') {
        size_t j = i + 2;
        while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
        const uint64_t n = j + 1 - i;
        switch (j < s.size() ? s[j] : 0) {
          case 'm': k.colours += n; break;
          case 'H':
          case 'A':
          case 'B':
          case 'C':
          case 'D': k.moves += n; break;
          case 'K':
          case 'J': k.clears += n; break;
          case 'M': k.scrolls += n; break;
          case 'b': k.repeats += n; break;
          default: k.other += n;
        }
        i = j + 1;
      } else {
        if (b == '\r' || b == '\n' || b == '\b')
          ++k.moves;
        else
          ++k.glyphs;
        ++i;
      }
    }
  return k;
}

ByteClasses ClassifyAvatar(const std::vector<std::string>& stream) {
  ByteClasses k;
  for (const std::string& s : stream)
    for (size_t i = 0; i < s.size();) {
      const uint8_t b = static_cast<uint8_t>(s[i]);
      size_t n = 1;
      if (b == 0x16 && i + 1 < s.size()) {
        switch (s[i + 1]) {
          case 0x01: n = 3, k.colours += n; break;
          case 0x02: n = 2, k.colours += n; break;
          case 0x03:
          case 0x04:
          case 0x05:
          case 0x06: n = 2, k.moves += n; break;
          case 0x07: n = 2, k.clears += n; break;
          case 0x08: n = 4, k.moves += n; break;
          default: n = 2, k.other += n;
        }
      } else if (b == 0x19) {
        n = 3, k.repeats += n;
      } else if (b == 0x0C) {
        ++k.clears;
      } else if (b == '\r' || b == '\n' || b == '\b') {
        ++k.moves;
      } else {
        ++k.glyphs;
      }
      i += n;
    }
  return k;
}

// Whether a terminal shows two cells alike: the same byte on the line, in the same colours; a
// blank only by its background.
bool LookAlike(const bbshost::Cell& a, const bbshost::Cell& b) {
  const uint8_t ga = bbshost::Cp437RawByte(a.ch), gb = bbshost::Cp437RawByte(b.ch);
  if (ga != gb) return false;
  if (ga == ' ') return (a.attr & 0x70) == (b.attr & 0x70);
  return a.attr == b.attr;
}

// The cells of the caller's rows that differ from one screen to the next; the first screen
// against a cleared terminal (blanks, light grey on black).
uint64_t ChangedCells(const std::vector<ScreenModel>& screens) {
  uint64_t changed = 0;
  ScreenModel cleared;
  cleared.clear();
  const ScreenModel* before = &cleared;
  for (const auto& s : screens) {
    for (int row = 1; row <= ScreenModel::kCallerRows; ++row)
      for (int column = 1; column <= ScreenModel::kColumns; ++column)
        changed += !LookAlike(s.at(column, row), before->at(column, row));
    before = &s;
  }
  return changed;
}

struct CursesResult {
  uint64_t bytes = 0;
  uint64_t reps = 0;       // ESC [ n b
  uint64_t highBytes = 0;  // bytes of 128 to 255 outside control sequences: glyphs sent as themselves
  bool ok = false;
};

// The same screens painted by ncurses in eight bits (curses8_painter, a program of its own
// since this one links the wide library), its output written to a file.
CursesResult NcursesBytes8(const std::vector<ScreenModel>& screens) {
  CursesResult r;
#ifndef CURSES8_PAINTER
  (void)screens;
  return r;
#else
  bench::TempDir dir;
  const std::string in = dir.path + "screens", out = dir.path + "curses.out";
  std::string data;
  for (const auto& s : screens) {
    for (int row = 1; row <= ScreenModel::kCallerRows; ++row)
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        const bbshost::Cell& cell = s.at(column, row);
        data += static_cast<char>(bbshost::Cp437RawByte(cell.ch));
        data += static_cast<char>(cell.attr);
      }
    data += static_cast<char>(s.column());
    data += static_cast<char>(s.row());
  }
  if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  pid_t pid = 0;
  char* const argv[] = {const_cast<char*>(CURSES8_PAINTER), const_cast<char*>(in.c_str()),
                        const_cast<char*>(out.c_str()), nullptr};
  std::vector<std::string> env{"TERM=ansi"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "TERMINFO", 8) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int status = 0;
  if (posix_spawn(&pid, CURSES8_PAINTER, nullptr, nullptr, argv, envp.data()) != 0 || waitpid(pid, &status, 0) < 0 ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return r;
  std::string bytes;
  if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  r.bytes = bytes.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) ++j;
      if (j < bytes.size() && bytes[j] == 'b') ++r.reps;
      i = j;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) ++r.highBytes;
  }
  r.ok = true;
  return r;
#endif
}

}  // namespace

int main() {
  gSettings = Settings{};
  std::vector<ScreenModel> screens = RecordSession();
  const uint64_t changed = ChangedCells(screens);
  std::printf("screens waited on: %zu, changed cells: %llu\n", screens.size(),
              static_cast<unsigned long long>(changed));

  using bbshost::TerminalKind;
  std::printf("UTF-8, for comparison: ANSI %llu bytes, AVATAR %llu bytes\n",
              static_cast<unsigned long long>(EncoderBytes(screens, TerminalKind::Ansi, true)),
              static_cast<unsigned long long>(EncoderBytes(screens, TerminalKind::Avt0Plus, true)));

  const CursesResult curses = NcursesBytes8(screens);
  // ANSI as SyncTERM and NetRunner callers get it, with REP, against ncurses, which has rep too.
  const std::vector<std::string> ansiStream = EncoderStream(screens, TerminalKind::Ansi, false, true);
  const std::vector<std::string> avatarStream = EncoderStream(screens, TerminalKind::Avt0Plus, false);
  uint64_t ansi = 0, avatar = 0;
  for (const std::string& s : ansiStream) ansi += s.size();
  for (const std::string& s : avatarStream) avatar += s.size();
  const uint64_t ansiNoRep = EncoderBytes(screens, TerminalKind::Ansi, false);
  const uint64_t avt0 = EncoderBytes(screens, TerminalKind::Avt0, false);
  auto perCell = [&](uint64_t bytes) { return changed ? double(bytes) / double(changed) : 0.0; };
  if (curses.ok)
    std::printf(
        "ncurses, TERM=ansi, 8-bit (use_legacy_coding(2)), CP437: %llu bytes, %.2f per changed cell; "
        "%llu rep sequences (ESC[...b), %llu glyph bytes of 128-255\n",
        static_cast<unsigned long long>(curses.bytes), perCell(curses.bytes),
        static_cast<unsigned long long>(curses.reps), static_cast<unsigned long long>(curses.highBytes));
  else
    std::printf("ncurses, TERM=ansi, 8-bit: could not be run (no curses8_painter, or it failed)\n");
  auto ratio = [&](uint64_t bytes) { return curses.ok && curses.bytes ? double(bytes) / double(curses.bytes) : 0.0; };
  // No byte targets: what is left is what the dialects need to say, so the figures are kept
  // only to see a change in them.
  std::printf("ANSI,   CP437: %llu bytes, ratio to ncurses %.2f, %.2f per changed cell\n",
              static_cast<unsigned long long>(ansi), ratio(ansi), perCell(ansi));
  ClassifyAnsi(ansiStream).print("ANSI");
  std::printf("  without REP (a terminal not known to carry it out): %llu bytes, ratio %.2f, %.2f per changed cell\n",
              static_cast<unsigned long long>(ansiNoRep), ratio(ansiNoRep), perCell(ansiNoRep));
  std::printf("AVATAR, CP437: %llu bytes, ratio to ncurses %.2f, %.2f per changed cell\n",
              static_cast<unsigned long long>(avatar), ratio(avatar), perCell(avatar));
  ClassifyAvatar(avatarStream).print("AVATAR");
  std::printf("  AVT/0 alone (AVT/0+ commands left out): %llu bytes, ratio %.2f, %.2f per changed cell\n",
              static_cast<unsigned long long>(avt0), ratio(avt0), perCell(avt0));
  return 0;
}
