#include "editor/startup.h"

#include "common/settings.h"
#include "editor/command_loop.h"
#include "editor/title.h"
#include "editor/user_editor.h"
#include "editor/user_index.h"
#include "host/host.h"
#include "templates/template_store.h"

namespace {
// Alt-E, Alt-S, Alt-J, Alt-L, Alt-C, F1 and the four cursor keys.
constexpr int kHeldBackKeys[] = {0x1200, 0x1F00, 0x2400, 0x2600, 0x2E00,
                                 0x3B00, 0x4800, 0x4B00, 0x4D00, 0x5000};

int TerminationEvent(int) { return TerminationHandler(); }
}  // namespace

int SysopKeyHandler(int key) {
  for (int held : kHeldBackKeys)
    if (key == held) return 1;
  return 0;
}

int TerminationHandler() {
  EditorShutDown();
  return 1;
}

void EditorStartUp() {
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
  EditorShutDown();
  return 0;
}
