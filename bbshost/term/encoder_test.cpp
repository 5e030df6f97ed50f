// The encoders' bytes are fed into terminals — libvterm for ANSI, our own AVATAR decoder —
// and what those terminals then show must be the screen model, cell by cell.
#include "bbshost/term/encoder.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/term/cp437.h"
#include "bbshost/term/screen.h"
#include "bbshost/term/screen_reader.h"
#include "host/user_record.h"
#include "tests/avatar_decoder.h"

namespace bbshost {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;

struct Seen {
  char32_t glyph;
  uint8_t attr;
};

// What a terminal under test shows, and what it saw besides the encoder's own commands.
class TestTerminal {
 public:
  virtual ~TestTerminal() = default;
  virtual void feed(std::string_view bytes) = 0;
  virtual Seen at(int column, int row) const = 0;
  virtual std::pair<int, int> cursor() const = 0;
  virtual int bells() const = 0;
  virtual int scrolls() const = 0;
  // Control bytes and sequences that are none of the encoder's: user data leaking out.
  virtual int strays() const = 0;
};

// SGR colour numbers to PC colour numbers (the table is its own inverse).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// libvterm as an 80 x 24 ANSI terminal. It takes UTF-8; output in raw CP437 is translated on
// the way in, byte by byte, which is safe because the encoder's own sequences are ASCII.
class VtermTerminal : public TestTerminal {
 public:
  // rows: the terminal's height; taller than the caller rows, row 25 on is the terminal's own.
  // repeats: REP is one of the encoder's sequences; otherwise it is a stray, as it is for a
  // terminal that does not know it.
  explicit VtermTerminal(bool rawCp437, int rows = kRows, bool repeats = true) : raw_(rawCp437), repeats_(repeats) {
    vt_ = vterm_new(rows, kColumns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.bell = [](void* self) {
      ++static_cast<VtermTerminal*>(self)->bells_;
      return 1;
    };
    callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* self) {
      ++static_cast<VtermTerminal*>(self)->scrolls_;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermTerminal() override { vterm_free(vt_); }

  void feed(std::string_view bytes) override {
    scan(bytes);
    std::string in;
    for (char ch : bytes) {
      if (raw_ && static_cast<uint8_t>(ch) >= 0x80)
        AppendCp437Utf8(in, static_cast<uint8_t>(ch));
      else
        in += ch;
    }
    vterm_input_write(vt_, in.data(), in.size());
  }

  Seen at(int column, int row) const override {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    Seen seen{cell.chars[0] ? cell.chars[0] : U' ', 0};
    int fg = 7, bg = 0;
    // Colours outside the eight (256-colour or RGB) show up as 0x0F/0x70 bits set wrongly.
    if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg))
      fg = VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx < 8 ? kPcColour[cell.fg.indexed.idx] : 0x0F;
    if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
      bg = VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx < 8 ? kPcColour[cell.bg.indexed.idx] : 0x0F;
    seen.attr = static_cast<uint8_t>((fg | (cell.attrs.bold ? 8 : 0)) | (bg << 4) | (cell.attrs.blink ? 0x80 : 0));
    return seen;
  }

  std::pair<int, int> cursor() const override {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col + 1, pos.row + 1};
  }
  int bells() const override { return bells_; }
  // Lines that left the top other than by the encoder's line deletion.
  int scrolls() const override { return scrolls_ - deleted_; }
  int strays() const override { return strays_; }
  // Bytes fed as they are, not looked at.
  void feedRaw(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

 private:
  // Every Esc must start one of the sequences the encoder uses; no other control but CR, LF,
  // BS and BEL may appear.
  void scan(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
      const uint8_t b = static_cast<uint8_t>(s[i]);
      if (b == 0x1B) {
        size_t j = i + 1;
        if (j < s.size() && s[j] == '[') {
          ++j;
          size_t params = j;
          while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
          std::string_view p = s.substr(params, j - params);
          if (j < s.size()) {
            const char final = s[j];
            const bool ours = (final == 'J' && (p.empty() || p == "2")) || (final == 'K' && p.empty()) ||
                              std::strchr("mHABCDM", final) != nullptr || (final == 'b' && repeats_);
            if (ours) {
              if (final == 'M') deleted_ += p.empty() ? 1 : std::atoi(std::string(p).c_str());
              i = j;
              continue;
            }
          }
        }
        ++strays_;
      } else if ((b < 0x20 && b != '\r' && b != '\n' && b != '\b' && b != 0x07) || b == 0x7F) {
        ++strays_;
      }
    }
  }

  bool raw_;
  bool repeats_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int bells_ = 0;
  int scrolls_ = 0;
  int deleted_ = 0;
  int strays_ = 0;
};

class AvatarTerminal : public TestTerminal {
 public:
  AvatarTerminal(bool utf8, bool avt0Plus) : decoder_(utf8, avt0Plus) {}
  void feed(std::string_view bytes) override { decoder_.feed(bytes); }
  Seen at(int column, int row) const override {
    const auto& cell = decoder_.at(column, row);
    return {cell.glyph, cell.attr};
  }
  std::pair<int, int> cursor() const override { return {decoder_.column(), decoder_.row()}; }
  int bells() const override { return decoder_.bells(); }
  int scrolls() const override { return decoder_.scrolls(); }
  int strays() const override { return decoder_.strays() + decoder_.badArguments() + (decoder_.idle() ? 0 : 1); }
  const bbshost_test::AvatarDecoder& decoder() const { return decoder_; }

 private:
  bbshost_test::AvatarDecoder decoder_;
};

struct Mode {
  const char* name;
  TerminalKind kind;
  bool utf8;
  bool repeats = false;  // an ANSI terminal that knows REP
};
constexpr Mode kModes[] = {
    {"ANSI CP437 with REP", TerminalKind::Ansi, false, true},
    {"ANSI UTF-8 with REP", TerminalKind::Ansi, true, true},
    {"ANSI CP437", TerminalKind::Ansi, false},
    {"ANSI UTF-8", TerminalKind::Ansi, true},
    {"AVT/0 CP437", TerminalKind::Avt0, false},
    {"AVT/0 UTF-8", TerminalKind::Avt0, true},
    {"AVT/0+ CP437", TerminalKind::Avt0Plus, false},
    {"AVT/0+ UTF-8", TerminalKind::Avt0Plus, true},
};

std::unique_ptr<TestTerminal> TerminalFor(const Mode& mode) {
  if (mode.kind == TerminalKind::Ansi) return std::make_unique<VtermTerminal>(!mode.utf8, kRows, mode.repeats);
  return std::make_unique<AvatarTerminal>(mode.utf8, mode.kind == TerminalKind::Avt0Plus);
}

Encoder EncoderFor(const Mode& mode) { return Encoder(mode.kind, mode.utf8, mode.repeats); }

// What the terminal must show for a model cell.
char32_t ExpectedGlyph(uint8_t ch, bool utf8) { return utf8 ? Cp437ToUnicode(ch) : Cp437ToUnicode(Cp437RawByte(ch)); }

// Cells where the terminal differs from the model, in words; empty when none. Column 80 of
// row 24 is left out: it is never written. A blank shows only its background.
std::string Differences(const TestTerminal& term, const ScreenModel& model, bool utf8) {
  std::string text;
  int count = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) {
      if (c == kColumns && r == kRows) continue;
      const Cell& m = model.at(c, r);
      const Seen seen = term.at(c, r);
      const char32_t glyph = ExpectedGlyph(m.ch, utf8);
      const bool same =
          seen.glyph == glyph && (glyph == U' ' ? (seen.attr & 0x70) == (m.attr & 0x70) : seen.attr == m.attr);
      if (!same && ++count <= 8) {
        char line[96];
        std::snprintf(line, sizeof line, "(%d,%d) shows U+%04X attr %02X, model U+%04X attr %02X\n", c, r,
                      static_cast<unsigned>(seen.glyph), seen.attr, static_cast<unsigned>(glyph), m.attr);
        text += line;
      }
    }
  if (count > 8) text += std::to_string(count) + " cells differ\n";
  return text;
}

void Put(ScreenModel& m, int column, int row, uint8_t attr, std::string_view text) {
  m.gotoXY(column, row);
  m.setAttr(attr);
  for (char ch : text) m.put(static_cast<uint8_t>(ch));
}

void FillText(ScreenModel& m, int fromRow, int toRow) {
  for (int r = fromRow; r <= toRow; ++r) {
    std::string line = "Row " + std::to_string(r) + ": the quick brown fox jumps over the lazy dog, ";
    while (line.size() < 80) line += static_cast<char>('a' + (line.size() + r) % 26);
    // Writing column 80 of row 24 would scroll the model: that row stops at 79.
    Put(m, 1, r, static_cast<uint8_t>(0x07 + (r % 3 == 0 ? 0x10 : 0)),
        std::string_view(line).substr(0, r == kRows ? 79 : 80));
  }
}

void FullScreen(ScreenModel& m) { FillText(m, 1, kRows); }

// Three rows of "[k] two words" items, keys in yellow between grey brackets, words in cyan.
void MenuRows(ScreenModel& m) {
  const char* const items[3][5] = {{"8Prv. field", "4Rght field", "7Frst field", ".Delete rec", "EEdit field"},
                                   {"2Next field", "6Left field", "1Last field", "RRedraw Scr", "?Show help"},
                                   {"QQuit", "", "", "", ""}};
  for (int row = 0; row < 3; ++row) {
    Put(m, 1, 21 + row, 0x07, std::string(80, ' '));
    for (int i = 0; i < 5 && *items[row][i]; ++i) {
      const int c = 4 + 15 * i;
      Put(m, c, 21 + row, 0x07, "[");
      Put(m, c + 1, 21 + row, 0x0E, std::string(1, items[row][i][0]));
      Put(m, c + 2, 21 + row, 0x07, "] ");
      Put(m, c + 4, 21 + row, 0x03, items[row][i] + 1);
    }
  }
  m.gotoXY(1, 24);
}
void Nothing(ScreenModel&) {}

struct Case {
  const char* name;
  void (*before)(ScreenModel&);  // what the terminal shows already
  void (*change)(ScreenModel&);  // what the encoder has to send
  // For the change in CP437 (0 when not checked, -1 for none): an upper bound of the bytes,
  // and bytes that must be among them because nothing else does the job as cheaply.
  int maxAnsi;
  int maxAvatar;
  const char* ansiHas;
  const char* avatarHas;
};

const Case kCases[] = {
    {"text in colours on a blank screen", Nothing,
     [](ScreenModel& m) {
       Put(m, 1, 1, 0x0E, "Yellow");
       Put(m, 10, 2, 0x1F, "bright white on blue");
       Put(m, 3, 4, 0x8C, "blinking light red");
       Put(m, 30, 4, 0x4F, "white on red");
       Put(m, 60, 20, 0x70, "black on grey");
       Put(m, 1, 21, 0x07, "plain");
       Put(m, 5, 22, 0x0A, "green");
       m.gotoXY(12, 12);
     },
     0, 0, nullptr, nullptr},
    {"box drawing and accented letters", Nothing,
     [](ScreenModel& m) {
       Put(m, 20, 5, 0x1E, "\xC9\xCD\xCD\xCD\xCD\xCD\xBB");
       Put(m, 20, 6, 0x1E, "\xBA\x84\x94\x81\xE1\xB0\xBA");
       Put(m, 20, 7, 0x1E, "\xC8\xCD\xCD\xCD\xCD\xCD\xBC");
       Put(m, 1, 9, 0x03, "\xB1\xB2\xDB\xDC\xDF\xFB\xF8\xAB\xAC\x9B\x9C\x9D\xFE");
     },
     0, 0, nullptr, nullptr},
    {"screen cleared, a word written", FullScreen,
     [](ScreenModel& m) {
       m.setAttr(0x07);
       m.clear();
       Put(m, 1, 1, 0x0F, "Welcome");
     },
     25, 12, nullptr, "\x0C"},
    {"screen cleared to blue", FullScreen,
     [](ScreenModel& m) {
       m.setAttr(0x1F);
       m.clear();
       Put(m, 30, 12, 0x1E, "Please wait");
     },
     60, 0, "\x1b[2J", nullptr},
    {"parts of rows rewritten", [](ScreenModel& m) { FillText(m, 1, 12); },
     [](ScreenModel& m) {
       Put(m, 10, 3, 0x0E, "CHANGED");
       Put(m, 40, 3, 0x0E, "AGAIN");
       Put(m, 1, 5, 0x07, "Row 5! ");
       Put(m, 70, 7, 0x4F, "tail");
       Put(m, 20, 9, 0x07, "x");
     },
     90, 70, nullptr, nullptr},
    {"the tail of a row cleared", FullScreen,
     [](ScreenModel& m) {
       m.setAttr(0x07);
       m.gotoXY(21, 5);
       m.clearEol();
     },
     15, 9, "\x1b[K", "\x16\x07"},
    {"the tail of a row cleared in another background", FullScreen,
     [](ScreenModel& m) {
       Put(m, 1, 8, 0x30, "cyan");
       m.clearEol();
     },
     25, 16, "\x1b[K", "\x16\x07"},
    {"a run of one character", Nothing, [](ScreenModel& m) { Put(m, 5, 10, 0x0A, std::string(60, '=')); }, 75, 14,
     nullptr, "\x19="},
    {"a run of box lines", Nothing,
     [](ScreenModel& m) {
       Put(m, 1, 2, 0x09, std::string(80, '\xC4'));
       Put(m, 1, 3, 0x09, std::string(40, '\xCD'));
     },
     0, 0, nullptr, nullptr},
    {"the cursor moved, nothing else", FullScreen, [](ScreenModel& m) { m.gotoXY(40, 12); }, 8, 4, nullptr, nullptr},
    {"the cursor moved one row up", FullScreen, [](ScreenModel& m) { m.gotoXY(m.column(), m.row() - 1); }, 3, 2,
     nullptr, nullptr},
    {"only the status line changed", FullScreen,
     [](ScreenModel& m) { m.setStatusLine(" Caller: Bob  Time: 42 ", 0x70); }, -1, -1, nullptr, nullptr},
    {"the bottom-right cell", Nothing,
     [](ScreenModel& m) {
       Put(m, 70, 24, 0x70, "bottom row");  // ends in column 79
       m.set(80, 24, Cell{'X', 0x70});
       m.gotoXY(1, 1);
     },
     0, 0, nullptr, nullptr},
    {"a full bottom row", FullScreen,
     [](ScreenModel& m) {
       Put(m, 1, 24, 0x1F, std::string(79, '#'));
       m.set(80, 24, Cell{'#', 0x1F});
       m.gotoXY(80, 24);
     },
     0, 0, nullptr, nullptr},
    {"control bytes in cells are glyphs", Nothing,
     [](ScreenModel& m) {
       Put(m, 1, 3, 0x07,
           std::string_view("\x1b[2J\x16\x01\x4f\031A\x05\x0c\x07\r\n\b\x7f\x1b[31m\x01\x02\x03\x1f", 25));
       Put(m, 1, 4, 0x0E, std::string_view("\x00\x07\x07\x07\x07\x07\x07\x1b\x1b\x1b\x1b\x1b", 12));
       m.set(1, 5, Cell{0x00, 0x07});
       m.gotoXY(1, 6);
     },
     0, 0, nullptr, nullptr},
    {"scrolled up by a line", FullScreen,
     [](ScreenModel& m) {
       m.gotoXY(1, 24);
       m.newLine();
       Put(m, 1, 24, 0x0B, "a new bottom line");
     },
     50, 0, "\x1b[M", nullptr},
    {"scrolled up by three lines", FullScreen,
     [](ScreenModel& m) {
       m.gotoXY(1, 24);
       for (int i = 0; i < 3; ++i) m.newLine();
       Put(m, 1, 22, 0x0B, "three new");
       Put(m, 1, 23, 0x1B, "lines at the");
       Put(m, 1, 24, 0x0B, "bottom");
     },
     80, 0, "\x1b[3M", nullptr},
    {"text through column 80 into the next row", Nothing,
     [](ScreenModel& m) {
       Put(m, 41, 7, 0x0F, std::string(40, 'A') + "BBBBB");
       Put(m, 81 - 3, 23, 0x0D, "CDEFG");
     },
     0, 0, nullptr, nullptr},
    {"a row's end written, then a cell just below", Nothing,
     [](ScreenModel& m) {
       Put(m, 71, 7, 0x0F, "0123456789");
       Put(m, 3, 8, 0x0F, "x");
       Put(m, 76, 20, 0x0F, "abcde");
       m.gotoXY(1, 21);
     },
     0, 0, nullptr, nullptr},
    {"rows blanked in colours", FullScreen,
     [](ScreenModel& m) {
       for (int r = 5; r <= 15; ++r) {
         m.setAttr(r % 2 ? 0x20 : 0x40);
         m.gotoXY(1, r);
         m.clearEol();
       }
     },
     0, 0, "\x1b[K", "\x16\x07"},
    {"the bottom of the screen blanked", FullScreen,
     [](ScreenModel& m) {
       m.setAttr(0x07);
       for (int r = 12; r <= kRows; ++r) {
         m.gotoXY(1, r);
         m.clearEol();
       }
       m.gotoXY(1, 12);
     },
     20, 0, "\x1b[J", nullptr},
    {"bright and blinking back to plain", [](ScreenModel& m) { Put(m, 1, 1, 0x8F, "abcdefghij"); },
     [](ScreenModel& m) {
       Put(m, 1, 1, 0x07, "abcde");
       Put(m, 6, 1, 0x0F, "fgh");
       Put(m, 9, 1, 0x8F, "i");
       Put(m, 10, 1, 0x87, "j");
     },
     0, 0, nullptr, nullptr},
    {"a window over text", FullScreen,
     [](ScreenModel& m) {
       Put(m, 20, 8, 0x1F, "\xDA" + std::string(28, '\xC4') + "\xBF");
       for (int r = 9; r <= 14; ++r) Put(m, 20, r, 0x1F, "\xB3" + std::string(28, ' ') + "\xB3");
       Put(m, 20, 15, 0x1F, "\xC0" + std::string(28, '\xC4') + "\xD9");
       Put(m, 22, 10, 0x1E, "Validate with template 3?");
     },
     0, 0, nullptr, nullptr},
    // Hot keys in brackets between words, as the editor's menus have them: the keys' own
    // attribute costs ANSI more to change into and out of than the moves from key to key.
    {"menu rows of hot keys over other text", FullScreen, MenuRows, 0, 0, "\x1b[1;33m8\x1b[14C4", nullptr},
    {"menu rows with hot keys in two colours, over other text", FullScreen,
     [](ScreenModel& m) {
       MenuRows(m);
       // The second row's keys in green on blue, the first's as they are.
       for (int c = 5; c <= 80; c += 15) m.set(c, 22, Cell{m.at(c, 22).ch, 0x1A});
     },
     0, 0, nullptr, nullptr},
    {"a prompt over menu rows, indented", MenuRows,
     [](ScreenModel& m) {
       for (int r = 21; r <= 23; ++r) Put(m, 1, r, 0x07, std::string(80, ' '));
       Put(m, 9, 22, 0x07, "Please enter new data or press ");
       Put(m, 40, 22, 0x0F, "[ENTER]");
       Put(m, 30, 23, 0x03, "Field:");
       m.gotoXY(21, 2);
     },
     0, 0, nullptr, nullptr},
    {"hot keys to the end of a row", Nothing,
     [](ScreenModel& m) {
       Put(m, 1, 5, 0x08, std::string(80, '\xB0'));  // the keys' cells show another glyph first
       Put(m, 1, 6, 0x08, std::string(80, '\xB0'));
       for (int r = 5; r <= 6; ++r)
         for (int c = 2; c <= 80; c += 6) {
           Put(m, c - 1, r, 0x07, "[");
           Put(m, c, r, 0x0E, r == 5 ? "K" : "\xDB");
           if (c < 80) Put(m, c + 1, r, 0x07, "]");
           if (c + 2 <= 80) Put(m, c + 2, r, 0x03, std::string(std::min(3, 81 - (c + 2)), 'w'));
         }
       m.gotoXY(1, 7);
     },
     0, 0, nullptr, nullptr},
    {"a run that ends in column 79, another glyph in 80", Nothing,
     [](ScreenModel& m) {
       Put(m, 41, 6, 0x0E, std::string(39, '=') + "#");
       Put(m, 1, 24, 0x0E, std::string(79, '='));
       m.gotoXY(80, 24);
     },
     0, 0, nullptr, nullptr},
    {"changes far apart on a row of blanks", [](ScreenModel& m) { Put(m, 1, 9, 0x17, std::string(80, ' ')); },
     [](ScreenModel& m) {
       Put(m, 3, 9, 0x1E, "a");
       Put(m, 50, 9, 0x1E, "b");
       Put(m, 79, 9, 0x1E, "c");
       Put(m, 12, 10, 0x07, "d");
       Put(m, 70, 10, 0x07, "e");
     },
     0, 0, nullptr, nullptr},
};

void CheckCase(const Case& c, const Mode& mode) {
  SCOPED_TRACE(std::string(c.name) + " / " + mode.name);
  const Encoder encoder = EncoderFor(mode);
  auto term = TerminalFor(mode);
  ScreenModel model;
  TerminalState shown;

  c.before(model);
  std::string first;
  encoder.encode(model, shown, first);
  term->feed(first);
  ASSERT_EQ(Differences(*term, model, mode.utf8), "") << "before the change";

  c.change(model);
  std::string change;
  encoder.encode(model, shown, change);
  term->feed(change);
  EXPECT_EQ(Differences(*term, model, mode.utf8), "");
  EXPECT_EQ(term->cursor(), (std::pair<int, int>{model.column(), model.row()}));
  EXPECT_EQ(term->strays(), 0);
  EXPECT_EQ(term->bells(), 0);
  EXPECT_EQ(term->scrolls(), 0);
  // Column 80 of row 24 keeps whatever the clear left there.
  EXPECT_EQ(term->at(kColumns, kRows).glyph, U' ');

  std::string again;
  encoder.encode(model, shown, again);
  EXPECT_EQ(again, "") << "a second update without a change";

  if (!mode.utf8) {
    const int max = mode.kind == TerminalKind::Ansi ? c.maxAnsi : c.maxAvatar;
    if (max < 0) {
      EXPECT_EQ(change, "");
    } else if (max > 0) {
      EXPECT_LE(static_cast<int>(change.size()), max);
    }
  }
  const char* has = mode.kind == TerminalKind::Ansi ? c.ansiHas : c.avatarHas;
  if (has) {
    EXPECT_NE(change.find(has), std::string::npos) << "no " << (has[0] == 0x1B ? has + 1 : has);
  }
}

TEST(EncoderTest, TerminalsShowTheModelAfterEachChange) {
  for (const Case& c : kCases)
    for (const Mode& mode : kModes) CheckCase(c, mode);
}

// A small deterministic generator, so that failures repeat.
struct Lcg {
  uint32_t state;
  uint32_t next() { return state = state * 1664525u + 1013904223u, state >> 8; }
};

void RandomCells(ScreenModel& model, Lcg& rng, int percent, bool fewAttrs) {
  static constexpr uint8_t kAttrs[] = {0x07, 0x1F, 0x0E, 0x70, 0x8C};
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) {
      if (static_cast<int>(rng.next() % 100) >= percent) continue;
      uint8_t ch = static_cast<uint8_t>(rng.next());
      if (rng.next() % 3 == 0) ch = ' ';
      const uint8_t attr = fewAttrs ? kAttrs[rng.next() % 5] : static_cast<uint8_t>(rng.next());
      model.set(c, r, Cell{ch, attr});
    }
  model.gotoXY(1 + rng.next() % kColumns, 1 + rng.next() % kRows);
}

TEST(EncoderTest, RandomScreensAndChanges) {
  for (const Mode& mode : kModes) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(mode.name) + " seed " + std::to_string(seed));
      Lcg rng{seed};
      const Encoder encoder = EncoderFor(mode);
      auto term = TerminalFor(mode);
      ScreenModel model;
      TerminalState shown;
      RandomCells(model, rng, 100, seed % 2 == 0);
      for (int round = 0; round < 6; ++round) {
        std::string bytes;
        encoder.encode(model, shown, bytes);
        term->feed(bytes);
        ASSERT_EQ(Differences(*term, model, mode.utf8), "") << "round " << round;
        ASSERT_EQ(term->cursor(), (std::pair<int, int>{model.column(), model.row()})) << "round " << round;
        ASSERT_EQ(term->strays(), 0);
        ASSERT_EQ(term->scrolls(), 0);
        if (round % 2) {
          // Text scrolling up, as a listing does, with a few other changes.
          model.gotoXY(1, kRows);
          for (int n = 0; n <= round % 3; ++n) model.newLine();
          RandomCells(model, rng, 2, seed % 2 == 0);
        } else {
          RandomCells(model, rng, static_cast<int>(round * 7 % 40), seed % 2 == 0);
        }
      }
    }
  }
}

TEST(EncoderTest, AnUnknownScreenIsRepaintedWhole) {
  // Whatever the terminal shows and writes in, the first update leaves it showing the model.
  const std::string garbage[] = {
      "\x1b[1;5;33;41mJUNK\x1b[10;10HMORE JUNK\x1b[12;70H" + std::string(30, '#'),
      "\x16\x01\x4e\x16\x02\x16\x08\x05\x05junk junk\x19#\x30",
  };
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    auto term = TerminalFor(mode);
    term->feed(garbage[mode.kind == TerminalKind::Ansi ? 0 : 1]);
    ScreenModel model;
    Put(model, 3, 3, 0x07, "plain");
    Put(model, 3, 4, 0x0E, "yellow");
    model.gotoXY(5, 20);
    TerminalState shown;
    std::string bytes;
    EncoderFor(mode).encode(model, shown, bytes);
    term->feed(bytes);
    EXPECT_EQ(Differences(*term, model, mode.utf8), "");
    EXPECT_EQ(term->cursor(), (std::pair<int, int>{5, 20}));
  }
}

// Encodes the model for a terminal showing `shown` and feeds the terminal the bytes, which
// it returns.
std::string Send(const Encoder& encoder, const ScreenModel& model, TerminalState& shown, TestTerminal& term) {
  std::string bytes;
  encoder.encode(model, shown, bytes);
  term.feed(bytes);
  return bytes;
}

// Text scrolling up by a few lines at the bottom, as a listing does.
void ScrollIn(ScreenModel& model, int lines) {
  model.gotoXY(1, kRows);
  for (int i = 0; i < lines; ++i) model.newLine();
  Put(model, 1, kRows, 0x0B, "scrolled in");
}

TEST(EncoderTest, ScrollingWorksOnATallerTerminal) {
  // A 25-row terminal with something of its own on row 25: what moves up from there into
  // the caller rows must be painted over.
  VtermTerminal term(true, kRows + 1);
  term.feedRaw("\x1b[25;1H\x1b[45mTERMINAL'S OWN LINE\x1b[0m\x1b[H");
  const Encoder encoder(TerminalKind::Ansi, false);
  ScreenModel model;
  TerminalState shown;
  FullScreen(model);
  Send(encoder, model, shown, term);
  for (int lines = 1; lines <= 3; ++lines) {
    ScrollIn(model, lines);
    const std::string bytes = Send(encoder, model, shown, term);
    ASSERT_NE(bytes.find("M"), std::string::npos) << "not scrolled by deleting lines";
    EXPECT_EQ(Differences(term, model, false), "") << lines << " lines";
  }
}

TEST(EncoderTest, Avt0PlusScrollsTheCallerRowsAndAvt0RepaintsThem) {
  for (int lines : {1, 3}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    size_t bytesOf[2] = {};
    for (bool plus : {false, true}) {
      SCOPED_TRACE(plus ? "AVT/0+" : "AVT/0");
      const Encoder encoder(plus ? TerminalKind::Avt0Plus : TerminalKind::Avt0, false);
      AvatarTerminal term(false, plus);
      ScreenModel model;
      TerminalState shown;
      FullScreen(model);
      Send(encoder, model, shown, term);
      ScrollIn(model, lines);
      const std::string bytes = Send(encoder, model, shown, term);
      bytesOf[plus] = bytes.size();
      EXPECT_EQ(Differences(term, model, false), "");
      EXPECT_EQ(term.strays(), 0);
      EXPECT_EQ(term.scrolls(), 0);
      EXPECT_EQ(term.decoder().areaScrolls(), plus ? 1 : 0);
      EXPECT_EQ(bytes.find(std::string("\x16\x0a", 2)) != std::string::npos, plus);
    }
    // The rows that moved up come back in a few bytes instead of a repaint.
    EXPECT_LT(bytesOf[1] * 5, bytesOf[0]);
  }
}

TEST(EncoderTest, RawOutputNeverCarriesAControlByteOfTheCells) {
  // Every byte value in a cell; what the encoder adds of its own are only its commands.
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    ScreenModel model;
    for (int b = 0; b < 256; ++b) model.set(1 + b % 64, 1 + b / 64 * 2, Cell{static_cast<uint8_t>(b), 0x07});
    TerminalState shown;
    std::string bytes;
    EncoderFor(mode).encode(model, shown, bytes);
    auto term = TerminalFor(mode);
    term->feed(bytes);
    EXPECT_EQ(term->strays(), 0);
    EXPECT_EQ(term->bells(), 0);
    EXPECT_EQ(Differences(*term, model, mode.utf8), "");
  }
}

// --- changes after a send

// The encoder looks again only at the rows of the model that changed since it last sent that
// model: every way of writing into the model has to count as a change, and every sender of
// one model has to see it, however many there are.

// FullScreen's rows in capitals: other cells, but as many of them written in each row.
void FullScreenInCapitals(ScreenModel& m) {
  ScreenModel lower;
  FullScreen(lower);
  for (int r = 1; r <= kRows; ++r) {
    std::string text = lower.rowText(r).substr(0, r == kRows ? 79 : 80);
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    Put(m, 1, r, lower.at(1, r).attr, text);
  }
}

void Run(ScreenModel& m, int column, int row, uint8_t attr, std::string_view text) {
  m.gotoXY(column, row);
  m.setAttr(attr);
  m.putRun(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

struct Change {
  const char* name;
  void (*change)(ScreenModel&);
};

const Change kChanges[] = {
    {"a glyph put", [](ScreenModel& m) { Put(m, 40, 10, 0x07, "#"); }},
    {"glyphs put through column 80", [](ScreenModel& m) { Put(m, 78, 6, 0x0E, "wxyz"); }},
    {"glyphs put through the last cell, scrolling", [](ScreenModel& m) { Put(m, 79, 24, 0x0E, "yz"); }},
    {"a run in a row", [](ScreenModel& m) { Run(m, 10, 12, 0x0F, "another record"); }},
    {"a run through column 80", [](ScreenModel& m) { Run(m, 70, 3, 0x0B, "from row three to four"); }},
    {"a run through the last row, scrolling",
     [](ScreenModel& m) { Run(m, 70, 24, 0x0B, "past the bottom of the screen"); }},
    {"a cell set",
     [](ScreenModel& m) {
       m.set(5, 15, Cell{'Z', 0x4E});
     }},
    {"a glyph's colour set",
     [](ScreenModel& m) {
       m.set(5, 14, Cell{m.at(5, 14).ch, 0x0C});
     }},
    {"a blank's background set",
     [](ScreenModel& m) {
       m.set(4, 16, Cell{' ', 0x47});
     }},  // "Row 16:"
    {"a row's end cleared",
     [](ScreenModel& m) {
       m.gotoXY(30, 9);
       m.clearEol();
     }},
    {"the screen cleared", [](ScreenModel& m) { m.clear(); }},
    {"rows cleared above rows that stay",
     [](ScreenModel& m) {
       // Clearing to the end of the screen and writing the last rows again is cheapest.
       m.setAttr(0x07);
       for (int r = 6; r <= 22; ++r) {
         m.gotoXY(1, r);
         m.clearEol();
       }
       m.gotoXY(1, 6);
     }},
    {"a new line on the last row",
     [](ScreenModel& m) {
       m.gotoXY(1, kRows);
       m.newLine();
     }},
    {"an ANSI screen shown", [](ScreenModel& m) { ShowAnsi(m, "\x1b[12;30H\x1b[1;31mANSI text\x1b[K"); }},
    {"an AVATAR area filled", [](ScreenModel& m) { ShowAvatar(m, "\x16\x08\x08\x0a\x16\x0d\x1e\xb0\x03\x14"); }},
    {"an AVATAR area scrolled", [](ScreenModel& m) { ShowAvatar(m, "\x16\x0a\x02\x05\x0a\x0c\x3c"); }},
    {"an AVATAR glyph deleted", [](ScreenModel& m) { ShowAvatar(m, "\x16\x08\x0e\x05\x16\x0e"); }},
    {"AVATAR glyphs inserted", [](ScreenModel& m) { ShowAvatar(m, "\x16\x08\x0f\x03\x16\x09XY"); }},
    {"another model assigned",
     [](ScreenModel& m) {
       // Its rows have the generations this model's have: only its id tells them apart.
       ScreenModel other;
       FullScreenInCapitals(other);
       other.gotoXY(m.column(), m.row());
       m = other;
     }},
};

TEST(EncoderTest, EveryChangeAfterASendReachesEveryTerminal) {
  for (const Change& change : kChanges)
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(change.name) + " / " + mode.name);
      const Encoder encoder = EncoderFor(mode);
      ScreenModel model;
      FullScreen(model);
      model.gotoXY(20, 12);
      // Two senders of the one model, each with a terminal and what it knows of it.
      std::unique_ptr<TestTerminal> terms[2] = {TerminalFor(mode), TerminalFor(mode)};
      TerminalState shown[2];
      for (int i = 0; i < 2; ++i) {
        std::string bytes;
        encoder.encode(model, shown[i], bytes);
        terms[i]->feed(bytes);
        ASSERT_EQ(Differences(*terms[i], model, mode.utf8), "") << "before the change";
      }

      change.change(model);
      ASSERT_NE(Differences(*terms[0], model, mode.utf8), "") << "the change changes nothing";
      for (int i = 0; i < 2; ++i) {
        std::string bytes;
        encoder.encode(model, shown[i], bytes);
        terms[i]->feed(bytes);
        EXPECT_EQ(Differences(*terms[i], model, mode.utf8), "") << "sender " << i + 1;
        EXPECT_EQ(terms[i]->cursor(), (std::pair<int, int>{model.column(), model.row()})) << "sender " << i + 1;
        EXPECT_EQ(terms[i]->scrolls(), 0) << "sender " << i + 1;
      }
      for (int i = 0; i < 2; ++i) {
        std::string again;
        encoder.encode(model, shown[i], again);
        EXPECT_EQ(again, "") << "sender " << i + 1 << ", a second update without a change";
      }
    }
}

TEST(EncoderTest, ACopyOfTheModelIsAModelOfItsOwn) {
  // A model and its copy take turns on one terminal, changed in as many cells, differently.
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const Encoder encoder = EncoderFor(mode);
    auto term = TerminalFor(mode);
    TerminalState shown;
    ScreenModel a;
    FullScreen(a);
    std::string bytes;
    encoder.encode(a, shown, bytes);
    term->feed(bytes);
    ScreenModel b = a;
    Put(a, 10, 5, 0x0E, "aaaa");
    Put(b, 10, 5, 0x0E, "bbbb");
    for (const ScreenModel* model : {&a, &b, &a}) {
      bytes.clear();
      encoder.encode(*model, shown, bytes);
      term->feed(bytes);
      EXPECT_EQ(Differences(*term, *model, mode.utf8), "") << (model == &a ? "the model" : "its copy");
    }
  }
}

// A terminal that knows no control sequence: printable text at the cursor, CR to column 1,
// LF to the next line, an endless roll of lines. Any other control byte is a stray.
class DumbTerminal {
 public:
  explicit DumbTerminal(bool utf8) : utf8_(utf8), lines_(1) {}

  void feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) ++escapes_;
      if (b == '\r') {
        column_ = 1;
      } else if (b == '\n') {
        if (++row_ > static_cast<int>(lines_.size())) lines_.emplace_back();
      } else if (b < 0x20 || b == 0x7F) {
        ++strays_;
      } else if (!utf8_ || b < 0x80) {
        put(Cp437ToUnicode(b));
      } else {
        // One code point of UTF-8; the encoder's are always whole.
        const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        char32_t cp = b & (0x3F >> more);
        for (int k = 0; k < more && i + 1 < bytes.size(); ++k) cp = cp << 6 | (static_cast<uint8_t>(bytes[++i]) & 0x3F);
        put(cp);
      }
    }
  }
  // Lines counted back from the cursor's: 0 is the cursor's own.
  char32_t at(int column, int linesUp) const {
    const int line = row_ - linesUp;
    if (line < 1) return U'?';
    const auto& text = lines_[static_cast<size_t>(line - 1)];
    return column <= static_cast<int>(text.size()) ? text[static_cast<size_t>(column - 1)] : U' ';
  }
  int column() const { return column_; }
  int lines() const { return static_cast<int>(lines_.size()); }
  int strays() const { return strays_; }
  int escapes() const { return escapes_; }

 private:
  void put(char32_t glyph) {
    auto& text = lines_[static_cast<size_t>(row_ - 1)];
    if (column_ > kColumns) ++overflow_;
    if (static_cast<int>(text.size()) < column_) text.resize(static_cast<size_t>(column_), U' ');
    text[static_cast<size_t>(column_ - 1)] = glyph;
    ++column_;
  }

  bool utf8_;
  std::vector<std::u32string> lines_;
  int row_ = 1, column_ = 1;
  int strays_ = 0, escapes_ = 0, overflow_ = 0;
};

// The model's rows down to the cursor's, in the lines that end in the terminal's cursor line;
// the cursor in the model's column. Column 80 is not written to such a terminal.
std::string PlainDifferences(const DumbTerminal& term, const ScreenModel& model, bool utf8) {
  std::string text;
  int count = 0;
  for (int r = 1; r <= model.row(); ++r)
    for (int c = 1; c < kColumns; ++c) {
      const char32_t want = ExpectedGlyph(model.at(c, r).ch, utf8);
      const char32_t seen = term.at(c, model.row() - r);
      if (seen != want && ++count <= 8) {
        char line[96];
        std::snprintf(line, sizeof line, "(%d,%d) shows U+%04X, model U+%04X\n", c, r, static_cast<unsigned>(seen),
                      static_cast<unsigned>(want));
        text += line;
      }
    }
  if (count > 8) text += std::to_string(count) + " cells differ\n";
  if (term.column() != std::min(model.column(), kColumns))
    text += "cursor in column " + std::to_string(term.column()) + ", model " + std::to_string(model.column()) + "\n";
  return text;
}

TEST(EncoderTest, PlainTerminalsGetTextWhereADumbTerminalPutsIt) {
  for (const bool utf8 : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (utf8 ? " / plain UTF-8" : " / plain CP437"));
      const Encoder encoder(TerminalKind::Plain, utf8);
      DumbTerminal term(utf8);
      ScreenModel model;
      TerminalState shown;
      c.before(model);
      std::string first;
      encoder.encode(model, shown, first);
      term.feed(first);
      ASSERT_EQ(PlainDifferences(term, model, utf8), "") << "before the change";
      c.change(model);
      std::string change;
      encoder.encode(model, shown, change);
      term.feed(change);
      EXPECT_EQ(PlainDifferences(term, model, utf8), "");
      EXPECT_EQ(term.escapes(), 0);
      EXPECT_EQ(term.strays(), 0);
      std::string again;
      encoder.encode(model, shown, again);
      EXPECT_EQ(again, "") << "a second update without a change";
    }
  }
}

TEST(EncoderTest, PlainTerminalsOnRandomScreens) {
  for (const bool utf8 : {false, true}) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(utf8 ? "UTF-8" : "CP437") + " seed " + std::to_string(seed));
      Lcg rng{seed};
      const Encoder encoder(TerminalKind::Plain, utf8);
      DumbTerminal term(utf8);
      ScreenModel model;
      TerminalState shown;
      RandomCells(model, rng, 100, false);
      for (int round = 0; round < 6; ++round) {
        std::string bytes;
        encoder.encode(model, shown, bytes);
        term.feed(bytes);
        ASSERT_EQ(PlainDifferences(term, model, utf8), "") << "round " << round;
        ASSERT_EQ(term.escapes(), 0);
        ASSERT_EQ(term.strays(), 0);
        RandomCells(model, rng, static_cast<int>(round * 7 % 40), false);
      }
    }
  }
}

// What a caller types at a prompt goes out as itself; a page is sent again only when a row
// above the terminal's cursor changed.
TEST(EncoderTest, PlainTerminalsAtAPrompt) {
  const Encoder encoder(TerminalKind::Plain, false);
  DumbTerminal term(false);
  ScreenModel model;
  TerminalState shown;
  Put(model, 30, 2, 0x1F, "Main menu");
  Put(model, 1, 22, 0x0E, "Your name: ");
  Put(model, 30, 23, 0x03, "press [ENTER] to hold");
  model.gotoXY(12, 22);
  std::string bytes;
  encoder.encode(model, shown, bytes);
  term.feed(bytes);
  const int page = term.lines();
  struct Step {
    const char* name;
    void (*change)(ScreenModel&);
    const char* bytes;  // nullptr: not checked
  } const kSteps[] = {
      {"a letter typed", [](ScreenModel& m) { m.put('J'); }, "J"},
      {"another", [](ScreenModel& m) { m.put('o'); }, "o"},
      {"one taken back", [](ScreenModel& m) { Put(m, 13, 22, 0x07, " "), m.gotoXY(13, 22); },
       "\rYour name: J \rYour name: J"},
      {"the cursor parked below", [](ScreenModel& m) { m.gotoXY(1, 24); }, nullptr},
      {"the hint row changed below the cursor row", [](ScreenModel& m) { Put(m, 30, 24, 0x03, "ok"), m.gotoXY(1, 24); },
       nullptr},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.change(model);
    bytes.clear();
    encoder.encode(model, shown, bytes);
    term.feed(bytes);
    EXPECT_EQ(PlainDifferences(term, model, false), "");
    if (step.bytes) {
      EXPECT_EQ(bytes, step.bytes);
    }
  }
  EXPECT_EQ(term.lines(), page + 2) << "the page went on down, not again";
  // The menu title changes: the rows above cannot be reached but on a new page.
  Put(model, 30, 2, 0x1F, "Goodbye  ");
  bytes.clear();
  encoder.encode(model, shown, bytes);
  term.feed(bytes);
  EXPECT_EQ(PlainDifferences(term, model, false), "");
  EXPECT_EQ(term.escapes(), 0);
}

TEST(EncoderTest, TerminalKindFromTheCallerRecord) {
  struct KindCase {
    const char* name;
    uint32_t attributes;
    TerminalKind kind;
  } const kKinds[] = {
      {"ANSI", USER_ATTR_ANSI, TerminalKind::Ansi},
      {"neither", 0, TerminalKind::Plain},
      {"neither, other bits", USER_ATTR_HIDDEN | USER_ATTR_DELETED, TerminalKind::Plain},
      {"AVT/0", USER_AVATAR_AVT0, TerminalKind::Avt0},
      {"AVT/0 with ANSI", USER_AVATAR_AVT0 | USER_ATTR_ANSI, TerminalKind::Avt0},
      {"AVT/0+ with ANSI", USER_AVATAR_AVT0PLUS | USER_ATTR_ANSI, TerminalKind::Avt0Plus},
      {"the unused AVATAR pattern", USER_AVATAR_UNKNOWN, TerminalKind::Avt0},
      {"other bits", USER_ATTR_ANSI | USER_ATTR_HIDDEN | USER_ATTR_DELETED, TerminalKind::Ansi},
  };
  for (const auto& k : kKinds) EXPECT_EQ(TerminalKindOf(k.attributes), k.kind) << k.name;
}

TEST(EncoderTest, RepeatsOnlyForTerminalsKnownToCarryThemOut) {
  struct TypeCase {
    const char* type;
    bool repeats;
  } const kTypes[] = {
      {"syncterm", true},
      {"SyncTERM", true},
      {"NetRunner", true},
      {"netrunner", true},
      // Names that claim a terminal family, not a program known to do it; and nothing.
      {"ansi", false},
      {"ansi-bbs", false},
      {"xterm", false},
      {"linux", false},
      {"syncterm2", false},
      {"sync", false},
      {"", false},
  };
  for (const auto& t : kTypes) EXPECT_EQ(TerminalTypeKnowsRepeat(t.type), t.repeats) << t.type;

  // A run of 60 glyphs: with REP it is one glyph and a repeat, without it the glyphs one by one.
  ScreenModel model;
  Put(model, 5, 10, 0x07, std::string(60, '='));
  for (bool repeats : {true, false}) {
    SCOPED_TRACE(repeats ? "with REP" : "without REP");
    TerminalState shown;
    std::string bytes;
    Encoder(TerminalKind::Ansi, false, repeats).encode(model, shown, bytes);
    EXPECT_EQ(bytes.find("\x1b[59b") != std::string::npos, repeats);
    EXPECT_EQ(bytes.find(std::string(60, '=')) != std::string::npos, !repeats);
    EXPECT_EQ(Encoder(TerminalKind::Ansi, false, repeats).ansiRepeats(), repeats);
  }
  // REP is ANSI's: an AVATAR encoder asked for it has its own repeat, and no ANSI at all.
  EXPECT_FALSE(Encoder(TerminalKind::Avt0, false, true).ansiRepeats());
}

}  // namespace
}  // namespace bbshost
