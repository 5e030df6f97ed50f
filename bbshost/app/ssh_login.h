// The log-in of an SSH caller: the SSH user name and password are the BBS name and password,
// checked as the telnet log-in checks them (deleted users refused, a delay after each wrong
// password, three tries a connection, the password never logged). The configured new-user
// name (SshNewUser, default "new") with any password starts a registration instead.
//
// SSH user names hold no blanks: an underscore stands for a blank ("Sam_Sysop" is Sam
// Sysop), and letter case does not matter. A name that really holds an underscore is found
// as it is first.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/app/caller_brake.h"
#include "bbshost/app/host_config.h"
#include "bbshost/line/ssh_caller.h"
#include "bbshost/node/node.h"

namespace bbshost {

// The BBS names an SSH user name may stand for, in the order they are looked up.
std::vector<std::string> BbsNamesForSshUser(std::string_view user);

class SshLogIn {
 public:
  using Sleep = std::function<void(int milliseconds)>;
  // address: where the caller comes from, for the log and the brake; brake (none: nullptr):
  // asked before each try, told of each wrong password or unknown name.
  SshLogIn(const HostConfigFile& config, Node& node, std::string address, CallerBrake* brake, Sleep sleep = {});

  SshPasswordAnswer check(const std::string& user, const char* password);

  // Once a check accepted: the caller's record, or a registration.
  bool newUser() const { return newUser_; }
  int record() const { return record_; }

 private:
  SshPasswordAnswer failed(const std::string& who, BrakeTry& brakeTry);
  void wait(int milliseconds);

  const HostConfigFile& config_;
  Node& node_;
  std::string address_;
  CallerBrake* brake_;
  Sleep sleep_;
  int tries_ = 0;
  bool newUser_ = false;
  int record_ = -1;
};

}  // namespace bbshost
