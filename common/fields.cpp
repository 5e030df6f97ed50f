#include "fields.h"

#include <cstdio>

#include "common/console.h"
#include "common/settings.h"
#include "host/host.h"
#include "host/key_codes.h"

namespace {

constexpr int kFlagCount = 32;
constexpr int kLongestText = 79;

// Shared by every call of an editor: a returned text lives until that editor runs again.
char gTextBuffer[kLongestText + 1];
char gNumberBuffer[kLongestText + 1];

bool ValidFlag(int k) { return k >= 1 && k <= kFlagCount; }
// Flags count from the top bit down: flag 1 is bit 31, flag 32 is bit 0. Only valid for 1 to 32,
// so callers check ValidFlag first.
uint32_t FlagBit(int k) { return uint32_t{1} << (kFlagCount - k); }

int ClampLength(int maxLength) {
  if (maxLength < 0) return 0;
  return maxLength > kLongestText ? kLongestText : maxLength;
}

bool IsOneBlank(const char* text) { return text[0] == ' ' && text[1] == '\0'; }

void PrintKeepHint() {
  PrintCentred(23, "\x07Please enter new data or press \x03[ENTER] \x07to hold current contents.");
}

}  // namespace

bool FlagIsSet(uint32_t flags, int k) { return ValidFlag(k) && (flags & FlagBit(k)) != 0; }

void SetFlag(uint32_t& flags, int k) {
  if (ValidFlag(k)) flags |= FlagBit(k);
}

void ClearFlag(uint32_t& flags, int k) {
  if (ValidFlag(k)) flags &= ~FlagBit(k);
}

FlagString FlagLetters(uint32_t flags) {
  FlagString s;
  static_assert(sizeof s.text == kFlagCount + 1);
  for (int k = 1; k <= kFlagCount; ++k) s.text[k - 1] = FlagIsSet(flags, k) ? kFlagNames[k - 1] : '-';
  s.text[kFlagCount] = '\0';
  return s;
}

const char* EditTextField(const char* current, const char* label, int column, int row, int maxLength) {
  if (!current) current = "";
  if (!label) label = "";
  maxLength = ClampLength(maxLength);

  ClearRows(21, 24);
  // A long value would not fit on the label's line, so it gets a row of its own.
  if (maxLength > 50) {
    PrintCentred(21, "\007Field: \x06%s\x07 \xC4\xC4 Contents:", label);
    PrintCentred(22, "\x06%s", current);
  } else {
    PrintCentred(22, "\007Field: \x06%s\x07 \xC4\xC4 Contents: \x06%s", label, current);
  }
  PrintKeepHint();

  HostGotoXY(column + 1, row);
  HostInputField(gTextBuffer, maxLength, HOST_INPUT_TEXT);
  if (gTextBuffer[0] == '\0') return current;
  // One blank is how the operator empties a field; Enter alone already means "keep".
  if (IsOneBlank(gTextBuffer)) gTextBuffer[0] = '\0';
  return gTextBuffer;
}

uint16_t EditNumberField(uint16_t current, const char* label, int column, int row, int maxLength) {
  if (!label) label = "";
  maxLength = ClampLength(maxLength);

  ClearRows(21, 24);
  PrintCentred(22, "\007Field: \x06%s\x07 \xC4\xC4 Contents: \x06%u", label, unsigned{current});
  PrintKeepHint();

  HostGotoXY(column + 1, row);
  HostInputField(gNumberBuffer, maxLength, HOST_INPUT_DIGITS);
  if (gNumberBuffer[0] == '\0') return current;
  if (IsOneBlank(gNumberBuffer)) return 0;

  // Reduced at every digit, so that no run of digits can overflow.
  uint32_t value = 0;
  for (const char* p = gNumberBuffer; *p >= '0' && *p <= '9'; ++p)
    value = (value * 10 + static_cast<uint32_t>(*p - '0')) % 65536;
  return static_cast<uint16_t>(value);
}

uint32_t EditFlags(uint32_t flags) {
  char keys[kFlagCount + 3];
  std::snprintf(keys, sizeof keys, "%s\r\x1B", kFlagNames);
  const uint32_t before = flags;

  ClearRows(21, 24);
  PrintCentred(23, "\x07Please press the corresponding key to toggle a flag.");
  for (;;) {
    PrintCentred(22, "\007Flag settings: \x02%s", FlagLetters(flags).text);
    const int key = HostWaitKeys(keys);
    if (key == '\r') break;
    if (key == HOST_KEY_ESCAPE) return before;  // cancelled: the flags stay as they were
    int k = 0;
    if (key >= 'A' && key <= 'Z')
      k = key - 'A' + 1;
    else if (key >= '1' && key <= '6')
      k = 26 + (key - '0');
    if (FlagIsSet(flags, k))
      ClearFlag(flags, k);
    else
      SetFlag(flags, k);
  }
  return flags;
}

void AskFuzzySearchRate() {
  ClearRows(21, 24);
  HostGotoXY(9, 22);
  HostPrintf(
      "\007Enter the new FuzzySearchRate, between \00225\x07 and \00299"
      "\x07 (now \x02%d\x07): ",
      int{gSettings.FuzzySearchRate});

  char typed[3] = {};
  HostInputField(typed, 2, HOST_INPUT_DIGITS);
  int rate = 0;
  for (const char* p = typed; *p >= '0' && *p <= '9'; ++p) rate = rate * 10 + (*p - '0');
  if (rate >= 25 && rate <= 99) gSettings.FuzzySearchRate = static_cast<int16_t>(rate);
}
