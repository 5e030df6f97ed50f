// A small AVATAR terminal for tests: AVT/0 with ^Y repeat, over an 80 x 24 grid of glyph and
// PC attribute; as an AVT/0+ terminal also ^V^J and ^V^K, which scroll an area. It wraps as
// soon as column 80 is written and scrolls at the bottom, as the strictest terminals do.
// Anything it does not know is counted, never guessed at: an AVT/0 terminal does not know
// the AVT/0+ commands.
#pragma once

#include <cstdint>
#include <string_view>

#include "bbshost/term/cp437.h"

namespace bbshost_test {

struct GridCell {
  char32_t glyph = ' ';
  uint8_t attr = 0x07;
};

class AvatarDecoder {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 24;

  // utf8: glyphs arrive in UTF-8; otherwise as CP437 bytes. avt0Plus: an AVT/0+ terminal.
  explicit AvatarDecoder(bool utf8, bool avt0Plus = false) : utf8_(utf8), avt0Plus_(avt0Plus) {}

  void feed(std::string_view bytes) {
    for (char ch : bytes) step(static_cast<uint8_t>(ch));
  }

  const GridCell& at(int column, int row) const { return cells_[row - 1][column - 1]; }
  int column() const { return column_; }
  int row() const { return row_; }
  uint8_t attr() const { return attr_; }

  int commands() const { return commands_; }  // ^L, ^Y and ^V commands carried out
  int bells() const { return bells_; }
  int strays() const { return strays_; }                                 // control bytes that are no command
  int badArguments() const { return badArguments_; }                     // a move off the screen, a repeat of 0
  int scrolls() const { return scrolls_; }                               // lines that left the top by a line feed
  int areaScrolls() const { return areaScrolls_; }                       // ^V^J and ^V^K carried out
  bool idle() const { return state_ == State::Text && utf8Need_ == 0; }  // no command half read

 private:
  enum class State { Text, Command, Attr, Row, Column, RepeatChar, RepeatCount, Area };

  void step(uint8_t b) {
    switch (state_) {
      case State::Text: text(b); return;
      case State::Command: command(b); return;
      case State::Attr:
        attr_ = b & 0x7F;
        done();
        return;
      case State::Row:
        argRow_ = b;
        state_ = State::Column;
        return;
      case State::Column:
        if (argRow_ < 1 || argRow_ > kRows || b < 1 || b > kColumns) {
          ++badArguments_;
        } else {
          row_ = argRow_;
          column_ = b;
        }
        done();
        return;
      case State::RepeatChar:
        argChar_ = b;
        state_ = State::RepeatCount;
        return;
      case State::RepeatCount:
        if (b == 0 || argChar_ < 0x20 || (utf8_ && argChar_ >= 0x80)) ++badArguments_;
        for (int i = 0; i < b; ++i) print(glyphOfByte(argChar_));
        done();
        return;
      case State::Area:
        area_[areaArgs_++] = b;
        if (areaArgs_ == 5) {
          scrollArea();
          done();
        }
        return;
    }
  }

  // ^V^J (up) or ^V^K (down): lines, then the area's upper row, left column, lower row and
  // right column. What the scroll leaves is blank in the attribute in effect; so is the whole
  // area for 0 lines or as many as it has, or more. The cursor stays.
  void scrollArea() {
    const int lines = area_[0], upper = area_[1], left = area_[2], lower = area_[3], right = area_[4];
    if (upper < 1 || lower > kRows || upper > lower || left < 1 || right > kColumns || left > right) {
      ++badArguments_;
      return;
    }
    ++areaScrolls_;
    const int height = lower - upper + 1;
    const int moved = lines == 0 || lines >= height ? 0 : height - lines;
    for (int k = 0; k < height; ++k) {
      const int to = areaUp_ ? upper + k : lower - k;
      const int from = areaUp_ ? to + lines : to - lines;
      for (int c = left; c <= right; ++c)
        cells_[to - 1][c - 1] = k < moved ? cells_[from - 1][c - 1] : GridCell{' ', attr_};
    }
  }

  void text(uint8_t b) {
    if (utf8Need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        utf8Cp_ = utf8Cp_ << 6 | (b & 0x3F);
        if (--utf8Need_ == 0) print(utf8Cp_);
        return;
      }
      utf8Need_ = 0;
      ++badArguments_;  // a broken UTF-8 sequence
    }
    switch (b) {
      case 0x0C:  // clear, home, cyan
        for (auto& line : cells_)
          for (auto& cell : line) cell = GridCell{' ', 0x03};
        attr_ = 0x03;
        column_ = row_ = 1;
        ++commands_;
        return;
      case 0x16: state_ = State::Command; return;
      case 0x19: state_ = State::RepeatChar; return;
      case 0x07: ++bells_; return;
      case '\r': column_ = 1; return;
      case '\n': lineFeed(); return;
      case '\b':
        if (column_ > 1) --column_;
        return;
      default: break;
    }
    if (b < 0x20 || b == 0x7F) {
      ++strays_;
      return;
    }
    if (utf8_ && b >= 0x80) {
      if (b >= 0xC2 && b <= 0xDF) {
        utf8Need_ = 1, utf8Cp_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        utf8Need_ = 2, utf8Cp_ = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        utf8Need_ = 3, utf8Cp_ = b & 0x07;
      } else {
        ++badArguments_;
      }
      return;
    }
    print(glyphOfByte(b));
  }

  void command(uint8_t b) {
    switch (b) {
      case 0x01: state_ = State::Attr; return;
      case 0x02: attr_ |= 0x80; break;
      case 0x03:
        if (row_ > 1) --row_;
        break;
      case 0x04:
        if (row_ < kRows) ++row_;
        break;
      case 0x05:
        if (column_ > 1) --column_;
        break;
      case 0x06:
        if (column_ < kColumns) ++column_;
        break;
      case 0x07:
        for (int c = column_; c <= kColumns; ++c) cells_[row_ - 1][c - 1] = GridCell{' ', attr_};
        break;
      case 0x08: state_ = State::Row; return;
      case 0x0A:
      case 0x0B:
        if (!avt0Plus_) {
          ++strays_;
          state_ = State::Text;
          return;
        }
        areaUp_ = b == 0x0A;
        areaArgs_ = 0;
        state_ = State::Area;
        return;
      default:
        ++strays_;
        state_ = State::Text;
        return;
    }
    done();
  }

  void done() {
    ++commands_;
    state_ = State::Text;
  }

  char32_t glyphOfByte(uint8_t b) const { return utf8_ ? b : bbshost::Cp437ToUnicode(b); }

  void print(char32_t glyph) {
    cells_[row_ - 1][column_ - 1] = GridCell{glyph, attr_};
    if (++column_ > kColumns) {
      column_ = 1;
      lineFeed();
    }
  }

  void lineFeed() {
    if (row_ < kRows) {
      ++row_;
      return;
    }
    ++scrolls_;
    for (int r = 1; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) cells_[r - 1][c] = cells_[r][c];
    for (auto& cell : cells_[kRows - 1]) cell = GridCell{' ', attr_};
  }

  bool utf8_;
  bool avt0Plus_;
  GridCell cells_[kRows][kColumns];
  int column_ = 1;
  int row_ = 1;
  uint8_t attr_ = 0x07;
  State state_ = State::Text;
  uint8_t argRow_ = 0;
  uint8_t argChar_ = 0;
  int utf8Need_ = 0;
  char32_t utf8Cp_ = 0;
  int commands_ = 0;
  int bells_ = 0;
  int strays_ = 0;
  int badArguments_ = 0;
  int scrolls_ = 0;
  bool areaUp_ = true;
  uint8_t area_[5] = {};
  int areaArgs_ = 0;
  int areaScrolls_ = 0;
};

}  // namespace bbshost_test
