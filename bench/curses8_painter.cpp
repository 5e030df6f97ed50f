// For the wire benchmark: paints screens with ncurses on TERM=ansi in eight bits (the narrow
// library, the C locale, use_legacy_coding(2)), so that a byte of 128 to 255 goes out as that
// one byte, as a CP437 terminal takes it, and runs of one glyph can go out as rep.
//
//   curses8_painter SCREENS OUT
//
// SCREENS holds screens one after the other: 24 rows of 80 cells of (byte, PC attribute), then
// the cursor's column and row (from 1). The bytes are the ones to send for the cells. OUT gets
// what ncurses writes for them after its own start-up (which clears the terminal).
#include <ncurses.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr size_t kScreenBytes = kColumns * kRows * 2 + 2;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: curses8_painter SCREENS OUT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> data;
  unsigned char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) data.insert(data.end(), buffer, buffer + n);
  std::fclose(in);

  std::setlocale(LC_ALL, "C");
  std::FILE* out = std::tmpfile();
  std::FILE* keys = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("ansi", out, keys);
  if (!screen) {
    std::fprintf(stderr, "curses8_painter: no terminal description for \"ansi\"\n");
    return 1;
  }
  set_term(screen);
  // Bytes of 128 to 255 are glyphs; and no look at the keyboard in the middle of an update, so
  // that every screen is sent whole.
  use_legacy_coding(2);
  typeahead(-1);
  start_color();
  static const short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (short bg = 0; bg < 8; ++bg)
    for (short fg = 0; fg < 8; ++fg)
      if (bg * 8 + fg) init_pair(static_cast<short>(bg * 8 + fg), kCurses[fg], kCurses[bg]);
  refresh();
  std::fflush(out);
  const long start = std::ftell(out);
  for (size_t at = 0; at + kScreenBytes <= data.size(); at += kScreenBytes) {
    const unsigned char* s = &data[at];
    for (int row = 0; row < kRows; ++row)
      for (int column = 0; column < kColumns; ++column) {
        const unsigned char ch = s[(row * kColumns + column) * 2];
        const unsigned char attr = s[(row * kColumns + column) * 2 + 1];
        chtype c = ch;
        if (attr & 0x08) c |= A_BOLD;
        if (attr & 0x80) c |= A_BLINK;
        c |= COLOR_PAIR(((attr >> 4) & 7) * 8 + (attr & 7));
        mvaddch(row, column, c);
      }
    move(s[kScreenBytes - 1] - 1, s[kScreenBytes - 2] - 1);
    refresh();
  }
  std::fflush(out);
  const long end = std::ftell(out);
  endwin();
  delscreen(screen);
  std::fclose(keys);

  std::FILE* result = std::fopen(argv[2], "wb");
  if (!result) {
    std::perror(argv[2]);
    return 1;
  }
  std::fseek(out, start, SEEK_SET);
  for (long left = end - start; left > 0;) {
    const size_t n = std::fread(buffer, 1, static_cast<size_t>(std::min<long>(left, sizeof buffer)), out);
    if (n == 0) break;
    std::fwrite(buffer, 1, n, result);
    left -= static_cast<long>(n);
  }
  std::fclose(out);
  return std::fclose(result) == 0 ? 0 : 1;
}
