// A module for the loader's tests: prints what it was given and stays resident when asked,
// with a sysop-key and a termination handler.
#include <cstdio>

#include "host/host_api.h"

namespace {
int gCalls = 0;  // one copy per load: counts the calls since the module was loaded
const HostApi* gApi = nullptr;

// A resident probe's handlers: a sysop key it leaves alone, and a termination that says so in
// the log and takes both handlers away, as a resident module does.
int OnSysopKey(int) { return 0; }
int OnTermination(int) {
  gApi->log(1, "probe_module: terminated");
  gApi->removeHandler(HOST_EVENT_SYSOP_KEY);
  gApi->removeHandler(HOST_EVENT_TERMINATION);
  return 1;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int module_main(const HostApi* api, int argc, char** argv) {
  ++gCalls;
  char text[64];
  int n = 0;
  for (const char* p = "probe "; *p; ++p) text[n++] = *p;
  text[n++] = static_cast<char>('0' + argc);
  text[n++] = ' ';
  text[n++] = static_cast<char>('0' + gCalls);
  text[n++] = ' ';
  for (const char* p = argv[0]; *p && n < 60; ++p) text[n++] = *p;
  text[n] = '\0';
  api->printText(text);
  if (api->vars->user.level == 777) {
    // Two settings of KALDERUS.CFG, as the editor asks for them.
    char base[128], value[8];
    std::snprintf(base, sizeof base, "%sKALDERUS", api->vars->config.systemDir);
    api->readConfigValue(base, "WriteToLog", value, 4);
    api->readConfigValue(base, "FuzzySearchRate", value, 3);
  }
  if (api->vars->user.level != 999) return 0;
  gApi = api;
  api->installHandler(HOST_EVENT_SYSOP_KEY, OnSysopKey);
  api->installHandler(HOST_EVENT_TERMINATION, OnTermination);
  return -1;
}
