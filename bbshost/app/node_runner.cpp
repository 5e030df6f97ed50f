#include "bbshost/app/node_runner.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bbshost/app/process_title.h"
#include "bbshost/app/write_check.h"
#include "bbshost/line/local_console.h"
#include "bbshost/store/log_file.h"
#include "bbshost/store/run_dir.h"

namespace bbshost {

std::unique_ptr<NodeRunner> NodeRunner::Open(const std::string& dir, int nodeNumber, std::string& error,
                                             NodeLock lock) {
  std::unique_ptr<NodeRunner> r(new NodeRunner);
  HostConfigFile& config = r->config;
  if (!config.load(dir)) {
    error = !config.error.empty() ? config.error
                                  : dir + " holds no BBS (no BBSHOST.CFG); make one with: bbshost demo " + dir;
    return nullptr;
  }
  if (nodeNumber > 0) config.useNode(nodeNumber);
  if (UserFile users(config.userFilePath()); users.tooLarge()) {
    error = config.userFilePath() + " claims " + std::to_string(users.records()) +
            " user records, more than record numbers reach (" + std::to_string(UserFile::kMaxRecords) +
            "); refusing it";
    return nullptr;
  }
  if (UserFile(config.userFilePath()).count() == 0) {
    error = config.userFilePath() + " has no users";
    return nullptr;
  }
  // What the node will write, looked at once before it starts; a listener's node process was
  // looked at by the listener already.
  if (!lock.taken()) {
    error = RefusedWrites(config, NodeWrites(config, config.nodeNumber, config.nodeNumber));
    if (!error.empty()) return nullptr;
  }
  std::string lockError;
  r->lock = lock.taken() ? std::move(lock) : NodeLock::Take(config.bbsDir, config.nodeNumber, &lockError);
  if (!r->lock.taken()) {
    if (!lockError.empty()) {
      SystemClock clock;
      LogFile(config.logFile, clock).write(0, lockError);
    }
    error = !lockError.empty() ? lockError
                               : "node " + std::to_string(config.nodeNumber) + " is in use by another bbshost on " +
                                     config.bbsDir + "; give another node number with --node";
    return nullptr;
  }

  Node& node = r->node;
  // ps and top name the node and, once logged in, its caller.
  ShowNodeInProcessTitle(node, config.nodeNumber);
  node.setUserFile(config.userFilePath());
  node.setUserIndex(config.userIndexPath());
  node.setUserHistory(UserHistory(config.userHistoryPath(), config.historyMaxKb * 1024LL), config.nodeNumber);
  node.setLogFile(config.logFile, config.nodeNumber);
  node.theme() = config.theme;
  // The run directory: the node's status record and its console socket. Without it the node
  // still serves callers; only `bbshost who` and `bbshost console` cannot reach it.
  std::string runError;
  r->runDir = OpenRunDir(config.bbsDir, runError);
  if (r->runDir.empty()) {
    node.log(0, "no status record and no console socket: " + runError);
  } else {
    node.setStatusPath(NodeStatusPath(r->runDir, config.nodeNumber));
    NodeStatus& status = node.status();
    status.node = config.nodeNumber;
    status.pid = static_cast<int>(getpid());
    status.state = "waiting";
    node.publishStatus();
    // The console socket, for the BBS's owner: whoever owns the BBS directory.
    struct stat dirStat {};
    const uid_t owner = stat(config.bbsDir.c_str(), &dirStat) == 0 ? dirStat.st_uid : geteuid();
    std::string seatError;
    r->seat = ConsoleSeat::Open(ConsoleSocketPath(r->runDir, config.nodeNumber), config.nodeNumber, node.localVideo(),
                                owner, node.logSink(), seatError);
    if (r->seat)
      node.setSeat(r->seat.get());
    else
      node.log(0, "no console socket: " + seatError);
  }

  // The node works in its own directory: the message editor's MsgTmp is looked for there.
  mkdir(config.nodeDir.c_str(), 0755);
  if (chdir(config.nodeDir.c_str()) != 0)
    node.log(0, "cannot work in the node directory " + config.nodeDir + " (" + std::strerror(errno) + ")");
  // The modules get the directories through fixed fields, named from the node's directory
  // where they are too long: checked here, where the sysop still reads the terminal.
  HostVars probe{};
  std::string fillError;
  if (!config.fill(probe, fillError)) {
    error = "cannot start: " + fillError;
    return nullptr;
  }
  r->messages = std::make_unique<MessageService>(node, node.logSink(), node.clock(), config.nodeDir, config.areas);
  r->textScreens = std::make_unique<TextScreens>(
      node.screen(), node.vars().user, node.logSink(), [&node] { return node.keyPressed(); }, config.textDir);
  node.setMessages(r->messages.get());
  node.setTextScreens(r->textScreens.get());
  r->loader = std::make_unique<ModuleLoader>(ModuleDirectories(config.moduleDir));
  return r;
}

NodeRunner::~NodeRunner() {
  node.setLocalConsole(nullptr);
  node.setLine(noCaller);
  node.endResidents();
}

int SysopRecord(const HostConfigFile& config) {
  UserFile users(config.userFilePath());
  UserRecord u;
  for (int n = 0, count = users.count(); n < count; ++n) {
    if (StopRequested()) return -1;
    // A record that cannot be read is passed over. The comparison ignores case and stops at the
    // size of the name field.
    if (users.read(n, u) && strncasecmp(u.name, config.sysopName.c_str(), sizeof u.name) == 0) return n;
  }
  return 0;
}

}  // namespace bbshost
