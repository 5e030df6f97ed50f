// The user editor's control: the main loop that pages through the user file and starts every
// function, and the field-edit mode.
#pragma once

#include "editor/user_editor.h"

// Returns on "Q" or Esc, or when the title screen finds the terminal unable to show the editor.
void runEditor(UserEditor& editor);
// Leaves the changes in editor.current; the caller asks whether to keep them.
void editFields(UserEditor& editor);
// True when an input prompt was used, which spoils the menu rows.
bool editField(UserEditor& editor, int field);
// False when the field is not a Yes/No field.
bool setYesNo(UserEditor& editor, int field, bool yes);
// False when the field cannot be toggled or cycled.
bool toggleField(UserEditor& editor, int field);
