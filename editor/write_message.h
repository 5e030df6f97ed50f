// "W": a message from the system operator to the user on screen, typed in the host's message
// editor and posted into the SysopMessageArea.
#pragma once

#include "editor/user_editor.h"

// Runs the dialogue on a screen of its own; the caller redraws the whole editor afterwards.
void writeMessage(UserEditor& editor);
