// Boxes, centred lines, the prompt area (rows 21 to 24) with its menus, and the press-Enter wait.
#pragma once

#include <cstdint>

enum FrameStyle : int16_t { kFrameSingle = 0, kFrameDouble = 1 };

void DrawBox(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t colour, int16_t style, int16_t fill);
void PrintCentred(int row, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ClearRows(int first, int last);
// Where a movement cannot go on. What the caller hears of it is the host's business.
void BoundarySignal();
void WaitForEnter(int row);
// A field's help screen from the TEXT directory, then the press-Enter wait on row 24. false
// when the screen is missing: said on the prompt rows (after a wait on row 23) and logged.
bool ShowHelpScreen(const char* name);
// A menu line kept as the operator reads it; its colours follow from the characters: keys in
// brackets (code 2, the brackets 7), "<C>" (2 in 4), the Tab symbol, the punctuation given
// (7) and words (6). The empty key box "[ ]" is an accent of its own.
void PrintMenuLine(int row, const char* plain, const char* punctuation);
// A menu on rows 21 to 24 after clearing them, or the hint that "*" shows it when the
// ShowCommandLine setting is off.
void DrawMenu(const char* const* lines, int count, const char* punctuation);
