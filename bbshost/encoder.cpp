#include "encoder.h"

#include <cstdio>

#include <algorithm>
#include <optional>
#include <utility>

#include "cp437.h"
#include "host/user_record.h"

namespace bbshost {

TerminalKind TerminalKindOf(uint32_t userAttributes) {
  switch (userAttributes & USER_ATTR_AVATAR_MODE) {
    case USER_AVATAR_NONE:
      return (userAttributes & USER_ATTR_ANSI) ? TerminalKind::Ansi : TerminalKind::Plain;
    case USER_AVATAR_AVT0PLUS:
      return TerminalKind::Avt0Plus;
    default:  // AVT/0, and the mode bit pattern no module writes: AVATAR of the plain kind
      return TerminalKind::Avt0;
  }
}

namespace {
constexpr int kColumns = TerminalState::kColumns;
constexpr int kRows = TerminalState::kRows;

constexpr char kAvatar = '\x16';        // ^V: an AVATAR command follows
constexpr char kAvatarRepeat = '\x19';  // ^Y ch n
constexpr char kAvatarClear = '\x0C';   // ^L: clears, homes, and writes in kAvatarClearAttr
constexpr uint8_t kAvatarClearAttr = 0x03;

// PC colour numbers (blue 1, red 4) to SGR's (red 1, blue 4).
constexpr char kSgrColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

int Background(int attr) { return (attr >> 4) & 7; }

// A terminal that wraps as soon as column 80 is written would scroll the caller rows from
// this cell, so it is never written.
bool Unwritable(int column, int row) { return column == kColumns && row == kRows; }

std::string Times(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

std::string Csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final;
  return s;
}

// ANSI: the reset form (0 first) is the only way to turn bold or blink off that every
// ANSI-BBS terminal knows; otherwise only what changes is sent.
std::string Sgr(int from, uint8_t to) {
  const bool bold = to & 0x08, blink = to & 0x80;
  const int fg = to & 7, bg = Background(to);
  std::string reset = "\x1b[0";
  if (bold) reset += ";1";
  if (blink) reset += ";5";
  if (fg != 7) reset += {';', '3', kSgrColour[fg]};
  if (bg != 0) reset += {';', '4', kSgrColour[bg]};
  reset += 'm';
  if (from < 0 || ((from & 0x08) && !bold) || ((from & 0x80) && !blink)) return reset;
  std::string change;
  auto add = [&](std::initializer_list<char> param) {
    change += change.empty() ? "\x1b[" : ";";
    change += param;
  };
  if (bold && !(from & 0x08)) add({'1'});
  if (blink && !(from & 0x80)) add({'5'});
  if (fg != (from & 7)) add({'3', kSgrColour[fg]});
  if (bg != Background(from)) add({'4', kSgrColour[bg]});
  change += 'm';
  return change.size() <= reset.size() ? change : reset;
}

// AVATAR: ^V^A takes the attribute without its blink bit and turns blink off; ^V^B turns it on.
std::string AvatarAttr(int from, uint8_t to) {
  if (from >= 0 && (to & 0x80) && from == (to & 0x7F)) return {kAvatar, '\x02'};
  std::string s = {kAvatar, '\x01', static_cast<char>(to & 0x7F)};
  if (to & 0x80) s += {kAvatar, '\x02'};
  return s;
}
}  // namespace

char32_t Encoder::shownGlyph(uint8_t ch) const { return utf8_ ? Cp437ToUnicode(ch) : Cp437RawByte(ch); }

bool Encoder::looksSame(const Cell& a, const Cell& b) const {
  const char32_t glyph = shownGlyph(a.ch);
  if (glyph != shownGlyph(b.ch)) return false;
  if (glyph == ' ') return Background(a.attr) == Background(b.attr);
  return a.attr == b.attr;
}

void Encoder::appendGlyph(std::string& out, uint8_t ch) const {
  if (utf8_)
    AppendCp437Utf8(out, ch);
  else
    out += static_cast<char>(Cp437RawByte(ch));
}

// One way of bringing the terminal to the model: the bytes so far and the state they leave.
// Plans are tried on copies and the shortest is kept.
class EncodePass {
 public:
  EncodePass(const Encoder& encoder, const ScreenModel& model, const TerminalState& state)
      : enc_(&encoder), model_(&model), st_(state) {}

  const std::string& out() const { return out_; }
  const TerminalState& state() const { return st_; }

  // Rows 1-24 and the cursor, clearing to the end of the screen where that pays (ANSI).
  EncodePass plan() const {
    // Clearing to the end of the screen is tried from the row where the most cells turn
    // blank, and from the one where they are the largest share of what follows.
    int candidates[2] = {0, 0};
    if (!enc_->avatar()) {
      int mostCells = 0;
      double mostShare = 0;
      for (int r = 1; r <= kRows; ++r) {
        const int c = firstChangedBlank(r);
        if (!c) continue;
        const int cells = cellsTurningBlank(c, r);
        if (cells < 2 * kColumns) continue;
        const double share = static_cast<double>(cells) / ((kRows - r + 1) * kColumns - c + 1);
        if (cells > mostCells) mostCells = cells, candidates[0] = r;
        if (share > mostShare) mostShare = share, candidates[1] = r;
      }
      if (candidates[1] == candidates[0]) candidates[1] = 0;
    }
    EncodePass pass = *this;
    std::optional<EncodePass> best;
    for (int r = 1; r <= kRows; ++r) {
      if (r == candidates[0] || r == candidates[1]) {
        const int c = pass.firstChangedBlank(r);
        EncodePass branch = pass;
        branch.writeRow(r, Clear::None, 0, c);
        branch.clearToEndOfScreen(c, r);
        for (int rr = r; rr <= kRows; ++rr) branch.row(rr);
        branch.finish();
        if (!best || branch.out_.size() < best->out_.size()) best = std::move(branch);
      }
      pass.row(r);
    }
    pass.finish();
    if (best && best->out_.size() < pass.out_.size()) return std::move(*best);
    return pass;
  }

  void clearScreen() {
    if (enc_->avatar()) {
      out_ += kAvatarClear;
      fill(1, 1, Cell{' ', kAvatarClearAttr});
      st_.attr = kAvatarClearAttr;
      setCursor(1, 1);
    } else {
      // The screen clears in the background of the attribute in effect: the one most blanks
      // of the model have.
      const int bg = mostCommonBlankBackground();
      if (st_.attr < 0 || Background(st_.attr) != bg) setAttr(mostCommonBlankAttr(bg));
      out_ += "\x1b[2J";  // some terminals home the cursor with it, others do not
      fill(1, 1, Cell{' ', static_cast<uint8_t>(st_.attr)});
      st_.cursorKnown = false;
      st_.afterLastColumn = false;
    }
    st_.contentsKnown = true;
  }

  // ANSI: the caller rows move up by n lines, as when text scrolls. Deleting lines at the top
  // works whatever the terminal's height: a line feed on row 24 scrolls only a terminal of 24
  // rows. What comes up from below is not known.
  void deleteLines(int n) {
    moveTo(1, 1, false);
    out_ += Csi(n, 'M');
    for (int r = 1; r <= kRows; ++r) {
      const bool moved = r + n <= kRows;
      for (int c = 1; c <= kColumns; ++c) st_.at(c, r) = moved ? st_.at(c, r + n) : Cell{};
      st_.rowUnknown[r - 1] = moved ? st_.rowUnknown[r + n - 1] : true;
    }
  }

  // How far the model's rows moved up from the terminal's, 0 when they did not (or so few
  // rows would come back that it cannot pay).
  int scrolledBy() const {
    auto sameRow = [&](int shownRow, int modelRow) {
      if (st_.rowUnknown[shownRow - 1]) return false;
      for (int c = 1; c <= kColumns; ++c) {
        if (Unwritable(c, shownRow) || Unwritable(c, modelRow)) continue;
        if (!enc_->looksSame(st_.at(c, shownRow), model_->at(c, modelRow))) return false;
      }
      return true;
    };
    int best = 0, bestRows = 0;
    for (int n = 0; n < kRows; ++n) {
      int rows = 0;
      for (int r = 1; r + n <= kRows; ++r) rows += sameRow(r + n, r) ? 1 : 0;
      if (n == 0) bestRows = rows + 2;  // a scroll must bring back a few rows more than it costs
      if (n > 0 && rows > bestRows) best = n, bestRows = rows;
    }
    return best;
  }

  // A lower bound of what repainting from a clear screen costs: a byte per cell that is not
  // what the clear leaves.
  size_t clearedScreenBytesAtLeast() const {
    const int bg = enc_->avatar() ? Background(kAvatarClearAttr) : mostCommonBlankBackground();
    const Cell blank{' ', static_cast<uint8_t>(bg << 4)};
    size_t n = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c)
        if (!Unwritable(c, r) && !enc_->looksSame(blank, model_->at(c, r))) ++n;
    return n;
  }

 private:
  enum class Clear { None, At, Tail };

  struct RowSave {
    Cell cells[kColumns];
    bool unknown, cursorKnown, afterLastColumn;
    int column, row, attr;
  };

  bool synced(int c, int r) const {
    return !st_.rowUnknown[r - 1] && enc_->looksSame(st_.at(c, r), model_->at(c, r));
  }
  bool blank(const Cell& cell) const { return enc_->shownGlyph(cell.ch) == ' '; }
  // Whether the attribute in effect writes the model's cell as it should look.
  bool penWrites(const Cell& m) const {
    if (st_.attr < 0) return false;
    return m.attr == st_.attr || (blank(m) && Background(m.attr) == Background(st_.attr));
  }

  int firstChangedBlank(int r) const {
    for (int c = 1; c <= kColumns && !Unwritable(c, r); ++c)
      if (!synced(c, r) && blank(model_->at(c, r))) return c;
    return 0;
  }

  // Cells from (c, r) to the end of the screen that differ and are blank in the background
  // of (c, r) in the model: what clearing to the end of the screen from there does at once.
  int cellsTurningBlank(int c, int r) const {
    const int bg = Background(model_->at(c, r).attr);
    int cells = 0;
    for (int rr = r; rr <= kRows; ++rr)
      for (int cc = rr == r ? c : 1; cc <= kColumns; ++cc) {
        const Cell& m = model_->at(cc, rr);
        if (!Unwritable(cc, rr) && !synced(cc, rr) && blank(m) && Background(m.attr) == bg) ++cells;
      }
    return cells;
  }

  int mostCommonBlankBackground() const {
    int count[8] = {};
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c)
        if (blank(model_->at(c, r))) ++count[Background(model_->at(c, r).attr)];
    int best = 0;
    for (int bg = 1; bg < 8; ++bg)
      if (count[bg] > count[best]) best = bg;
    return best;
  }

  uint8_t mostCommonBlankAttr(int bg) const {
    int count[256] = {};
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c) {
        const Cell& m = model_->at(c, r);
        if (blank(m) && Background(m.attr) == bg) ++count[m.attr];
      }
    int best = bg << 4 | 7;
    for (int a = 0; a < 256; ++a)
      if (count[a] > count[best]) best = a;
    return static_cast<uint8_t>(best);
  }

  // --- a row

  // The cheapest of: cells one by one; clearing to the end of the line at the first cell
  // that turns blank; clearing the blank tail the row ends in.
  void row(int r) {
    // A row of unknown cells is cleared first, in the background its end will have.
    if (st_.rowUnknown[r - 1]) clearToEndOfLine(1, r, (r == kRows ? kColumns - 1 : kColumns));
    int first = 0;
    for (int c = 1; c <= kColumns && !first; ++c)
      if (!Unwritable(c, r) && !synced(c, r)) first = c;
    if (!first) return;

    const int last = r == kRows ? kColumns - 1 : kColumns;
    int tail = 0;
    if (blank(model_->at(last, r))) {
      const int bg = Background(model_->at(last, r).attr);
      tail = last;
      while (tail > 1 && blank(model_->at(tail - 1, r)) && Background(model_->at(tail - 1, r).attr) == bg) --tail;
      bool changedInTail = false;
      for (int c = tail; c <= last; ++c) changedInTail = changedInTail || !synced(c, r);
      if (!changedInTail) tail = 0;
    }
    const int turnsBlank = firstChangedBlank(r);

    const size_t base = out_.size();
    const RowSave start = save(r);
    std::string bestBytes;
    RowSave bestState{};
    bool have = false;
    auto attempt = [&](Clear mode, int at) {
      restore(start, r);
      out_.resize(base);
      writeRow(r, mode, at, kColumns + 1);
      if (!have || out_.size() - base < bestBytes.size()) {
        bestBytes = out_.substr(base);
        bestState = save(r);
        have = true;
      }
    };
    attempt(Clear::None, 0);
    if (tail) attempt(Clear::Tail, tail);
    if (turnsBlank && turnsBlank != tail) attempt(Clear::At, turnsBlank);
    restore(bestState, r);
    out_.resize(base);
    out_ += bestBytes;
  }

  // Writes the cells of row r before column `limit` that differ. With a clear mode, clears to
  // the end of the line once the cells from clearAt on are reached, and goes on against the
  // cleared line.
  void writeRow(int r, Clear mode, int clearAt, int limit) {
    bool clearPending = mode != Clear::None;
    for (int c = 1; c < limit && !Unwritable(c, r);) {
      if (synced(c, r)) {
        ++c;
        continue;
      }
      if (clearPending && c >= clearAt) {
        int at = c;
        // Inside the blank tail already: clear from where the cursor is, without moving.
        if (mode == Clear::Tail && st_.cursorKnown && !st_.afterLastColumn && st_.row == r &&
            st_.column >= clearAt && st_.column < c)
          at = st_.column;
        clearToEndOfLine(at, r);
        clearPending = false;
        c = at;
        continue;
      }
      moveTo(c, r, true);
      c += writeAt(c, r);
    }
  }

  // Writes the model's cell at the cursor, or a run of equal cells from it with a repeat
  // (AVATAR's ^Y, ANSI's REP); returns the number of cells written.
  int writeAt(int c, int r) {
    const Cell m = model_->at(c, r);
    if (!penWrites(m)) setAttr(m.attr);
    const char32_t glyph = enc_->shownGlyph(m.ch);
    int end = c;  // the last cell of the run of this glyph that needs writing
    for (int k = c + 1; k <= kColumns && !Unwritable(k, r); ++k) {
      const Cell& next = model_->at(k, r);
      if (enc_->shownGlyph(next.ch) != glyph || !penWrites(next)) break;
      if (!synced(k, r)) end = k;
    }
    const int n = end - c + 1;
    std::string one;
    enc_->appendGlyph(one, m.ch);
    std::string run;
    if (enc_->avatar()) {
      // ^Y repeats one byte: in UTF-8 only an ASCII glyph is one.
      if (one.size() == 1) run = std::string{kAvatarRepeat, one[0], static_cast<char>(n)};
    } else {
      // REP repeats the glyph just written.
      run = one + Csi(n - 1, 'b');
    }
    if (n > 1 && !run.empty() && run.size() < one.size() * n) {
      out_ += run;
      for (int k = c; k <= end; ++k) st_.at(k, r) = Cell{model_->at(k, r).ch, static_cast<uint8_t>(st_.attr)};
      advance(n);
      return n;
    }
    out_ += one;
    st_.at(c, r) = Cell{m.ch, static_cast<uint8_t>(st_.attr)};
    advance(1);
    return 1;
  }

  void advance(int n) {
    st_.column += n;
    st_.afterLastColumn = false;
    if (st_.column > kColumns) {
      st_.column = 1;
      ++st_.row;
      st_.afterLastColumn = true;
    }
  }

  // Clears from column c, in the background of the model's cell at colourFrom.
  void clearToEndOfLine(int c, int r, int colourFrom = 0) {
    moveTo(c, r, false);
    const Cell& m = model_->at(colourFrom ? colourFrom : c, r);
    if (st_.attr < 0 || Background(st_.attr) != Background(m.attr)) setAttr(m.attr);
    out_ += enc_->avatar() ? std::string{kAvatar, '\x07'} : std::string("\x1b[K");
    for (int k = c; k <= kColumns; ++k) st_.at(k, r) = Cell{' ', static_cast<uint8_t>(st_.attr)};
    if (c == 1) st_.rowUnknown[r - 1] = false;
  }

  void clearToEndOfScreen(int c, int r) {
    moveTo(c, r, false);
    const Cell& m = model_->at(c, r);
    if (st_.attr < 0 || Background(st_.attr) != Background(m.attr)) setAttr(m.attr);
    out_ += "\x1b[J";
    fill(c, r, Cell{' ', static_cast<uint8_t>(st_.attr)});
  }

  void fill(int c, int r, Cell cell) {
    for (; r <= kRows; ++r, c = 1) {
      if (c == 1) st_.rowUnknown[r - 1] = false;
      for (; c <= kColumns; ++c) st_.at(c, r) = cell;
    }
  }

  void setAttr(uint8_t attr) {
    if (st_.attr == attr) return;
    out_ += enc_->avatar() ? AvatarAttr(st_.attr, attr) : Sgr(st_.attr, attr);
    st_.attr = attr;
  }

  void finish() { moveTo(model_->column(), model_->row(), false); }

  // --- the cursor

  void setCursor(int c, int r) {
    st_.cursorKnown = true;
    st_.afterLastColumn = false;
    st_.column = c;
    st_.row = r;
  }

  struct Move {
    std::string bytes;
    int rewriteFrom = 0;  // cells of the target row written over on the way, to rewriteTo - 1
    int rewriteTo = 0;
  };

  // The cheapest way to put the cursor on a cell: an absolute move; relative moves; CR, CR LF;
  // or writing the cells in between over with what they already show. forGlyph: a glyph
  // follows, so the place after column 80 needs no move of its own.
  void moveTo(int tc, int tr, bool forGlyph) {
    if (st_.cursorKnown && st_.column == tc && st_.row == tr && (!st_.afterLastColumn || forGlyph)) return;
    Move best{absolute(tc, tr)};
    auto consider = [&](Move m) {
      if (m.bytes.size() < best.bytes.size()) best = std::move(m);
    };
    if (st_.cursorKnown && !st_.afterLastColumn) {
      const int c = st_.column, r = st_.row;
      if (tr == r) {
        horizontal(c, tc, tr, "", consider);
      } else if (tr < r) {
        horizontal(c, tc, tr, up(r - tr), consider);
      } else {
        horizontal(c, tc, tr, down(tr - r), consider);
        // LF is only ever sent behind CR: some terminals take it as a new line, some as a
        // move down; and never on row 24, where it would scroll.
        horizontal(1, tc, tr, Times("\r\n", tr - r), consider);
      }
    } else if (st_.cursorKnown && st_.afterLastColumn && tr == st_.row && tc > 1) {
      if (auto m = rewrite("", 1, tc, tr)) consider(std::move(*m));
    }
    out_ += best.bytes;
    for (int k = best.rewriteFrom; k < best.rewriteTo; ++k)
      st_.at(k, tr) = Cell{model_->at(k, tr).ch, static_cast<uint8_t>(st_.attr)};
    setCursor(tc, tr);
  }

  template <typename Consider>
  void horizontal(int from, int tc, int tr, const std::string& prefix, Consider& consider) const {
    if (from == tc) {
      consider(Move{prefix});
    } else if (tc > from) {
      consider(Move{prefix + right(tc - from)});
      if (auto m = rewrite(prefix, from, tc, tr)) consider(std::move(*m));
    } else {
      consider(Move{prefix + left(from - tc)});
      if (tc == 1) {
        consider(Move{prefix + "\r"});
      } else {
        consider(Move{prefix + "\r" + right(tc - 1)});
        if (auto m = rewrite(prefix + "\r", 1, tc, tr)) consider(std::move(*m));
      }
    }
  }

  // Writing cells from..to-1 over again in the attribute in effect; none when they do not
  // all look right in it, or when that is plainly longer than a move.
  std::optional<Move> rewrite(const std::string& prefix, int from, int to, int r) const {
    Move m{prefix, from, to};
    for (int k = from; k < to; ++k) {
      const Cell& cell = model_->at(k, r);
      if (!penWrites(cell) || m.bytes.size() > 10) return std::nullopt;
      enc_->appendGlyph(m.bytes, cell.ch);
    }
    return m;
  }

  std::string absolute(int c, int r) const {
    if (enc_->avatar()) return {kAvatar, '\x08', static_cast<char>(r), static_cast<char>(c)};
    char text[16];
    if (c != 1)
      std::snprintf(text, sizeof text, "\x1b[%d;%dH", r, c);
    else if (r != 1)
      std::snprintf(text, sizeof text, "\x1b[%dH", r);
    else
      std::snprintf(text, sizeof text, "\x1b[H");
    return text;
  }
  std::string up(int n) const { return enc_->avatar() ? Times("\x16\x03", n) : Csi(n, 'A'); }
  std::string down(int n) const { return enc_->avatar() ? Times("\x16\x04", n) : Csi(n, 'B'); }
  std::string right(int n) const { return enc_->avatar() ? Times("\x16\x06", n) : Csi(n, 'C'); }
  std::string left(int n) const {
    // Backspace moves left without erasing on both kinds, and is one byte.
    std::string other = enc_->avatar() ? Times("\x16\x05", n) : Csi(n, 'D');
    return n < static_cast<int>(other.size()) ? std::string(n, '\b') : other;
  }

  RowSave save(int r) const {
    RowSave s;
    for (int c = 1; c <= kColumns; ++c) s.cells[c - 1] = st_.at(c, r);
    s.unknown = st_.rowUnknown[r - 1];
    s.cursorKnown = st_.cursorKnown;
    s.afterLastColumn = st_.afterLastColumn;
    s.column = st_.column;
    s.row = st_.row;
    s.attr = st_.attr;
    return s;
  }
  void restore(const RowSave& s, int r) {
    for (int c = 1; c <= kColumns; ++c) st_.at(c, r) = s.cells[c - 1];
    st_.rowUnknown[r - 1] = s.unknown;
    st_.cursorKnown = s.cursorKnown;
    st_.afterLastColumn = s.afterLastColumn;
    st_.column = s.column;
    st_.row = s.row;
    st_.attr = s.attr;
  }

  const Encoder* enc_;
  const ScreenModel* model_;
  TerminalState st_;
  std::string out_;
};

void Encoder::encodePlain(const ScreenModel& model, TerminalState& shown, std::string& out) const {
  // What the page shows: rows above shown.row as written; on that row the cells written,
  // before and (after a CR) behind the cursor; the rows below it blank.
  constexpr int kLast = kColumns - 1;
  auto isBlank = [&](uint8_t ch) { return shownGlyph(ch) == U' '; };
  auto sameRow = [&](int r, int from, int to) {
    for (int c = from; c <= to; ++c)
      if (shownGlyph(shown.at(c, r).ch) != shownGlyph(model.at(c, r).ch)) return false;
    return true;
  };
  auto lastGlyph = [&](int r) {
    int last = 0;
    for (int c = 1; c <= kLast; ++c)
      if (!isBlank(model.at(c, r).ch) || !isBlank(shown.at(c, r).ch)) last = c;
    return last;
  };
  const int targetRow = model.row(), targetColumn = std::min(model.column(), kColumns);
  std::string bytes;
  auto write = [&](int r, int from, int to) {
    for (int c = from; c <= to; ++c) {
      const uint8_t ch = model.at(c, r).ch;
      if (isBlank(ch))
        bytes += ' ';
      else
        appendGlyph(bytes, ch);
      shown.at(c, r) = Cell{ch, 0x07};
    }
    shown.column = to + 1;
  };
  auto newPage = [&] {
    // A fresh line below whatever the terminal shows: it may have anything on its own.
    const bool freshLine = shown.contentsKnown && shown.cursorKnown && shown.column == 1 && lastGlyph(shown.row) == 0;
    if (!freshLine) bytes += "\r\n";
    shown = TerminalState{};
    shown.contentsKnown = shown.cursorKnown = true;
  };

  // The cursor cannot go up, nor can a row above it change, but on a new page.
  bool again = !shown.contentsKnown || !shown.cursorKnown || targetRow < shown.row;
  for (int r = 1; r < shown.row && !again; ++r) again = !sameRow(r, 1, kLast);
  if (again) newPage();
  for (int r = shown.row; r <= targetRow; ++r) {
    if (r > shown.row) {
      bytes += "\r\n";
      shown.row = r;
      shown.column = 1;
    }
    int end = lastGlyph(r);
    if (r == targetRow) end = std::max(end, targetColumn - 1);
    if (shown.column > 1 && !sameRow(r, 1, shown.column - 1)) {
      bytes += '\r';
      shown.column = 1;
    }
    const bool tailDiffers = !sameRow(r, shown.column, kLast);
    if (tailDiffers && shown.column <= end) write(r, shown.column, end);
    if (r == targetRow && shown.column != targetColumn) {
      if (shown.column > targetColumn) {
        bytes += '\r';
        shown.column = 1;
      }
      write(r, shown.column, targetColumn - 1);
    }
  }
  out += bytes;
}

void Encoder::encode(const ScreenModel& model, TerminalState& shown, std::string& out) const {
  if (kind_ == TerminalKind::Plain) {
    encodePlain(model, shown, out);
    return;
  }
  const EncodePass start(*this, model, shown);
  std::optional<EncodePass> best;
  if (shown.contentsKnown) best = start.plan();
  if (shown.contentsKnown && kind_ == TerminalKind::Ansi) {
    if (int n = start.scrolledBy()) {
      EncodePass scrolled = start;
      scrolled.deleteLines(n);
      EncodePass after = scrolled.plan();
      if (after.out().size() < best->out().size()) best = std::move(after);
    }
  }
  // Repainting from a clear screen when most of the screen changed.
  if (!best || best->out().size() > start.clearedScreenBytesAtLeast()) {
    EncodePass cleared = start;
    cleared.clearScreen();
    EncodePass repaint = cleared.plan();
    if (!best || repaint.out().size() < best->out().size()) best = std::move(repaint);
  }
  out += best->out();
  shown = best->state();
}

}  // namespace bbshost
