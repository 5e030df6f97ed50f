/*
 * Draws on the text screen through Host calls: frames, centred lines, cleared rows, coloured menus
 * and a wait for Enter. PrintCentred formats its text first and then positions it by visible
 * length, and the Enter prompt, the missing-screen message and the menu hint go through it. Menus
 * and the missing-screen message first blank rows 21 to 24. Colour travels inside the text as
 * control codes, except in DrawBox, which sets it by a call.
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

void DrawBox(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t colour, int16_t style, int16_t fill) {
  const FrameChars& f = kFrames[style == kFrameDouble ? 1 : 0];
  HostSetColor(colour);

  // Columns 2 to 79 leave 76 cells between the corners; adjacent or reversed columns leave none
  // instead of a negative count.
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
    if (fill == 1)
      HostPrintf("%s", blanks);
    else
      HostGotoXY(right, row);
    // Without fill the cursor has jumped over the inside, so whatever was there stays on the
    // screen.
    PutChar(f.vertical);
  }
}

void PrintCentred(int row, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);

  int column = (kScreenColumns - VisibleLength(text)) / 2 + 1;
  // Text wider than the screen would start left of it: 90 visible characters give -10 / 2 + 1 =
  // -4.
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
    PrintCentred(row, "\x07Press [\003ENTER\x07] to continue.");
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

void BoundarySignal() { HostPrintf("\x07"); }

void PrintMenuLine(int row, const char* plain, const char* punctuation) {
  char out[256];
  size_t n = 0;
  // No colour passed to emit is 0, so the first character that is not a blank gets its code.
  char colour = 0;
  // A code is written only when the colour changes, and blanks never cause one.
  auto emit = [&](char code, char ch) {
    if (ch != ' ' && code != colour) {
      out[n++] = code;
      colour = code;
    }
    out[n++] = ch;
  };
  for (const char* p = plain; *p && n < sizeof out - 8; ++p) {
    // Tested before the plain '[', which would give these brackets code 7.
    if (p[0] == '[' && p[1] == ' ' && p[2] == ']') {
      // The empty key box that closes the third line is an accent of its own.
      emit('\x01', '[');
      out[n++] = ' ';
      emit('\x01', ']');
      p += 2;
    } else if (*p == '[') {
      emit('\x07', '[');
      // A '-' splits the keys: "[A-Z]" becomes 7 '[', 2 'A', 7 '-', 2 'Z', 7 ']'.
      for (++p; *p && *p != ']'; ++p) emit(*p == '-' ? '\x07' : '\x02', *p);
      // An unclosed bracket leaves p on the terminator, and the outer ++p would step past it.
      if (!*p) break;
      emit('\x07', ']');
    } else if (*p == '<') {
      emit('\x04', '<');
      for (++p; *p && *p != '>'; ++p) emit('\x02', *p);
      if (!*p) break;
      emit('\x04', '>');
    } else if (*p == '\xC4' && p[1] == '>') {  // the Tab symbol
      emit('\x02', p[0]);
      emit('\x02', p[1]);
      ++p;
      if (p[1] == '\xDD') emit('\x02', *++p);
    } else if (std::strchr(punctuation, *p)) {
      emit('\x07', *p);
    } else {
      emit('\x06', *p);
    }
  }
  out[n] = '\0';
  HostGotoXY(1, row);
  HostPrintf("%s", out);
}

void DrawMenu(const char* const* lines, int count, const char* punctuation) {
  ClearRows(21, 24);
  if (gSettings.ShowCommandLine) {
    for (int i = 0; i < count; ++i) PrintMenuLine(21 + i, lines[i], punctuation);
  } else {
    PrintCentred(22, "\x06Press \x07[\x04*\x07] \x06to display the menu.");
  }
}
