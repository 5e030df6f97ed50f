// A menu of fixed items on an open window, one item a text row, each with a key letter.
#pragma once

#include <cstdint>
#include <span>

#include "uikit/window.h"

namespace uikit {

struct ChoiceItem {
  char key;          // picks the item at once, in either case
  const char* text;  // written from the first column of the item's row
};

// Shows the items (as many as the window has text rows) with the first one under the bar and
// returns the item picked, counted from 1, or 0 on Esc. Cursor up and down move the bar,
// round from the last item to the first and back; Home and PgUp go to the first item, End
// and PgDn to the last; Enter picks the item under the bar, an item's key letter that item.
// Other keys are ignored. 0 at once when the window is not open or there is no item to show.
int RunChoiceMenu(Window& window, std::span<const ChoiceItem> items, uint8_t barAttr);

}  // namespace uikit
