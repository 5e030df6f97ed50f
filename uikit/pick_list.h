// A pick list on an open window: one entry a text row, a highlight bar, and the keys to move
// it. The list keeps its place between runs, so that a caller who acts on the entry picked
// and runs the list again finds the same entry highlighted.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "uikit/window.h"

namespace uikit {

enum : int {
  kPickEscape = -1,   // Esc
  kPickExitKey = -2,  // one of the exit keys; exitKey() says which
};

class PickList {
 public:
  // Draws entry index at a screen cell: the first cell of the text area on the entry's row.
  // The row has been blanked in the window's text attribute before; the bar's attribute is
  // laid over the row afterwards.
  using DrawEntry = std::function<void(int index, int column, int row)>;
  // The entry under the bar: called before a key is waited for, at the start of every run
  // and whenever the bar has moved since.
  using HighlightMoved = std::function<void(int index)>;

  PickList(Window& window, int count, uint8_t barAttr, DrawEntry draw, HighlightMoved moved = nullptr,
           std::vector<int> exitKeys = {});

  // Shows the list and takes keys until Enter (the entry's index, when there is one), Esc
  // (kPickEscape) or an exit key (kPickExitKey). Cursor up and down move the bar by one entry,
  // PgUp and PgDn by a window's rows, Home and End to the first and last entry; none goes past
  // an end. Other keys are ignored. kPickEscape at once when the window is not open or has no
  // text row.
  int run();
  // The exit key that ended the last run, 0 when none did.
  int exitKey() const { return exitKey_; }

  int current() const { return current_; }
  int firstShown() const { return top_; }
  // Puts the bar on index (kept within the entries) for the next run.
  void setCurrent(int index);

 private:
  int rows() const { return window_.textRows(); }
  int lastTop() const;
  void place(int index, int top);
  void drawRow(int index);

  Window& window_;
  int count_;
  uint8_t barAttr_;
  DrawEntry draw_;
  HighlightMoved moved_;
  std::vector<int> exitKeys_;
  int current_ = 0;
  int top_ = 0;  // the entry on the first text row
  int exitKey_ = 0;
};

}  // namespace uikit
