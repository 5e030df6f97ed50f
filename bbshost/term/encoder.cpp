#include "bbshost/term/encoder.h"

#include <cassert>
#include <cstdio>

#include <algorithm>
#include <optional>
#include <utility>

#include "bbshost/term/cp437.h"
#include "bbshost/term/dialect.h"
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

int Background(int attr) { return (attr >> 4) & 7; }

// A terminal that wraps as soon as column 80 is written would scroll the caller rows from
// this cell, so it is never written.
bool Unwritable(int column, int row) { return column == kColumns && row == kRows; }

}  // namespace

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
  // inSync: the rows known to look as the model's without a look at their cells, a bit each
  // (row 1 in bit 0).
  EncodePass(const Encoder& encoder, const ScreenModel& model, const TerminalState& state, uint32_t inSync)
      : enc_(&encoder), d_(encoder.dialect_), model_(&model), st_(state), inSync_(inSync) {}

  const std::string& out() const { return out_; }
  const TerminalState& state() const { return st_; }

  // Rows 1-24 and the cursor, clearing to the end of the screen where the dialect can and
  // that pays.
  EncodePass plan() const {
    // Clearing to the end of the screen is tried from the row where the most cells turn
    // blank, and from the one where they are the largest share of what follows.
    int candidates[2] = {0, 0};
    if (!d_->clearToEndOfScreen().empty()) {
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
    const Dialect::ClearScreen clear = d_->clearScreen();
    if (clear.attr < 0) {
      // The screen clears in the background of the attribute in effect: the one most blanks
      // of the model have.
      const int bg = mostCommonBlankBackground();
      if (st_.attr < 0 || Background(st_.attr) != bg) setAttr(mostCommonBlankAttr(bg));
    }
    out_ += clear.bytes;
    if (clear.attr >= 0) st_.attr = clear.attr;
    fill(1, 1, Cell{' ', static_cast<uint8_t>(st_.attr)});
    if (clear.homes) {
      setCursor(1, 1);
    } else {
      st_.cursorKnown = false;
      st_.afterLastColumn = false;
    }
    st_.contentsKnown = true;
  }

  // The caller rows move up by n lines, as when text scrolls, where the dialect can. Deleting lines at the top
  // works whatever the terminal's height: a line feed on row 24 scrolls only a terminal of 24
  // rows. What comes up from below is not known.
  void deleteLines(int n) {
    moveTo(1, 1, false);
    out_ += d_->deleteLines(n);
    touchedFrom(1);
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
      if (shownRow == modelRow && inSync(modelRow)) return true;
      if (st_.rowUnknown[shownRow - 1]) return false;
      for (int c = 1; c <= kColumns; ++c) {
        if (Unwritable(c, shownRow) || Unwritable(c, modelRow)) continue;
        if (!enc_->looksSame(st_.at(c, shownRow), model_->at(c, modelRow))) return false;
      }
      return true;
    };
    int best = 0, bestRows = 0;
    for (int n = 0; n < kRows; ++n) {
      // Past n, fewer rows are left than a scroll would have to bring back.
      if (n > 0 && kRows - n <= bestRows) break;
      int rows = 0;
      for (int r = 1; r + n <= kRows; ++r) {
        // The rows from r on cannot make this scroll the best any more.
        if (n > 0 && rows + (kRows - n - r + 1) <= bestRows) break;
        rows += sameRow(r + n, r) ? 1 : 0;
      }
      if (n == 0) bestRows = rows + 2;  // a scroll must bring back a few rows more than it costs
      if (n > 0 && rows > bestRows) best = n, bestRows = rows;
    }
    return best;
  }

  // Whether repainting from a clear screen may cost fewer bytes than `bytes`. It costs at
  // least a byte per cell that is not what the clear leaves.
  bool clearedScreenMayTakeFewer(size_t bytes) const {
    // A glyph is never what a clear leaves, whatever its background: counting those first
    // mostly settles it before the background is worked out.
    size_t n = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c)
        if (!Unwritable(c, r) && !blank(model_->at(c, r)) && ++n >= bytes) return false;
    const int clearAttr = d_->clearScreen().attr;
    const int bg = clearAttr >= 0 ? Background(clearAttr) : mostCommonBlankBackground();
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c) {
        const Cell& m = model_->at(c, r);
        if (!Unwritable(c, r) && blank(m) && Background(m.attr) != bg && ++n >= bytes) return false;
      }
    return n < bytes;
  }

  // Whether every caller row looks as the model's, its cells compared.
  bool allRowsSynced() const {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c)
        if (!Unwritable(c, r) && (st_.rowUnknown[r - 1] || !enc_->looksSame(st_.at(c, r), model_->at(c, r))))
          return false;
    return true;
  }

 private:
  enum class Clear { None, At, Tail };

  struct RowSave {
    Cell cells[kColumns];
    bool unknown, cursorKnown, afterLastColumn;
    int column, row, attr;
  };

  bool inSync(int r) const { return (inSync_ >> (r - 1)) & 1; }
  // Cells other than the model's were put in the terminal's row (blanks, rows moved up): from
  // now on its cells are compared. Writing the model's own cells keeps a row in sync.
  void touched(int r) { inSync_ &= ~(uint32_t{1} << (r - 1)); }
  void touchedFrom(int r) { inSync_ &= (uint32_t{1} << (r - 1)) - 1; }

  bool synced(int c, int r) const {
    return inSync(r) || (!st_.rowUnknown[r - 1] && enc_->looksSame(st_.at(c, r), model_->at(c, r)));
  }
  bool blank(const Cell& cell) const { return enc_->shownGlyph(cell.ch) == ' '; }
  // Whether the attribute in effect writes the model's cell as it should look.
  bool penWrites(const Cell& m) const {
    if (st_.attr < 0) return false;
    return m.attr == st_.attr || (blank(m) && Background(m.attr) == Background(st_.attr));
  }

  int firstChangedBlank(int r) const {
    if (inSync(r)) return 0;
    for (int c = 1; c <= kColumns && !Unwritable(c, r); ++c)
      if (!synced(c, r) && blank(model_->at(c, r))) return c;
    return 0;
  }

  // Cells from (c, r) to the end of the screen that differ and are blank in the background
  // of (c, r) in the model: what clearing to the end of the screen from there does at once.
  int cellsTurningBlank(int c, int r) const {
    const int bg = Background(model_->at(c, r).attr);
    int cells = 0;
    for (int rr = r; rr <= kRows; ++rr) {
      if (inSync(rr)) continue;
      for (int cc = rr == r ? c : 1; cc <= kColumns; ++cc) {
        const Cell& m = model_->at(cc, rr);
        if (!Unwritable(cc, rr) && !synced(cc, rr) && blank(m) && Background(m.attr) == bg) ++cells;
      }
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
    if (inSync(r)) return;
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
  // where the dialect has one; returns the number of cells written.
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
    const std::string run = n > 1 ? d_->repeat(one, n) : std::string();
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
    touched(r);
    const Cell& m = model_->at(colourFrom ? colourFrom : c, r);
    if (st_.attr < 0 || Background(st_.attr) != Background(m.attr)) setAttr(m.attr);
    out_ += d_->clearToEndOfLine();
    for (int k = c; k <= kColumns; ++k) st_.at(k, r) = Cell{' ', static_cast<uint8_t>(st_.attr)};
    if (c == 1) st_.rowUnknown[r - 1] = false;
  }

  void clearToEndOfScreen(int c, int r) {
    moveTo(c, r, false);
    const Cell& m = model_->at(c, r);
    if (st_.attr < 0 || Background(st_.attr) != Background(m.attr)) setAttr(m.attr);
    out_ += d_->clearToEndOfScreen();
    fill(c, r, Cell{' ', static_cast<uint8_t>(st_.attr)});
  }

  void fill(int c, int r, Cell cell) {
    touchedFrom(r);
    for (; r <= kRows; ++r, c = 1) {
      if (c == 1) st_.rowUnknown[r - 1] = false;
      for (; c <= kColumns; ++c) st_.at(c, r) = cell;
    }
  }

  void setAttr(uint8_t attr) {
    if (st_.attr == attr) return;
    out_ += d_->attr(st_.attr, attr);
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
        // move down; and never on row 24, where it would scroll. Not built when the CR LFs
        // alone are no shorter than the best move so far.
        if (2 * static_cast<size_t>(tr - r) < best.bytes.size())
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

  std::string absolute(int c, int r) const { return d_->moveTo(c, r); }
  std::string up(int n) const { return d_->up(n); }
  std::string down(int n) const { return d_->down(n); }
  std::string right(int n) const { return d_->right(n); }
  std::string left(int n) const {
    // Backspace moves left without erasing in every dialect, and is one byte.
    std::string other = d_->left(n);
    return n < static_cast<int>(other.size()) ? std::string(n, '\b') : other;
  }
  static std::string Times(std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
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
  const Dialect* d_;
  const ScreenModel* model_;
  TerminalState st_;
  uint32_t inSync_;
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

Encoder::Encoder(TerminalKind kind, bool utf8) : kind_(kind), utf8_(utf8) {
  switch (kind) {
    case TerminalKind::Ansi:
      dialect_ = &AnsiDialect();
      break;
    case TerminalKind::Avt0:
    case TerminalKind::Avt0Plus:
      dialect_ = &AvatarDialect();
      break;
    case TerminalKind::Plain:
      break;
  }
}

void Encoder::encode(const ScreenModel& model, TerminalState& shown, std::string& out) const {
  if (!dialect_) {
    encodePlain(model, shown, out);
    remember(model, shown, false);
    return;
  }
  // The rows that have not changed since the last encode of this model are as it left them.
  uint32_t inSync = 0;
  if (shown.contentsKnown && shown.rowsShown && shown.modelId == model.id())
    for (int r = 1; r <= kRows; ++r)
      if (shown.generation[r - 1] == model.generation(r)) inSync |= uint32_t{1} << (r - 1);
  const EncodePass start(*this, model, shown, inSync);
  std::optional<EncodePass> best;
  if (shown.contentsKnown) best = start.plan();
  if (shown.contentsKnown && !dialect_->deleteLines(1).empty()) {
    if (int n = start.scrolledBy()) {
      EncodePass scrolled = start;
      scrolled.deleteLines(n);
      EncodePass after = scrolled.plan();
      if (after.out().size() < best->out().size()) best = std::move(after);
    }
  }
  // Repainting from a clear screen when most of the screen changed.
  if (!best || start.clearedScreenMayTakeFewer(best->out().size())) {
    EncodePass cleared = start;
    cleared.clearScreen();
    EncodePass repaint = cleared.plan();
    if (!best || repaint.out().size() < best->out().size()) best = std::move(repaint);
  }
  // What remember() keeps stands for the rows' cells from here on.
  assert(best->allRowsSynced());
  out += best->out();
  shown = best->state();
  remember(model, shown, true);
}

void Encoder::remember(const ScreenModel& model, TerminalState& shown, bool rowsShown) {
  shown.modelId = model.id();
  shown.rowsShown = rowsShown;
  for (int r = 1; r <= kRows; ++r) shown.generation[r - 1] = model.generation(r);
  shown.modelColumn = model.column();
  shown.modelRow = model.row();
}

}  // namespace bbshost
