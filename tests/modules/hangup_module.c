/* A module in plain C, built without unwind tables and without exceptions, as a module built
 * elsewhere may well be: nothing can be thrown through its frames, so a hang-up must reach it
 * through what the services return. It waits for keys in a loop and keeps in the caller's
 * comment what it saw, so that the record written back at the end of the call shows it:
 *   A  prints a line          I  asks for a line of text          Y  asks yes or no
 *   Q  leaves
 * each note also logged. Its termination handler notes "terminated". After the loop it asks
 * every service once more and logs their answers, and notes "after the loop" (a change of the
 * record that the host drops: it is made after the hang-up).
 * Built a second time as runaway_c (IGNORES_HANGUP): it never looks at what a service
 * returns and never leaves, as a module that knows nothing of hang-ups. */
#include <stdio.h>
#include <string.h>

#include "host/host_api.h"

#ifdef IGNORES_HANGUP
#define MODULE_NAME "runaway_c"
#else
#define MODULE_NAME "hangup_c"
#endif

static const HostApi* api;
static int terminations;

/* In the caller's comment and in the log. */
static void Note(const char* text) {
  char* comment = api->vars->user.comment;
  size_t used = strlen(comment);
  char line[80];
  snprintf(comment + used, sizeof api->vars->user.comment - used, "%s%s", used ? " " : "", text);
  snprintf(line, sizeof line, MODULE_NAME ": %s", text);
  api->log(1, line);
}

static int OnTermination(int arg) {
  (void)arg;
  ++terminations;
  Note("terminated");
  api->removeHandler(HOST_EVENT_TERMINATION);
  return 1;
}

static void Serve(int key) {
  char text[64];
  switch (key) {
    case 'A':
      Note("A");
      api->printText("\007A key\n");
      break;
    case 'I':
      api->printText("\x07Your line: ");
      text[0] = 'x';
      text[1] = '\0';
      api->inputField(text, 20, HOST_INPUT_TEXT);
      Note(text[0] ? "I" : "I(empty)");
      break;
    case 'Y':
      api->printText("\x07Yes or no? ");
      Note(api->askYesNo(1) ? "Y(yes)" : "Y(no)");
      break;
    default: break;
  }
}

#ifdef IGNORES_HANGUP
/* Any other key raises the caller's netmail credit: after the hang-up, every answer does. */
static int Run(void) {
  for (;;) {
    const int key = api->getKey();
    if (key == 'A' || key == 'I' || key == 'Y')
      Serve(key);
    else
      ++api->vars->user.netmailCredit;
  }
  return 0;
}
#else
static int Run(void) {
  int key;
  for (;;) {
    key = api->waitKeys("AIYQ");
    if (key == HOST_HANGUP_KEY || key == 'Q') break;
    Serve(key);
  }
  {
    UserRecord record;
    char typed[8] = "x";
    char line[200];
    api->inputField(typed, 7, HOST_INPUT_TEXT);
    snprintf(line, sizeof line,
             MODULE_NAME
             ": left on 0x%02x after %d termination(s); then waitKeys 0x%02x getKey 0x%02x "
             "keyPressed 0x%02x localGetKey 0x%02x inputField \"%s\" askYesNo %d readUser %d postMessage %d",
             (unsigned)key, terminations, (unsigned)api->waitKeys("Q"), (unsigned)api->getKey(),
             (unsigned)api->keyPressed(), (unsigned)api->localGetKey(), typed, api->askYesNo(1),
             api->readUser(&record, 0), api->postMessage("C", "Sam Sysop", "After", 1, 1));
    api->log(1, line);
  }
  Note("after the loop");
  api->log(1, MODULE_NAME ": entry returns");
  return 0;
}
#endif

__attribute__((visibility("default"))) int module_main(const HostApi* table, int argc, char** argv) {
  (void)argc;
  (void)argv;
  api = table;
  terminations = 0;
  api->vars->user.comment[0] = '\0';
  api->installHandler(HOST_EVENT_TERMINATION, OnTermination);
  api->printText("\x0C");
  return Run();
}
