#include "editor/startup.h"

#include "common/settings.h"
#include "editor/command_loop.h"
#include "editor/title.h"
#include "editor/user_editor.h"
#include "editor/user_index.h"
#include "host/host.h"
#include "host/key_codes.h"
#include "templates/template_store.h"

namespace {
// Alt-E, Alt-S, Alt-J, Alt-L, Alt-C, F1 and the four cursor keys.
constexpr int kHeldBackKeys[] = {HOST_KEY_ALT_E, HOST_KEY_ALT_S, HOST_KEY_ALT_J, HOST_KEY_ALT_L, HOST_KEY_ALT_C,
                                 HOST_KEY_F1,    HOST_KEY_UP,    HOST_KEY_LEFT,  HOST_KEY_RIGHT, HOST_KEY_DOWN};

int TerminationEvent(int) { return TerminationHandler(); }

// The termination handler has shut the editor down (a hang-up): the editor then leaves its
// screens on the host's hang-up results, and the entry does not shut down a second time.
bool gTerminated = false;
}  // namespace

int SysopKeyHandler(int key) {
  for (int held : kHeldBackKeys)
    if (key == held) return 1;
  return 0;
}

int TerminationHandler() {
  EditorShutDown();
  gTerminated = true;
  return 1;
}

void EditorStartUp() {
  gTerminated = false;
  HostInstallHandler(HOST_EVENT_TERMINATION, TerminationEvent);
  HostInstallHandler(HOST_EVENT_SYSOP_KEY, SysopKeyHandler);
  HostPrintf("\x07Loading...");
  ReadSettings();
  loadIndex(gUserIndex);
  loadFile(gTemplateStore);
}

void EditorShutDown() {
  HostModuleLeave();
  HostRemoveHandler(HOST_EVENT_TERMINATION);
  HostRemoveHandler(HOST_EVENT_SYSOP_KEY);
  saveFile(gTemplateStore);
}

int KalderusMain() {
  HostModuleEnter();
  EditorStartUp();
  if (ShowTitleScreen()) runEditor(gUserEditor);
  if (!gTerminated) EditorShutDown();
  return 0;
}
