// The byte vocabulary of a terminal kind whose cursor can go anywhere: what the encoder's cost
// search asks for every step it weighs, and so what each step costs (the bytes' length). CR,
// CR LF, BS and writing glyphs are every dialect's and stay with the search.
//
// A plain terminal has no dialect: it cannot move up, so it is written as a page instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace bbshost {

class Dialect {
 public:
  virtual ~Dialect() = default;

  // From attribute `from` (-1: not known) to `to`.
  virtual std::string attr(int from, uint8_t to) const = 0;
  virtual std::string moveTo(int column, int row) const = 0;
  virtual std::string up(int n) const = 0;
  virtual std::string down(int n) const = 0;
  virtual std::string right(int n) const = 0;
  virtual std::string left(int n) const = 0;
  // From the cursor to the end of its line, in the background in effect.
  virtual std::string clearToEndOfLine() const = 0;
  // From the cursor to the end of the screen; empty when the dialect has no such command.
  virtual std::string clearToEndOfScreen() const = 0;
  // The caller rows move up by n lines, as text scrolls; what comes up into the rows at the
  // bottom is not known. Empty bytes when the dialect has no such command.
  struct ScrollUp {
    std::string bytes;
    bool fromHome;  // it moves the lines from the cursor's down: the cursor goes to (1, 1) first
  };
  virtual ScrollUp scrollUp(int n) const = 0;
  // n glyphs at the cursor, each of the bytes `glyph`; empty when the dialect cannot repeat it.
  virtual std::string repeat(const std::string& glyph, int n) const = 0;

  struct ClearScreen {
    std::string bytes;
    int attr;    // what the screen clears in and the terminal writes in afterwards; -1: the
                 // attribute in effect, which then stays
    bool homes;  // the cursor is at (1, 1) afterwards; otherwise where it is is not known
  };
  virtual ClearScreen clearScreen() const = 0;

  // The lengths of the bytes above, which is all the cost search weighs: looked up, since it
  // weighs far more steps than it takes. An attribute change costs what going there from an
  // unknown attribute costs, or less where the dialect can change only what differs: which of
  // bold and blink turn on and which colours change picks that cost. A test holds all of it
  // against attr() for every pair; a table of every pair would take 64 KB a dialect.
  int attrCost(int from, uint8_t to) const {
    const int fromUnknown = attrFromUnknown_[to];
    if (from < 0 || (from & ~to & mustReset_)) return fromUnknown;
    const int turnedOn = to & ~from, changed = to ^ from;
    const int which = ((turnedOn & 0x08) ? 1 : 0) | ((turnedOn & 0x80) ? 2 : 0) | ((changed & 0x07) ? 4 : 0) |
                      ((changed & 0x70) ? 8 : 0);
    return std::min<int>(attrChange_[which], fromUnknown);
  }
  int moveToCost(int column, int row) const { return moveToCost_[row - 1][column - 1]; }
  int upCost(int n) const { return upCost_[n]; }
  int downCost(int n) const { return downCost_[n]; }
  int rightCost(int n) const { return rightCost_[n]; }
  int leftCost(int n) const { return leftCost_[n]; }
  // n glyphs of `glyphBytes` bytes each; 0 when the dialect cannot repeat such a glyph.
  int repeatCost(int glyphBytes, int n) const { return repeatCost_[glyphBytes][n]; }

  static constexpr int kMaxColumns = 80;
  static constexpr int kMaxRows = 25;

 protected:
  // Fills the tables above from the dialect's own bytes; each dialect's constructor calls it.
  void measure();
  // What changing only what differs costs, by what differs (bit 0: bold turns on, 1: blink
  // turns on, 2: the foreground changes, 3: the background changes; 255 where the dialect
  // cannot), and the bits of an attribute that only going there from anywhere turns off.
  void attrChanges(const uint8_t (&costs)[16], uint8_t mustReset) {
    std::copy(costs, costs + 16, attrChange_);
    mustReset_ = mustReset;
  }

 private:
  uint8_t attrFromUnknown_[256] = {};
  uint8_t attrChange_[16] = {};
  uint8_t mustReset_ = 0;
  uint8_t moveToCost_[kMaxRows][kMaxColumns] = {};
  uint8_t upCost_[kMaxRows + 1] = {};
  uint8_t downCost_[kMaxRows + 1] = {};
  uint8_t rightCost_[kMaxColumns + 1] = {};
  uint8_t leftCost_[kMaxColumns + 1] = {};
  uint8_t repeatCost_[5][kMaxColumns + 1] = {};
};

// ANSI-BBS: SGR, CUP, the relative moves, EL, ED and DL; REP (ESC [ n b) only with
// `repeats`, for terminals known to carry it out: one that does not would leave the cells
// it should have filled as they were.
const Dialect& AnsiDialect(bool repeats);
// AVT/0: ^L, ^Y and ^V^A to ^V^H, which AVT/0+ terminals know as well. With `plus`, for
// AVT/0+ terminals only, also ^V^J, which scrolls the caller rows.
const Dialect& AvatarDialect(bool plus);

}  // namespace bbshost
