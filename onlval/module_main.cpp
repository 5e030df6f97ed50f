// The entry the host calls when it loads onlval.so: install the handlers and stay resident.
#include "host/host.h"
#include "onlval/resident.h"

extern "C" __attribute__((visibility("default"))) int module_main(const HostApi* api, int /*argc*/, char** /*argv*/) {
  HostBind(api);
  return OnlvalMain();
}
