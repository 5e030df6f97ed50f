#include "onlval/resident.h"

#include <cstring>

#include "common/dates.h"
#include "common/settings.h"
#include "common/version.h"
#include "host/host.h"
#include "host/key_codes.h"
#include "onlval/info_windows.h"
#include "onlval/pick_template.h"
#include "onlval/template_table.h"
#include "uikit/screen.h"
#include "uikit/window.h"

uint8_t ValidatorBusy = 0;

namespace {

// The host's own operator keys, held back while a run lasts.
constexpr int kHeldBackKeys[] = {HOST_KEY_ALT_E, HOST_KEY_ALT_S, HOST_KEY_ALT_J, HOST_KEY_ALT_L, HOST_KEY_ALT_C,
                                 HOST_KEY_F1,    HOST_KEY_UP,    HOST_KEY_LEFT,  HOST_KEY_RIGHT, HOST_KEY_DOWN};

int TerminationEvent(int) { return TerminationHandler(); }

// Busy from the accepted Alt-V until the host has been told about the record, and idle again
// also when the session ends inside the run.
struct BusyRun {
  BusyRun() { ValidatorBusy = 1; }
  ~BusyRun() { ValidatorBusy = 0; }
};

// Before a log-in, and after a log-off, the live record holds no caller.
bool CallerOnLine() { return HostCallerRecord().name[0] != '\0'; }

}  // namespace

int SysopKeyHandler(int key) {
  if (key == HOST_KEY_ALT_V) {
    if (ValidatorBusy) return 0;
    // Nobody's record to change: the key is taken, nothing opens.
    if (!CallerOnLine()) return 1;
    BusyRun busy;
    RunValidator();
    HostUserChanged();
    return 1;
  }
  if (!ValidatorBusy) return 0;
  for (int held : kHeldBackKeys)
    if (key == held) return 1;
  return 0;
}

int TerminationHandler() {
  HostRemoveHandler(HOST_EVENT_TERMINATION);
  HostRemoveHandler(HOST_EVENT_SYSOP_KEY);
  return 1;
}

void ShowCallerNotice() {
  HostPrintf("\n\n\x06%s\n", CentreText(80, "The Online Validator version %s", kVersionText));
  HostPrintf("\x05 %s\n", FillString('\xC4', 76));
  HostPrintf("\x07%s\n", CentreText(80, "One moment please... \x06The sysop is changing your level..."));
}

void RunValidator() {
  ShowCallerNotice();
  bool loaded;
  {
    uikit::Window loading(31, 12, 50, 14, 0x4F, uikit::kWindowFrame, uikit::FrameLines::Double, 0x4E);
    {
      uikit::ScreenBatch batch;
      loading.open();
      loading.writeAt(2, 1, 0x4F, CentreText(14, "Loading..."));
    }
    ReadSettings();
    loaded = LoadTemplateTable();
    loading.close();
  }
  if (!loaded) {
    HostPrintf("\nERROR: Can't read the validate templates!");
    return;
  }
  if (PickTemplate())
    HostPrintf("\x06%s\n\n", CentreText(80, "There's a \x03new \x06message for you in message area #\x07%d\x06!",
                                        gSettings.SysopMessageArea));
}

int OnlvalMain() {
  uikit::SetupScreen();
  // The long-lived windows and the pick list, made once for the module's life.
  AboutWindow();
  SummaryWindow();
  HelpWindow();
  TemplatePickList();
  HostInstallHandler(HOST_EVENT_TERMINATION, TerminationEvent);
  HostInstallHandler(HOST_EVENT_SYSOP_KEY, SysopKeyHandler);
  return -1;
}
