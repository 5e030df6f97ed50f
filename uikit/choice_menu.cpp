/*
 * Draws a short menu in a window and turns key presses into the number of the item picked. Each
 * pass redraws the shown items in one batch, then waits for a key. A move changes the current item
 * and goes round to draw again, while Enter, Esc or an item's letter ends the loop.
 */
#include "uikit/choice_menu.h"

#include <algorithm>

#include "host/key_codes.h"

namespace uikit {

namespace {

void DrawItem(Window& window, const ChoiceItem& item, int row, bool highlighted, uint8_t barAttr) {
  const int screenRow = window.textTop() + row - 1;
  // Blanking the row first removes the bar's attribute left by the previous pass.
  PutScreenBlanks(window.textLeft(), screenRow, window.textColumns(), window.textAttribute());
  window.writeAt(1, row, window.textAttribute(), item.text ? item.text : "");
  if (highlighted)
    for (int c = window.textLeft(); c < window.textLeft() + window.textColumns(); ++c)
      SetCellAttribute(c, screenRow, barAttr);
}

}  // namespace

int RunChoiceMenu(Window& window, std::span<const ChoiceItem> items, uint8_t barAttr) {
  const int count = std::min(static_cast<int>(items.size()), window.textRows());
  if (!window.isOpen() || count <= 0) return 0;
  int current = 0;
  for (;;) {
    {
      ScreenBatch batch;
      for (int i = 0; i < count; ++i) DrawItem(window, items[static_cast<size_t>(i)], i + 1, i == current, barAttr);
    }
    const int key = GetKey();
    switch (key) {
      case HOST_KEY_ESCAPE: return 0;
      case HOST_KEY_ENTER: return current + 1;
      case HOST_KEY_UP: current = current == 0 ? count - 1 : current - 1; continue;
      case HOST_KEY_DOWN: current = current == count - 1 ? 0 : current + 1; continue;
      case HOST_KEY_HOME:
      case HOST_KEY_PAGE_UP: current = 0; continue;
      case HOST_KEY_END:
      case HOST_KEY_PAGE_DOWN: current = count - 1; continue;
      default: break;
    }
    // Keys the switch did not handle are compared with the letters of the shown items; with
    // duplicate letters the first item wins.
    for (int i = 0; i < count; ++i)
      if (key != 0 && KeyAsTyped(static_cast<unsigned char>(items[static_cast<size_t>(i)].key)) == key) return i + 1;
  }
}

}  // namespace uikit
