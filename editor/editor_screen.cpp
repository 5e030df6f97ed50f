#include "editor/editor_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/dates.h"
#include "common/field_form.h"
#include "common/fields.h"
#include "common/record_names.h"
#include "common/settings.h"
#include "editor/user_list.h"
#include "host/host.h"

namespace {
using K = FieldKind;
}  // namespace

namespace {

constexpr int kCommonFirst = kFieldUserName;
constexpr int kCommonLast = kFieldFirstCallDate;
constexpr int kSettingsFirst = kFieldHidden;
constexpr int kSettingsLast = kFieldInTops;
constexpr int kStatisticsFirst = kFieldMinutesToday;
constexpr int kStatisticsLast = kFieldUploadKb;

constexpr uint8_t kSettingsList[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                     15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
constexpr uint8_t kStatisticsList[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 16, 30, 31, 32, 33, 34, 35, 36, 37, 38};

constexpr int kLeftLabelWidth = 15;
constexpr int kRightLabelWidth = 12;
constexpr int kRightColumn = 56;
constexpr int kCaptionWidth = 23;
constexpr int kLastInsideColumn = 78;  // the frame's right side is column 79

// The bytes a text field's buffer holds: a stored text need not end inside it, and is then
// shown with one character more than the field's width. 0 for fields that are no text.
int textSize(int field) { return kEditorFields[field].size; }

// Some values can be wider than their field: "Unknown" in the AVATAR field, any 16-bit
// screen length, a large count of minutes, a text without its terminator. Erasing only the
// width would leave their ends behind a shorter value, or behind the other page's value on
// the same row; so right-hand values erase up to the frame, the screen length as far as its
// widest value, and texts as far as their buffers reach.
int eraseWidth(int field) {
  const EditorField& f = kEditorFields[field];
  if (f.labelColumn == kRightColumn) return kLastInsideColumn - f.column;
  if (field == kFieldScreenLength) return 6;  // "-32768"
  if (const int size = textSize(field)) return size > f.width ? size : f.width;
  return f.width;
}

void drawLabel(int field);

// A full-length text covers one cell of its neighbour: the first letter of a right-hand
// label, or the frame. Drawn again when a shorter value has erased it.
void repaintNeighbour(const UserEditor& editor, int field) {
  if (field == kFieldUserName) {
    drawLabel(kFieldBirthDate);
  } else if (field == kFieldAlias) {
    drawLabel(editor.page == 1 ? kFieldStacking : kFieldMessagesPosted);
  } else if (field == kFieldComment) {
    HostGotoXY(kLastInsideColumn + 1, kEditorFields[field].row);
    HostPrintf("\x05\xBA");
  }
}

// The characters a text field shows: up to its terminator or its buffer's end.
int shownLength(const UserRecord& u, int field) {
  const EditorField& f = kEditorFields[field];
  if (!f.size) return 0;
  return static_cast<int>(strnlen(reinterpret_cast<const char*>(&u) + f.offset, f.size));
}

constexpr char kFrameRun[] = "\x05\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";

// Prints user data as it is stored. A lone form feed would clear the whole screen, so it
// takes a blank along, which lands inside the field's erased area.
void putData(const char* text) {
  if (text[0] == '\0') return;
  if (text[0] == '\x0C' && text[1] == '\0') {
    HostPutString("\x0C ");
    return;
  }
  HostPutString(text);
}

// A stored text may fill its buffer without a terminator; the copy never reads past it.
void putText(const UserRecord& u, int field) {
  char copy[sizeof UserRecord::comment + 1];
  const size_t length = static_cast<size_t>(shownLength(u, field));
  std::memcpy(copy, FieldBytes(u, field), length);
  copy[length] = '\0';
  putData(copy);
}

void putPassword(const UserRecord& u, int field) {
  if (gSettings.HidePassword)
    putData(FillString(HostPasswordMask(), shownLength(u, field)));
  else
    putText(u, field);
}

void putYesNo(bool yes, bool alertYes) {
  if (!yes)
    HostPrintf("No ");
  else if (alertYes)
    HostPrintf("\x11Yes");
  else
    HostPrintf("Yes");
}

void putLogLevel(uint16_t logLevel) {
  const char* name = LogLevelName(logLevel);
  if (!name)
    HostPrintf("\x11UNKNOWN");  // only the host could have stored it
  else if (logLevel == 3)
    HostPrintf("\x11%s", name);
  else
    HostPrintf("%s", name);
}

void putAvatarMode(uint32_t attributes) {
  const uint32_t mode = attributes & USER_ATTR_AVATAR_MODE;
  const bool known = mode == USER_AVATAR_NONE || mode == USER_AVATAR_AVT0 || mode == USER_AVATAR_AVT0PLUS;
  HostPrintf(known ? "%s" : "\x11%s", AvatarModeName(attributes));
}

void putValue(const UserRecord& u, int field) {
  const EditorField& f = kEditorFields[field];
  switch (f.kind) {
    case K::text: putText(u, field); break;
    case K::password: putPassword(u, field); break;
    case K::unsigned8: HostPrintf("%u", unsigned{FieldValue<uint8_t>(u, field)}); break;
    case K::unsigned16: HostPrintf("%u", unsigned{FieldValue<uint16_t>(u, field)}); break;
    case K::signed16: HostPrintf("%d", int{FieldValue<int16_t>(u, field)}); break;
    case K::minutes32: HostPrintf("%ld", static_cast<long>(FieldValue<uint32_t>(u, field))); break;
    case K::flags: HostPrintf("%s", FlagLetters(FieldValue<uint32_t>(u, field)).text); break;
    case K::logLevel: putLogLevel(FieldValue<uint16_t>(u, field)); break;
    case K::date:
    case K::expiration: HostPrintf("%s", DateText(FieldValue<PackedDate>(u, field)).text); break;
    case K::attribute: putYesNo((u.attributes & f.mask) != 0, false); break;
    case K::alert: putYesNo((u.attributes & f.mask) != 0, true); break;
    case K::inverted: putYesNo((u.attributes & f.mask) == 0, false); break;
    case K::avatar: putAvatarMode(u.attributes); break;
  }
}

void drawLabel(int field) {
  const EditorField& f = kEditorFields[field];
  const int labelLength = static_cast<int>(std::strlen(f.label));
  int padded = f.labelColumn == kRightColumn ? kRightLabelWidth : kLeftLabelWidth;
  // The comment's value starts early to get its 65 characters inside the frame.
  if (field == kFieldComment) padded = labelLength + 1;
  HostGotoXY(f.labelColumn, f.labelRow);
  HostPrintf("\x06%s\x07%s:", f.label, FillString('.', padded - labelLength));
}

void drawLabels(int first, int last) {
  for (int field = first; field <= last; ++field) drawLabel(field);
}

// Rows of the right column that the statistics page has no field on; together with its
// labels they cover everything the settings page puts there.
void drawCaptions() {
  struct Caption {
    int row;
    const char* word;
  };
  static const Caption kCaptions[] = {{5, "(Today)"}, {8, ""}, {9, "(Total)"}, {17, ""}};
  for (const Caption& c : kCaptions) {
    HostGotoXY(kRightColumn, c.row);
    const int trailing = kCaptionWidth - 3 - static_cast<int>(std::strlen(c.word));
    if (c.word[0])
      HostPrintf("\x07   \x03%s\x07%s", c.word, FillString(' ', trailing));
    else
      HostPrintf("\x07%s", FillString(' ', kCaptionWidth));
  }
}

void drawValues(UserEditor& editor, int first, int last, bool blankFirst) {
  for (int field = first; field <= last; ++field) drawField(editor, field, blankFirst);
}

void drawHeader(const UserEditor& editor) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const UserRecord& u = editor.current;
  HostGotoXY(41, 1);
  // As wide as the largest number, so that a shorter one covers every digit of a longer.
  const int count = HostVariables().numUsers;
  const int digits = recordNumberDigits(count);
  HostPrintf("\x07 Record \x02%*d\x07 / \x02%*d\x07 ", digits, editor.loadedRecord + 1, digits, count);

  const unsigned month = u.lastCallDate.month;
  const char* monthName = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
  HostGotoXY(40, 20);
  HostPrintf("\x07 Last Call: \x02%2u %s %04u\x07 at \x02%02u:%02u:%02u", unsigned{u.lastCallDate.day}, monthName,
             1900u + u.lastCallDate.year, unsigned{u.lastCallTime.hour}, unsigned{u.lastCallTime.minute},
             unsigned{u.lastCallTime.second});
}

void drawMark(int row, bool on, const char* text) {
  HostGotoXY(4, row);
  HostPrintf("%s", on ? text : kFrameRun);
}

void drawMainMenu() {
  static const char* const kLines[] = {
      " [4-6] Prev-Next   [E] Edit user  \xC4>\xDD Toggle scr [V] Validate   [T] Ed template",
      " [7-1] First-Last  [.] (Un)Delete [=] (Un)Hide   [G] Goto user# <C> Clr Limits",
      " [9-3] +10 / -10   [L] Userlist   [W] Write Msg  [A] Answers    [ ]",
      " [S-N] Search-Next [!] Srch Alias [Z] Set fuzzy% [R] Redraw Scr [Q] Quit",
  };
  DrawMenu(kLines, 4, "-/()");
}

}  // namespace

FieldList pageFields(int page) {
  if (page == 1) return {kSettingsList, static_cast<int>(sizeof kSettingsList)};
  return {kStatisticsList, static_cast<int>(sizeof kStatisticsList)};
}

uint32_t attributeMask(int field) {
  if (field < 0 || field >= kFieldCount) return 0;
  const EditorField& f = kEditorFields[field];
  return f.kind == K::attribute || f.kind == K::alert || f.kind == K::inverted ? f.mask : 0;
}

uint16_t fieldGroup(int field) {
  if (field >= kSettingsFirst && field <= kSettingsLast) return kRedrawSettingsGroup;
  if (field >= kStatisticsFirst && field <= kStatisticsLast) return kRedrawStatisticsGroup;
  return kRedrawCommonGroup;
}

uint16_t wholeScreen(const UserEditor& editor, uint16_t menu) {
  return static_cast<uint16_t>(kRedrawBase | editor.pageGroup() | menu);
}

void blankField(const UserEditor& editor, int field) {
  if (field < 0 || field >= kFieldCount) return;
  const EditorField& f = kEditorFields[field];
  // A text's own width, or all of it when it is longer: the neighbour's cell a full-length
  // text covers stays as it is while nothing covers it.
  int width = eraseWidth(field);
  if (f.size) width = std::max<int>(f.width, shownLength(editor.current, field));
  HostSetColor(7);
  HostGotoXY(f.column + 1, f.row);
  HostPrintf("%s", FillString(' ', width));
}

void drawField(UserEditor& editor, int field, bool blankFirst) {
  if (field < 0 || field >= kFieldCount) return;
  const EditorField& f = kEditorFields[field];
  HostSetColor(7);
  if (blankFirst) {
    HostGotoXY(f.column + 1, f.row);
    HostPrintf("%s", FillString(' ', eraseWidth(field)));
  }
  HostGotoXY(f.column + 1, f.row);
  putValue(editor.current, field);
  if (blankFirst && shownLength(editor.current, field) < eraseWidth(field)) repaintNeighbour(editor, field);
}

void drawScreen(UserEditor& editor, uint16_t set) {
  const bool blankFirst = (set & kRedrawClear) == 0;
  if (set & kRedrawClear) HostPutString("\x0C");
  if (set & kRedrawFrame) DrawBox(2, 1, 79, 20, 5, kFrameDouble, 0);
  if (set & kRedrawHeader) drawHeader(editor);
  if (set & kRedrawChangedMark) drawMark(20, editor.isChanged(), "\x13 CHANGED ");
  if (set & kRedrawDeletedMark) drawMark(1, editor.isDeleted(), "\x11 DELETED ");
  if (set & kRedrawLabels) {
    if (set & kRedrawCommonGroup) drawLabels(kCommonFirst, kCommonLast);
    if (set & kRedrawSettingsGroup) drawLabels(kSettingsFirst, kSettingsLast);
    if (set & kRedrawStatisticsGroup) {
      drawCaptions();
      drawLabels(kStatisticsFirst, kStatisticsLast);
    }
    // A page's labels cover the last cell of a full-length alias; it is drawn again on top.
    if (!(set & kRedrawCommonGroup) && shownLength(editor.current, kFieldAlias) == textSize(kFieldAlias))
      drawField(editor, kFieldAlias, false);
  }
  if (set & kRedrawCommonGroup) {
    drawValues(editor, kCommonFirst, kCommonLast, blankFirst);
    editor.shownRecord = editor.loadedRecord;
  }
  if (set & kRedrawSettingsGroup) drawValues(editor, kSettingsFirst, kSettingsLast, blankFirst);
  if (set & kRedrawStatisticsGroup) drawValues(editor, kStatisticsFirst, kStatisticsLast, blankFirst);
  if (set & kRedrawMainMenu) drawMainMenu();
  if (set & kRedrawEditMenu) DrawFieldFormMenu();
}
