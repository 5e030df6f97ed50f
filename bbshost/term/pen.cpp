/*
 * Keeps the colours and the bold, blink and reverse flags as SGR codes change them, one code per
 * call, for attr() to pack into one PC attribute byte.
 */
#include "bbshost/term/pen.h"

#include "bbshost/term/terminal_codes.h"

namespace bbshost {

void Pen::sgr(int code) {
  if (code == 0) {
    fg_ = kAnsiDefaultAttr & 0x07;
    bg_ = (kAnsiDefaultAttr >> 4) & 0x07;
    bold_ = blink_ = reverse_ = false;
  } else if (code == 1) {
    bold_ = true;
  } else if (code == 2 || code == 22) {
    bold_ = false;
  } else if (code == 5 || code == 6) {
    blink_ = true;
  } else if (code == 25) {
    blink_ = false;
  } else if (code == 7) {
    // Only a flag: attr() swaps the colours when it packs them, so 27 gets them back unswapped.
    reverse_ = true;
  } else if (code == 27) {
    reverse_ = false;
  } else if (code >= 30 && code <= 37) {
    // SGR counts red as 1 and blue as 4, a PC the other way round.
    fg_ = PcColourOfSgr(code - 30);
  } else if (code == 39) {
    fg_ = kAnsiDefaultAttr & 0x07;
  } else if (code >= 40 && code <= 47) {
    bg_ = PcColourOfSgr(code - 40);
  } else if (code == 49) {
    bg_ = (kAnsiDefaultAttr >> 4) & 0x07;
  } else if (code >= 90 && code <= 97) {
    fg_ = PcColourOfSgr(code - 90);
    bold_ = true;
  } else if (code >= 100 && code <= 107) {
    // a bright background is the blink bit on a PC set to show it as intensity
    bg_ = PcColourOfSgr(code - 100);
    blink_ = true;
  }
}

}  // namespace bbshost
