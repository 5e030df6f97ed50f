// The title screen and the test of the caller's terminal.
#pragma once

#include "common/version.h"

// True when the caller's own record has ANSI or an AVATAR mode.
bool HasFullScreenTerminal();
// True when the editor is to run.
bool ShowTitleScreen();
