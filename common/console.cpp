/*
 * Draws frames, centred lines and prompts on an 80-column text screen by placing the cursor
 * through the host and then printing. Columns and rows count from 1. ShowHelpScreen builds on the
 * other helpers: when the host reports the text as missing, it clears the prompt rows, prints a
 * message there, logs it and waits for Enter.
 */
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/dates.h"
#include "common/settings.h"
#include "host/host.h"

namespace {

struct FrameChars {
  char topLeft, topRight, bottomLeft, bottomRight, vertical, horizontal;
};

// DrawBox picks the row by index: 0 is the single frame, 1 the double one.
constexpr FrameChars kFrames[] = {
    {'\xDA', '\xBF', '\xC0', '\xD9', '\xB3', '\xC4'},
    {'\xC9', '\xBB', '\xC8', '\xBC', '\xBA', '\xCD'},
};

constexpr int kScreenColumns = 80;

void PutChar(char c) {
  const char text[2] = {c, '\0'};
  HostPrintf("%s", text);
}

}  // namespace

void DrawBox(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t colour, int16_t style,
             int16_t fill) {
  const FrameChars& f = kFrames[style == kFrameDouble ? 1 : 0];
  HostSetColor(colour);

  // Columns strictly between the two edges: left 2 and right 79 leave 76. Edges that touch or
  // cross give 0, not a negative count.
  const int inner = right - left - 1 > 0 ? right - left - 1 : 0;
  // FillString hands out one shared buffer, and the blanks of a filled box need it too.
  char run[kScreenColumns + 1];
  std::snprintf(run, sizeof run, "%s", FillString(f.horizontal, inner));
  char blanks[kScreenColumns + 1];
  std::snprintf(blanks, sizeof blanks, "%s", FillString(' ', inner));

  HostGotoXY(left, top);
  HostPrintf("%c%s%c", f.topLeft, run, f.topRight);
  HostGotoXY(left, bottom);
  HostPrintf("%c%s%c", f.bottomLeft, run, f.bottomRight);

  for (int row = top + 1; row < bottom; ++row) {
    HostGotoXY(left, row);
    PutChar(f.vertical);
    // Without fill the cursor jumps to the right edge, so the cells between keep what they showed.
    if (fill == 1)
      HostPrintf("%s", blanks);
    else
      HostGotoXY(right, row);
    PutChar(f.vertical);
  }
}

void PrintCentred(int row, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);

  // Colour codes take no column, so only visible characters count: 5 of them start at (80 - 5) / 2
  // + 1 = 38.
  int column = (kScreenColumns - VisibleLength(text)) / 2 + 1;
  if (column < 1) column = 1;
  HostGotoXY(column, row);
  // Printed as data: a '%' that came in with a value must not be read as a format again.
  HostPrintf("%s", text);
}

void ClearRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    HostGotoXY(1, row);
    HostClearEol();
  }
}

void WaitForEnter(int row) {
  if (row != 0) {
    PrintCentred(row, "\x07Press [\x03" "ENTER\x07] to continue.");
    HostGotoXY(1, 24);
  }
  HostWaitKeys("\r");
}

bool ShowHelpScreen(const char* name) {
  if (HostShowTextFile(name, "") == HOST_TEXT_MISSING) {
    ClearRows(21, 24);
    PrintCentred(22, "\x03Oops! Can't locate \x01%s.ANS\x03 in the TEXT directory!", name);
    WriteLogLine("%s.ANS\x03 doesn't exist in the TEXT directory!", name);
    WaitForEnter(23);
    return false;
  }
  WaitForEnter(24);
  return true;
}
