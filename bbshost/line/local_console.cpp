/*
 * Shows the node's screen on the terminal the program was started from, through curses, and turns
 * that terminal's keys into BIOS codes. Open makes sure there is a terminal, and the constructor
 * starts curses and settles the colour mode that each later paint uses. flush paints straight from
 * the shared cell array, taking just the cursor from the screen model, while waitKey and pollKey
 * both read through readKey. Stop signals merely set a flag, which the session's code asks for
 * through StopRequested.
 */
#include "bbshost/line/local_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cwchar>

// Must come before the include, which declares the wide-character calls used below only when it is
// set.
#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

#include "bbshost/term/cp437.h"

namespace bbshost {

namespace {
// Written in a signal handler, which may do little more than such a store. Nothing here sets it
// back.
std::atomic<bool> gStop{false};

void OnStopSignal(int) { gStop = true; }

// PC colour numbers (blue 1, red 4) to curses colours (red 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// Also the combination number of that pair: background 0 * 8 + foreground 7.
constexpr int kGreyOnBlack = 0x07;

// Pair 0 is grey on black, the PC's plain text; combination k = background * 8 + foreground
// of the eight colours takes pair k + 1 below it and pair k above it.
short EightColourPair(int k) { return static_cast<short>(k < kGreyOnBlack ? k + 1 : k == kGreyOnBlack ? 0 : k); }

// Scan codes of the letter keys A..Z on a PC keyboard.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
}  // namespace

// The pair counts include pair 0: sixteen colours use pairs 1 to 128 besides it, eight colours 1
// to 63, and foregrounds alone 1 to 7.
ConsoleColours ConsoleColoursFor(int colours, int pairs) {
  if (colours >= 16 && pairs >= 129) return ConsoleColours::Sixteen;
  if (colours >= 8 && pairs >= 64) return ConsoleColours::Eight;
  if (colours >= 8 && pairs >= 8) return ConsoleColours::Foregrounds;
  return ConsoleColours::Mono;
}

// The numbering must agree with ConsoleStyleOf, which picks pairs by the same formulas. Pair 0 is
// not listed, since the constructor sets it by other means.
std::vector<ConsolePair> ConsolePairs(ConsoleColours mode) {
  std::vector<ConsolePair> pairs;
  switch (mode) {
    case ConsoleColours::Sixteen:
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          pairs.push_back({static_cast<short>(1 + bg * 16 + fg), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                           kCursesColour[bg]});
      break;
    case ConsoleColours::Eight:
      for (int k = 0; k < 64; ++k)
        if (k != kGreyOnBlack) pairs.push_back({EightColourPair(k), kCursesColour[k & 7], kCursesColour[k >> 3]});
      break;
    case ConsoleColours::Foregrounds:
      for (int fg = 0; fg < 7; ++fg) pairs.push_back({static_cast<short>(fg + 1), kCursesColour[fg], COLOR_BLACK});
      break;
    case ConsoleColours::Mono: break;
  }
  return pairs;
}

// For 0x1F, bright white on blue, sixteen colours give pair 1 + 16 + 15 = 32. Eight colours give
// pair 15 with bold for the brightness, and foregrounds alone give pair 2, blue, reversed and
// bold. Mono is left with bold and reverse.
ConsoleStyle ConsoleStyleOf(uint8_t attr, ConsoleColours mode) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
  ConsoleStyle style;
  style.blink = (attr & 0x80) != 0;
  switch (mode) {
    case ConsoleColours::Sixteen: style.pair = static_cast<short>(1 + bg * 16 + fg); break;
    case ConsoleColours::Eight:
      style.pair = EightColourPair(bg * 8 + (fg & 7));
      style.bold = (fg & 8) != 0;
      break;
    case ConsoleColours::Foregrounds:
      // A coloured background as the foreground colour reversed: what shows is a bar.
      if (bg != 0) {
        style.pair = static_cast<short>(bg == 7 ? 0 : bg + 1);
        style.reverse = true;
      } else {
        style.pair = static_cast<short>((fg & 7) == 7 ? 0 : (fg & 7) + 1);
      }
      style.bold = (fg & 8) != 0;
      break;
    case ConsoleColours::Mono:
      style.bold = (fg & 8) != 0;
      style.reverse = bg != 0;
      break;
  }
  return style;
}

ConsoleView ConsoleViewOf(int terminalRows, int cursorRow) {
  if (terminalRows >= ScreenModel::kRows) return {1, ScreenModel::kCallerRows, ScreenModel::kRows};
  const int rows = std::max(terminalRows, 1) - 1;
  const int first = rows > 0 && cursorRow > rows ? cursorRow - rows + 1 : 1;
  return {first, rows, rows + 1};
}

LineSize LocalConsole::size() const { return {ScreenModel::kColumns, std::max(ConsoleViewOf(LINES, 0).callerRows, 1)}; }

// sa_flags stays zero, so a poll that is waiting is interrupted by the signal instead of resumed,
// and the caller gets to look at the flag.
void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Each of these ends the session as a lost line does: the record is written back first.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  // A caller's line that closes shows as a failed write, which ends the session the same way.
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return gStop; }

// Scan code in the high byte, character in the low: a is 0x1E61 and 1 is 0x0231. Characters not
// listed come back without a scan code.
int LocalConsole::BiosCode(int ascii) {
  if (ascii >= 'a' && ascii <= 'z') return kLetterScan[ascii - 'a'] << 8 | ascii;
  if (ascii >= 'A' && ascii <= 'Z') return kLetterScan[ascii - 'A'] << 8 | ascii;
  if (ascii >= '1' && ascii <= '9') return (ascii - '1' + 2) << 8 | ascii;
  switch (ascii) {
    case '0': return 0x0B30;
    case '\r': return 0x1C0D;
    case 0x1B: return 0x011B;
    case 0x08: return 0x0E08;
    case '\t': return 0x0F09;
    case ' ': return 0x3920;
    default: return ascii;
  }
}

// Alt keys have a zero low byte: Alt-V is 0x2F00, Alt-1 0x7800 and Alt-0 0x8100. 0 means there is
// no such key.
int LocalConsole::AltCode(int letter) {
  if (letter >= 'a' && letter <= 'z') return kLetterScan[letter - 'a'] << 8;
  if (letter >= 'A' && letter <= 'Z') return kLetterScan[letter - 'A'] << 8;
  if (letter >= '1' && letter <= '9') return (0x78 + letter - '1') << 8;
  if (letter == '0') return 0x8100;
  return 0;
}

// The console keeps the video pointer and reads it at each paint, so the cells must outlive it.
std::unique_ptr<LocalConsole> LocalConsole::Open(bool utf8, const Cell* video) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  return std::unique_ptr<LocalConsole>(new LocalConsole(utf8, video));
}

LocalConsole::LocalConsole(bool utf8, const Cell* video) : utf8_(utf8), video_(video) {
  // Has to precede initscr: curses takes the terminal's character encoding from the locale.
  std::setlocale(LC_ALL, "");
  set_escdelay(25);
  initscr();
  // Raw mode hands over Ctrl-C and its like as keys instead of signals, and nonl keeps Enter a
  // carriage return.
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  if (has_colors() && start_color() == OK) {
    // COLORS and COLOR_PAIRS have values only after start_color.
    colours_ = ConsoleColoursFor(COLORS, COLOR_PAIRS);
    // Pair 0 is the terminal's own colours unless it can be told otherwise.
    if (colours_ != ConsoleColours::Mono) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (const ConsolePair& p : ConsolePairs(colours_)) init_pair(p.pair, p.foreground, p.background);
  }
}

// Gives the terminal back in its ordinary mode.
LocalConsole::~LocalConsole() { endwin(); }

// A paint skipped for coming too soon is not made up later by itself; the next one shows the cells
// as they are then. Before a wait for a key the paint is not skipped, so the user sees the current
// screen.
void LocalConsole::flush(const ScreenModel& screen, int, bool waiting) {
  const auto now = std::chrono::steady_clock::now();
  if (!waiting && now - lastPaint_ < std::chrono::milliseconds(kPaintIntervalMs)) return;
  if (screen.localWindows())
    paint(0, 0);
  else
    paint(screen.column(), screen.row());
  lastPaint_ = now;
}

void LocalConsole::paint(int cursorColumn, int cursorRow) {
  const Cell* video = video_;
  const bool cursor = cursorColumn > 0 && cursorRow > 0;
  const ConsoleView view = ConsoleViewOf(LINES, cursor ? cursorRow : 0);
  // A terminal that changed its size keeps what was beyond the rows and columns painted.
  if (LINES != paintedRows_ || COLS != paintedColumns_) {
    erase();
    paintedRows_ = LINES;
    paintedColumns_ = COLS;
  }
  // line counts on the terminal and row in the cell array; they differ when the view has slid or
  // the status row has moved up.
  for (int line = 1; line <= std::min(LINES, ScreenModel::kRows); ++line) {
    const int row = line == view.statusRow ? ScreenModel::kRows : view.firstCallerRow + line - 1;
    if (line > view.callerRows && line != view.statusRow) continue;
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      if (column - 1 >= COLS) continue;
      const Cell& cell = video[(row - 1) * ScreenModel::kColumns + (column - 1)];
      const ConsoleStyle style = ConsoleStyleOf(cell.attr, colours_);
      attr_t attrs = A_NORMAL;
      if (style.bold) attrs |= A_BOLD;
      if (style.blink) attrs |= A_BLINK;
      if (style.reverse) attrs |= A_REVERSE;
      const short pair = style.pair;
      wchar_t glyph[2] = {static_cast<wchar_t>(utf8_ ? Cp437ToUnicode(cell.ch) : cell.ch), 0};
      // Without UTF-8 the byte goes out as it is, and a control code has no glyph to show.
      if (!utf8_ && (cell.ch < 0x20 || cell.ch == 0x7F)) glyph[0] = '.';
      cchar_t c;
      setcchar(&c, glyph, attrs, pair, nullptr);
      // curses compares this with what the terminal already shows, so writing every cell does not
      // mean sending every cell.
      mvadd_wch(line - 1, column - 1, &c);
    }
  }
  const int line = cursorRow - view.firstCallerRow + 1;
  // A cursor outside the caller's rows, such as on the status row, is hidden.
  const int shown = cursor && line >= 1 && line <= view.callerRows ? 1 : 0;
  if (shown != cursorShown_) {
    curs_set(shown);
    cursorShown_ = shown;
  }
  // Comes after the cells, because writing each one moves the cursor.
  if (shown) move(line - 1, cursorColumn - 1);
  refresh();
}

// Returns -1 both when no key came in time and for a key without a code here. A timeout of 0 does
// not wait, and a negative one waits without limit.
int LocalConsole::readKey(int timeoutMs) {
  timeout(timeoutMs);
  wint_t ch = 0;
  int kind = get_wch(&ch);
  if (kind == ERR) return -1;
  if (kind == KEY_CODE_YES) {
    switch (ch) {
      case KEY_UP: return kKeyUp;
      case KEY_DOWN: return kKeyDown;
      case KEY_LEFT: return kKeyLeft;
      case KEY_RIGHT: return kKeyRight;
      case KEY_HOME: return kKeyHome;
      case KEY_END: return kKeyEnd;
      case KEY_PPAGE: return kKeyPgUp;
      case KEY_NPAGE: return kKeyPgDn;
      case KEY_DC: return kKeyDel;
      case KEY_BACKSPACE: return BiosCode(0x08);
      case KEY_ENTER: return BiosCode('\r');
      default:
        // F1 is 0x3B00 and F10 0x4400.
        if (ch >= static_cast<wint_t>(KEY_F(1)) && ch <= static_cast<wint_t>(KEY_F(10)))
          return (0x3B + static_cast<int>(ch - KEY_F(1))) << 8;
        return -1;
    }
  }
  if (ch == 0x1B) {
    // Alt-letter arrives as Esc and the letter; a lone Esc has nothing behind it.
    timeout(30);
    wint_t next = 0;
    if (get_wch(&next) == OK && next < 0x80 && std::isalnum(static_cast<int>(next)))
      return AltCode(static_cast<int>(next));
    return BiosCode(0x1B);
  }
  // Both replacements come before BiosCode, so that either form of Enter or Backspace gets its
  // scan code.
  if (ch == '\n') ch = '\r';
  if (ch == 0x7F) ch = 0x08;
  if (ch < 0x80) return BiosCode(static_cast<int>(ch));
  // Characters above 0x7F become CP437 bytes with no scan code.
  int cp = Cp437FromUnicode(static_cast<char32_t>(ch));
  return cp > 0 ? cp : -1;
}

KeyWait LocalConsole::waitKey(int& key, int timeoutMs) {
  if (wakeFd_ >= 0) {
    // A key curses holds already comes first; otherwise the terminal and the wake descriptor
    // are waited on together, and a wake ends the wait with no key.
    int k = readKey(0);
    if (k > 0) {
      key = k;
      return KeyWait::Key;
    }
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // A signal, a time-out and a wake all end as Idle. The wake descriptor is not read here, so it
    // stays readable until its owner empties it.
    if (poll(fds, 2, timeoutMs) <= 0 || !(fds[0].revents & POLLIN)) return KeyWait::Idle;
    // Input is there already; waiting again could outlast the caller's timeout.
    timeoutMs = 0;
  }
  int k = readKey(timeoutMs);
  if (k <= 0) return KeyWait::Idle;
  key = k;
  return KeyWait::Key;
}

// 0 can also mean that pace_ did not allow a look yet, so a key may still be waiting. Each look
// reports back whether it found one.
int LocalConsole::pollKey() {
  if (!pace_.due()) return 0;
  int k = readKey(0);
  pace_.looked(k > 0);
  return k > 0 ? k : 0;
}

}  // namespace bbshost
