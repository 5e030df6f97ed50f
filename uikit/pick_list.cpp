/*
 * Keeps a highlighted entry and a scroll position over a list that may be longer than its window,
 * and redraws as little as a move allows. Moves go through place(), which settles both values
 * together; run() then compares them with what it last drew to choose between a full page and two
 * rows. Both values outlive a run, so the next one starts where the last ended.
 */
#include "uikit/pick_list.h"

#include <algorithm>

#include "host/key_codes.h"

namespace uikit {

PickList::PickList(Window& window, int count, uint8_t barAttr, DrawEntry draw, HighlightMoved moved,
                   std::vector<int> exitKeys)
    : window_(window),
      count_(std::max(0, count)),
      barAttr_(barAttr),
      draw_(std::move(draw)),
      moved_(std::move(moved)),
      exitKeys_(std::move(exitKeys)) {
  // Exit keys compare with what GetKey returns.
  for (int& key : exitKeys_) key = KeyAsTyped(key);
}

// For 64 entries on 19 rows this is 45, which puts the last entry on the last row.
int PickList::lastTop() const { return std::max(0, count_ - std::max(1, rows())); }

// Clamps both values first, then scrolls just far enough to show the entry: index 40 with top 0
// and 19 rows gives top 40 - 19 + 1 = 22.
void PickList::place(int index, int top) {
  current_ = std::clamp(index, 0, std::max(0, count_ - 1));
  top = std::clamp(top, 0, lastTop());
  const int shown = std::max(1, rows());
  if (current_ < top) top = current_;
  if (current_ >= top + shown) top = current_ - shown + 1;
  top_ = top;
}

void PickList::setCurrent(int index) { place(index, top_); }

void PickList::drawRow(int index) {
  const int row = window_.textTop() + (index - top_);
  const int column = window_.textLeft();
  PutScreenBlanks(column, row, window_.textColumns(), window_.textAttribute());
  if (index >= count_) return;
  if (draw_) draw_(index, column, row);
  if (index == current_)
    for (int c = column; c < column + window_.textColumns(); ++c) SetCellAttribute(c, row, barAttr_);
}

int PickList::run() {
  exitKey_ = 0;
  if (!window_.isOpen() || rows() <= 0) return kPickEscape;
  place(current_, top_);
  // No entry has index -1, so the first pass draws the whole page and reports the highlight.
  int shownTop = -1, shownCurrent = -1, reported = -1;
  for (;;) {
    {
      // One refresh for the entries and whatever the highlight callback writes.
      ScreenBatch batch;
      if (shownTop != top_) {
        for (int i = 0; i < rows(); ++i) drawRow(top_ + i);
      } else if (shownCurrent != current_) {
        drawRow(shownCurrent);
        drawRow(current_);
      }
      shownTop = top_;
      shownCurrent = current_;
      if (moved_ && count_ > 0 && reported != current_) moved_(current_);
      reported = current_;
    }
    const int key = GetKey();
    // Exit keys are tested before the switch, so one that is also a movement key ends the run.
    if (std::find(exitKeys_.begin(), exitKeys_.end(), key) != exitKeys_.end()) {
      exitKey_ = key;
      return kPickExitKey;
    }
    switch (key) {
      case HOST_KEY_ESCAPE: return kPickEscape;
      case HOST_KEY_ENTER:
        if (count_ > 0) return current_;
        break;
      case HOST_KEY_UP: place(current_ - 1, top_); break;
      case HOST_KEY_DOWN: place(current_ + 1, top_); break;
      case HOST_KEY_PAGE_UP: place(current_ - rows(), top_ - rows()); break;
      case HOST_KEY_PAGE_DOWN: place(current_ + rows(), top_ + rows()); break;
      case HOST_KEY_HOME: place(0, 0); break;
      case HOST_KEY_END: place(count_ - 1, lastTop()); break;
      default: break;
    }
  }
}

}  // namespace uikit
