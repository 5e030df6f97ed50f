/*
 * Clears the screen and decides whether the editor may run. A caller without ANSI or AVATAR gets a
 * plain printed box and false; any other gets two drawn boxes and true. Both paths return only
 * after the wait for Enter.
 */
#include "title.h"

#include <cstdio>

#include "common/console.h"
#include "common/dates.h"
#include "host/host.h"

namespace {

void ShowTerminalRefusal() {
  // An exact fit: a blank, two corners and 76 line characters make 79, plus the terminator.
  char rule[80];
  HostPrintf("\n");
  std::snprintf(rule, sizeof rule, " \xDA%s\xBF", FillString('\xC4', 76));
  HostPrintf("%s\n", rule);
  HostPrintf("%s\n", " \xB3 Due to the graphic nature of a full screen editor, ANSI or AVATAR support  \xB3");
  HostPrintf("%s\n", " \xB3 is required to run the Kalderus Remote User Editor. Press <\xC4\xD9 to continue. \xB3");
  std::snprintf(rule, sizeof rule, " \xC0%s\xD9", FillString('\xC4', 76));
  HostPrintf("%s\n\n", rule);
  HostWaitKeys("\r");
}

// The compiler that built the module, e.g. "g++ 12.2.0".
void CompilerName(char* buffer, int size) {
#if defined(__clang__)
  // Clang also defines __GNUC__, so it has to be tested first.
  std::snprintf(buffer, size, "clang %d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  std::snprintf(buffer, size, "g++ %d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  std::snprintf(buffer, size, "an unknown compiler");
#endif
}

}  // namespace

bool HasFullScreenTerminal() { return (HostCallerRecord().attributes & USER_ATTR_FULL_SCREEN) != 0; }

bool ShowTitleScreen() {
  HostPutString("\x0C");
  if (!HasFullScreenTerminal()) {
    ShowTerminalRefusal();
    return false;
  }

  DrawBox(2, 7, 79, 12, 5, kFrameDouble, 0);
  PrintCentred(8, "\x06KALDERUS %s", kVersionText);
  PrintCentred(9, "\x03The Kalderus Remote User Editor.");

  char compiler[32];
  CompilerName(compiler, sizeof compiler);
  DrawBox(2, 14, 79, 16, 2, kFrameSingle, 0);
  // The first colour code is octal because a hex escape has no length limit: \x07C would swallow
  // the C of Compiled.
  PrintCentred(15, "\007Compiled with %s on \x03%s\x07 at \x03%s\x07.", compiler, __DATE__, __TIME__);

  WaitForEnter(23);
  return true;
}
