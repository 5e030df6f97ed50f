// Screens of pseudo-random letters, each the whole of the caller's rows, for lines that must
// carry far more output than a caller reads (or give up on it).
#pragma once

#include <cstdint>

#include "bbshost/term/screen.h"

// Fills the caller's rows of model with letters drawn from seed, which goes on from there.
inline void PaintRandomLetters(bbshost::ScreenModel& model, uint32_t& seed) {
  model.gotoXY(1, 1);
  for (int i = 0; i < 80 * 23; ++i) {
    seed = seed * 1103515245 + 12345;
    model.put(static_cast<uint8_t>('A' + (seed >> 16) % 26));
  }
}
