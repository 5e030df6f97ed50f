// What a remote caller goes through before the menu: the name, found in the user index or the
// user file; the password, shown only as the mask; new-user registration with the
// questionnaire; and a look at the caller's terminal kind. Everything goes through the node's
// services, so it runs the same on any caller line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bbshost/app/caller_brake.h"
#include "bbshost/app/host_config.h"
#include "bbshost/node/node.h"
#include "bbshost/term/encoder.h"
#include "host/user_record.h"

namespace bbshost {

inline constexpr int kNameLength = static_cast<int>(sizeof(UserRecord::name)) - 1;          // 35
inline constexpr int kPasswordLength = static_cast<int>(sizeof(UserRecord::password)) - 1;  // 15
inline constexpr int kMinPasswordLength = 4;
// The one rule for a password, whoever gives it: a new user at registration, the sysop's
// `users set`.
inline bool PasswordLengthAllowed(size_t length) {
  return length >= static_cast<size_t>(kMinPasswordLength) && length <= static_cast<size_t>(kPasswordLength);
}
inline constexpr int kCityLength = static_cast<int>(sizeof(UserRecord::city)) - 1;  // 25
inline constexpr int kPasswordTries = 3;
// After every wrong password, before the next prompt (and before the line ends).
inline constexpr int kFailureDelayMs = 2000;

// Sleeps, a signal or not.
void RealSleep(int milliseconds);

// A typed name as it is looked up and stored: blanks at both ends dropped, runs of blanks
// inside made one.
std::string NormalisedName(std::string_view typed);

enum class NameProblem { none, empty, controlBytes, tooLong, underscore, exists };
// Why a (normalised) name cannot be a new user's name, by its text alone: empty, holding
// control bytes or an underscore (an SSH user name's blank: "Sam_Sysop" would be taken for Sam
// Sysop's), or longer than the record's field. Whether it exists is FindUserByName's.
NameProblem NewNameProblem(std::string_view name);

struct FoundUser {
  int recordNumber = -1;  // -1: nobody of that name
  bool deleted = false;
};
// The user called name, the whole name compared without regard to case: first the records
// whose UsersIdx.Bbs entry carries the name's checksum, then, when none of them is a live user
// of that name, a pass over the user file (the index may lag behind it). A live record wins
// over a deleted one of the same name, the first in the file over later ones.
// underscoresAsBlanks: a name matches when the two are equal with every underscore read as a
// blank (what an SSH user name may stand for), so that "Sam Sysop" finds an older "Sam_Sysop".
FoundUser FindUserByName(const UserFile& users, const std::string& indexPath, std::string_view name,
                         bool underscoresAsBlanks = false);

// Whether typed is the record's password. The record keeps the password as it was typed, so
// the whole text is compared as it stands, letter case included, in a time that does not
// depend on where the two differ. An empty stored password matches nothing.
bool PasswordMatches(const UserRecord& record, const char* typed);

// The minutes a call of this record may last: -1 (no limit) at or above the sysop level,
// otherwise the configured CallMinutes.
int CallTimeLimit(const HostConfigFile& config, const UserRecord& record);

// The attribute bits of a terminal kind, the other bits of attributes kept.
uint32_t WithTerminalKind(uint32_t attributes, TerminalKind kind);
const char* TerminalKindName(TerminalKind kind);

class RemoteLogin {
 public:
  // Waits the failure delay; the default really sleeps.
  using Sleep = std::function<void(int milliseconds)>;
  // Tells the caller's line which kind of terminal to send to from now on, in which
  // character set (UTF-8, or CP437).
  using TerminalSwitch = std::function<void(TerminalKind kind, bool utf8)>;

  // utf8: the character set the line has chosen for the caller's terminal, which the terminal
  // check may change.
  RemoteLogin(const HostConfigFile& config, Node& node, Sleep sleep = {}, TerminalSwitch switchTerminal = {},
              bool utf8 = false);

  // The brake on the caller's address (address as the listener counts it): asked before each
  // password is checked and before a registration begins, told of every wrong password.
  void setBrake(CallerBrake* brake, std::string address) {
    brake_ = brake;
    address_ = std::move(address);
  }
  // Told once the caller is known: the password taken, or a new user's record written.
  void onIdentified(std::function<void()> identified) { identified_ = std::move(identified); }

  // Asks for the name and the password, or registers a new user, then checks the terminal
  // kind; returns the record number for Session::logIn. The line is ended (Node::hangUp,
  // which throws SessionEnded) after three wrong passwords, for a deleted user, a record
  // that cannot be read or has no password, and when the caller gives no usable name.
  int run();
  // A caller the line has logged in already (SSH, by name and password): the look at the
  // terminal kind of record recordNumber; returns it.
  int runLoggedIn(int recordNumber);
  // A caller who asked the line for a registration (SSH's new-user name): the registration,
  // the name asked first, then the look at the terminal; the new record's number.
  int runRegistration();
  bool newUser() const { return newUser_; }
  // The kind the caller's line sends in, once run has returned, and its character set.
  TerminalKind terminal() const { return terminal_; }
  bool utf8() const { return utf8_; }

  // Registration of a new user, proposedName (the name typed at the log-in) first: name,
  // password twice, city, terminal kind, then the questionnaire. The new record's number.
  int registerNewUser(const std::string& proposedName);
  // Shows a coloured box in the kind record n asks for and asks whether it looks right; on No
  // the caller picks a kind and a character set, asked in plain text (whatever the record
  // says, the terminal can show that). The kind is written into the record; the character set
  // holds for this call. The kind in the end.
  TerminalKind checkTerminal(int recordNumber);

 private:
  // A name for a new user: not empty, no control bytes, not too long, not taken. checkedUpTo_
  // gets the records the search for it looked at.
  std::string chooseName(std::string name);
  bool choosePassword(char (&password)[sizeof(UserRecord::password)]);
  TerminalKind askTerminalKind();
  bool askCharacterSet();
  void switchTerminal(TerminalKind kind) {
    if (switchTerminal_) switchTerminal_(kind, utf8_);
  }
  [[noreturn]] void endCall(const char* text);
  void wait(int milliseconds);

  const HostConfigFile& config_;
  Node& node_;
  Sleep sleep_;
  TerminalSwitch switchTerminal_;
  CallerBrake* brake_ = nullptr;
  std::string address_;
  std::function<void()> identified_;
  bool newUser_ = false;
  TerminalKind terminal_ = TerminalKind::Plain;
  bool utf8_ = false;
  int namePrompts_ = 0;
  int checkedUpTo_ = 0;
};

}  // namespace bbshost
