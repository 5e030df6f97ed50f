#include "uikit/screen.h"

#include "host/host.h"

namespace uikit {

namespace {

constexpr int kMonochromeMode = 7;

struct LocalScreen {
  uint8_t* video = nullptr;
  int columns = 0;
  int rows = 0;
  bool monochrome = false;
  bool dirty = false;  // written since the last refresh
  int batches = 0;     // open ScreenBatch scopes
};
LocalScreen gScreen;

// A key KeyPressed took from the host, which hands it out only once, kept for GetKey.
int gPendingKey = 0;

// Positions arrive as int from callers that may have computed them from anything; they are
// compared as 64-bit values so that no sum overflows on the way to the bounds check.
uint8_t* CellAt(int64_t column, int64_t row) {
  if (!gScreen.video || column < 1 || row < 1 || column > gScreen.columns || row > gScreen.rows) return nullptr;
  return gScreen.video + ((row - 1) * gScreen.columns + (column - 1)) * 2;
}

}  // namespace

bool SetupScreen() {
  gScreen = LocalScreen{};
  gPendingKey = 0;
  const HostApi* api = HostTable();
  if (!api || !HostLocalVideo() || HostLocalColumns() <= 0 || HostLocalRows() <= 0) return false;
  gScreen.video = HostLocalVideo();
  gScreen.columns = HostLocalColumns();
  gScreen.rows = HostLocalRows();
  gScreen.monochrome = HostLocalVideoMode() == kMonochromeMode;
  return true;
}

int ScreenColumns() { return gScreen.columns; }
int ScreenRows() { return gScreen.rows; }
bool ScreenIsMonochrome() { return gScreen.monochrome; }

uint8_t ScreenAttribute(uint8_t attr) {
  if (!gScreen.monochrome) return attr;
  const uint8_t blink = attr & 0x80;
  const int background = (attr >> 4) & 0x07;
  const int foreground = attr & 0x0F;
  if (background == 7) return blink | 0x70;
  if (background == 0 && (foreground == 0 || foreground == 0x08)) return attr;
  return blink | 0x07 | (foreground & 0x08);
}

ScreenCell GetCell(int column, int row) {
  const uint8_t* cell = CellAt(column, row);
  return cell ? ScreenCell{cell[0], cell[1]} : ScreenCell{0, 0};
}

void RestoreCell(int column, int row, ScreenCell cell) {
  if (uint8_t* at = CellAt(column, row)) {
    at[0] = cell.ch;
    at[1] = cell.attr;
    gScreen.dirty = true;
  }
  Refresh();
}

void PutCell(int column, int row, ScreenCell cell) {
  RestoreCell(column, row, ScreenCell{cell.ch, ScreenAttribute(cell.attr)});
}

void SetCellAttribute(int column, int row, uint8_t attr) {
  if (uint8_t* at = CellAt(column, row)) {
    at[1] = ScreenAttribute(attr);
    gScreen.dirty = true;
  }
  Refresh();
}

namespace {

// count cells from (column, row): the character from text when there is one, the attribute
// when keepAttr is false. Only the part on the screen is visited.
void PutRun(int64_t column, int64_t row, int64_t count, std::string_view text, bool keepAttr, uint8_t attr) {
  if (!gScreen.video || row < 1 || row > gScreen.rows || count <= 0) return;
  const int64_t first = column < 1 ? 1 : column;
  const int64_t end = column + count - 1 < gScreen.columns ? column + count - 1 : gScreen.columns;
  const uint8_t shown = ScreenAttribute(attr);
  for (int64_t c = first; c <= end; ++c) {
    uint8_t* at = CellAt(c, row);
    at[0] = text.empty() ? ' ' : static_cast<uint8_t>(text[static_cast<size_t>(c - column)]);
    if (!keepAttr) at[1] = shown;
  }
  if (first <= end) gScreen.dirty = true;
}

}  // namespace

void PutScreenString(int column, int row, std::string_view text, uint8_t attr) {
  PutRun(column, row, static_cast<int64_t>(text.size()), text, false, attr);
  Refresh();
}

void PutScreenString(int column, int row, std::string_view text) {
  PutRun(column, row, static_cast<int64_t>(text.size()), text, true, 0);
  Refresh();
}

void PutScreenBlanks(int column, int row, int count, uint8_t attr) {
  PutRun(column, row, count, {}, false, attr);
  Refresh();
}

namespace {
void ShowWrites() {
  if (!gScreen.dirty) return;
  gScreen.dirty = false;
  HostLocalRefresh();
}
}  // namespace

void Refresh() {
  if (gScreen.batches == 0) ShowWrites();
}

ScreenBatch::ScreenBatch() { ++gScreen.batches; }

ScreenBatch::~ScreenBatch() {
  if (gScreen.batches > 0) --gScreen.batches;
  Refresh();
}

int GetKey() {
  // The sysop must see what is asked, even in the middle of a batch.
  ShowWrites();
  if (int key = gPendingKey) {
    gPendingKey = 0;
    return key;
  }
  return KeyAsTyped(HostLocalGetKey());
}

bool KeyPressed() {
  if (!gPendingKey) gPendingKey = KeyAsTyped(HostLocalKeyPressed());
  return gPendingKey != 0;
}

// The host hands plain keys as their character alone, extended keys as scan code x 256.
int KeyAsTyped(int key) { return key >= 'a' && key <= 'z' ? key - ('a' - 'A') : key; }

}  // namespace uikit
