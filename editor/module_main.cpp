// The entry the host calls when it loads kalderus.so.
#include "editor/startup.h"
#include "host/host.h"

extern "C" __attribute__((visibility("default"))) int module_main(const HostApi* api, int /*argc*/, char** /*argv*/) {
  HostBind(api);
  return KalderusMain();
}
