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
               gSettings.SearchAliasAlso ? ", search on \002ALIAS\x07 also" : "");
  HostGotoXY(16, 22);
  HostPrintf("\x07Search for :");
  HostInputField(gSearchState.text, kMaxSearchText, HOST_INPUT_TEXT);
  gSearchState.text[kMaxSearchText] = '\0';
  gSearchState.position = -1;
}

// The counter changes with every stretch of a pass: its digits are made here, not by a format,
// and shown in the colour of values.
void ShowCounter(int value) {
  char digits[12];
  char* d = digits + sizeof digits;
  *--d = '\0';
  unsigned v = static_cast<unsigned>(value);
  do *--d = static_cast<char>('0' + v % 10);
  while (v /= 10);
  HostGotoXY(kCounterColumn, 22);
  HostSetColor(2);
  HostPutString(d);
}

// Records first to end - 1 read one by one into the editor: the first that matches, end when
// none does, -1 when one cannot be read (its number on screen). The editor then holds the last
// record read and the position stands there.
int MatchEach(UserEditor& editor, int first, int end, bool withAlias) {
  SearchState& state = gSearchState;
  for (int k = first; k < end; ++k) {
    if (!editor.fetch(k)) {
      ShowCounter(k + 1);
      return -1;
    }
    state.position = k;
    if (MatchField(editor.current.name, state.text) > 0) return k;
    if (withAlias && MatchField(editor.current.alias, state.text) > 0) return k;
  }
  return end;
}

// The same compared by the host where it holds the records, without a copy of each into the
// editor: the position moves on, the editor is left as it was (see Settle). The caller's own
// record is the editor's live copy, not the file's: a stretch that holds it goes record by
// record, and so does one the host could not read, to stop exactly where a read fails.
int MatchStretch(UserEditor& editor, int first, int end, bool withAlias) {
  const int caller = HostVariables().userRecordNumber;
  if (HostHasMatchUsers() && (caller < first || caller >= end)) {
    const int found = HostMatchUsers(first, end - first, gSearchState.text, gSettings.FuzzySearchRate, withAlias);
    if (found >= first && found <= end) {
      gSearchState.position = found < end ? found : end - 1;
      return found;
    }
  }
  return MatchEach(editor, first, end, withAlias);
}

// Where the pass stops, in the stretch first to end - 1 (found in it, or end): the editor reads
// the record it stopped at, the one found or the stretch's last, so that the editor and the
// position stand where a pass record by record leaves them. When that record cannot be read
// now, the stretch goes again record by record, which stops where a read fails. The record
// found, end, or -1.
int Settle(UserEditor& editor, int first, int end, int found, bool withAlias) {
  const int stop = found < end ? found : end - 1;
  if (editor.fetch(stop)) {
    gSearchState.position = stop;
    return found;
  }
  return MatchEach(editor, first, end, withAlias);
}

// Where the stretch from k ends: kRecordsPerPoll records on, at the end of the file, or at the
// caller's record, which makes a stretch of its own.
int StretchEnd(int k, int recordCount) {
  const int caller = HostVariables().userRecordNumber;
  if (caller == k) return k + 1;
  int end = recordCount - k > kRecordsPerPoll ? k + kRecordsPerPoll : recordCount;
  if (caller > k && caller < end) end = caller;
  return end;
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
  PrintCentred(23, "\x06Please wait while searching or press \x07[\002A\x07]\x06 to abort");

  if (state.position == -1) {
    PrintCentred(22, "\x07Searching in the index");
    // An index longer than the user file may name a record that is not there; such a hit
    // leaves the search to the record pass, like no hit at all.
    int found = findInIndex(gUserIndex, withAlias, state.text);
    if (found >= 0 && found < recordCount) return found;
  }

  PrintCentred(22, "\x07Searching in record    ");
  // A stretch of records at a time, then the counter and the abort key: once a record, the
  // two cost more than the comparison itself. The counter shows the last record looked at.
  for (int k = state.position + 1; k < recordCount;) {
    const int end = StretchEnd(k, recordCount);
    int found = MatchStretch(editor, k, end, withAlias);
    if (found >= 0 && found < end) {
      found = Settle(editor, k, end, found, withAlias);
      if (found >= 0 && found < end) {
        ShowCounter(found + 1);
        return found;
      }
    }
    if (found < 0) return -1;
    ShowCounter(end);
    int key = HostKeyPressed();
    if (key == 'A' || key == 'a' || end == recordCount) {
      Settle(editor, k, end, end, withAlias);
      return -1;
    }
    k = end;
  }
  return -1;
}
