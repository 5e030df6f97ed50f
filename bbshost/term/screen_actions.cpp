/*
 * Turns the parser's events into changes of one ScreenModel, which holds the cursor, the cells and
 * the current attribute. Computed cursor positions go through gotoXY(), whose clamping lets the
 * arithmetic here overshoot the edges. Printing, fills and area scrolls are charged to work(),
 * which can set stopped_; the parser asks for that between bytes and glyphs, so an event already
 * begun runs to its end.
 */
#include "bbshost/term/screen_actions.h"

#include <algorithm>

#include "bbshost/term/terminal_codes.h"

namespace bbshost {

namespace {

constexpr int kCols = ScreenModel::kColumns;
constexpr int kRows = ScreenModel::kCallerRows;
constexpr uint8_t kFormFeed = 0x0C;

// A zero counts as missing: ESC[A and ESC[0A both move up one row.
int Arg(const int* params, int count, int k, int otherwise) {
  return k < count && params[k] != 0 ? params[k] : otherwise;
}

}  // namespace

// Counts cells touched; looks for a stop request now and then, since a long repeat may have
// no line feed to look at.
void ScreenActions::work(long cells) {
  work_ += cells;
  if (work_ > kMaxWork) {
    stopped_ = overWork_ = true;
  } else if (work_ - lastLook_ >= 65536) {
    // Remembering the total here spaces these stop calls at least 65536 cells apart.
    lastLook_ = work_;
    if (stop_ && stop_()) stopped_ = true;
  }
}

void ScreenActions::print(uint8_t glyph) {
  work(1);
  if (insert_) {
    const int r = s_.row();
    // Right to left, so that each cell is read before it is overwritten; the glyph in column 80
    // drops off.
    for (int c = kCols; c > s_.column(); --c) s_.set(c, r, s_.at(c - 1, r));
  }
  s_.put(glyph);
}

void ScreenActions::control(uint8_t byte) {
  if (byte == kFormFeed) {
    insert_ = false;
    // The attribute has to be set before clear(), which paints its blanks in it.
    if (avatar_) s_.setAttr(kAvatarClearAttr);
    s_.clear();
    return;
  }
  work(1);
  switch (byte) {
    case '\r': s_.carriageReturn(); break;
    case '\n':
      lineFeed();
      if (stop_ && stop_()) stopped_ = true;
      break;
    case '\b': s_.gotoXY(s_.column() - 1, s_.row()); break;
    // Stops lie at columns 1, 9, 17 and so on: from column 8, (7 / 8 + 1) * 8 + 1 gives 9; from
    // column 73 it gives 81, clamped to 80.
    case '\t': s_.gotoXY(((s_.column() - 1) / 8 + 1) * 8 + 1, s_.row()); break;
    default: break;  // a bell inside a screen file is noise
  }
}

// Down one row in the same column, scrolling at the bottom.
void ScreenActions::lineFeed() {
  const int column = s_.column();
  s_.newLine();
  s_.gotoXY(column, s_.row());
}

void ScreenActions::fill(int c1, int r1, int c2, int r2, Cell cell) {
  c1 = std::max(c1, 1);
  r1 = std::max(r1, 1);
  c2 = std::min(c2, kCols);
  r2 = std::min(r2, kRows);
  // An empty area is not charged, since a negative width or height would lower the total.
  if (c2 >= c1 && r2 >= r1) work(static_cast<long>(c2 - c1 + 1) * (r2 - r1 + 1));
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) s_.set(c, r, cell);
}

void ScreenActions::csi(uint8_t final, const int* p, int count) {
  const int col = s_.column(), row = s_.row();
  switch (final) {
    case 'm':
      if (count == 0) pen_.sgr(0);
      for (int k = 0; k < count; ++k) pen_.sgr(p[k]);
      s_.setAttr(pen_.attr());
      break;
    case 'H':
    case 'f': s_.gotoXY(Arg(p, count, 1, 1), Arg(p, count, 0, 1)); break;
    case 'A': s_.gotoXY(col, row - Arg(p, count, 0, 1)); break;
    case 'B': s_.gotoXY(col, row + Arg(p, count, 0, 1)); break;
    case 'C': s_.gotoXY(col + Arg(p, count, 0, 1), row); break;
    case 'D': s_.gotoXY(col - Arg(p, count, 0, 1), row); break;
    case 'J': {
      const int mode = count > 0 ? p[0] : 0;
      if (mode == 0) {
        fill(col, row, kCols, row, blank());
        fill(1, row + 1, kCols, kRows, blank());
      } else if (mode == 1) {
        fill(1, 1, kCols, row - 1, blank());
        fill(1, row, col, row, blank());
      } else if (mode == 2) {
        s_.clear();  // and home, as the PC's ANSI driver does
      }
      break;
    }
    case 'K': {
      const int mode = count > 0 ? p[0] : 0;
      if (mode == 0) fill(col, row, kCols, row, blank());
      if (mode == 1) fill(1, row, col, row, blank());
      if (mode == 2) fill(1, row, kCols, row, blank());
      break;
    }
    case 's':
      savedCol_ = col;
      savedRow_ = row;
      break;
    case 'u': s_.gotoXY(savedCol_, savedRow_); break;
    default: break;  // swallowed
  }
}

// The arguments are read without looking at their count; the parser sends a command only when all
// its argument bytes are present.
void ScreenActions::avatar(uint8_t command, const uint8_t* a, size_t) {
  if (command != kAvatarInsertMode) insert_ = false;  // insert mode lasts until the next command
  const int col = s_.column(), row = s_.row();
  switch (command) {
    case kAvatarSetAttr:  // blinking only through ^V^B
      s_.setAttr(a[0] & 0x7F);
      break;
    case kAvatarBlinkOn: s_.setAttr(s_.attr() | 0x80); break;
    case kAvatarUp: s_.gotoXY(col, row - 1); break;
    case kAvatarDown: s_.gotoXY(col, row + 1); break;
    case kAvatarLeft: s_.gotoXY(col - 1, row); break;
    case kAvatarRight: s_.gotoXY(col + 1, row); break;
    case kAvatarClearEol: s_.clearEol(); break;
    case kAvatarGoto: s_.gotoXY(a[1], a[0]); break;
    case kAvatarInsertMode: insert_ = true; break;
    case kAvatarScrollUp:
    case kAvatarScrollDown: scrollArea(command == kAvatarScrollUp, a[0], a[1], a[2], a[3], a[4]); break;
    case kAvatarClearArea:  // attr lines columns
      // Set first, because blank() reads the model's attribute. With 3 lines and 10 columns from
      // column 75, row 23, the area runs to column 84 and row 25, and fill() cuts it to 80 and 24.
      s_.setAttr(a[0]);
      fill(col, row, col + a[2] - 1, row + a[1] - 1, blank());
      break;
    case kAvatarFillArea:  // attr glyph lines columns
      s_.setAttr(a[0]);
      fill(col, row, col + a[3] - 1, row + a[2] - 1, Cell{a[1], a[0]});
      break;
    case kAvatarDeleteChar:  // the cell under the cursor
      for (int c = col; c < kCols; ++c) s_.set(c, row, s_.at(c + 1, row));
      s_.set(kCols, row, blank());
      break;
    default: break;  // ^V^Y's glyphs come as events of their own; unknown commands do nothing
  }
}

void ScreenActions::scrollArea(bool up, int lines, int upper, int left, int lower, int right) {
  work(static_cast<long>(kCols) * kRows);
  upper = std::clamp(upper, 1, kRows);
  lower = std::clamp(lower, 1, kRows);
  left = std::clamp(left, 1, kCols);
  right = std::clamp(right, 1, kCols);
  if (upper > lower || left > right) return;
  const int height = lower - upper + 1;
  if (lines == 0 || lines >= height) {
    fill(left, upper, right, lower, blank());
    return;
  }
  // Rows move in the order that reads each before it is overwritten. Scrolling rows 5 to 10 up by
  // 2 fills 5 to 8 from 7 to 10 and blanks 9 and 10; scrolling down fills 10 to 7 from 8 to 5 and
  // blanks 5 and 6.
  for (int k = 0; k < height - lines; ++k) {
    const int to = up ? upper + k : lower - k;
    const int from = up ? to + lines : to - lines;
    for (int c = left; c <= right; ++c) s_.set(c, to, s_.at(c, from));
  }
  if (up)
    fill(left, lower - lines + 1, right, lower, blank());
  else
    fill(left, upper, right, upper + lines - 1, blank());
}

}  // namespace bbshost
