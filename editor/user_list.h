// Choosing the record to edit other than by paging: a table of sixteen users a page, picked by
// a letter, and a prompt for a record number.
#pragma once

#include "editor/user_editor.h"

// Digits of the widest record number: 4 up to 9,999 records, then as many as the count has
// (at most 10, since a count is an int).
constexpr int kMaxRecordDigits = 10;
int recordNumberDigits(int count);

// The chosen record (from 0), or -1 when the record on screen is to stay. The records shown
// pass through editor.current, so the caller loads the one it keeps again.
int showUserList(UserEditor& editor);
// The record whose number (from 1) was typed, or -1 for no input or a number no record has.
// The field takes as many digits as the largest record number has, four at the least.
int askRecordNumber();
