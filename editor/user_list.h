// Choosing the record to edit other than by paging: a table of sixteen users a page, picked by
// a letter, and a prompt for a record number.
#pragma once

#include "editor/user_editor.h"

// The chosen record (from 0), or -1 when the record on screen is to stay. The records shown
// pass through editor.current, so the caller loads the one it keeps again.
int showUserList(UserEditor& editor);
// The record whose number (from 1) was typed, or -1 for no input or a number no record has.
int askRecordNumber();
