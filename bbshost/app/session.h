// One caller's session on a node: log-in as a user record, the host's menu, running modules,
// the status line, the host's operator keys, and writing the live record back at the end.
#pragma once

#include <ctime>
#include <string>

#include "bbshost/app/chat.h"
#include "bbshost/app/host_config.h"
#include "bbshost/node/module_loader.h"
#include "bbshost/node/node.h"
#include "bbshost/node/session_events.h"

namespace bbshost {

class Session : public SessionEvents {
 public:
  Session(const HostConfigFile& config, Node& node, ModuleLoader& loader);
  // The node outlives its sessions: it must not call into one that is gone.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The caller's line is up: the node's status record shows the call ("log-in"), on line
  // (telnet, SSH, local) from address (without the port; empty for a local call). When the
  // session goes, however the call ended, the record says "waiting" again.
  void callBegins(const std::string& line, const std::string& address);
  // Makes record n the caller: the live record, its number, the variable block. false when
  // the record cannot be read.
  bool logIn(int recordNumber);
  // Writes the live record back under one record lock: what the call changed, merged into
  // what others wrote meanwhile, and the call itself counted on top of what the file holds
  // (times called, minutes), so that two sessions of one user both count. Then, and also
  // after a call that ended before its log-in, the live record holds nobody (record -1).
  void logOff();
  bool loggedIn() const { return recordNumber_ >= 0; }
  // A remote caller has seconds from now to give name and password (or a new user's):
  // afterwards, until the log-in calls this again with 0, every wait ends the session.
  void logInWithin(int seconds);

  // Runs a module; false (and a log line) when it could not be loaded. A module the caller
  // hung up on gets the services' hang-up results until its entry returns; SessionEnded is
  // thrown only then, from here.
  bool runModule(const std::string& name);
  void loadResidentModules();
  // The host's own menu until the caller logs off.
  void menu();

  // The ten operator keys; true when key was one of them.
  bool operatorKey(int key) override;
  // The caller's time is up (never before log-in). Asked at every wait, it also takes back a
  // page nobody answered.
  bool timeUp() override;
  std::string timeUpText() const override;
  void updateStatusLine() override;
  // The node's problem, shown on the status line before anything else until it is over.
  void alert(const std::string& text) override;
  // A module still runs long after the hang-up and the node ends: the record is written back.
  void abandonCall() override;
  // The minutes the caller has left; a large number for a caller without a limit.
  int minutesLeft() const;
  const std::string& statusMessage() const { return statusMessage_; }

 private:
  void readMessages();
  // Logs what the configuration files the modules read since the last time hold that no
  // module asked for, and the keys given twice.
  void logConfigKeys();
  void say(const std::string& message);

  const HostConfigFile& config_;
  Node& node_;
  ModuleLoader& loader_;
  int recordNumber_ = -1;
  UserRecord liveAtLogIn_{};
  std::time_t start_ = 0;
  int timeLimit_ = 60;       // minutes; -1: none (the sysop)
  std::time_t logInBy_ = 0;  // 0: no log-in deadline
  int logInSeconds_ = 0;
  bool expired_ = false;  // the log-in deadline passed: the session ends
  int keysPage_ = 0;      // the page of operator keys F1 shows on the status line; 0: the status
  std::string statusMessage_;
  std::string alert_;              // the node's problem, shown before anything else
  bool callOn_ = false;            // the status record shows this session's call
  bool loadingResidents_ = false;  // a resident module's start is no place the caller is
  SysopChat chat_{node_};
};

}  // namespace bbshost
