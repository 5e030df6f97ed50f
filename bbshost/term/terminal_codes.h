// The codes of the caller's terminal that both directions share: the encoders write them, the
// text-screen reader reads them.
#pragma once

#include <cstdint>

namespace bbshost {

// ANSI numbers its colours black red green yellow blue magenta cyan white; a PC attribute's
// colour bits are blue, green, red from the lowest up. The orders differ by red and blue
// trading places, so one table turns either number into the other.
constexpr uint8_t kAnsiPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int SgrColourOfPc(int pcColour) { return kAnsiPcColour[pcColour & 7]; }
constexpr int PcColourOfSgr(int sgrColour) { return kAnsiPcColour[sgrColour & 7]; }
static_assert(SgrColourOfPc(1) == 4 && PcColourOfSgr(1) == 4 && PcColourOfSgr(SgrColourOfPc(6)) == 6);

// The default an ANSI reset returns to: light grey on black.
constexpr uint8_t kAnsiDefaultAttr = 0x07;

// AVATAR: the bytes that start a command, and the commands after ^V.
constexpr uint8_t kAvatarClear = 0x0C;      // ^L: clears, homes, and writes in kAvatarClearAttr
constexpr uint8_t kAvatarClearAttr = 0x03;  // cyan on black
constexpr uint8_t kAvatarCommand = 0x16;    // ^V: a command byte and its arguments follow
constexpr uint8_t kAvatarRepeat = 0x19;     // ^Y glyph count

constexpr uint8_t kAvatarSetAttr = 0x01;  // attr: without its blink bit, and blink off
constexpr uint8_t kAvatarBlinkOn = 0x02;
constexpr uint8_t kAvatarUp = 0x03;
constexpr uint8_t kAvatarDown = 0x04;
constexpr uint8_t kAvatarLeft = 0x05;
constexpr uint8_t kAvatarRight = 0x06;
constexpr uint8_t kAvatarClearEol = 0x07;
constexpr uint8_t kAvatarGoto = 0x08;  // row column
// AVT/0+ from here on.
constexpr uint8_t kAvatarInsertMode = 0x09;  // until the next command
constexpr uint8_t kAvatarScrollUp = 0x0A;    // lines upper left lower right
constexpr uint8_t kAvatarScrollDown = 0x0B;  // the same
constexpr uint8_t kAvatarClearArea = 0x0C;   // attr lines columns, from the cursor
constexpr uint8_t kAvatarFillArea = 0x0D;    // attr glyph lines columns, from the cursor
constexpr uint8_t kAvatarDeleteChar = 0x0E;
constexpr uint8_t kAvatarRepeatPattern = 0x19;  // length pattern count

}  // namespace bbshost
