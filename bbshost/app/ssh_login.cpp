/*
 * Decides whether an SSH caller gets in, and works out how long an address that keeps failing has
 * to wait. A check turns the SSH name into BBS names, looks them up and compares the password; its
 * answer is accept, deny (another try is allowed) or end. The failure counts are kept apart from
 * the check, which is given its extra delay as a number and reports failures through a callback.
 * After an accept, newUser() and record() tell who the caller is.
 */
#include "bbshost/app/ssh_login.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "bbshost/app/login.h"

namespace bbshost {

namespace {

// What the log shows of a name the caller sent: no more than a name can be.
std::string Shown(std::string_view user) {
  return std::string(user.substr(0, static_cast<size_t>(kNameLength) + 5));
}

}  // namespace

std::vector<std::string> BbsNamesForSshUser(std::string_view user) {
  std::vector<std::string> names;
  const std::string asTyped = NormalisedName(user);
  if (!asTyped.empty()) names.push_back(asTyped);
  std::string blanks(user);
  std::replace(blanks.begin(), blanks.end(), '_', ' ');
  const std::string spaced = NormalisedName(blanks);
  // A name without an underscore gives the same text twice and is listed once, which saves a
  // second lookup.
  if (!spaced.empty() && spaced != asTyped) names.push_back(spaced);
  return names;
}

// --- failures by address ---

void LogInFailures::failed(const std::string& address, int64_t nowSeconds) {
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    if (entries_.size() >= kMaxAddresses) {
      // The forgotten first, else the address longest without a failure.
      auto oldest = entries_.begin();
      for (auto e = entries_.begin(); e != entries_.end();) {
        if (nowSeconds - e->second.last >= kForgetSeconds) {
          e = entries_.erase(e);
          continue;
        }
        if (e->second.last < oldest->second.last) oldest = e;
        ++e;
      }
      if (entries_.size() >= kMaxAddresses) entries_.erase(oldest);
    }
    it = entries_.emplace(address, Entry{}).first;
  }
  Entry& entry = it->second;
  // Failures after a long quiet spell start again from 1 instead of adding to the old count.
  if (nowSeconds - entry.last >= kForgetSeconds) entry.failures = 0;
  ++entry.failures;
  entry.last = nowSeconds;
}

// An entry whose last failure is exactly kForgetSeconds old already counts as forgotten. It reads
// as 0 here but stays in the map, as this method changes nothing.
int LogInFailures::failures(const std::string& address, int64_t nowSeconds) const {
  auto it = entries_.find(address);
  if (it == entries_.end() || nowSeconds - it->second.last >= kForgetSeconds) return 0;
  return it->second.failures;
}

int LogInFailures::delayMs(const std::string& address, int64_t nowSeconds) const {
  const int beyond = failures(address, nowSeconds) - kFreeFailures;
  if (beyond <= 0) return 0;
  // The fourth failure gives 1000 ms, the fifth 2000, the eighth 16000; the ninth would give 32000
  // and is cut to 30000. Limiting the shift to 20 keeps the product within 64 bits however many
  // failures there are.
  const int64_t delay = int64_t{1000} << std::min(beyond - 1, 20);
  return static_cast<int>(std::min<int64_t>(delay, kMaxDelayMs));
}

// --- the check ---

SshLogIn::SshLogIn(const HostConfigFile& config, Node& node, std::string address, int extraDelayMs,
                   std::function<void()> onFailure, Sleep sleep)
    : config_(config),
      node_(node),
      address_(std::move(address)),
      extraDelayMs_(extraDelayMs),
      onFailure_(std::move(onFailure)),
      sleep_(std::move(sleep)) {}

void SshLogIn::wait(int milliseconds) {
  if (milliseconds <= 0) return;
  if (sleep_)
    sleep_(milliseconds);
  else
    RealSleep(milliseconds);
}

SshPasswordAnswer SshLogIn::check(const std::string& user, const char* password) {
  // Asking again after the last try gets the same end, without a lookup or a delay.
  if (tries_ >= kPasswordTries) return {SshPasswordAnswer::end, "Three wrong passwords. Goodbye."};
  ++tries_;
  if (extraDelayMs_ > 0) {
    if (tries_ == 1)
      node_.log(1, "SSH log-in from " + address_ + ", which failed often of late: each try waits " +
                       std::to_string(extraDelayMs_) + " ms");
    wait(extraDelayMs_);
  }
  // This comes before the user file is searched, so a BBS user with the same name as sshNewUser
  // cannot log in under it. The password is not looked at, and record_ stays -1.
  if (strcasecmp(user.c_str(), config_.sshNewUser.c_str()) == 0) {
    newUser_ = true;
    node_.log(1, "SSH caller from " + address_ + " logs in as " + config_.sshNewUser + ": a new user's registration");
    return {SshPasswordAnswer::accept, ""};
  }
  const UserFile& users = node_.userFile();
  users.invalidate();
  FoundUser found;
  for (const std::string& name : BbsNamesForSshUser(user)) {
    found = FindUserByName(users, config_.userIndexPath(), name);
    if (found.recordNumber >= 0) break;
  }
  // An unknown name is handled as a wrong password is: same callback, same delay, same answer, and
  // it uses up a try.
  if (found.recordNumber < 0) {
    node_.log(1, "SSH log-in refused: no user called \"" + Shown(user) + "\" (" + std::to_string(tries_) + " of " +
                     std::to_string(kPasswordTries) + ")");
    return failed(Shown(user));
  }
  UserRecord record;
  if (!users.read(found.recordNumber, record)) {
    node_.log(0, "cannot read user record " + std::to_string(found.recordNumber) + " for the SSH log-in of " +
                     Shown(user));
    return {SshPasswordAnswer::end, "Your record cannot be read just now. Please call again later."};
  }
  // The name may fill its array with no terminating zero, hence the bounded length.
  const std::string name(record.name, strnlen(record.name, sizeof record.name));
  if (found.deleted) {
    node_.log(1, "Log-in refused: " + name + " is a deleted user");
    return {SshPasswordAnswer::end, "This account has been closed. Please write to the sysop."};
  }
  if (record.password[0] == '\0') {
    node_.log(0, "Log-in refused: " + name + " has no password in the user file");
    return {SshPasswordAnswer::end, "Your account has no password. Please write to the sysop."};
  }
  const bool matches = PasswordMatches(record, password);
  // The stored password is wiped from memory as soon as it has been compared, on both outcomes;
  // explicit_bzero is not optimised away as a plain memset could be.
  explicit_bzero(record.password, sizeof record.password);
  if (matches) {
    record_ = found.recordNumber;
    return {SshPasswordAnswer::accept, ""};
  }
  node_.log(1, "Wrong password for " + name + " (" + std::to_string(tries_) + " of " + std::to_string(kPasswordTries) +
                   ")");
  return failed(name);
}

// Tries 1 and 2 end in deny, try 3 in end. The callback runs before the wait, so the failure is
// counted even if the caller hangs up during the delay.
SshPasswordAnswer SshLogIn::failed(const std::string& who) {
  if (onFailure_) onFailure_();
  wait(kFailureDelayMs);
  if (tries_ < kPasswordTries) return {SshPasswordAnswer::deny, ""};
  node_.log(0, "Log-in refused: " + std::to_string(kPasswordTries) + " wrong passwords for " + who +
                   " from " + address_ + "; the line is ended");
  return {SshPasswordAnswer::end, "Three wrong passwords. Goodbye."};
}

}  // namespace bbshost
