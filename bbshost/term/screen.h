// The node's "video memory": 80 x 25 cells of a CP437 byte and a PC attribute.
// Rows 1-24 are the caller's screen, row 25 the host's status line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bbshost {

// Character then attribute: the layout of a PC's text video memory.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};
static_assert(sizeof(Cell) == 2);

class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;        // including the status line
  static constexpr int kCallerRows = 24;  // what the caller's terminal shows

  ScreenModel();

  // The caller's rows (1-24): cleared to blanks in the current attribute, cursor home.
  void clear();
  // Writes one glyph at the cursor and moves on; past column 80 the cursor goes to the
  // next row, and past row 24 the caller's rows scroll up.
  void put(uint8_t ch) {
    write(row_ - 1, column_ - 1, Cell{ch, attr_});
    if (++column_ > kColumns) newLine();
  }
  // Glyphs in a row, as put() would write them one by one.
  void putRun(const uint8_t* glyphs, size_t count) {
    while (count > 0) {
      const size_t room = static_cast<size_t>(kColumns - column_ + 1);
      const size_t n = count < room ? count : room;
      Cell* row = cells_[row_ - 1] + (column_ - 1);
      Cell* mirrored = mirror_ ? mirror_ + (row_ - 1) * kColumns + (column_ - 1) : nullptr;
      for (size_t i = 0; i < n; ++i) {
        row[i] = Cell{glyphs[i], attr_};
        if (mirrored) mirrored[i] = row[i];
      }
      glyphs += n;
      count -= n;
      column_ += static_cast<int>(n);
      if (column_ > kColumns) newLine();
    }
  }
  void newLine();         // column 1 of the next row (scrolling at the bottom)
  void carriageReturn();  // column 1
  void gotoXY(int column, int row);  // clamped to the caller's screen
  void clearEol();        // cursor to column 80, in the current attribute; cursor stays

  void setAttr(uint8_t attr) { attr_ = attr; }
  uint8_t attr() const { return attr_; }
  int column() const { return column_; }
  int row() const { return row_; }

  const Cell& at(int column, int row) const { return cells_[row - 1][column - 1]; }
  void set(int column, int row, Cell cell) { write(row - 1, column - 1, cell); }
  // Every cell written is written there too: the local console's video memory, which local
  // windows may cover without the caller's screen knowing.
  void setMirror(Cell* video) { mirror_ = video; }
  // The CP437 bytes of a row, 80 of them.
  std::string rowText(int row) const;
  // Writes text on the status line (row 25) in attr, blank-padded; the cursor does not move.
  void setStatusLine(const std::string& text, uint8_t attr);

 private:
  void scrollUp();
  void write(int r, int c, Cell cell) {
    cells_[r][c] = cell;
    if (mirror_) mirror_[r * kColumns + c] = cell;
  }

  Cell cells_[kRows][kColumns];
  int column_ = 1;
  int row_ = 1;
  uint8_t attr_ = 0x07;
  Cell* mirror_ = nullptr;
};

}  // namespace bbshost
