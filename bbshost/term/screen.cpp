/*
 * Keeps the cells, cursor and attribute that the drawing calls share. Cursor positions count from
 * 1 and are turned into indexes from 0 for write(), which counts real changes per row and passes
 * each cell on to the mirror. Here only copying a model and closing the local windows move cells
 * around write().
 */
#include "bbshost/term/screen.h"

#include <algorithm>
#include <atomic>

namespace bbshost {

ScreenModel::ScreenModel() = default;

// id_ is missing from the list, so its initializer in the class runs and draws a fresh number.
ScreenModel::ScreenModel(const ScreenModel& other)
    : column_(other.column_),
      row_(other.row_),
      attr_(other.attr_),
      mirror_(other.mirror_),
      localWindows_(other.localWindows_) {
  std::copy(&other.cells_[0][0], &other.cells_[0][0] + static_cast<ptrdiff_t>(kRows) * kColumns, &cells_[0][0]);
  std::copy(other.generation_, other.generation_ + kRows, generation_);
}

ScreenModel& ScreenModel::operator=(const ScreenModel& other) {
  if (this == &other) return *this;
  std::copy(&other.cells_[0][0], &other.cells_[0][0] + static_cast<ptrdiff_t>(kRows) * kColumns, &cells_[0][0]);
  std::copy(other.generation_, other.generation_ + kRows, generation_);
  column_ = other.column_;
  row_ = other.row_;
  attr_ = other.attr_;
  mirror_ = other.mirror_;
  localWindows_ = other.localWindows_;
  id_ = NewId();  // other contents, whatever the generations say: its senders compare it all
  return *this;
}

// Counting starts at 1, which keeps 0 unused; relaxed order is enough because only uniqueness
// matters.
uint64_t ScreenModel::NewId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void ScreenModel::clear() {
  for (int r = 0; r < kCallerRows; ++r)
    for (int c = 0; c < kColumns; ++c) write(r, c, Cell{' ', attr_});
  column_ = 1;
  row_ = 1;
}

void ScreenModel::newLine() {
  column_ = 1;
  if (row_ == kCallerRows)
    scrollUp();
  else
    ++row_;
}

void ScreenModel::carriageReturn() { column_ = 1; }

void ScreenModel::gotoXY(int column, int row) {
  column_ = std::clamp(column, 1, kColumns);
  row_ = std::clamp(row, 1, kCallerRows);
}

void ScreenModel::clearEol() {
  for (int c = column_; c <= kColumns; ++c) write(row_ - 1, c - 1, Cell{' ', attr_});
}

std::string ScreenModel::rowText(int row) const {
  std::string text(kColumns, ' ');
  for (int c = 0; c < kColumns; ++c) text[c] = static_cast<char>(cells_[row - 1][c].ch);
  return text;
}

void ScreenModel::setStatusLine(const std::string& text, uint8_t attr) {
  for (int c = 0; c < kColumns; ++c) {
    uint8_t ch = c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c]) : ' ';
    write(kRows - 1, c, Cell{ch, attr});
  }
}

void ScreenModel::setLocalWindows(bool open) {
  // Only the step from open to closed restores the row; a repeated close leaves the video memory
  // alone.
  const bool closing = localWindows_ && !open;
  localWindows_ = open;
  if (closing && mirror_)
    std::copy(cells_[kRows - 1], cells_[kRows - 1] + kColumns, mirror_ + static_cast<ptrdiff_t>(kRows - 1) * kColumns);
}

// Top down, each row is read before it is overwritten; the other way would copy row 24 into all
// the rows above.
void ScreenModel::scrollUp() {
  for (int r = 1; r < kCallerRows; ++r)
    for (int c = 0; c < kColumns; ++c) write(r - 1, c, cells_[r][c]);
  for (int c = 0; c < kColumns; ++c) write(kCallerRows - 1, c, Cell{' ', attr_});
}

}  // namespace bbshost
