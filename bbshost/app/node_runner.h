// What one node process sets up before a caller comes: its configuration, the node over the
// user file with its log, messages, text screens and modules, and its node number taken.
#pragma once

#include <memory>
#include <string>

#include "bbshost/app/host_config.h"
#include "bbshost/line/console_seat.h"
#include "bbshost/line/keys.h"
#include "bbshost/node/messages.h"
#include "bbshost/node/module_loader.h"
#include "bbshost/node/node.h"
#include "bbshost/node/text_screens.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/node_lock.h"

namespace bbshost {

class NodeRunner {
 public:
  // The BBS in dir as node nodeNumber (0: the configuration's own), with its number taken
  // unless lock is given already (a listener takes the number before it forks). nullptr with
  // error, for the sysop to read, when the BBS cannot be run.
  static std::unique_ptr<NodeRunner> Open(const std::string& dir, int nodeNumber, std::string& error,
                                          NodeLock lock = NodeLock());
  // The node ends: the resident modules' termination handlers run, on no caller's line,
  // before the modules are unloaded.
  ~NodeRunner();
  NodeRunner(const NodeRunner&) = delete;
  NodeRunner& operator=(const NodeRunner&) = delete;

  HostConfigFile config;
  SystemClock clock;
  ScriptedLine noCaller;  // the node's line until a caller's is set
  Node node{noCaller, clock};
  std::unique_ptr<MessageService> messages;
  std::unique_ptr<TextScreens> textScreens;
  std::unique_ptr<ModuleLoader> loader;
  NodeLock lock;
  std::string runDir;                 // RUN/ in the BBS directory, ending in '/'; empty when it cannot be used
  std::unique_ptr<ConsoleSeat> seat;  // the node's console socket, gone before its number is
  bool residentsLoaded = false;       // resident modules are loaded once a process, for its life

 private:
  NodeRunner() = default;
};

// The record of the configured system operator; the first record when no name matches, -1
// when a stop was asked for during the scan (a huge user file must not keep SIGTERM waiting).
int SysopRecord(const HostConfigFile& config);

}  // namespace bbshost
