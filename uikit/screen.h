// The local console as the window kit sees it: the host's video memory (cells of a CP437
// character and a PC attribute), direct writes along a row, the refresh that shows them, and
// the local keyboard. Positions are (column, row) from (1, 1); whatever falls off the screen is
// dropped, so no position, however wrong, writes outside the video memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace uikit {

// Takes the host's local screen: its video memory, rows and columns, and colour or monochrome
// by the video mode (7 is monochrome). Runs once when the module is loaded; running it again
// takes the screen anew. False when the host has no local screen: every write is then dropped.
bool SetupScreen();
int ScreenColumns();
int ScreenRows();
bool ScreenIsMonochrome();

// What an attribute becomes on this screen: itself in colour. In monochrome a light grey
// background is reverse video, any other is normal or bright text on black, blink kept, and
// 0x08 (a shadow) stays dark.
uint8_t ScreenAttribute(uint8_t attr);

struct ScreenCell {
  uint8_t ch;
  uint8_t attr;
  bool operator==(const ScreenCell&) const = default;
};

// One cell; off the screen a read gives {0, 0} and a write does nothing. PutCell and
// SetCellAttribute pass the attribute through ScreenAttribute; RestoreCell puts back a cell
// read before, as it was.
ScreenCell GetCell(int column, int row);
void PutCell(int column, int row, ScreenCell cell);
void SetCellAttribute(int column, int row, uint8_t attr);
void RestoreCell(int column, int row, ScreenCell cell);

// Text from (column, row) to the right, cut at the screen's edge; every byte is a glyph.
// Without an attribute the cells keep theirs.
void PutScreenString(int column, int row, std::string_view text, uint8_t attr);
void PutScreenString(int column, int row, std::string_view text);
void PutScreenBlanks(int column, int row, int count, uint8_t attr);

// Shows the kit's writes on the local console (HostLocalRefresh) when there are any. Every
// operation of the kit that writes ends with it, unless a ScreenBatch is open: then the
// outermost batch refreshes once when it ends.
void Refresh();

class ScreenBatch {
 public:
  ScreenBatch();
  ~ScreenBatch();
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;
};

// The local keyboard, straight from the local console: plain keys as their character with
// letters upper-cased, extended keys as scan code x 256 (host/key_codes.h). GetKey shows the
// kit's writes first, inside a batch too, then waits. KeyPressed tells whether a key is
// waiting; the key stays for GetKey.
int GetKey();
bool KeyPressed();
// A key as GetKey returns it: letters upper-cased, every other code as it is.
int KeyAsTyped(int key);

}  // namespace uikit
