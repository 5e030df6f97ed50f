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
  // A copy is a model of its own: it has the cells, the cursor and the generations, but an id
  // of its own, so that what a sender remembers of one is never taken for the other.
  ScreenModel(const ScreenModel& other);
  ScreenModel& operator=(const ScreenModel& other);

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
      const size_t room = static_cast<size_t>(kColumns) - static_cast<size_t>(column_) + 1;
      const size_t n = count < room ? count : room;
      Cell* row = cells_[row_ - 1] + (column_ - 1);
      Cell* mirrored = mirror_ ? mirror_ + static_cast<ptrdiff_t>(row_ - 1) * kColumns + (column_ - 1) : nullptr;
      bool changed = false;
      for (size_t i = 0; i < n; ++i) {
        const Cell cell{glyphs[i], attr_};
        changed = changed || !(row[i] == cell);
        row[i] = cell;
        if (mirrored) mirrored[i] = cell;
      }
      if (changed) ++generation_[row_ - 1];
      glyphs += n;
      count -= n;
      column_ += static_cast<int>(n);
      if (column_ > kColumns) newLine();
    }
  }
  void newLine();                    // column 1 of the next row (scrolling at the bottom)
  void carriageReturn();             // column 1
  void gotoXY(int column, int row);  // clamped to the caller's screen
  void clearEol();                   // cursor to column 80, in the current attribute; cursor stays

  void setAttr(uint8_t attr) { attr_ = attr; }
  uint8_t attr() const { return attr_; }
  int column() const { return column_; }
  int row() const { return row_; }

  const Cell& at(int column, int row) const { return cells_[row - 1][column - 1]; }
  void set(int column, int row, Cell cell) { write(row - 1, column - 1, cell); }
  // Every cell written is written there too: the local console's video memory, which local
  // windows may cover without the caller's screen knowing.
  void setMirror(Cell* video) { mirror_ = video; }
  // Which model this is, never 0, and different for every model made in the process.
  uint64_t id() const { return id_; }
  // Counts the changes of a row (1-25): a write that leaves a cell as it was does not count.
  // A sender that remembers a row's generation knows the row has not changed while it stays
  // the same; each sender keeps its own, so any number of them can follow one model.
  uint64_t generation(int row) const { return generation_[row - 1]; }

  // The CP437 bytes of a row, 80 of them.
  std::string rowText(int row) const;
  // Writes text on the status line (row 25) in attr, blank-padded; the cursor does not move.
  void setStatusLine(const std::string& text, uint8_t attr);
  // Whether a module's windows are open over the local video memory. Meanwhile the status
  // line's writes stay in the model, the video memory keeping the bottom row the windows put
  // there, and the local consoles show no cursor (it would blink on a window's frame). When
  // they close, the model's status line goes back into the video memory.
  void setLocalWindows(bool open);
  bool localWindows() const { return localWindows_; }

 private:
  void scrollUp();
  // Every change of a cell goes through here or putRun(), which count it in the row's
  // generation.
  void write(int r, int c, Cell cell) {
    if (!(cells_[r][c] == cell)) {
      cells_[r][c] = cell;
      ++generation_[r];
    }
    if (mirror_ && !(localWindows_ && r == kRows - 1)) mirror_[r * kColumns + c] = cell;
  }
  static uint64_t NewId();

  Cell cells_[kRows][kColumns];
  uint64_t generation_[kRows] = {};
  uint64_t id_ = NewId();
  int column_ = 1;
  int row_ = 1;
  uint8_t attr_ = 0x07;
  Cell* mirror_ = nullptr;
  bool localWindows_ = false;
};

}  // namespace bbshost
