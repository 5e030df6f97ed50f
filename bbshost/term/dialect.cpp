#include "bbshost/term/dialect.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "bbshost/term/terminal_codes.h"

namespace bbshost {

namespace {

std::string Times(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

char SgrDigit(int pcColour) { return static_cast<char>('0' + SgrColourOfPc(pcColour)); }

// A parameter in decimal (the encoder's are 1 to 255).
void AppendNumber(std::string& s, int n) {
  if (n >= 100) s += static_cast<char>('0' + n / 100);
  if (n >= 10) s += static_cast<char>('0' + n / 10 % 10);
  s += static_cast<char>('0' + n % 10);
}

class Ansi final : public Dialect {
 public:
  explicit Ansi(bool repeats) : repeats_(repeats) {
    // "\x1b[", the parameters ("1", "5", "3n", "4n") with a ";" after each but the last, "m";
    // and "m" alone when nothing differs.
    uint8_t costs[16];
    for (int which = 0; which < 16; ++which)
      costs[which] = static_cast<uint8_t>(which == 0 ? 1
                                                     : 2 + ((which & 1) ? 2 : 0) + ((which & 2) ? 2 : 0) +
                                                           ((which & 4) ? 3 : 0) + ((which & 8) ? 3 : 0));
    attrChanges(costs, 0x88);
    measure();
  }

  // The reset form (0 first) is the only way to turn bold or blink off that every ANSI-BBS
  // terminal knows; otherwise only what changes is sent. A reset alone goes without its 0,
  // which is the parameter's default.
  std::string attr(int from, uint8_t to) const override {
    const bool bold = to & 0x08, blink = to & 0x80;
    const int fg = to & 7, bg = (to >> 4) & 7;
    std::string reset = "\x1b[0";
    if (bold) reset += ";1";
    if (blink) reset += ";5";
    if (fg != (kAnsiDefaultAttr & 7)) reset += {';', '3', SgrDigit(fg)};
    if (bg != (kAnsiDefaultAttr >> 4 & 7)) reset += {';', '4', SgrDigit(bg)};
    reset += 'm';
    if (reset == "\x1b[0m") reset = "\x1b[m";
    if (from < 0 || ((from & 0x08) && !bold) || ((from & 0x80) && !blink)) return reset;
    std::string change;
    auto add = [&](std::initializer_list<char> param) {
      change += change.empty() ? "\x1b[" : ";";
      change += param;
    };
    if (bold && !(from & 0x08)) add({'1'});
    if (blink && !(from & 0x80)) add({'5'});
    if (fg != (from & 7)) add({'3', SgrDigit(fg)});
    if (bg != ((from >> 4) & 7)) add({'4', SgrDigit(bg)});
    change += 'm';
    return change.size() <= reset.size() ? change : reset;
  }

  std::string moveTo(int column, int row) const override {
    std::string s = "\x1b[";
    if (row != 1 || column != 1) AppendNumber(s, row);
    if (column != 1) {
      s += ';';
      AppendNumber(s, column);
    }
    s += 'H';
    return s;
  }
  std::string up(int n) const override { return Csi(n, 'A'); }
  std::string down(int n) const override { return Csi(n, 'B'); }
  std::string right(int n) const override { return Csi(n, 'C'); }
  std::string left(int n) const override { return Csi(n, 'D'); }
  std::string clearToEndOfLine() const override { return "\x1b[K"; }
  std::string clearToEndOfScreen() const override { return "\x1b[J"; }
  // DL, from row 1: it works whatever the terminal's height, where a line feed on row 24
  // scrolls only a terminal of 24 rows.
  ScrollUp scrollUp(int n) const override { return {Csi(n, 'M'), true}; }
  // REP repeats the glyph just written.
  std::string repeat(const std::string& glyph, int n) const override {
    if (!repeats_) return {};
    return glyph + Csi(n - 1, 'b');
  }
  // Some terminals home the cursor with ED 2, others do not.
  ClearScreen clearScreen() const override { return {"\x1b[2J", -1, false}; }

 private:
  static std::string Csi(int n, char final) {
    std::string s = "\x1b[";
    if (n != 1) AppendNumber(s, n);
    s += final;
    return s;
  }

  bool repeats_;
};

class Avatar final : public Dialect {
 public:
  explicit Avatar(bool plus) : plus_(plus) {
    // Only blink turning on alone has a command of its own; everything else is a ^V^A.
    uint8_t costs[16];
    std::fill(costs, costs + 16, uint8_t{255});
    costs[2] = 2;
    attrChanges(costs, 0x88);
    measure();
  }

  // ^V^A takes the attribute without its blink bit and turns blink off; ^V^B turns it on.
  std::string attr(int from, uint8_t to) const override {
    if (from >= 0 && (to & 0x80) && from == (to & 0x7F)) return Command(kAvatarBlinkOn);
    std::string s = Command(kAvatarSetAttr);
    s += static_cast<char>(to & 0x7F);
    if (to & 0x80) s += Command(kAvatarBlinkOn);
    return s;
  }

  std::string moveTo(int column, int row) const override {
    return Command(kAvatarGoto) + static_cast<char>(row) + static_cast<char>(column);
  }
  std::string up(int n) const override { return Times(Command(kAvatarUp), n); }
  std::string down(int n) const override { return Times(Command(kAvatarDown), n); }
  std::string right(int n) const override { return Times(Command(kAvatarRight), n); }
  std::string left(int n) const override { return Times(Command(kAvatarLeft), n); }
  std::string clearToEndOfLine() const override { return Command(kAvatarClearEol); }
  std::string clearToEndOfScreen() const override { return {}; }
  // ^V^J lines, then the area's corners: the caller rows, wherever the cursor is.
  ScrollUp scrollUp(int n) const override {
    if (!plus_) return {{}, false};
    std::string s = Command(kAvatarScrollUp);
    s += {static_cast<char>(n), 1, 1, static_cast<char>(kMaxRows - 1), static_cast<char>(kMaxColumns)};
    return {s, false};
  }
  // ^Y repeats one byte: in UTF-8 only an ASCII glyph is one.
  std::string repeat(const std::string& glyph, int n) const override {
    if (glyph.size() != 1) return {};
    return {static_cast<char>(kAvatarRepeat), glyph[0], static_cast<char>(n)};
  }
  ClearScreen clearScreen() const override {
    return {std::string(1, static_cast<char>(kAvatarClear)), kAvatarClearAttr, true};
  }

 private:
  static std::string Command(uint8_t command) {
    return {static_cast<char>(kAvatarCommand), static_cast<char>(command)};
  }

  bool plus_;
};

}  // namespace

void Dialect::measure() {
  auto length = [](const std::string& bytes) { return static_cast<uint8_t>(bytes.size()); };
  for (int to = 0; to < 256; ++to) attrFromUnknown_[to] = length(attr(-1, static_cast<uint8_t>(to)));
  for (int r = 1; r <= kMaxRows; ++r)
    for (int c = 1; c <= kMaxColumns; ++c) moveToCost_[r - 1][c - 1] = length(moveTo(c, r));
  for (int n = 1; n <= kMaxRows; ++n) upCost_[n] = length(up(n)), downCost_[n] = length(down(n));
  for (int n = 1; n <= kMaxColumns; ++n) rightCost_[n] = length(right(n)), leftCost_[n] = length(left(n));
  for (int bytes = 1; bytes <= 4; ++bytes)
    for (int n = 2; n <= kMaxColumns; ++n) repeatCost_[bytes][n] = length(repeat(std::string(bytes, 'x'), n));
}

const Dialect& AnsiDialect(bool repeats) {
  if (repeats) {
    static const Ansi withRepeat(true);
    return withRepeat;
  }
  static const Ansi ansi(false);
  return ansi;
}

const Dialect& AvatarDialect(bool plus) {
  if (plus) {
    static const Avatar avatarPlus(true);
    return avatarPlus;
  }
  static const Avatar avatar(false);
  return avatar;
}

}  // namespace bbshost
