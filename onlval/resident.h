// The validator's resident frame: the entry that installs its handlers and stays loaded, the
// sysop-key handler with its busy guard, and the run that Alt-V starts.
#pragma once

#include <cstdint>

// 1 while a run started by Alt-V is in progress.
extern uint8_t ValidatorBusy;

// Event 6: 1 when the key was handled here and the host must leave it alone.
int SysopKeyHandler(int key);
// Event 7: removes both handlers.
int TerminationHandler();
// The caller's notice, the loading window, settings and templates, the pick window.
void RunValidator();
void ShowCallerNotice();
// Sets up the local screen and the long-lived windows, installs the handlers: -1, stay loaded.
int OnlvalMain();
