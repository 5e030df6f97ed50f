// The host's user index, UsersIdx.Bbs: one 8-byte entry per user record, the checksums of the
// user's name and alias; and the name search over it and over the user file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/user_editor.h"
#include "host/file_formats.h"

// The entry's layout and the checksum are the host's too: host/file_formats.h.
using IndexEntry = UserIndexEntry;

// The entries in file order, one array, so that an entry's position is its record number and
// the index pass is one sweep through contiguous memory.
struct UserIndex {
  IndexEntry* entries = nullptr;
  int count = 0;

  UserIndex() = default;
  UserIndex(const UserIndex&) = delete;
  UserIndex& operator=(const UserIndex&) = delete;
  ~UserIndex() { clear(); }
  void clear();
};

// Module-wide: the index read at start-up.
extern UserIndex gUserIndex;

// What the search remembers between "S" and "N" for the whole run.
struct SearchState {
  char text[37] = "";  // up to 36 characters
  int position = -1;   // where the record pass last stood; -1: the next search starts with the index
};
extern SearchState gSearchState;

// Replaces the index with the entries of UsersIdx.Bbs; the number of entries (0 when the file
// cannot be read).
int loadIndex(UserIndex& index);
// Of the upper-cased text, at most 35 characters; 0 for an empty text.
uint32_t nameChecksum(const char* text);
// The first entry whose name (or, withAlias, alias) checksum is the text's; -1 when none. A
// text longer than 35 characters is no name and finds nothing.
int findInIndex(const UserIndex& index, bool withAlias, const char* text);
// "S" (newSearch) and "N": a record number, or -1. The record pass shows its counter and
// looks at the abort key after every kRecordsPerPoll records.
int searchUsers(UserEditor& editor, bool newSearch);
constexpr int kRecordsPerPoll = 1024;
