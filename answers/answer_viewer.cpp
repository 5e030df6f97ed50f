#include "answers/answer_viewer.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/dates.h"
#include "common/record_pager.h"
#include "common/settings.h"
#include "host/host.h"
#include "host/key_codes.h"

namespace {

constexpr int kEsc = HOST_KEY_ESCAPE;
constexpr int kFirstTextRow = 4;
constexpr int kTextRows = 16;
constexpr int kDateColumn = 55;
constexpr int kTimeColumn = 73;
constexpr int kDateWidth = 9;
constexpr int kTimeWidth = 5;
constexpr int kNoRecord = -1;  // r when the user has no answer record
constexpr int kNotDrawn = -2;  // the record last drawn, when none is

constexpr char kViewerKeys[] = "*718293R\x1BQL?";
// Q has to stay between the escape code and the letters: a hex escape takes in all hex digits that
// follow, and A would be one.
constexpr char kListKeys[] = "R\x1BQABCDEFGHIJKLMNOP";
static_assert(sizeof kViewerKeys - 1 == 12);
static_assert(sizeof kListKeys - 1 == 19);

enum ViewerPart : unsigned {
  kPartScreen = 0x01,
  kPartHelp = 0x02,
  kPartDateTime = 0x04,
  kPartText = 0x08,
  kPartWindow = 0x10,
};

// Index texts may fill their field without a terminator; at most width characters are shown,
// as data, padded with blanks so that a shorter text covers a longer one drawn before it.
template <size_t N>
void PutField(const char (&field)[N], int width) {
  char text[N + 1];
  size_t length = strnlen(field, N);
  if (length > static_cast<size_t>(width)) length = static_cast<size_t>(width);
  std::memcpy(text, field, length);
  while (length < static_cast<size_t>(width) && length < N) text[length++] = ' ';
  text[length] = '\0';
  // A lone form feed would clear the screen.
  if (text[0] == '\x0C' && text[1] == '\0') text[0] = ' ';
  HostPutString(text);
}

// Help texts in the screens' colours: brackets and dots normal, what stands inside "[]" or
// "<>" a key, angle brackets a menu accent, everything else a menu word.
void PrintHelp(const char* plain, bool centred, int row) {
  char text[256];
  size_t n = 0;
  char colour = 0;
  char inside = 0;  // the closing bracket awaited
  auto put = [&](char code, char c) {
    // A colour code goes out when the colour changes, so "[7] First" takes four: before the
    // bracket, the 7, the closing bracket and the F. Both checks leave a byte for the terminator.
    if (code != colour && n + 1 < sizeof text) text[n++] = colour = code;
    if (n + 1 < sizeof text) text[n++] = c;
  };
  for (const char* p = plain; *p; ++p) {
    const char c = *p;
    if (c == '[' || c == '<') {
      put(c == '[' ? '\x07' : '\x04', c);
      inside = c == '[' ? ']' : '>';
    } else if (inside && c == inside) {
      put(c == ']' ? '\x07' : '\x04', c);
      inside = 0;
    } else if (inside) {
      put('\x02', c);
    } else if (c == '.') {
      put('\x07', c);
    } else {
      put(c == ' ' ? colour : '\x06', c);
    }
  }
  text[n] = '\0';
  if (centred) {
    PrintCentred(row, "%s", text);
  } else {
    HostGotoXY(18, row);
    HostPrintf("%s", text);
  }
}

void DrawViewerFrame(const AnswerStore& store) {
  HostPutString("\x0C");
  DrawBox(2, 1, 79, 3, 5, kFrameDouble, 0);
  HostGotoXY(4, 2);
  HostPrintf("\002FROM: \x07");
  PutField(store.indexRecord.userName, sizeof store.indexRecord.userName - 1);
  HostGotoXY(49, 2);
  HostPrintf("\002DATE: \x07  -   -     \x02TIME: \x07  :  ");
  HostGotoXY(2, 20);
  HostPrintf("\x05%s", FillString('\xCD', 78));
}

void DrawKeyHelp() {
  ClearRows(21, 24);
  PrintHelp("[7] First line   [8] Prev line  [9] Prev page", false, 21);
  PrintHelp("[1] Last line    [2] Next line  [3] Next page", false, 22);
  PrintHelp("[L] Answer list  [R] Redraw scr [Q] Quit", false, 23);
}

void DrawDateTime(const AnswerStore& store, int r) {
  HostSetColor(7);
  HostGotoXY(kDateColumn, 2);
  PutField(store.indexRecord.answerDates[r], kDateWidth);
  HostGotoXY(kTimeColumn, 2);
  PutField(store.indexRecord.answerTimes[r], kTimeWidth);
}

// Row 4 shows line top and row 19 line top + 15. Rows past the last line are just cleared, which
// wipes what was there.
void DrawText(const AnswerStore& store, int top) {
  for (int row = kFirstTextRow; row < kFirstTextRow + kTextRows; ++row) {
    HostGotoXY(3, row);
    HostClearEol();
    const int line = top + (row - kFirstTextRow);
    if (line < 0 || line >= store.lineCount || store.lines[line][0] == '\0') continue;
    // Printed in one piece with its colour: a line that is a lone form feed or bell would
    // otherwise clear the screen or ring, and so would the colour code alone.
    HostPrintf("\x07%s", store.lines[line]);
  }
}

constexpr char kListTop[] =
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF";
constexpr char kListTitle[] = "  Kalderus Remote User Editor \xC4\xC4 Answer records  ";
// Columns of the two halves: 5, 10 and 7 wide.
constexpr char kListRule[] =
    "\xC3\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4";
constexpr char kListBottom[] =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";
constexpr char kListEntryRow[] =
    "\x05\xB3 \x07<\x05 \x07>\x05 \xB3          \xB3       \xB3"
    " \x07<\x05 \x07>\x05 \xB3          \xB3       \xB3";
// Less one for the terminator. The title is 49 because its two side lines are printed apart; the
// entry row's colour codes take no column, so its size is not checked.
static_assert(sizeof kListTop - 1 == 51 && sizeof kListRule - 1 == 51 && sizeof kListBottom - 1 == 51);
static_assert(sizeof kListTitle - 1 == 49);

void DrawListWindow(const AnswerStore& store) {
  constexpr int kLeft = 15;
  HostGotoXY(kLeft, 6);
  HostPrintf("\x05%s", kListTop);
  HostGotoXY(kLeft, 7);
  HostPrintf("\x05\xB3\x06%s\x05\xB3", kListTitle);
  HostGotoXY(kLeft, 8);
  HostPrintf("\x05%s", kListRule);
  for (int row = 9; row <= 16; ++row) {
    HostGotoXY(kLeft, row);
    HostPrintf("%s", kListEntryRow);
  }
  HostGotoXY(kLeft, 17);
  HostPrintf("\x05%s", kListBottom);

  const int count = usableAnswerCount(store.indexRecord);
  // Entries go two to a row, the odd ones 25 columns to the right: j = 5 is "F" in row 9 + 2 = 11,
  // column 43. Sixteen entries fill rows 9 to 16.
  for (int j = 0; j < count; ++j) {
    const int row = 9 + j / 2;
    const int shift = j % 2 == 0 ? 0 : 25;
    HostGotoXY(18 + shift, row);
    HostPrintf("\x02%c", 'A' + j);
    HostSetColor(6);
    HostGotoXY(23 + shift, row);
    PutField(store.indexRecord.answerDates[j], kDateWidth);
    HostGotoXY(34 + shift, row);
    PutField(store.indexRecord.answerTimes[j], kTimeWidth);
  }
}

void DrawListHelp() {
  ClearRows(21, 24);
  PrintHelp("[R] ... Redraw the complete screen   [Q] ... Go back to user editor", true, 22);
  PrintHelp("[ABC]<DEFGHIJKLMNOP> ...... Select answer and show it on the screen", true, 23);
}

}  // namespace

// Returns the chosen entry, or -1 for none. The window stays on the screen, for the caller to draw
// over.
int showAnswerList(AnswerStore& store) {
  unsigned pending = kPartWindow | kPartHelp;
  for (;;) {
    if (pending & kPartScreen) {
      DrawViewerFrame(store);
      pending |= kPartWindow | kPartHelp;
    }
    if (pending & kPartWindow) DrawListWindow(store);
    if (pending & kPartHelp) DrawListHelp();
    pending = 0;

    HostGotoXY(1, 24);
    const int key = HostWaitKeys(kListKeys);
    if (key == 'Q' || key == kEsc) return -1;
    if (key == 'R') {
      pending |= kPartScreen;
      continue;
    }
    const int j = key - 'A';
    if (j >= 0 && j < usableAnswerCount(store.indexRecord)) return j;
  }
}

namespace {

// One answer record at a time, paged by its lines; the list picks another record.
class AnswerPager : public RecordPager {
 public:
  AnswerPager(AnswerStore& store, int record) : store_(store), r_(record) {}

  void draw(int& top) override {
    AnswerStore& store = store_;
    if (pending_ & kPartScreen) {
      DrawViewerFrame(store);
      pending_ |= kPartHelp | kPartText;
      drawnRecord_ = kNotDrawn;
    }
    if (pending_ & kPartHelp) DrawKeyHelp();
    if (r_ != drawnRecord_) {
      top = 1;
      if (r_ == kNoRecord)
        store.lineCount = 0;
      else
        loadAnswerText(store, r_);
      pending_ |= kPartDateTime | kPartText;
      drawnRecord_ = r_;
    }
    if ((pending_ & kPartDateTime) && r_ != kNoRecord) DrawDateTime(store, r_);
    if (top != drawnTop_ || (pending_ & kPartText)) {
      DrawText(store, top);
      drawnTop_ = top;
    }
    pending_ = 0;
  }

  int last() override { return store_.lineCount - 1; }

  bool command(int key, int&) override {
    switch (key) {
      case 'L': {
        const int chosen = showAnswerList(store_);
        if (chosen != -1) r_ = chosen;
        pending_ |= kPartHelp | kPartDateTime | kPartText;
        return false;
      }
      case 'R': pending_ |= kPartScreen; return false;
      case '*': gSettings.ShowCommandLine = gSettings.ShowCommandLine ? 0 : 1; return false;
      case 'Q':
      case kEsc: return true;
      default: return false;  // "?"
    }
  }

 private:
  AnswerStore& store_;
  int r_;  // the answer record shown
  int drawnRecord_ = kNotDrawn;
  int drawnTop_ = -1;
  unsigned pending_ = kPartScreen;
};

}  // namespace

bool runAnswerViewer(const UserRecord& user, AnswerStore& store) {
  store.cachedRecord = -1;
  if (findUserAnswers(store, user.name) == -1) return false;

  const int count = usableAnswerCount(store.indexRecord);
  AnswerPager pager(store, count > 0 ? count - 1 : kNoRecord);
  // A record opens at line 1, below its "***" line; a page at a time runs into the ends without
  // a signal.
  RunPager(pager, 1, kViewerKeys, 1, kTextRows);
  return true;
}
