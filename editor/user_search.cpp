// The name search of "S" and "N": the exact pass over the index, then the record pass with the
// host's tolerant comparison.
#include <cstring>

#include "common/console.h"
#include "common/settings.h"
#include "editor/user_index.h"
#include "host/host.h"

SearchState gSearchState;

namespace {

constexpr int kMaxSearchText = 36;
constexpr int kCounterColumn = 49;

// Record texts come from the file and may lack their terminator; the comparison gets a copy
// that ends inside the field.
template <size_t N>
int MatchField(const char (&field)[N], const char* text) {
  char copy[N + 1];
  std::memcpy(copy, field, N);
  copy[N] = '\0';
  return HostFuzzyMatch(copy, text, gSettings.FuzzySearchRate);
}

void AskSearchText() {
  ClearRows(21, 24);
  PrintCentred(23, "\x07(FuzzySearchRate = \x02%d\x07%s)", gSettings.FuzzySearchRate,
               gSettings.SearchAliasAlso ? ", search on \x02" "ALIAS\x07 also" : "");
  HostGotoXY(16, 22);
  HostPrintf("\x07Search for :");
  HostInputField(gSearchState.text, kMaxSearchText, HOST_INPUT_TEXT);
  gSearchState.text[kMaxSearchText] = '\0';
  gSearchState.position = -1;
}

// The counter changes with every record of a pass: its digits are made here, not by a format,
// and shown in the colour of values.
void ShowCounter(int value) {
  char digits[12];
  char* d = digits + sizeof digits;
  *--d = '\0';
  unsigned v = static_cast<unsigned>(value);
  do *--d = static_cast<char>('0' + v % 10); while (v /= 10);
  HostGotoXY(kCounterColumn, 22);
  HostSetColor(2);
  HostPutString(d);
}

}  // namespace

int searchUsers(UserEditor& editor, bool newSearch) {
  SearchState& state = gSearchState;
  if (newSearch) {
    AskSearchText();
  } else {
    if (state.position == -1) return -1;
    state.position = editor.loadedRecord;
  }
  if (state.text[0] == '\0') return -1;

  const bool withAlias = gSettings.SearchAliasAlso != 0;
  const int recordCount = HostVariables().numUsers;

  ClearRows(21, 24);
  PrintCentred(21, "\x07%sSearch for: \x02%s\x07 (FuzzySearchRate = \x02%d\x07)", withAlias ? "Extended " : "",
               state.text, gSettings.FuzzySearchRate);
  PrintCentred(23, "\x06Please wait while searching or press \x07[\x02" "A\x07]\x06 to abort");

  if (state.position == -1) {
    PrintCentred(22, "\x07Searching in the index");
    // An index longer than the user file may name a record that is not there; such a hit
    // leaves the search to the record pass, like no hit at all.
    int found = findInIndex(gUserIndex, withAlias, state.text);
    if (found >= 0 && found < recordCount) return found;
  }

  PrintCentred(22, "\x07Searching in record    ");
  for (int k = state.position + 1; k < recordCount; ++k) {
    ShowCounter(k + 1);
    if (!editor.fetch(k)) return -1;
    state.position = k;
    if (MatchField(editor.current.name, state.text) > 0) return k;
    if (withAlias && MatchField(editor.current.alias, state.text) > 0) return k;
    int key = HostKeyPressed();
    if (key == 'A' || key == 'a') return -1;
  }
  return -1;
}
