// The log-in of an SSH caller: the SSH user name and password are the BBS name and password,
// checked as the telnet log-in checks them (deleted users refused, a delay after each wrong
// password, three tries a connection, the password never logged). The configured new-user
// name (SshNewUser, default "new") with any password starts a registration instead.
//
// SSH user names hold no blanks: an underscore stands for a blank ("Sam_Sysop" is Sam
// Sysop), and letter case does not matter. A name that really holds an underscore is found
// as it is first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/line/ssh_caller.h"
#include "bbshost/node/node.h"

namespace bbshost {

// The BBS names an SSH user name may stand for, in the order they are looked up.
std::vector<std::string> BbsNamesForSshUser(std::string_view user);

// Wrong passwords by source address, over every connection, in memory: an address that keeps
// guessing waits longer before each try. Bounded: the addresses longest without a failure
// make room for new ones, and an address is forgotten kForgetSeconds after its last failure.
class LogInFailures {
 public:
  static constexpr size_t kMaxAddresses = 1024;
  static constexpr int64_t kForgetSeconds = 15 * 60;
  static constexpr int kFreeFailures = 3;  // failures before any wait
  static constexpr int kMaxDelayMs = 30'000;

  void failed(const std::string& address, int64_t nowSeconds);
  // The wait before each password try from address: none for the first kFreeFailures
  // failures, then 1 s, doubling with each failure up to kMaxDelayMs.
  int delayMs(const std::string& address, int64_t nowSeconds) const;
  int failures(const std::string& address, int64_t nowSeconds) const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    int failures = 0;
    int64_t last = 0;
  };
  std::unordered_map<std::string, Entry> entries_;
};

class SshLogIn {
 public:
  using Sleep = std::function<void(int milliseconds)>;
  // address: where the caller comes from, for the log; extraDelayMs: what the address's
  // earlier failures cost each try; onFailure: told of each wrong password or unknown name.
  SshLogIn(const HostConfigFile& config, Node& node, std::string address, int extraDelayMs,
           std::function<void()> onFailure = {}, Sleep sleep = {});

  SshPasswordAnswer check(const std::string& user, const char* password);

  // Once a check accepted: the caller's record, or a registration.
  bool newUser() const { return newUser_; }
  int record() const { return record_; }

 private:
  SshPasswordAnswer failed(const std::string& who);
  void wait(int milliseconds);

  const HostConfigFile& config_;
  Node& node_;
  std::string address_;
  int extraDelayMs_;
  std::function<void()> onFailure_;
  Sleep sleep_;
  int tries_ = 0;
  bool newUser_ = false;
  int record_ = -1;
};

}  // namespace bbshost
