#include "bbshost/term/screen.h"

#include <algorithm>

namespace bbshost {

ScreenModel::ScreenModel() = default;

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

void ScreenModel::scrollUp() {
  for (int r = 1; r < kCallerRows; ++r)
    for (int c = 0; c < kColumns; ++c) write(r - 1, c, cells_[r][c]);
  for (int c = 0; c < kColumns; ++c) write(kCallerRows - 1, c, Cell{' ', attr_});
}

}  // namespace bbshost
