/*
 * Keeps a grid of character and attribute cells together with a cursor that counts from 1, while
 * the arrays count from 0. Caller output writes, wraps and scrolls within the first kCallerRows
 * rows; setStatusLine writes row kRows directly and ignores the cursor. Each change to the cells
 * ends in touch().
 */
#include "screen.h"

#include <algorithm>

namespace bbshost {

ScreenModel::ScreenModel() = default;

void ScreenModel::clear() {
  for (int r = 0; r < kCallerRows; ++r)
    for (auto& cell : cells_[r]) cell = Cell{' ', attr_};
  column_ = 1;
  row_ = 1;
  touch();
}

void ScreenModel::put(uint8_t ch) {
  cells_[row_ - 1][column_ - 1] = Cell{ch, attr_};
  touch();
  // Wraps as soon as column kColumns is filled, so a character put in the bottom right cell
  // scrolls at once.
  if (++column_ > kColumns) newLine();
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
  for (int c = column_; c <= kColumns; ++c) cells_[row_ - 1][c - 1] = Cell{' ', attr_};
  touch();
}

std::string ScreenModel::rowText(int row) const {
  std::string text(kColumns, ' ');
  for (int c = 0; c < kColumns; ++c) text[c] = static_cast<char>(cells_[row - 1][c].ch);
  return text;
}

void ScreenModel::setStatusLine(const std::string& text, uint8_t attr) {
  for (int c = 0; c < kColumns; ++c) {
    uint8_t ch = c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c]) : ' ';
    cells_[kRows - 1][c] = Cell{ch, attr};
  }
  touch();
}

void ScreenModel::scrollUp() {
  for (int r = 1; r < kCallerRows; ++r) std::copy(cells_[r], cells_[r] + kColumns, cells_[r - 1]);
  for (auto& cell : cells_[kCallerRows - 1]) cell = Cell{' ', attr_};
  touch();
}

}  // namespace bbshost
