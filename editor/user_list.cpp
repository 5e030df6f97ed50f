#include "editor/user_list.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/dates.h"
#include "common/record_pager.h"
#include "host/host.h"

namespace {

constexpr int kPageRows = 16;
constexpr int kFirstEntryRow = 4;
constexpr int kMarkColumn = 7;  // the name follows the mark
constexpr int kCityColumn = 45;
constexpr int kLevelColumn = 73;
constexpr int kNameWidth = 35;
constexpr int kCityWidth = 25;
constexpr int kLevelWidth = 5;
constexpr int kHeaderColumn = 31;
constexpr int kRecordDigits = 4;

constexpr char kFirstLetter = 'A';

// Code page 437 single-line box characters.
constexpr char kLine = '\xC4';
constexpr char kBar = '\xB3';
constexpr char kDeletedMark[] = "\xFE";

void putRun(char c, int count) { HostPrintf("%s", FillString(c, count)); }

// A rule across the table: the "#" column, name, location and level, with the joins given.
void putRule(int row, char left, char join, char right) {
  HostGotoXY(1, row);
  HostPrintf("\x05 %c", left);
  putRun(kLine, 3);
  HostPrintf("%c", join);
  putRun(kLine, 36);
  HostPrintf("%c", join);
  putRun(kLine, 27);
  HostPrintf("%c", join);
  putRun(kLine, 7);
  HostPrintf("%c", right);
}

constexpr int kBarColumns[] = {43, 71, 79};

void putColumnBars(int row) {
  for (const int column : kBarColumns) {
    HostGotoXY(column, row);
    HostPrintf("\x05%c", kBar);
  }
}

void drawFrame() {
  HostPutString("\x0C");

  HostGotoXY(1, 1);
  HostPrintf("\x05 \xDA");
  putRun(kLine, 3);
  HostPrintf("\xC2");
  putRun(kLine, 24);
  // The range header is written over this after every drawing of the entries.
  HostPrintf("\x07 Record      -      \x05");
  putRun(kLine, 20);
  HostPrintf("\xC2");
  putRun(kLine, 7);
  HostPrintf("\xBF");

  HostGotoXY(1, 2);
  HostPrintf("\x05 %c \x06#\x05 %c", kBar, kBar);
  putColumnBars(2);
  HostGotoXY(23, 2);
  HostPrintf("\x06NAME");
  HostGotoXY(52, 2);
  HostPrintf("\x06LOCATION");
  HostGotoXY(73, 2);
  HostPrintf("\x06LEVEL");

  putRule(3, '\xC3', '\xC5', '\xB4');
  for (int i = 0; i < kPageRows; ++i) {
    const int row = kFirstEntryRow + i;
    HostGotoXY(1, row);
    HostPrintf("\x05 %c\x07[\x02%c\x07]\x05%c", kBar, kFirstLetter + i, kBar);
    putColumnBars(row);
  }
  putRule(20, '\xC0', '\xC1', '\xD9');

  HostGotoXY(1, 21);
  HostPrintf(
      "\x07 [\0029\x07]\x06 ... Go back 16 user records             "
      "\x07[\0023\x07]\x06 ... Skip 16 user records");
  HostGotoXY(1, 22);
  HostPrintf(
      "\x07 [\0027\x07]\x06 ... Go to the first user record         "
      "\x07[\0021\x07]\x06 ... Go to the last user record");
  HostGotoXY(1, 23);
  HostPrintf(
      "\x07 [\x02R\x07]\x06 ... Redraw the complete screen          "
      "\x07[\x02Q\x07]\x06 ... Go back to main screen");
  HostGotoXY(1, 24);
  HostPrintf(
      "\x07 [\002ABC\x07]\x04<\002DEFGHIJKLMNOP\x04>\x06 ...... Select that user and go back to the "
      "main screen");
}

// A stored text, cut at its terminator or at the column's width, whichever comes first: a
// name that fills its 36 bytes would otherwise run over the column's bar. With fill, blanks
// follow up to the width so that a longer text of the page before leaves nothing behind.
template <size_t N>
void putColumnText(const char (&field)[N], int width, bool fill) {
  char text[N + 1];
  const size_t length = strnlen(field, width < static_cast<int>(N) ? static_cast<size_t>(width) : N);
  std::memcpy(text, field, length);
  text[length] = '\0';
  int written = static_cast<int>(length);
  if (length == 1 && text[0] == '\x0C') {
    // Alone, a form feed is the host's clear screen; a blank with it makes it a glyph.
    HostPutString("\x0C ");
    written = 2;
  } else if (length > 0) {
    HostPutString(text);
  }
  if (fill && written < width) putRun(' ', width - written);
}

void drawEntry(int row, const UserRecord& u, bool fill) {
  HostGotoXY(kMarkColumn, row);
  HostSetColor(0x11);
  HostPutString((u.attributes & USER_ATTR_DELETED) ? kDeletedMark : " ");
  HostSetColor(6);
  putColumnText(u.name, kNameWidth, fill);

  HostGotoXY(kCityColumn, row);
  HostSetColor(1);
  putColumnText(u.city, kCityWidth, fill);

  HostGotoXY(kLevelColumn, row);
  char level[8];
  const int length = std::snprintf(level, sizeof level, "%u", unsigned{u.level});
  HostSetColor(3);
  HostPutString(level);
  if (fill && length < kLevelWidth) putRun(' ', kLevelWidth - length);
}

void blankEntry(int row) {
  HostSetColor(7);
  HostGotoXY(kMarkColumn, row);
  putRun(' ', 1 + kNameWidth);
  HostGotoXY(kCityColumn, row);
  putRun(' ', kCityWidth);
  HostGotoXY(kLevelColumn, row);
  putRun(' ', kLevelWidth);
}

// Draws the page from first; returns the highest record drawn, or -1 for none. A record the
// host cannot read is left blank: the editor would still hold the record read before it.
int drawEntries(UserEditor& editor, int first, int count, bool fill) {
  int last = -1;
  for (int i = 0; i < kPageRows; ++i) {
    const int k = first + i;
    const int row = kFirstEntryRow + i;
    if (k < count && editor.load(k)) {
      drawEntry(row, editor.current, fill);
      last = k;
    } else {
      blankEntry(row);
    }
  }
  HostGotoXY(kHeaderColumn, 1);
  HostPrintf("\x07 Record \x02%*d\x07 - \x02%*d\x07 ", kRecordDigits, first + 1, kRecordDigits, last + 1);
  return last;
}

// The records of the user file, each read into the editor as it is drawn.
class UserList : public LetterList {
 public:
  UserList(UserEditor& editor, int count) : editor_(editor), count_(count) {}
  void drawFrame(bool) override { ::drawFrame(); }
  int drawEntries(int first, bool fill) override { return ::drawEntries(editor_, first, count_, fill); }
  bool pick(int) override { return true; }

 private:
  UserEditor& editor_;
  int count_;
};

}  // namespace

int showUserList(UserEditor& editor) {
  const int count = HostVariables().numUsers;
  int first = editor.loadedRecord;
  if (first > count - 1) first = count - 1;
  if (first < 0) first = 0;
  UserList list(editor, count);
  return RunLetterList(list, first, count);
}

int recordNumberDigits(int count) {
  int digits = 4;
  for (int n = count; n >= 10000; n /= 10) ++digits;
  return digits;
}

int askRecordNumber() {
  // A field of four digits took the first four of a longer number and opened that record.
  const int count = HostVariables().numUsers;
  const int digits = recordNumberDigits(count);
  ClearRows(21, 24);
  HostGotoXY(20, 22);
  HostPrintf("\007Enter the user's record number: ");
  char typed[kMaxRecordDigits + 1] = {};
  HostInputField(typed, digits, HOST_INPUT_DIGITS);
  typed[digits] = '\0';
  if (typed[0] == '\0') return -1;
  // The digit mode lets nothing else through; a host that did would give no number.
  long long n = 0;
  for (const char* p = typed; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
  }
  if (n < 1 || n > count) return -1;
  return static_cast<int>(n - 1);
}
