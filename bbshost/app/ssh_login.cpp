/*
 * Decides each password try of an SSH caller and answers accept, deny or end. A try passes the
 * connection's own limit, the new-user name, the address's brake, the user lookup and the password
 * comparison, in that order, and the first to settle it returns. Unknown names and wrong passwords
 * both leave through failed(), which tells the brake, delays and picks deny or end. The try count
 * lives in the object, so one SshLogIn must serve the whole connection.
 */
#include "bbshost/app/ssh_login.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbshost/app/login.h"

namespace bbshost {

namespace {

// What the log shows of a name the caller sent: no more than a name can be.
std::string Shown(std::string_view user) { return std::string(user.substr(0, static_cast<size_t>(kNameLength) + 5)); }

}  // namespace

// A name without an underscore gives one entry, as the second form comes out equal and is dropped;
// one that normalises to nothing gives none.
std::vector<std::string> BbsNamesForSshUser(std::string_view user) {
  std::vector<std::string> names;
  const std::string asTyped = NormalisedName(user);
  if (!asTyped.empty()) names.push_back(asTyped);
  std::string blanks(user);
  std::replace(blanks.begin(), blanks.end(), '_', ' ');
  const std::string spaced = NormalisedName(blanks);
  if (!spaced.empty() && spaced != asTyped) names.push_back(spaced);
  return names;
}

// --- the check ---

SshLogIn::SshLogIn(const HostConfigFile& config, Node& node, std::string address, CallerBrake* brake, Sleep sleep)
    : config_(config), node_(node), address_(std::move(address)), brake_(brake), sleep_(std::move(sleep)) {}

void SshLogIn::wait(int milliseconds) {
  if (milliseconds <= 0) return;
  if (sleep_)
    sleep_(milliseconds);
  else
    RealSleep(milliseconds);
}

SshPasswordAnswer SshLogIn::check(const std::string& user, const char* password) {
  if (tries_ >= kPasswordTries) return {SshPasswordAnswer::end, "Three wrong passwords. Goodbye."};
  // Counted before the outcome is known, so a registration or a refusal by the brake uses up a try
  // too.
  ++tries_;
  // Returns before the brake is asked and without looking at the password.
  if (strcasecmp(user.c_str(), config_.sshNewUser.c_str()) == 0) {
    newUser_ = true;
    node_.log(1, "SSH caller from " + address_ + " logs in as " + config_.sshNewUser + ": a new user's registration");
    return {SshPasswordAnswer::accept, ""};
  }
  // Held while the name and password are checked: the address's tries on other nodes wait
  // for it. An address that must wait is not kept waiting here, on a node: the call ends.
  BrakeTry brakeTry(brake_, address_);
  if (const int waitMs = brakeTry.begin(); waitMs > 0) {
    node_.log(1, "SSH log-in from " + address_ + " refused: the address waits " + std::to_string(waitMs) +
                     " ms after its failed log-ins");
    char goodbye[120];
    // Rounded up to whole seconds: a wait of 1500 ms is told as 2, one of 1 ms as 1, never 0.
    std::snprintf(goodbye, sizeof goodbye,
                  "Too many failed log-ins from your address. Please call again in %d seconds.",
                  std::max(1, (waitMs + 999) / 1000));
    return {SshPasswordAnswer::end, goodbye};
  }
  const UserFile& users = node_.userFile();
  users.invalidate();
  FoundUser found;
  for (const std::string& name : BbsNamesForSshUser(user)) {
    found = FindUserByName(users, config_.userIndexPath(), name);
    if (found.recordNumber >= 0) break;
  }
  if (found.recordNumber < 0) {
    node_.log(1, "SSH log-in refused: no user called \"" + Shown(user) + "\" (" + std::to_string(tries_) + " of " +
                     std::to_string(kPasswordTries) + ")");
    return failed(Shown(user), brakeTry);
  }
  UserRecord record;
  if (!users.read(found.recordNumber, record)) {
    node_.log(0, "cannot read user record " + std::to_string(found.recordNumber + 1) + " for the SSH log-in of " +
                     Shown(user) + " (" + users.readError() + ")");
    // Ends the call without failed(): an unreadable record is not reported to the brake as a wrong
    // password.
    return {SshPasswordAnswer::end, "Your record cannot be read just now. Please call again later."};
  }
  const std::string name(record.name, strnlen(record.name, sizeof record.name));
  // A deleted user is told so only after the right password: a stranger trying names must not
  // learn which of them were accounts.
  if (!found.deleted && record.password[0] == '\0') {
    node_.log(0, "Log-in refused: " + name + " has no password in the user file");
    return {SshPasswordAnswer::end, "Your account has no password. Please write to the sysop."};
  }
  const bool matches = PasswordMatches(record, password);
  // Wipes this copy of the password once compared, before any of the returns below; explicit_bzero
  // is not optimised away as a plain memset could be.
  explicit_bzero(record.password, sizeof record.password);
  if (matches && found.deleted) {
    brakeTry.done();
    node_.log(1, "Log-in refused: " + name + " is a deleted user");
    return {SshPasswordAnswer::end, "This account has been closed. Please write to the sysop."};
  }
  if (matches) {
    // Counted from 0, unlike the number logged above; it stays -1 for a registration.
    record_ = found.recordNumber;
    return {SshPasswordAnswer::accept, ""};
  }
  node_.log(
      1, "Wrong password for " + name + " (" + std::to_string(tries_) + " of " + std::to_string(kPasswordTries) + ")");
  return failed(name, brakeTry);
}

// The brake's try is closed before the delay, so the address's tries on other nodes need not wait
// through it. With three tries, the first two failures answer deny and the third ends the call.
SshPasswordAnswer SshLogIn::failed(const std::string& who, BrakeTry& brakeTry) {
  brakeTry.failed();
  brakeTry.done();
  wait(kFailureDelayMs);
  if (tries_ < kPasswordTries) return {SshPasswordAnswer::deny, ""};
  node_.log(0, "Log-in refused: " + std::to_string(kPasswordTries) + " wrong passwords for " + who + " from " +
                   address_ + "; the line is ended");
  return {SshPasswordAnswer::end, "Three wrong passwords. Goodbye."};
}

}  // namespace bbshost
