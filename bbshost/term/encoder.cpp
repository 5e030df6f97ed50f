#include "bbshost/term/encoder.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

#include "bbshost/term/cp437.h"
#include "bbshost/term/dialect.h"
#include "host/user_record.h"

namespace bbshost {

TerminalKind TerminalKindOf(uint32_t userAttributes) {
  switch (userAttributes & USER_ATTR_AVATAR_MODE) {
    case USER_AVATAR_NONE: return (userAttributes & USER_ATTR_ANSI) ? TerminalKind::Ansi : TerminalKind::Plain;
    case USER_AVATAR_AVT0PLUS: return TerminalKind::Avt0Plus;
    default:  // AVT/0, and the mode bit pattern no module writes: AVATAR of the plain kind
      return TerminalKind::Avt0;
  }
}

bool TerminalTypeKnowsRepeat(std::string_view terminalType) {
  // SyncTERM and NetRunner, which name themselves so, in whatever case.
  std::string type;
  for (char ch : terminalType) type += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return type == "syncterm" || type == "netrunner";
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
        branch.writeRowBest(r, c);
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

  // The caller rows move up by n lines, as when text scrolls, where the dialect can. What
  // comes up from below is not known.
  void scrollUp(int n) {
    forgetDifferences();
    const Dialect::ScrollUp scroll = d_->scrollUp(n);
    if (scroll.fromHome) moveTo(1, 1, false);
    out_ += scroll.bytes;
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
  // Where the cursor goes after a row, and the attribute the cell there needs.
  struct Target {
    int column, row;
    int attr;  // the cell's attribute; -1: no cell, only the cursor
    bool blank;
  };

  bool inSync(int r) const { return (inSync_ >> (r - 1)) & 1; }
  void forgetDifferences() { std::fill(firstDiffering_, firstDiffering_ + kRows, int8_t{-1}); }
  // Cells other than the model's were put in the terminal's row (blanks, rows moved up): from
  // now on its cells are compared. Writing the model's own cells keeps a row in sync.
  void touched(int r) { inSync_ &= ~(uint32_t{1} << (r - 1)); }
  void touchedFrom(int r) { inSync_ &= (uint32_t{1} << (r - 1)) - 1; }

  bool synced(int c, int r) const {
    return inSync(r) || (r == spotRow_ && spotCell_[c]) ||
           (!st_.rowUnknown[r - 1] && enc_->looksSame(st_.at(c, r), model_->at(c, r)));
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

  void row(int r) { writeRowBest(r, kColumns + 1); }

  // Row r's cells before `limit`, the shortest of three ways, counting what getting on to the
  // next cell that differs takes: in one pass along the row; or first the row without the
  // cells of one attribute that recurs in short runs (a menu's hot keys, say), leaving whatever
  // glyph is cheapest there, then those cells in a second pass, in their attribute, moving from
  // one to the next; or the same, with the second pass left to the end of the screen, where
  // the cells left in every row go in one pass down the rows, in the one attribute. The passes
  // of their own pay where attribute changes cost more than the moves, as ANSI's do.
  void writeRowBest(int r, int limit) {
    if (inSync(r)) return;
    // A row of unknown cells is cleared first, in the background its end will have.
    if (st_.rowUnknown[r - 1]) clearToEndOfLine(1, r, (r == kRows ? kColumns - 1 : kColumns));
    int spots[kMaxSpots];
    const int n = spotAttrs(r, limit, spots);
    if (n == 0) {
      writeRowQuickly(r, limit, -1);
      return;
    }
    const size_t base = out_.size();
    const RowSave start = save(r);
    const Target next = nextTarget(r, limit);
    writeRowQuickly(r, limit, -1);
    std::string best = out_.substr(base);
    RowSave bestState = save(r);
    size_t bestCost = best.size() + onwardsFromCursor(next);
    int deferredSpot = -1;
    auto consider = [&](size_t cost, int spot) {
      if (cost >= bestCost) return;
      best = out_.substr(base);
      bestState = save(r);
      bestCost = cost;
      deferredSpot = spot;
    };
    for (int i = 0; i < n; ++i) {
      restore(start, r);
      out_.resize(base);
      writeRowQuickly(r, limit, spots[i]);
      // The cells left may wait for the pass at the end, after those of the rows above.
      consider(out_.size() - base + onwardsFromCursor(next) + laterPass(r, spots[i]), spots[i]);
      writeRowQuickly(r, limit, -1);
      consider(out_.size() - base + onwardsFromCursor(next), -1);
    }
    restore(bestState, r);
    out_.resize(base);
    out_ += best;
    if (deferredSpot >= 0) {
      deferred_ |= uint32_t{1} << (r - 1);
      lastDeferred_ = Target{0, r, deferredSpot, false};
      for (int c = 1; c <= kColumns; ++c)
        if (!Unwritable(c, r) && !synced(c, r)) lastDeferred_.column = c;
    }
  }

  // Whether a row below r has glyphs of attribute spot that differ.
  bool spotsBelow(int r, int spot) const {
    for (int rr = r + 1; rr <= kRows; ++rr) {
      if (inSync(rr)) continue;
      for (int c = 1; c <= kColumns && !Unwritable(c, rr); ++c) {
        const Cell& m = model_->at(c, rr);
        if (m.attr == spot && !blank(m) && !synced(c, rr)) return true;
      }
    }
    return false;
  }

  // What the pass at the end will take for the cells of row r that differ, all of attribute
  // spot: getting there from the cells left in the rows above (or from anywhere, in the
  // attribute, for the first), the moves from run to run and the glyphs.
  int laterPass(int r, int spot) const {
    const Dialect& d = *d_;
    int cost = 0, previous = 0;
    for (int c = 1; c <= kColumns && !Unwritable(c, r); ++c) {
      if (synced(c, r)) continue;
      if (previous == 0) {
        if (lastDeferred_.row) {
          cost += moveCost(lastDeferred_.column + 1, lastDeferred_.row, c, r) +
                  (lastDeferred_.attr == spot ? 0 : d.attrCost(lastDeferred_.attr, static_cast<uint8_t>(spot)));
        } else {
          // The first: from anywhere, in the attribute; taken as dear as a second pass along
          // this row when rows below have such cells too, whose passes it saves.
          cost += spotsBelow(r, spot)
                      ? moveCost(st_.column, st_.row, c, r) + d.attrCost(st_.attr, static_cast<uint8_t>(spot)) - 1
                      : d.moveToCost(c, r) + d.attrCost(-1, static_cast<uint8_t>(spot));
        }
      } else if (c > previous + 1) {
        cost += std::min<int>(d.rightCost(c - previous - 1), d.moveToCost(c, r));
      }
      cost += enc_->glyphBytes(model_->at(c, r).ch);
      previous = c;
    }
    return cost;
  }

  // The attributes whose cells may go in a pass of their own, best first: those of at least
  // two separate runs among the glyphs that differ, where the attribute changes into and out of
  // each run come to more than moving from run to run and writing the cells twice.
  static constexpr int kMaxSpots = 1;
  int spotAttrs(int r, int limit, int* spots) const {
    const int last = std::min(limit - 1, r == kRows ? kColumns - 1 : kColumns);
    // The glyphs that differ, as runs of one attribute.
    struct Run {
      int attr, from, to;
    };
    Run runs[kColumns];
    int count = 0;
    for (int c = 1; c <= last; ++c) {
      const Cell& m = model_->at(c, r);
      if (blank(m) || synced(c, r)) continue;
      if (count > 0 && runs[count - 1].attr == m.attr && runs[count - 1].to == c - 1)
        runs[count - 1].to = c;
      else
        runs[count++] = Run{m.attr, c, c};
    }
    if (count < 3) return 0;
    const Dialect& d = *d_;
    int saving[256] = {}, seen[256] = {}, lastEnd[256] = {};
    for (int i = 0; i < count; ++i) {
      const Run& run = runs[i];
      const int before = i > 0 ? runs[i - 1].attr : st_.attr;
      const int after = i + 1 < count ? runs[i + 1].attr : -1;
      int save = d.attrCost(before, static_cast<uint8_t>(run.attr)) - (run.to - run.from + 1);
      if (after >= 0) save += d.attrCost(run.attr, static_cast<uint8_t>(after));
      if (before >= 0 && after >= 0 && before != after) save -= d.attrCost(before, static_cast<uint8_t>(after));
      // From the run before, or to the first from the row's end.
      save -= seen[run.attr] ? std::min<int>(d.rightCost(run.from - lastEnd[run.attr] - 1), d.moveToCost(run.from, r))
                             : d.moveToCost(run.from, r) + d.attrCost(-1, static_cast<uint8_t>(run.attr));
      saving[run.attr] += save;
      ++seen[run.attr];
      lastEnd[run.attr] = run.to;
    }
    int n = 0;
    for (int a = 0; a < 256; ++a) {
      if (seen[a] < 2 || saving[a] <= 0) continue;
      if (n == kMaxSpots && saving[a] <= saving[spots[n - 1]]) continue;
      int at = n < kMaxSpots ? n++ : n - 1;
      spots[at] = a;
      for (; at > 0 && saving[spots[at]] > saving[spots[at - 1]]; --at) std::swap(spots[at], spots[at - 1]);
    }
    return n;
  }

  // One pass along row r before `limit`: the cells that differ one by one, each from a move to
  // it, its attribute and a run of its glyph (a repeat where that is shorter); the cheapest of
  // doing just that, of clearing to the end of the line at the first cell that turns blank, and
  // of clearing the blank tail the row ends in. spot >= 0: the glyphs of that attribute that
  // differ are left for later, as if they looked right, and any glyph in any attribute may go
  // there on the way.
  void writeRowQuickly(int r, int limit, int spot) {
    const int last = std::min(limit - 1, r == kRows ? kColumns - 1 : kColumns);
    spotRow_ = 0;
    for (int c = 1; c <= last; ++c) {
      const Cell& m = model_->at(c, r);
      spotCell_[c] = spot >= 0 && m.attr == spot && !blank(m) && !synced(c, r);
    }
    spotRow_ = spot >= 0 ? r : 0;
    int first = 0;
    for (int c = 1; c <= last && !first; ++c)
      if (!synced(c, r)) first = c;
    if (!first) {
      spotRow_ = 0;
      return;
    }
    int tail = 0;
    if (blank(model_->at(last, r))) {
      const int bg = Background(model_->at(last, r).attr);
      tail = last;
      while (tail > 1 && blank(model_->at(tail - 1, r)) && Background(model_->at(tail - 1, r).attr) == bg) --tail;
      bool changedInTail = false;
      for (int c = tail; c <= last; ++c) changedInTail = changedInTail || !synced(c, r);
      if (!changedInTail) tail = 0;
    }
    int turnsBlank = 0;
    for (int c = first; c <= last && !turnsBlank; ++c)
      if (!synced(c, r) && blank(model_->at(c, r))) turnsBlank = c;

    const size_t base = out_.size();
    const RowSave start = save(r);
    std::string bestBytes;
    RowSave bestState{};
    bool have = false;
    auto attempt = [&](Clear mode, int at) {
      restore(start, r);
      out_.resize(base);
      quickPass(r, mode, at, last + 1);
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
    spotRow_ = 0;
  }

  enum class Clear { None, At, Tail };

  // One pass of writeRowQuickly(). With a clear mode, clears to the end of the line once the
  // cells from clearAt on are reached, and goes on against the cleared line.
  void quickPass(int r, Clear mode, int clearAt, int limit) {
    bool clearPending = mode != Clear::None;
    for (int c = 1; c < limit && !Unwritable(c, r);) {
      if (synced(c, r)) {
        ++c;
        continue;
      }
      if (clearPending && c >= clearAt) {
        int at = c;
        // Inside the blank tail already: clear from where the cursor is, without moving.
        if (mode == Clear::Tail && st_.cursorKnown && !st_.afterLastColumn && st_.row == r && st_.column >= clearAt &&
            st_.column < c)
          at = st_.column;
        // Blanks of the same background before it may be cleared as well, from where the
        // cursor gets to more cheaply (column 1 after a CR LF, say).
        int from = at;
        const int bg = Background(model_->at(at, r).attr);
        while (from > 1 && blank(model_->at(from - 1, r)) && Background(model_->at(from - 1, r).attr) == bg) --from;
        if (from < at && bestMove(from, r, false).cost < bestMove(at, r, false).cost) at = from;
        clearToEndOfLine(at, r);
        clearPending = false;
        c = at;
        continue;
      }
      moveTo(c, r, true);
      c += quickWrite(c, r, limit);
    }
  }

  // Writes the model's cell at the cursor, or a run of equal cells from it with a repeat
  // where the dialect has one; returns the number of cells written.
  int quickWrite(int c, int r, int limit) {
    const Cell m = model_->at(c, r);
    if (!penWrites(m)) setAttr(m.attr);
    const char32_t glyph = enc_->shownGlyph(m.ch);
    int end = c;  // the last cell of the run of this glyph that needs writing
    for (int k = c + 1; k < limit && !Unwritable(k, r); ++k) {
      const Cell& next = model_->at(k, r);
      if (enc_->shownGlyph(next.ch) != glyph || !writesThere(k, r)) break;
      if (!synced(k, r)) end = k;
    }
    // A repeat that stops short of column 80 by one leaves some terminals waiting to wrap.
    if (end == kColumns - 1 && end > c) --end;
    const int n = end - c + 1;
    const int one = enc_->glyphBytes(m.ch);
    const int run = n > 1 ? d_->repeatCost(one, n) : 0;
    if (run > 0 && run < one * n) {
      writeRepeat(c, r, n);
      return n;
    }
    writeCell(c, r);
    return 1;
  }

  // Whether the attribute in effect may go to cell (c, r): it writes the model's cell there,
  // or the cell is left for a pass of its own.
  bool writesThere(int c, int r) const { return (r == spotRow_ && spotCell_[c]) || penWrites(model_->at(c, r)); }

  struct RowSave {
    Cell cells[kColumns];
    bool unknown, cursorKnown, afterLastColumn;
    int column, row, attr;
    uint32_t inSync;
  };
  RowSave save(int r) const {
    RowSave s;
    for (int c = 1; c <= kColumns; ++c) s.cells[c - 1] = st_.at(c, r);
    s.unknown = st_.rowUnknown[r - 1];
    s.cursorKnown = st_.cursorKnown;
    s.afterLastColumn = st_.afterLastColumn;
    s.column = st_.column;
    s.row = st_.row;
    s.attr = st_.attr;
    s.inSync = inSync_;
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
    inSync_ = s.inSync;
  }

  int onwardsFromCursor(const Target& t) const {
    if (!st_.cursorKnown) return d_->moveToCost(t.column, t.row);
    if (st_.afterLastColumn) return onwards(kColumns + 1, st_.row - 1, st_.attr, t);
    return onwards(st_.column, st_.row, st_.attr, t);
  }

  // What comes after a row: the next cell that differs below it, or the model's cursor.
  Target nextTarget(int r, int limit) {
    if (limit <= kColumns) {
      // Clearing to the end of the screen from there follows, in the cell's background.
      return Target{limit, r, model_->at(limit, r).attr, true};
    }
    for (int rr = r + 1; rr <= kRows; ++rr) {
      if (inSync(rr)) continue;
      // Rows below the one being written keep their cells until it is done.
      int8_t& c = firstDiffering_[rr - 1];
      if (c < 0) {
        c = 0;
        for (int k = 1; k <= kColumns && !Unwritable(k, rr) && !c; ++k)
          if (!synced(k, rr)) c = static_cast<int8_t>(k);
      }
      if (c > 0) return Target{c, rr, model_->at(c, rr).attr, blank(model_->at(c, rr))};
    }
    return Target{model_->column(), model_->row(), -1, false};
  }

  // The bytes from the cursor at (c, r) with attribute pen to the target: the move, and the
  // attribute change if the target cell needs one.
  int onwards(int c, int r, int pen, const Target& t) const {
    int cost = 0;
    if (t.attr >= 0 && (pen < 0 || !(pen == t.attr || (t.blank && Background(pen) == Background(t.attr)))))
      cost += d_->attrCost(pen, static_cast<uint8_t>(t.attr));
    if (c > kColumns)
      return cost + (t.row == r + 1 && t.column == 1 && t.attr >= 0 ? 0 : d_->moveToCost(t.column, t.row));
    return cost + moveCost(c, r, t.column, t.row);
  }

  // The shortest move from one cell to another, leaving writing over cells aside.
  int moveCost(int fc, int fr, int tc, int tr) const {
    if (fc == tc && fr == tr) return 0;
    const Dialect& d = *d_;
    int best = d.moveToCost(tc, tr);
    const int vertical = tr < fr ? d.upCost(fr - tr) : tr > fr ? d.downCost(tr - fr) : 0;
    int horizontal = 0;
    if (tc > fc) {
      horizontal = d.rightCost(tc - fc);
    } else if (tc < fc) {
      horizontal = std::min(leftCost(fc - tc), 1 + (tc > 1 ? d.rightCost(tc - 1) : 0));
    }
    best = std::min(best, vertical + horizontal);
    if (tr > fr) best = std::min(best, 2 * (tr - fr) + (tc > 1 ? d.rightCost(tc - 1) : 0));
    return best;
  }

  // The model's glyph at (c, r) at the cursor, in the attribute in effect.
  void writeCell(int c, int r) {
    enc_->appendGlyph(out_, model_->at(c, r).ch);
    st_.at(c, r) = Cell{model_->at(c, r).ch, static_cast<uint8_t>(st_.attr)};
    advance(1);
  }

  // n cells of one glyph from (c, r), the cursor there, by the dialect's repeat.
  void writeRepeat(int c, int r, int n) {
    std::string one;
    enc_->appendGlyph(one, model_->at(c, r).ch);
    out_ += d_->repeat(one, n);
    for (int k = c; k < c + n; ++k) st_.at(k, r) = Cell{model_->at(k, r).ch, static_cast<uint8_t>(st_.attr)};
    advance(n);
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
    forgetDifferences();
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

  void finish() {
    // The cells left for the pass at the end, row by row.
    for (int r = 1; r <= kRows; ++r)
      if ((deferred_ >> (r - 1)) & 1) writeRowQuickly(r, kColumns + 1, -1);
    deferred_ = 0;
    lastDeferred_ = Target{};
    moveTo(model_->column(), model_->row(), false);
  }

  // --- the cursor

  void setCursor(int c, int r) {
    st_.cursorKnown = true;
    st_.afterLastColumn = false;
    st_.column = c;
    st_.row = r;
  }

  // A way to move the cursor, weighed before any of its bytes are built.
  struct Move {
    int cost = 0;
    bool absolute = false;
    int vertical = 0;     // rows down (up when negative), by the dialect's relative moves
    int lineFeeds = 0;    // CR LFs instead
    bool cr = false;      // a CR before the move along the row
    int horizontal = 0;   // columns right (left when negative)
    int rewriteFrom = 0;  // cells of the target row written over instead, to rewriteTo - 1
    int rewriteTo = 0;
    bool repeat = false;  // written over as a repeat of the first one's glyph
  };

  // The cheapest way to put the cursor on a cell: an absolute move; relative moves; CR, CR LF;
  // or writing the cells in between over with what they already show. forGlyph: a glyph
  // follows, so the place after column 80 needs no move of its own.
  void moveTo(int tc, int tr, bool forGlyph) {
    if (st_.cursorKnown && st_.column == tc && st_.row == tr && (!st_.afterLastColumn || forGlyph)) return;
    const Move m = bestMove(tc, tr, forGlyph);
    [[maybe_unused]] const size_t before = out_.size();
    if (m.absolute) {
      out_ += d_->moveTo(tc, tr);
    } else {
      if (m.vertical < 0) out_ += d_->up(-m.vertical);
      if (m.vertical > 0) out_ += d_->down(m.vertical);
      for (int k = 0; k < m.lineFeeds; ++k) out_ += "\r\n";
      if (m.cr) out_ += '\r';
      if (m.horizontal > 0) out_ += d_->right(m.horizontal);
      if (m.horizontal < 0) out_ += left(-m.horizontal);
      if (m.repeat) {
        std::string one;
        enc_->appendGlyph(one, model_->at(m.rewriteFrom, tr).ch);
        out_ += d_->repeat(one, m.rewriteTo - m.rewriteFrom);
      }
      for (int k = m.rewriteFrom; k < m.rewriteTo; ++k) {
        if (!m.repeat) enc_->appendGlyph(out_, model_->at(k, tr).ch);
        st_.at(k, tr) = Cell{model_->at(k, tr).ch, static_cast<uint8_t>(st_.attr)};
      }
    }
    assert(out_.size() - before == static_cast<size_t>(m.cost));
    setCursor(tc, tr);
  }

  Move bestMove(int tc, int tr, bool forGlyph) const {
    if (st_.cursorKnown && st_.column == tc && st_.row == tr && (!st_.afterLastColumn || forGlyph)) return Move{};
    const Dialect& d = *d_;
    Move best;
    best.absolute = true;
    best.cost = d.moveToCost(tc, tr);
    auto consider = [&](const Move& m) {
      if (m.cost < best.cost) best = m;
    };
    if (st_.cursorKnown && !st_.afterLastColumn) {
      const int c = st_.column, r = st_.row;
      Move prefix;
      prefix.vertical = tr - r;
      prefix.cost = tr < r ? d.upCost(r - tr) : tr > r ? d.downCost(tr - r) : 0;
      horizontal(c, tc, tr, prefix, consider);
      // LF is only ever sent behind CR: some terminals take it as a new line, some as a
      // move down; and never on row 24, where it would scroll. Not weighed when the CR LFs
      // alone are no shorter than the best move so far.
      if (tr > r && 2 * (tr - r) < best.cost) {
        Move feeds;
        feeds.lineFeeds = tr - r;
        feeds.cost = 2 * (tr - r);
        horizontal(1, tc, tr, feeds, consider);
      }
    } else if (st_.cursorKnown && st_.afterLastColumn && tr == st_.row && tc > 1) {
      rewrite(Move{}, 1, tc, tr, consider);
    }
    return best;
  }

  // The moves along the row from column `from` to tc, after `prefix`.
  template <typename Consider>
  void horizontal(int from, int tc, int tr, Move prefix, Consider& consider) const {
    const Dialect& d = *d_;
    if (from == tc) {
      consider(prefix);
    } else if (tc > from) {
      Move m = prefix;
      m.horizontal = tc - from;
      m.cost += d.rightCost(tc - from);
      consider(m);
      rewrite(prefix, from, tc, tr, consider);
    } else {
      Move m = prefix;
      m.horizontal = -(from - tc);
      m.cost += leftCost(from - tc);
      consider(m);
      Move cr = prefix;
      cr.cr = true;
      cr.cost += 1;
      if (tc == 1) {
        consider(cr);
      } else {
        Move crRight = cr;
        crRight.horizontal = tc - 1;
        crRight.cost += d.rightCost(tc - 1);
        consider(crRight);
        rewrite(cr, 1, tc, tr, consider);
      }
    }
  }

  // Writing cells from..to-1 over again in the attribute in effect, after `prefix`: one by one,
  // or as a repeat where they show one glyph; not when they do not all look right in it, nor
  // one by one when that is plainly longer than a move.
  template <typename Consider>
  void rewrite(Move prefix, int from, int to, int r, Consider& consider) const {
    prefix.rewriteFrom = from;
    prefix.rewriteTo = to;
    Move each = prefix;
    int k = from;
    for (; k < to && each.cost <= 10; ++k) {
      if (!writesThere(k, r)) return;
      each.cost += enc_->glyphBytes(model_->at(k, r).ch);
    }
    if (k == to) consider(each);
    // A repeat that stops short of column 80 by one leaves some terminals waiting to wrap.
    const int n = to - from;
    if (n < 2 || to - 1 == kColumns - 1) return;
    const uint8_t ch = model_->at(from, r).ch;
    const int bytes = d_->repeatCost(enc_->glyphBytes(ch), n);
    if (bytes == 0 || prefix.cost + bytes >= each.cost) return;
    const char32_t glyph = enc_->shownGlyph(ch);
    for (int k = from; k < to; ++k)
      if (enc_->shownGlyph(model_->at(k, r).ch) != glyph || !writesThere(k, r)) return;
    Move repeated = prefix;
    repeated.cost += bytes;
    repeated.repeat = true;
    consider(repeated);
  }

  int leftCost(int n) const { return std::min(n, d_->leftCost(n)); }
  std::string left(int n) const {
    // Backspace moves left without erasing in every dialect, and is one byte.
    std::string other = d_->left(n);
    return n < static_cast<int>(other.size()) ? std::string(n, '\b') : other;
  }

  const Encoder* enc_;
  const Dialect* d_;
  const ScreenModel* model_;
  TerminalState st_;
  uint32_t inSync_;
  std::string out_;
  // Per row, the first cell that differs (0: none; -1: not looked for yet), for the rows below
  // the one being written.
  // The rows whose cells of one attribute wait for the pass at the end, and the last such
  // cell (row 0: none yet).
  uint32_t deferred_ = 0;
  Target lastDeferred_{};
  // The row whose cells spotCell_ marks as left for a pass of their own (0: none).
  int spotRow_ = 0;
  bool spotCell_[kColumns + 2] = {};
  int8_t firstDiffering_[kRows] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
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

Encoder::Encoder(TerminalKind kind, bool utf8, bool ansiRepeats)
    : kind_(kind), utf8_(utf8), ansiRepeats_(kind == TerminalKind::Ansi && ansiRepeats) {
  for (int b = 0; b < 256; ++b) {
    std::string bytes;
    appendGlyph(bytes, static_cast<uint8_t>(b));
    glyphBytes_[b] = static_cast<uint8_t>(bytes.size());
  }
  switch (kind) {
    case TerminalKind::Ansi: dialect_ = &AnsiDialect(ansiRepeats_); break;
    case TerminalKind::Avt0: dialect_ = &AvatarDialect(false); break;
    case TerminalKind::Avt0Plus: dialect_ = &AvatarDialect(true); break;
    case TerminalKind::Plain: break;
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
  if (shown.contentsKnown && !dialect_->scrollUp(1).bytes.empty()) {
    if (int n = start.scrolledBy()) {
      EncodePass scrolled = start;
      scrolled.scrollUp(n);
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
