// The editor module's frame: getting ready, the hand-over to the editor, and shutdown.
#pragma once

#include "host/host_api.h"

void EditorStartUp();
void EditorShutDown();
// Event 6: 1 for the host's own operator keys, which must not disturb the editor.
int SysopKeyHandler(int key);
// Event 7: the host ends the module early.
int TerminationHandler();
// The whole run from the host's call to the result it gets: 0, unload me.
int KalderusMain();
