/*
 * Brings a remote caller to a user record number, by a password log-in or by registration, and
 * tests how the caller's terminal draws. The three ways in, run(), runLoggedIn() and
 * runRegistration(), all pass through checkTerminal() before they return the number, which counts
 * from 0. Refusals leave through endCall() instead of a return value. Other nodes write the same
 * user file, so names are looked up afresh and a new name is checked again at the moment its
 * record is added. namePrompts_ and checkedUpTo_ carry the prompt count and the extent of the last
 * name search from one step to the next.
 */
#include "bbshost/app/login.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bbshost/app/questionnaire.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/store/user_index_file.h"
#include "host/file_formats.h"

namespace bbshost {

namespace {

// Name prompts a call gets, at the log-in and at registration together.
constexpr int kNamePrompts = 5;
// Blank answers after the last prompt do not stop a registration: the city then stays empty.
constexpr int kCityPrompts = 3;
constexpr int kTerminalRounds = 3;

// Folds ASCII letters only. Bytes from 0x80 up compare as they are, so accented letters match only
// in the same case.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// field may fill its bytes without a terminator.
template <size_t N>
bool SameName(const char (&field)[N], std::string_view name) {
  const size_t length = strnlen(field, N);
  // Equal lengths are also what keeps name[i] in range in the loop below.
  if (length != name.size()) return false;
  for (size_t i = 0; i < length; ++i)
    if (Upper(field[i]) != Upper(name[i])) return false;
  return true;
}

// A name with every underscore read as a blank, normalised, upper-cased.
std::string BlankForm(std::string_view name) {
  // The underscores go first, so that NormalisedName() can merge the blanks they leave:
  // "Sam__sysop_" becomes "Sam  sysop ", then "Sam sysop", then "SAM SYSOP".
  std::string text(name);
  std::replace(text.begin(), text.end(), '_', ' ');
  text = NormalisedName(text);
  for (char& c : text) c = Upper(c);
  return text;
}

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <size_t N>
void Put(char (&field)[N], std::string_view text) {
  // A text too long for the field is cut to N - 1 bytes, which leaves room for a terminator.
  // Zeroing the rest matters when a field is filled twice: a shorter second name leaves nothing of
  // the first behind.
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// The first record in [from, to) called name, deleted or not, underscores read as blanks; -1
// when there is none.
int FirstRecordNamed(const UserFile& users, std::string_view name, int from, int to) {
  // Reads the records themselves and not the index. The end of the range is exclusive, so from ==
  // to finds nothing, and a record that cannot be read is passed over.
  UserRecord record;
  const std::string wanted = BlankForm(name);
  for (int n = from; n < to; ++n)
    if (users.read(n, record) &&
        BlankForm(std::string_view(record.name, strnlen(record.name, sizeof record.name))) == wanted)
      return n;
  return -1;
}

// What a caller whose address must wait is told: the line then ends.
std::string WaitText(int waitMs) {
  char text[160];
  // Rounded up, so that the caller is not told to come back too early: 1500 ms gives 2499 / 1000 =
  // 2 seconds. Without the lower bound, a wait of 0 would be announced as 0 seconds.
  std::snprintf(text, sizeof text,
                "\n\x11Too many failed log-ins from your address.\x07 Please call again in %d seconds. Goodbye.\n",
                std::max(1, (waitMs + 999) / 1000));
  return text;
}

// The words in the box and the frame around them, in the host's colour codes.
constexpr char kBoxWords[] = " \x11red \x13green \x02yellow \001cyan \x04magenta ";
// Colour codes take no column: 1 blank, then 4 + 6 + 7 + 5 + 8 for the words with their blanks,
// makes 31. A change to kBoxWords must change this too, or the right edge no longer lines up.
constexpr int kBoxWidth = 31;  // what the words take on the screen

// The frame is made of CP437 double-line characters, so the box tests the character set as well as
// the colours.
void DrawBox(Node& node) {
  const std::string frame(kBoxWidth, '\xCD');
  node.printText(("\x05  \xC9" + frame + "\xBB\n").c_str());
  node.printText((std::string("\x05  \xBA") + kBoxWords + "\x05\xBA\n").c_str());
  node.printText(("\x05  \xC8" + frame + "\xBC\n").c_str());
}

}  // namespace

// nanosleep() writes the time still to go into left when a signal interrupts it, so the loop
// sleeps just the remainder. 1500 ms is split into 1 s and 500,000,000 ns. A negative time is
// refused with EINVAL, which ends the loop at once.
void RealSleep(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Drops leading and trailing blanks and merges runs of them: "  Sam   Sysop " becomes "Sam Sysop".
// Only the blank itself counts; a tab stays in the name and is left for NewNameProblem() to
// refuse.
std::string NormalisedName(std::string_view typed) {
  std::string name;
  for (char c : typed) {
    if (c == ' ') {
      if (!name.empty() && name.back() != ' ') name += ' ';
      continue;
    }
    name += c;
  }
  // One pop is enough, as the loop never lets two blanks stand together.
  if (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Expects a name already through NormalisedName(), so that one of blanks alone arrives empty. The
// first rule broken decides which message the caller sees. Whether the name is taken is not looked
// at here; chooseName() does that.
NameProblem NewNameProblem(std::string_view name) {
  if (name.empty()) return NameProblem::empty;
  // Read as unsigned, because a byte from 0x80 up in a signed char would be negative and pass for
  // a control byte.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return NameProblem::controlBytes;
  if (name.size() > static_cast<size_t>(kNameLength)) return NameProblem::tooLong;
  if (name.find('_') != std::string_view::npos) return NameProblem::underscore;
  return NameProblem::none;
}

// Tries the index first and then reads the whole file. A live user wins over a deleted one of the
// same name wherever they stand; a deleted one is reported only when no live one exists, with the
// deleted flag set.
FoundUser FindUserByName(const UserFile& users, const std::string& indexPath, std::string_view name,
                         bool underscoresAsBlanks) {
  FoundUser found;
  // A name longer than the field is nobody's.
  if (name.empty() || name.size() > static_cast<size_t>(kNameLength)) return found;
  char text[kNameLength + 1] = {};
  std::memcpy(text, name.data(), name.size());
  const uint32_t checksum = UserNameChecksum(text);
  const int count = users.count();
  int deleted = -1;
  // Worked out once here, as same() may run for every record in the file.
  const std::string blankForm = underscoresAsBlanks ? BlankForm(name) : std::string();
  auto same = [&](const UserRecord& record) {
    if (SameName(record.name, name)) return true;
    return underscoresAsBlanks &&
           BlankForm(std::string_view(record.name, strnlen(record.name, sizeof record.name))) == blankForm;
  };
  // true when record n is a live user of that name.
  auto isLive = [&](int n) {
    // Each candidate is judged by its record, so an index entry that no longer fits the file
    // cannot yield a wrong user.
    UserRecord record;
    if (!users.read(n, record) || !same(record)) return false;
    if ((record.attributes & USER_ATTR_DELETED) == 0) return true;
    // The lowest number is kept whatever order the records come in; the index pass and the scan
    // may both meet the same one.
    if (deleted < 0 || n < deleted) deleted = n;
    return false;
  };

  // The checksum only picks candidates: it leaves out the name's last letter, and other names
  // share it.
  ReadUserIndexEntries(indexPath, count, [&](int entry, const UserIndexEntry& e) {
    // Returning true goes on to the next entry, and false ends the pass once a live user is found.
    if (e.nameCrc != checksum || !isLive(entry)) return true;
    found.recordNumber = entry;
    return false;
  });
  if (found.recordNumber >= 0) return found;
  // Catches names the index does not lead to, such as a stored "Sam_Sysop" looked for as "Sam
  // Sysop" when the checksums differ. The price is that a name nobody has costs a read of every
  // record.
  for (int n = 0; n < count; ++n)
    if (isLive(n)) {
      found.recordNumber = n;
      return found;
    }
  if (deleted >= 0) {
    found.recordNumber = deleted;
    found.deleted = true;
  }
  return found;
}

// An empty stored password matches nothing, not even an empty answer. The stored field may be full
// to its last byte without a terminator, hence the bounded lengths.
bool PasswordMatches(const UserRecord& record, const char* typed) {
  constexpr size_t kField = sizeof record.password;
  const size_t stored = strnlen(record.password, kField);
  // Looking one byte past the field's size is enough: a typed text that long gets a length no
  // stored password can have, so it fails although only its first kField bytes are compared.
  const size_t length = strnlen(typed, kField + 1);
  char a[kField] = {}, b[kField] = {};
  std::memcpy(a, record.password, stored);
  std::memcpy(b, typed, std::min(length, kField));
  // Every byte is looked at, wherever the first difference is.
  unsigned difference = (stored == 0 ? 1u : 0u) | (stored != length ? 1u : 0u);
  for (size_t i = 0; i < kField; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  // A plain memset could be optimised away here, since the copies are not read again.
  explicit_bzero(a, sizeof a);
  explicit_bzero(b, sizeof b);
  return difference == 0;
}

int CallTimeLimit(const HostConfigFile& config, const UserRecord& record) {
  // The sysop level itself is included: with sysopLevel at 100, a caller of level 100 gets -1 and
  // one of level 99 gets callMinutes.
  return record.level >= config.sysopLevel ? -1 : config.callMinutes;
}

uint32_t WithTerminalKind(uint32_t attributes, TerminalKind kind) {
  // Both settings are cleared before one is set, so a change from AVATAR to plain text leaves no
  // old bit behind. All other attributes pass through, which lets checkTerminal() apply this to a
  // record in the file.
  attributes &= ~(USER_ATTR_ANSI | USER_ATTR_AVATAR_MODE);
  switch (kind) {
    case TerminalKind::Ansi: return attributes | USER_ATTR_ANSI;
    // An AVATAR caller has the ANSI bit too, for the .ANS text screens.
    case TerminalKind::Avt0: return attributes | USER_AVATAR_AVT0 | USER_ATTR_ANSI;
    case TerminalKind::Avt0Plus: return attributes | USER_AVATAR_AVT0PLUS | USER_ATTR_ANSI;
    case TerminalKind::Plain: return attributes;
  }
  return attributes;
}

const char* TerminalKindName(TerminalKind kind) {
  switch (kind) {
    case TerminalKind::Ansi: return "ANSI";
    case TerminalKind::Avt0: return "AVATAR";
    case TerminalKind::Avt0Plus: return "AVATAR/0+";
    case TerminalKind::Plain: return "plain text";
  }
  return "plain text";
}

RemoteLogin::RemoteLogin(const HostConfigFile& config, Node& node, Sleep sleep, TerminalSwitch switchTerminal,
                         bool utf8)
    : config_(config), node_(node), sleep_(std::move(sleep)), switchTerminal_(std::move(switchTerminal)), utf8_(utf8) {}

void RemoteLogin::wait(int milliseconds) {
  // What the caller is told shows before the wait, not after it.
  node_.flushLine(true);
  if (sleep_)
    sleep_(milliseconds);
  else
    RealSleep(milliseconds);
}

// Callers put no return after this and rely on hangUp() not coming back: run() would otherwise go
// on with a record it could not read, or fall off its end without a value. Whatever must be wiped
// or logged has to be dealt with before the call. The flush sends the last words out while the
// line is still up.
void RemoteLogin::endCall(const char* text) {
  node_.printText(text);
  node_.flushLine(true);
  node_.hangUp();
}

int RemoteLogin::run() {
  const UserFile& users = node_.userFile();
  node_.putString("\x0C");
  node_.printText("\x03Welcome!\n\n\x07Log in with your name, or type the name you want to be known by here.\n");
  while (namePrompts_ < kNamePrompts) {
    // Counted before the answer is seen, so an empty name or a "no" to the new-user question uses
    // up a prompt too.
    ++namePrompts_;
    node_.printText("\n\x07Your name: \x02");
    // One more than a name holds, so that a longer name is not taken for a shorter one.
    char typed[kNameLength + 2];
    node_.inputField(typed, kNameLength + 1, HOST_INPUT_TEXT);
    node_.printText("\n");
    const std::string name = NormalisedName(typed);
    if (name.empty()) continue;
    // Other nodes may have added or changed users since the last look, so the search must not rest
    // on records read earlier.
    users.invalidate();
    // Underscores are taken literally here, unlike in chooseName(). A name over the limit is found
    // to be nobody's, and a caller who then says "yes" is told by chooseName() that it is too
    // long.
    const FoundUser found = FindUserByName(users, config_.userIndexPath(), name);
    if (found.recordNumber < 0) {
      node_.printText("\x07No user of that name is known here. Are you a new user? \x02[y/N] ");
      const bool isNew = node_.askYesNo(0) == 1;
      node_.printText("\n");
      if (!isNew) continue;
      const int n = registerNewUser(name);
      // Set only once registration has returned, so a call that ends halfway through it never
      // counts as a new user's.
      newUser_ = true;
      checkTerminal(n);
      return n;
    }
    UserRecord record;
    if (!users.read(found.recordNumber, record)) {
      node_.log(0, "cannot read user record " + std::to_string(found.recordNumber + 1) + " for the log-in of " + name +
                       " (" + users.readError() + ")");
      endCall("\n\x11Your record cannot be read just now.\x07 Please call again later. Goodbye.\n");
    }
    // A deleted user is told so only after the right password: a stranger trying names must
    // not learn which of them were accounts.
    if (!found.deleted && record.password[0] == '\0') {
      // Only a live account is turned away here. A deleted one without a password goes on to the
      // prompts, where PasswordMatches() refuses every answer, so the caller learns nothing about
      // it.
      node_.log(0, "Log-in refused: " + Text(record.name) + " has no password in the user file");
      endCall("\n\x11Your account has no password.\x07 Please write to the sysop. Goodbye.\n");
    }
    for (int attempt = 1; attempt <= kPasswordTries; ++attempt) {
      node_.printText("\x07Password: \x02");
      // One more than the field holds: a longer password is never taken for a shorter one.
      char password[kPasswordLength + 2];
      node_.inputPassword(password, kPasswordLength + 1, config_.passwordMask);
      node_.printText("\n");
      bool matches = false;
      {
        // Held while the password is checked: the address's tries on other nodes wait for it.
        BrakeTry brakeTry(brake_, address_);
        // Asked before the comparison, so that an address that must wait does not learn whether
        // this password was right.
        if (const int waitMs = brakeTry.begin(); waitMs > 0) {
          // Wiped on this path as well, because endCall() does not come back to the wipe below.
          explicit_bzero(password, sizeof password);
          node_.log(1, "Log-in of " + Text(record.name) + " from " + address_ + " refused: the address waits " +
                           std::to_string(waitMs) + " ms after its failed log-ins");
          endCall(WaitText(waitMs).c_str());
        }
        matches = PasswordMatches(record, password);
        explicit_bzero(password, sizeof password);
        if (!matches) brakeTry.failed();
      }
      // The right password for a closed account is not reported to the brake as a failure, though
      // the call ends all the same.
      if (matches && found.deleted) {
        node_.log(1, "Log-in refused: " + name + " is a deleted user");
        endCall("\n\x11This account has been closed.\x07 Please write to the sysop. Goodbye.\n");
      }
      if (matches) {
        // Runs once the password is proved and before the terminal test, so it does not wait for
        // the caller's answers there.
        if (identified_) identified_();
        checkTerminal(found.recordNumber);
        return found.recordNumber;
      }
      node_.log(1, "Wrong password for " + Text(record.name) + " (" + std::to_string(attempt) + " of " +
                       std::to_string(kPasswordTries) + ")");
      node_.printText("\x11Wrong password.\n");
      // The pause comes after brakeTry's block has closed; inside it, the address's tries on other
      // nodes would be held up for the whole delay.
      wait(kFailureDelayMs);
    }
    node_.log(0, "Log-in refused: " + std::to_string(kPasswordTries) + " wrong passwords for " + Text(record.name) +
                     "; the line is ended");
    endCall("\n\x11Three wrong passwords.\x07 Goodbye.\n");
  }
  node_.log(1, "Log-in given up: no usable name in " + std::to_string(kNamePrompts) + " prompts");
  endCall("\n\x07Goodbye.\n");
}

// Asks for no name or password and consults no brake: whoever calls this must already have
// established that the caller owns the record.
int RemoteLogin::runLoggedIn(int recordNumber) {
  node_.putString("\x0C");
  node_.printText("\x03Welcome!\n\n");
  checkTerminal(recordNumber);
  return recordNumber;
}

int RemoteLogin::runRegistration() {
  // The empty name makes registerNewUser() clear the screen and chooseName() begin with a prompt
  // instead of a complaint.
  const int n = registerNewUser("");
  newUser_ = true;
  checkTerminal(n);
  return n;
}

// Returns only a name that passed every check; running out of prompts ends the call. A deleted
// user's name counts as taken, since any record number found is enough.
std::string RemoteLogin::chooseName(std::string name) {
  const UserFile& users = node_.userFile();
  // False only when no name was handed in, so the first prompt is not preceded by "Please type a
  // name".
  bool typed = !name.empty();
  for (;;) {
    if (typed) {
      NameProblem problem = NewNameProblem(name);
      if (problem == NameProblem::none) {
        users.invalidate();
        // Taken before the search. If the count is 40 and another node adds record 40 meanwhile,
        // checkedUpTo_ stays 40 and the check in registerNewUser() looks at that record. A count
        // taken afterwards could step over it.
        const int looked = users.count();
        // "Sam Sysop" is refused beside an older "Sam_Sysop": the SSH user name Sam_Sysop
        // would stand for both.
        if (FindUserByName(users, config_.userIndexPath(), name, true).recordNumber >= 0)
          problem = NameProblem::exists;
        else
          checkedUpTo_ = looked;
      }
      switch (problem) {
        case NameProblem::none: return name;
        case NameProblem::empty: node_.printText("\x11Please type a name.\n"); break;
        // Octal, because a hex escape would swallow the "A" after it as another digit. The same
        // holds wherever a colour code stands before a letter from A to F.
        case NameProblem::controlBytes: node_.printText("\021A name may not hold control characters.\n"); break;
        case NameProblem::tooLong: node_.printText("\021A name may have at most 35 characters.\n"); break;
        case NameProblem::underscore:
          node_.printText("\021A name may not hold an underscore: type a blank between the words.\n");
          break;
        case NameProblem::exists: node_.printText("\x11That name is taken already. Please choose another.\n"); break;
      }
    }
    // Checked after the message, so the caller still reads what was wrong with the last name. If
    // run() used the fifth prompt for the proposed name, a refusal here ends the call without
    // another one.
    if (namePrompts_ >= kNamePrompts) {
      node_.log(1, "Registration given up: no usable name in " + std::to_string(kNamePrompts) + " prompts");
      endCall("\n\x07Goodbye.\n");
    }
    ++namePrompts_;
    node_.printText("\x07Your name (first and last, up to 35 characters): \x02");
    char text[kNameLength + 2];
    node_.inputField(text, kNameLength + 1, HOST_INPUT_TEXT);
    node_.printText("\n");
    name = NormalisedName(text);
    typed = true;
  }
}

// Fills password only when it returns true. A text too short or too long uses up a try just as two
// differing ones do, and the typed copies are wiped on each round.
bool RemoteLogin::choosePassword(char (&password)[sizeof(UserRecord::password)]) {
  for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
    char first[kPasswordLength + 2], second[kPasswordLength + 2];
    node_.printText("\007Choose a password (4 to 15 characters): \x02");
    node_.inputPassword(first, kPasswordLength + 1, config_.passwordMask);
    node_.printText("\n");
    const size_t length = std::strlen(first);
    bool ok = false;
    if (length > static_cast<size_t>(kPasswordLength)) {
      node_.printText("\x11That is longer than 15 characters. Please choose a shorter one.\n");
    } else if (length < static_cast<size_t>(kMinPasswordLength)) {
      node_.printText("\x11Please choose a password of at least 4 characters.\n");
    } else {
      node_.printText("\x07Type it once more: \x02");
      node_.inputPassword(second, kPasswordLength + 1, config_.passwordMask);
      node_.printText("\n");
      ok = std::strcmp(first, second) == 0;
      if (!ok) node_.printText("\x11The two passwords differ. Once more, please.\n");
      explicit_bzero(second, sizeof second);
    }
    if (ok) {
      // The whole field is cleared first, so the bytes behind a short password are zeros, as
      // PasswordMatches() needs to find its length.
      std::memset(password, 0, sizeof password);
      std::memcpy(password, first, length);
    }
    explicit_bzero(first, sizeof first);
    if (ok) return true;
  }
  return false;
}

// AVATAR here means Avt0. A caller whose record says Avt0Plus and who picks V therefore gets the
// record changed to Avt0.
TerminalKind RemoteLogin::askTerminalKind() {
  node_.printText(
      "\x07What does your terminal show?\n"
      "  \x07[\002A\x07] \006ANSI colours\n"
      "  \x07[\x02V\x07] \006AVATAR\n"
      "  \x07[\x02P\x07] \x06Plain text, no colours\n"
      "\x07Your choice: \x02");
  const int key = node_.waitKeys("AVP");
  node_.printText(key == 'A' ? "ANSI\n" : key == 'V' ? "AVATAR\n" : "plain text\n");
  return key == 'A' ? TerminalKind::Ansi : key == 'V' ? TerminalKind::Avt0 : TerminalKind::Plain;
}

// Returns true for UTF-8. The answer holds for this call only and is not written into the user
// record.
bool RemoteLogin::askCharacterSet() {
  // A terminal's name does not always say what it shows: a terminal of today that calls itself
  // "ansi" is sent CP437, and its lines and boxes come out as nothing or as question marks.
  node_.printText(
      "\n\x07Which character set does your terminal use?\n"
      "  \x07[\x02U\x07] \x06UTF-8 (most terminals of today: xterm, PuTTY, GNOME, macOS)\n"
      "  \x07[\002C\x07] \006CP437 (BBS clients: SyncTERM, NetRunner; a PC console)\n"
      "\x07Your choice: \x02");
  const int key = node_.waitKeys("UC");
  node_.printText(key == 'U' ? "UTF-8\n" : "CP437\n");
  return key == 'U';
}

// Nothing reaches the user file until all questions are answered, so a caller who drops out
// earlier leaves no half-filled record. Returns the new record's number.
int RemoteLogin::registerNewUser(const std::string& proposedName) {
  // Counted when a registration begins, so one that is given up later still uses part of the
  // address's hourly allowance. Without a brake there is no such limit.
  if (brake_ && !brake_->beginRegistration(address_)) {
    node_.log(1, "Registration from " + address_ + " refused: " + std::to_string(config_.newUsersPerHour) +
                     " began from that address within the hour");
    endCall(
        "\n\x11No more new users can register from your address this hour.\x07 Please call again later. "
        "Goodbye.\n");
  }
  // After the log-in's question the screen goes on below its answer; a registration the line
  // asked for begins on a screen of its own.
  if (proposedName.empty())
    node_.putString("\x0C");
  else
    node_.printText("\n");
  node_.printText("\x03New user registration\n\n");
  std::string name = chooseName(proposedName);
  UserRecord record;
  // Clears padding and every field not set below, so no stray memory ends up in the user file.
  std::memset(&record, 0, sizeof record);
  if (!choosePassword(record.password)) {
    node_.log(1, "Registration given up: the passwords of " + name + " did not agree");
    endCall("\n\x07Goodbye.\n");
  }
  std::string city;
  for (int attempt = 0; attempt < kCityPrompts && city.empty(); ++attempt) {
    node_.printText("\x07Your city (up to 25 characters): \x02");
    char text[kCityLength + 1];
    node_.inputField(text, kCityLength, HOST_INPUT_TEXT);
    node_.printText("\n");
    city = NormalisedName(text);
  }
  const TerminalKind kind = askTerminalKind();

  const std::time_t now = node_.clock().now();
  Put(record.city, city);
  record.level = static_cast<uint16_t>(config_.newUserLevel);
  record.attributes = WithTerminalKind(USER_ATTR_MORE_PROMPT | USER_ATTR_CLEAR_SCREEN, kind);
  record.logLevel = 1;  // NORMAL
  record.screenLength = 24;
  record.firstCallDate = record.lastCallDate = LocalPackedDate(now);
  record.lastCallTime = LocalPackedTime(now);
  // The call itself is counted when the session logs the new user in.

  const UserFile& users = node_.userFile();
  int n = -1;
  std::string error;
  for (;;) {
    // Only the name changes from round to round; password, city and terminal kind stay in record
    // and are not asked again. The rounds cannot go on forever, as chooseName() draws on the
    // call's same few name prompts.
    Put(record.name, name);
    // Records added since the name was looked for: another node may have registered it.
    UserWrite added = node_.addUser(
        record, "registration", [&](int records) { return FirstRecordNamed(users, name, checkedUpTo_, records) < 0; });
    // The result carries a copy of the record, password included, so it is wiped in each round,
    // whether the record was added or not.
    explicit_bzero(added.after.password, sizeof added.after.password);
    n = added.recordNumber;
    // A refusal means the name was taken in the meantime and leads to another prompt. A failed
    // write is not refused but has a negative record number, and ends the loop with its error.
    if (!added.refused) {
      if (n < 0) error = added.error;
      break;
    }
    node_.printText("\x11Someone registered that name a moment ago. Please choose another.\n");
    name = chooseName("");
  }
  // Not before the loop is over: a round after a refusal still needs the password.
  explicit_bzero(record.password, sizeof record.password);
  if (n < 0) {
    node_.log(0, "cannot add the new user " + name + " to " + users.path() + " (" + error + ")");
    endCall("\n\x11Your registration cannot be saved just now.\x07 Please call again later. Goodbye.\n");
  }
  // Logs number the records from 1, the code from 0.
  node_.log(1, "New user: " + name + ", record " + std::to_string(n + 1));
  if (identified_) identified_();
  RunQuestionnaire(config_, node_, name);
  node_.putString("\x0C");
  node_.printText("\x03Thank you for registering!\n\n\x07The sysop will validate your account soon.\n\n");
  return n;
}

// Shows a sample box in the kind the record names and lets the caller correct it, up to
// kTerminalRounds times. The result is kept in terminal_ as well as returned.
TerminalKind RemoteLogin::checkTerminal(int recordNumber) {
  const UserFile& users = node_.userFile();
  UserRecord record;
  users.invalidate();
  if (!users.read(recordNumber, record)) {
    node_.log(0, "cannot read user record " + std::to_string(recordNumber + 1) + " for its terminal kind (" +
                     users.readError() + ")");
    // A record that cannot be read does not end the call here: the caller goes on in plain text,
    // which asks nothing of the terminal.
    terminal_ = TerminalKind::Plain;
    switchTerminal(terminal_);
    return terminal_;
  }
  TerminalKind kind = TerminalKindOf(record.attributes);
  for (int round = 0; round < kTerminalRounds; ++round) {
    // Switched before anything is printed, so that the question and the box are drawn in the very
    // kind being tested.
    switchTerminal(kind);
    char line[160];
    std::snprintf(line, sizeof line, "\x07Your record says \x02%s\x07; %s\n\n", TerminalKindName(kind),
                  kind == TerminalKind::Plain ? "you should see a box drawn in lines:"
                                              : "you should see a box with coloured words in it:");
    node_.printText(line);
    DrawBox(node_);
    node_.printText("\n\007Does it look right? \x02[Y/n] ");
    const bool right = node_.askYesNo(1) == 1;
    node_.printText("\n\n");
    if (right) break;
    // Asked in plain text: the terminal may show nothing of the record's kind.
    node_.putString("\x0C");
    switchTerminal(TerminalKind::Plain);
    const TerminalKind chosen = askTerminalKind();
    const bool utf8 = askCharacterSet();
    node_.printText("\n");
    if (utf8 != utf8_) {
      node_.log(1, "Character set of " + Text(record.name) + " for this call: " + (utf8 ? "UTF-8" : "CP437"));
      utf8_ = utf8;
    }
    // Only the character set can have changed then, and that is not in the record, so nothing is
    // written.
    if (chosen == kind) continue;
    // Only the terminal's bits change, under the record's lock: whatever else another node
    // wrote into the record meanwhile stays.
    const bool there = recordNumber < users.count();
    const UserWrite w = there ? node_.changeUser(recordNumber, "caller " + Text(record.name),
                                                 [&](UserRecord& inFile, bool) {
                                                   inFile.attributes = WithTerminalKind(inFile.attributes, chosen);
                                                 })
                              : UserWrite{};
    if (w.written)
      node_.log(1, "Terminal of " + Text(record.name) + " set to " + TerminalKindName(chosen));
    else
      node_.log(0, "cannot write the terminal kind into user record " + std::to_string(recordNumber + 1) + " (" +
                       (there ? w.error : users.path() + ": no record " + std::to_string(recordNumber + 1)) + ")");
    // Taken over even when the write failed, so the caller's choice still holds for this call.
    kind = chosen;
  }
  terminal_ = kind;
  return kind;
}

}  // namespace bbshost
