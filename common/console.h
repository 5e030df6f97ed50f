// Boxes, centred lines, the prompt area (rows 21 to 24) and the press-Enter wait.
#pragma once

#include <cstdint>

enum FrameStyle : int16_t { kFrameSingle = 0, kFrameDouble = 1 };

void DrawBox(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t colour, int16_t style,
             int16_t fill);
void PrintCentred(int row, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ClearRows(int first, int last);
void WaitForEnter(int row);
// A field's help screen from the TEXT directory, then the press-Enter wait on row 24. false
// when the screen is missing: said on the prompt rows (after a wait on row 23) and logged.
bool ShowHelpScreen(const char* name);
