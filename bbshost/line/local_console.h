// The local console: the screen model painted with ncurses in the terminal bbshost runs in,
// and that terminal's keys as BIOS key codes (Alt-letters, F1-F10, Del, cursor keys).
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bbshost/line/caller_line.h"
#include "bbshost/line/keys.h"
#include "bbshost/line/poll_pace.h"
#include "bbshost/term/screen.h"

namespace bbshost {

// How the sixteen PC colours are drawn on a terminal with a number of colours and colour
// pairs: in sixteen colours; in eight, the bright foregrounds in bold; in eight foregrounds
// on black with other backgrounds reversed; or without colour, bold and reversed only.
enum class ConsoleColours { Mono, Foregrounds, Eight, Sixteen };
ConsoleColours ConsoleColoursFor(int colours, int pairs);

// A colour pair to define: curses colour numbers (0-7 black red green yellow blue magenta cyan
// white, 8-15 their bright kinds).
struct ConsolePair {
  short pair, foreground, background;
};
// The pairs to define; pair 0, which cannot be defined, is taken as grey on black.
std::vector<ConsolePair> ConsolePairs(ConsoleColours mode);

struct ConsoleStyle {
  short pair = 0;
  bool bold = false, blink = false, reverse = false;
};
// How a cell in a PC attribute is drawn.
ConsoleStyle ConsoleStyleOf(uint8_t attr, ConsoleColours mode);

// Which rows of the video memory a terminal of a number of rows shows. One of 25 rows or more
// shows all 25 at its top. A shorter one has the status line on its last row and as many of
// the caller's rows above it as there is room for: from the first, or, when the cursor is
// below those, the rows down to the cursor's, so that what the caller is asked always shows.
struct ConsoleView {
  int firstCallerRow;  // the caller's row on the terminal's first row
  int callerRows;      // how many of the caller's rows show
  int statusRow;       // the terminal's row (from 1) with the status line
};
// cursorRow 0: no cursor to follow.
ConsoleView ConsoleViewOf(int terminalRows, int cursorRow);

// As the caller's line, its keys are the local keyboard's (BIOS codes) and its screen is the
// video memory: the caller's screen plus what modules drew locally.
class LocalConsole : public CallerLine {
 public:
  // Shows video, the node's video memory (25 rows of 80 cells). nullptr when standard input or
  // output is not a terminal.
  static std::unique_ptr<LocalConsole> Open(bool utf8, const Cell* video);
  ~LocalConsole() override;

  // The video memory with the cursor at (column, row) of the video memory, as ConsoleViewOf
  // places its rows; column 0: no cursor (a module's windows are open).
  void paint(int column, int row);
  // BIOS codes; Idle when none came within the time (or the wait was interrupted).
  KeyWait waitKey(int& key, int timeoutMs) override;
  int pollKey() override;
  // Paints when the node waits, and otherwise at most every kPaintIntervalMs.
  void flush(const ScreenModel& screen, int bellsSoFar, bool waiting) override;
  bool localKeys() const override { return true; }
  // The caller's rows this terminal shows: 24, or on a shorter terminal the rows above its
  // status line, so that a page of text is no taller than what the sysop sees.
  LineSize size() const override;
  void setWakeFd(int fd) override { wakeFd_ = fd; }
  int inputFd() const override { return STDIN_FILENO; }

  static constexpr int kPaintIntervalMs = 50;

  // The BIOS code of an ASCII key typed on a PC keyboard: scan code and character.
  static int BiosCode(int ascii);
  static int AltCode(int letter);

 private:
  LocalConsole(bool utf8, const Cell* video);
  int readKey(int timeoutMs);  // -1 when none came
  bool utf8_;
  PollPace pace_;
  const Cell* video_;
  std::chrono::steady_clock::time_point lastPaint_ = std::chrono::steady_clock::now();
  ConsoleColours colours_ = ConsoleColours::Mono;
  int wakeFd_ = -1;
  int paintedRows_ = 0, paintedColumns_ = 0;
  int cursorShown_ = -1;  // as curs_set was last told; -1: not yet
};

// Set from SIGTERM, SIGHUP, SIGINT and SIGQUIT; every wait of the node checks it, and so do
// the polls and record reads of a module's long loops. SIGPIPE is ignored.
void InstallStopSignals();
bool StopRequested();

}  // namespace bbshost
