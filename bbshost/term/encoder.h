// Caller output: the bytes that bring the caller's terminal from what it shows to what the
// screen model holds, for ANSI-BBS and AVATAR terminals, in CP437 or UTF-8.
//
// ANSI uses SGR, CUP, the relative moves, EL, ED (whole screen and to its end), DL for text
// that scrolled, and REP for runs where the terminal is known to carry it out; AVATAR uses
// ^L, ^Y and the ^V commands of AVT/0, and for AVT/0+ terminals ^V^J for text that scrolled
// (dialect.h). Both use CR, CR LF and BS, and write cells over
// again (one by one, or as a repeat of one glyph) where that is shorter than a move. A row's
// cells of an attribute that recurs in short runs, such as a menu's hot keys, may go in a pass
// of their own, along the row or at the end of the screen, where that saves attribute
// changes. Each way is costed in bytes and the shortest kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bbshost/term/cp437.h"
#include "bbshost/term/screen.h"

namespace bbshost {

class Dialect;

// Plain: a terminal that knows no control sequence at all. It is sent text, CR LF and blanks
// to move forward; colours are dropped.
enum class TerminalKind { Ansi, Avt0, Avt0Plus, Plain };

// The kind the caller record's attribute bits ask for. An AVATAR mode wins over the ANSI bit
// (an AVATAR caller has ANSI set too, for the .ANS screens); with neither the caller is plain.
TerminalKind TerminalKindOf(uint32_t userAttributes);

// Whether an ANSI terminal that names itself so (the telnet terminal type) is known to carry
// out REP, ESC [ n b. Only terminals written for BBSs that are known to do it say yes: one
// that ignores the sequence would leave the run's cells as they were.
bool TerminalTypeKnowsRepeat(std::string_view terminalType);

// What the host believes the caller's terminal shows: the caller rows, the cursor and the
// attribute the terminal writes in.
struct TerminalState {
  static constexpr int kColumns = ScreenModel::kColumns;
  static constexpr int kRows = ScreenModel::kCallerRows;

  Cell cells[kRows][kColumns];
  bool contentsKnown = false;  // false: anything may be on the screen; the next update repaints
  bool cursorKnown = false;
  // Set after a glyph in column 80. Terminals disagree on where the cursor is then (some are
  // on the next row already, others wait in column 80), but all put the next glyph at column 1
  // of the next row: column and row say where that is, and only a glyph or an absolute move is
  // safe from here.
  bool afterLastColumn = false;
  int column = 1;
  int row = 1;
  int attr = -1;  // -1: unknown
  // Rows whose cells are not known: those a line deletion pulled up from below row 24, where a
  // taller terminal keeps whatever it has.
  bool rowUnknown[kRows] = {};

  // The model the last encode() into this state was of (its id; 0: none yet), its caller
  // rows' generations and its cursor then.
  uint64_t modelId = 0;
  uint64_t generation[kRows] = {};
  int modelColumn = 0;
  int modelRow = 0;
  // Whether that encode() left the terminal showing every caller row of the model, as it
  // does where the encoder has a dialect (a plain terminal's page may leave rows below its
  // cursor for later). Then a row whose generation is still the one kept here looks right
  // without a comparison of its cells.
  bool rowsShown = false;

  // Whether the last encode() into this state was of the model as it is now: then encoding
  // it again appends nothing.
  bool encodedFrom(const ScreenModel& model) const {
    if (modelId != model.id() || modelColumn != model.column() || modelRow != model.row()) return false;
    for (int r = 1; r <= kRows; ++r)
      if (generation[r - 1] != model.generation(r)) return false;
    return true;
  }

  const Cell& at(int c, int r) const { return cells[r - 1][c - 1]; }
  Cell& at(int c, int r) { return cells[r - 1][c - 1]; }
};

class Encoder {
 public:
  // ansiRepeats: the terminal, if ANSI, carries out REP (TerminalTypeKnowsRepeat).
  Encoder(TerminalKind kind, bool utf8, bool ansiRepeats = false);

  TerminalKind kind() const { return kind_; }
  bool utf8() const { return utf8_; }
  bool ansiRepeats() const { return ansiRepeats_; }

  // Appends the bytes that make a terminal showing `shown` show the caller rows and the
  // cursor of `model`, and updates `shown` to what the terminal shows after them. Nothing is
  // appended when the terminal shows the model already. Column 80 of row 24 is never written:
  // a terminal that wraps at once would scroll. Of the rows, only those that changed since
  // the last encode of the same model into `shown` are compared cell by cell (all of them
  // for a plain terminal).
  //
  // A plain terminal cannot go back up. It is sent the model's rows down to the cursor's, as
  // a page: what changed further down waits until the cursor gets there, and a change above
  // the terminal's cursor row starts a new page below what it shows. Column 80 is never
  // written there: whether such a terminal wraps after it, before a CR LF, is not known.
  void encode(const ScreenModel& model, TerminalState& shown, std::string& out) const;

  // Whether a cell of the terminal looks like a cell of the model: the same glyph as this
  // encoder sends it, in the same colours; for a blank only the background counts. Asked of
  // nearly every cell the encoder looks at, so it stays inline.
  bool looksSame(const Cell& a, const Cell& b) const {
    if (a == b) return true;
    const char32_t glyph = shownGlyph(a.ch);
    if (glyph != shownGlyph(b.ch)) return false;
    if (glyph == U' ') return ((a.attr ^ b.attr) & 0x70) == 0;
    return a.attr == b.attr;
  }
  // The bytes of one cell's glyph: never a control byte.
  void appendGlyph(std::string& out, uint8_t ch) const;
  // How many bytes appendGlyph() appends for the byte.
  int glyphBytes(uint8_t ch) const { return glyphBytes_[ch]; }

 private:
  friend class EncodePass;
  // The glyph a terminal shows for the byte as this encoder sends it.
  char32_t shownGlyph(uint8_t ch) const { return utf8_ ? Cp437ToUnicode(ch) : Cp437RawByte(ch); }
  void encodePlain(const ScreenModel& model, TerminalState& shown, std::string& out) const;
  static void remember(const ScreenModel& model, TerminalState& shown, bool rowsShown);

  TerminalKind kind_;
  bool utf8_;
  bool ansiRepeats_;
  uint8_t glyphBytes_[256];
  const Dialect* dialect_ = nullptr;  // none for a plain terminal
};

}  // namespace bbshost
