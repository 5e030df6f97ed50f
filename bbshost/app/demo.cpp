/*
 * Builds a complete demo BBS in a directory and makes the indexes of its user and answer files.
 * WriteDemoSystem first makes sure no BBS is there, then composes users, answers, settings and
 * screens in memory, writes them, posts a welcome message and ends with Reindex, which reads the
 * configuration just written. Reindex also works alone on an existing BBS. Random choices come
 * from one seeded generator, so the order of the draws is part of the result. WriteText leaves the
 * first failure's reason in gWriteError, which is cleared before the files are written.
 */
#include "bbshost/app/demo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/app/write_check.h"
#include "bbshost/store/file_write.h"
#include "bbshost/store/jam.h"
#include "bbshost/store/user_file.h"
#include "bbshost/store/user_index_file.h"
#include "host/file_formats.h"

namespace bbshost {

namespace {

// 34 first and 24 last names give 816 pairs, twice that with "Jr.", which is plenty for 320
// different users. Entries are drawn by position, so changing a list's length or order changes the
// users a seed produces.
const char* const kFirstNames[] = {
    "Anna",   "Bob",   "Carla", "Dirk",  "Eva",     "Frank", "Greta",   "Hans",   "Ingrid", "Jan",    "Karin", "Lars",
    "Maria",  "Niels", "Olga",  "Peter", "Queenie", "Rolf",  "Sandra",  "Tom",    "Ursula", "Victor", "Wendy", "Xavier",
    "Yvonne", "Zeno",  "Mike",  "Linda", "George",  "Helen", "Ricardo", "Fatima", "Kenji",  "Sven"};
const char* const kLastNames[] = {"Jansen",  "de Vries", "Smith", "Miller",   "Bakker", "Visser",   "Meyer", "Schmidt",
                                  "Dubois",  "Rossi",    "Novak", "Kowalski", "Berg",   "Andersen", "Lund",  "Keller",
                                  "Fischer", "Moreau",   "Costa", "Horvath",  "Ivanov", "Tanaka",   "Olsen", "Brown"};
struct Place {
  const char* city;
  const char* country;
};
// AppendLookalikes uses entries 0, 4, 11 and 12 by number and the sysop lives at entry 0, so a new
// place belongs at the end. Each city appears once, which lets a city be traced back to its
// country.
const Place kPlaces[] = {{"Utrecht", "Netherlands"}, {"Amsterdam", "Netherlands"}, {"Leeds", "England"},
                         {"Hamburg", "Germany"},     {"Lyon", "France"},           {"Milano", "Italy"},
                         {"Brno", "Czech Republic"}, {"Krakow", "Poland"},         {"Bergen", "Norway"},
                         {"Aarhus", "Denmark"},      {"Zurich", "Switzerland"},    {"Porto", "Portugal"},
                         {"Boston", "USA"},          {"Toronto", "Canada"},        {"Osaka", "Japan"}};
const char* const kAliases[] = {"Night Owl", "Modem Man", "ZmodemKid", "ByteRider", "Captain ANSI",
                                "Dr. Baud",  "Echo Mail", "FidoFan",   "Lurker",    "The Sysop's Cat"};
// Three of the eight entries are empty, so a good part of the users has no comment.
const char* const kComments[] = {"",
                                 "",
                                 "",
                                 "Asked for more download time",
                                 "Runs a point system",
                                 "Friend of the sysop",
                                 "Check upload ratio",
                                 "Member of the modem club"};

// Takes the field as an array, so its size comes from the type and a mere pointer does not
// compile. Text that is too long is cut to N - 1 characters, and the field ends in a NUL either
// way.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// The first failure's reason, for the one line the command prints.
std::string gWriteError;

bool WriteText(const std::string& path, const std::string& text, mode_t mode = kPlainFileMode) {
  std::string why;
  if (ReplaceFile(path, text, mode, false, why)) return true;
  if (gWriteError.empty()) gWriteError = why;
  return false;
}

// The year is kept in one byte as the years since 1900: 2025 becomes 125, and 2155 is the last
// year that fits.
PackedDate DateOf(int day, int month, int year) {
  return PackedDate{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint8_t>(year - 1900)};
}

std::string Ansi(const char* sgr) { return std::string("\x1B[") + sgr + "m"; }

// Clears the screen and goes to the top left before writing. Each colour starts with 0, which
// drops what the one before it set, such as the bold of the title. The levels named here are those
// the demo users and most of the templates have.
std::string LevelScreen() {
  std::string s = "\x1B[2J\x1B[1;1H";
  s += Ansi("0;1;36") + "  Access levels on this system\r\n\r\n";
  s += Ansi("0;33") + "     5  " + Ansi("0;37") + "New user, not validated: read only, 20 minutes a day\r\n";
  s += Ansi("0;33") + "    10  " + Ansi("0;37") + "Validated user: messages and downloads, 60 minutes\r\n";
  s += Ansi("0;33") + "    20  " + Ansi("0;37") + "Regular: uploads count double, 90 minutes\r\n";
  s += Ansi("0;33") + "    50  " + Ansi("0;37") + "Supporter: all file areas, 120 minutes\r\n";
  s += Ansi("0;33") + "    80  " + Ansi("0;37") + "Co-sysop: message area moderation\r\n";
  s += Ansi("0;33") + "   100  " + Ansi("0;37") + "Sysop: the user editor and everything else\r\n";
  return s;
}

std::string FlagScreen() {
  std::string s = "\x1B[2J\x1B[1;1H";
  s += Ansi("0;1;36") + "  Access flags on this system\r\n\r\n";
  const char* const lines[] = {
      "A  Fidonet echo areas", "B  Internet news areas", "C  Adult file areas", "D  Door games",
      "E  Upload area",        "F  CD-ROM area",         "N  Netmail",          "S  Supporter",
      "1  Beta testers",       "6  Sysop's own area"};
  // The first character is the flag and gets its own colour; line + 1 is the rest, with the blanks
  // that follow the flag.
  for (const char* line : lines)
    s += Ansi("0;33") + "     " + std::string(line, 1) + Ansi("0;37") + (line + 1) + "\r\n";
  return s;
}

// The file is a plain array of TEMPLATE_COUNT records in memory layout, so slots without a
// template are written too, with a placeholder name and inUse 0.
std::string TemplateFile() {
  std::vector<ValidateTemplate> t(TEMPLATE_COUNT);
  for (auto& r : t) {
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.name, "Not Defined Yet!", 16);
  }
  // The slot i counts from 0 while the VALIDATE.nnn messages count from 1: slot 4, "Suspended",
  // goes with VALIDATE.005.
  auto set = [&](int i, const char* name, uint16_t level, uint32_t on, uint32_t off, uint8_t months, uint16_t expLevel,
                 uint16_t credit, uint32_t attributes) {
    ValidateTemplate& r = t[static_cast<size_t>(i)];
    // Cleared again so that nothing of the placeholder name stays behind a shorter one. In the
    // flags set below, 0xC0002000 is bits 31, 30 and 13, which by the letter order is A, B and S.
    std::memset(&r, 0, sizeof r);
    r.inUse = 1;
    Put(r.name, name);
    r.level = level;
    r.logLevel = 1;
    r.flagsOn = on;
    r.flagsOff = off;
    r.subscribe = months;
    r.expirationLevel = expLevel;
    r.netmailCredit = credit;
    r.attributes = attributes;
  };
  // Flag letters: A is bit 31, B bit 30, ... 6 bit 0.
  set(0, "New caller", 10, 0x80000000u, 0, 0, 0, 0, 0);
  set(1, "Regular", 20, 0xC0000000u, 0, 0, 0, 20, 0);
  set(2, "Supporter 1 year", 50, 0xC0002000u, 0, 12, 20, 100, 0x0100);
  set(3, "Trusted", 80, 0xFF000000u, 0, 0, 0, 500, 0x0080);
  set(4, "Suspended", 1, 0, 0xFFFFFFFFu, 0, 0, 0, 0x0400);
  // Set after the call, because the helper gives each template log level 1.
  t[4].logLevel = 2;  // SUSPICIOUS
  set(5, "Trial 3 months", 10, 0x80000000u, 0, 3, 5, 0, 0);
  return std::string(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(ValidateTemplate));
}

// The names in here have to agree with the files WriteDemoSystem makes: NEWUSER with
// ANSWERS/NEWUSER.ASW, USEDLEVL and USEDFLAG with the two screens in TEXT.
std::string KalderusConfig() {
  return "; Settings of the user editor (KALDERUS) and the online validator (ONLVAL).\n"
         "; Yes/No values: Yes or No. A missing key takes its default.\n"
         "WriteToLog        Yes\n"
         "HidePassword      Yes\n"
         "SearchAliasAlso   No\n"
         "ConfirmValidate   No\n"
         "ValidateMessage   Yes\n"
         "ShowCommandLine   Yes\n"
         "; Base name of the questionnaire answer files in the answers directory.\n"
         "Questionnaire     NEWUSER\n"
         "; Text screens shown while a level or the flags are edited.\n"
         "LevelTextFile     USEDLEVL\n"
         "FlagTextFile      USEDFLAG\n"
         "ValidateSubject   A word of wisdom from KALDERUS...\n"
         "; 25 to 99: how close a name must come to match in a search.\n"
         "FuzzySearchRate   75\n"
         "; The message area validation messages and sysop messages go to.\n"
         "SysopMessageArea  1\n";
}

// n counts from 0, so record number 30 is n 29, and it must lie within users. The record is copied
// out because the bytes of a string need not be aligned for a UserRecord.
UserRecord RecordAt(const std::string& users, size_t n) {
  UserRecord u;
  std::memcpy(&u, users.data() + n * sizeof u, sizeof u);
  return u;
}

// Accounts that look like another user's second one, after the demo's own users (whose record
// numbers stay as they are), for `bbshost users duplicates` to find: each like one user in one
// way only, and otherwise a record of its own.
void AppendLookalikes(std::string& users, std::vector<std::string>& names) {
  // A model for the fields that give nobody away; each lookalike gets its own phone and birth date.
  UserRecord model = RecordAt(users, 2);
  // Alias, data phone and comment are emptied so that the lookalikes do not share them with record
  // 3, the model, or with each other.
  Put(model.alias, "");
  Put(model.dataPhone, "");
  Put(model.comment, "");
  // The model may have drawn the deleted mark, which would otherwise pass to all four lookalikes.
  model.attributes &= ~USER_ATTR_DELETED;
  // Just the fields in which a lookalike differs from the model; the rest of its record is the
  // model's.
  struct Lookalike {
    std::string name;
    Place place;
    std::string voicePhone;
    PackedDate birthDate;
  };
  std::vector<Lookalike> planted;
  // Record 2's name with first and last name swapped.
  planted.push_back({"Newcomer Nina", kPlaces[4], "+31-30-98761", DateOf(3, 3, 1971)});
  // One letter of a user's last name changed: the first user from record 12 on without "Jr.".
  size_t n = 11;
  while (n + 1 < names.size() && names[n].find(" Jr.") != std::string::npos) ++n;
  std::string changed = names[n];
  // The new letter always differs from the old one: "Smith" becomes "Smity", and a name ending in
  // y would end in i.
  changed.back() = changed.back() == 'y' ? 'i' : 'y';
  planted.push_back({changed, kPlaces[11], "+31-30-98762", DateOf(4, 4, 1972)});
  // Record 30's voice phone, under another name.
  const UserRecord phoneOwner = RecordAt(users, 29);
  // strnlen keeps the read inside the field even when no NUL ends it.
  planted.push_back({"Wilma Flintstone", kPlaces[12],
                     std::string(phoneOwner.voicePhone, strnlen(phoneOwner.voicePhone, sizeof phoneOwner.voicePhone)),
                     DateOf(5, 5, 1973)});
  // Record 50's birth date and city.
  const UserRecord birthOwner = RecordAt(users, 49);
  const std::string birthCity(birthOwner.city, strnlen(birthOwner.city, sizeof birthOwner.city));
  Place place = kPlaces[0];
  // The record holds the city and the country apart, so the city is looked up to get the pair that
  // belongs together.
  for (const Place& p : kPlaces)
    if (birthCity == p.city) place = p;
  planted.push_back({"Barney Rubble", place, "+31-30-98764", birthOwner.birthDate});
  // Counted up for each lookalike, so no two of the four share a password.
  int password = 4711;
  for (const Lookalike& l : planted) {
    UserRecord u = model;
    Put(u.name, l.name);
    Put(u.password, "pw" + std::to_string(password++));
    Put(u.city, l.place.city);
    Put(u.country, l.place.country);
    Put(u.voicePhone, l.voicePhone);
    u.birthDate = l.birthDate;
    // Record and name are appended together, which keeps names[i] the name of record i + 1.
    users.append(reinterpret_cast<const char*>(&u), sizeof u);
    names.push_back(l.name);
  }
}

// A directory that is already there is fine, so a directory prepared beforehand can be filled. The
// parent has to exist, as mkdir makes only the last part of a path.
bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

}  // namespace

// The tests come before the first directory is made, so a refusal leaves the disk as it was. On
// failure error holds the reason and the result is false. The seed fixes the random part; the
// waiting caller's date, the answers' first header and the welcome message follow today's clock.
bool WriteDemoSystem(const std::string& dirArg, std::string& error, unsigned seed) {
  std::string dir = dirArg;
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  struct stat st {};
  // Either file is enough to refuse, so an existing user file without a configuration is not
  // overwritten.
  if (stat((dir + "BBSHOST.CFG").c_str(), &st) == 0 || stat((dir + "Users.Bbs").c_str(), &st) == 0) {
    error = dirArg + " already holds a BBS; it is left as it is";
    return false;
  }
  // Made when missing, filled when it is there: either way files are made in it.
  if (error = WriteProblem({dir, WriteKind::directory}); !error.empty()) return false;
  // The empty name comes first and stands for the directory itself, which the others need.
  for (const char* sub : {"", "TEXT", "ANSWERS", "MSGS", "NODE1"})
    if (!MakeDir(dir + sub)) {
      error = "cannot create " + dir + sub + ": " + std::strerror(errno);
      return false;
    }

  std::mt19937 rng(seed);
  // Gives 0 to n - 1, so n must be at least 1. Each call moves the generator on: a draw added or
  // left out changes the values of the users that follow.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // AppendLookalikes takes records 3, 12, 30 and 50 by number, so there must be at least 50 users.
  const int kUsers = 320;

  std::string users;
  std::vector<std::string> names;
  for (int n = 0; n < kUsers; ++n) {
    UserRecord u;
    // The record goes to the file as raw bytes, so fields not set below, and any padding, have to
    // be zero rather than whatever the stack held.
    std::memset(&u, 0, sizeof u);
    std::string name;
    if (n == 0) {
      name = kDemoSysopName;
    } else if (n == 1) {
      name = kDemoNewUserName;
    } else {
      // Draws again until the name is new. The limit of 700 would let repeated names through in a
      // much larger set, where finding a free one could take long; with 320 users it is not
      // reached.
      do {
        name = std::string(kFirstNames[pick(std::size(kFirstNames))]) + " " + kLastNames[pick(std::size(kLastNames))];
        if (pick(12) == 0) name += " Jr.";
      } while (std::find(names.begin(), names.end(), name) != names.end() && names.size() < 700);
    }
    names.push_back(name);
    const Place& place = kPlaces[n == 0 ? 0 : pick(std::size(kPlaces))];
    Put(u.name, name);
    Put(u.password, n == 0 ? kDemoSysopPassword : "pw" + std::to_string(1000 + pick(9000)));
    Put(u.city, place.city);
    Put(u.country, place.country);
    // Six digits after the area code, from 100000 to 999999. The lookalikes' own numbers have
    // five, so they cannot match one of these by chance.
    Put(u.voicePhone, "+31-30-" + std::to_string(100000 + pick(900000)));
    if (pick(3) == 0) Put(u.dataPhone, "+31-30-" + std::to_string(100000 + pick(900000)));
    // One user in eight has an alias, and about half of those get the loop number added, which
    // tells apart users who drew the same one.
    if (pick(8) == 0)
      Put(u.alias, kAliases[pick(std::size(kAliases))] + (pick(2) ? std::string() : " " + std::to_string(n)));
    Put(u.comment, kComments[pick(std::size(kComments))]);
    // Repeated entries are weights: of nine, two are level 5, three level 10, two level 20 and one
    // each 50 and 80.
    static const uint16_t kLevels[] = {5, 5, 10, 10, 10, 20, 20, 50, 80};
    u.level = n == 0 ? 100 : kLevels[pick(std::size(kLevels))];
    // The mask keeps bits 31 to 27, so flags A to E are random. Bit 13, flag S, follows the level:
    // users from 50 up have it, as the supporter template gives it.
    u.flags = n == 0 ? 0xFFFFFFFFu : (static_cast<uint32_t>(rng()) & 0xF8000000u) | (u.level >= 50 ? 0x2000u : 0);
    // The sysop has 0, about one user in ten has 2 or 3, and the others have 1.
    u.logLevel = static_cast<uint16_t>(n == 0 ? 0 : (pick(10) == 0 ? 2 + pick(2) : 1));
    // Days stop at 28 so that each one exists in every month, February included.
    u.birthDate = DateOf(1 + pick(28), 1 + pick(12), 1940 + pick(60));
    u.firstCallDate = DateOf(1 + pick(28), 1 + pick(12), 1994 + pick(32));
    u.lastCallDate = DateOf(1 + pick(28), 1 + pick(12), 2025 + pick(2));
    u.lastCallTime =
        PackedTime{static_cast<uint8_t>(pick(24)), static_cast<uint8_t>(pick(60)), static_cast<uint8_t>(pick(60))};
    u.timesCalled = static_cast<uint16_t>(1 + pick(900));
    // 5 to 44 minutes a call. The factors are widened first, as 900 calls of 44 minutes make
    // 39600, which belongs in the 32-bit field.
    u.minutesOnline = static_cast<uint32_t>(u.timesCalled) * static_cast<uint32_t>(5 + pick(40));
    u.downloads = static_cast<uint16_t>(pick(400));
    u.downloadKb = static_cast<uint16_t>(u.downloads * (20 + pick(300)));
    u.uploads = static_cast<uint16_t>(pick(60));
    u.uploadKb = static_cast<uint16_t>(u.uploads * (20 + pick(300)));
    u.messagesPosted = static_cast<uint16_t>(pick(250));
    u.netmailCredit = static_cast<uint16_t>(pick(4) == 0 ? 10 * pick(30) : 0);
    u.screenLength = 24;
    // Terminals: mostly ANSI, some AVATAR, a few plain.
    int terminal = n == 0 ? 0 : pick(10);
    // Six in ten get ANSI, two AVT/0+ along with ANSI, one AVT/0 and one nothing. This assigns the
    // attributes, so the flags below have to be added after it.
    u.attributes = terminal < 6   ? USER_ATTR_ANSI
                   : terminal < 8 ? USER_AVATAR_AVT0PLUS | USER_ATTR_ANSI
                   : terminal < 9 ? USER_AVATAR_AVT0
                                  : 0;
    u.attributes |= USER_ATTR_MORE_PROMPT | USER_ATTR_CLEAR_SCREEN;
    if (pick(4) == 0) u.attributes |= USER_ATTR_EDITOR;
    if (pick(15) == 0) u.attributes |= USER_ATTR_HIDDEN;
    // Testing n first keeps the sysop from being marked deleted, and likewise from getting an
    // expiry below.
    if (n != 0 && pick(14) == 0) u.attributes |= USER_ATTR_DELETED;
    if (n != 0 && pick(6) == 0) {
      u.expirationDate = DateOf(1 + pick(28), 1 + pick(12), 2026 + pick(3));
      u.expirationLevel = 5;
    }
    // Comes after the draws, so it overrules what chance gave this user: a high level, an expiry,
    // or a hidden or deleted mark, which the plain assignment to attributes removes.
    if (n == 1) {
      // A caller who registered today and waits for the sysop's validation.
      u.level = 5;
      u.flags = 0;
      u.logLevel = 1;
      u.timesCalled = 1;
      u.minutesOnline = 12;
      u.downloads = u.downloadKb = u.uploads = u.uploadKb = u.messagesPosted = 0;
      u.netmailCredit = 0;
      u.attributes = USER_ATTR_ANSI | USER_ATTR_MORE_PROMPT | USER_ATTR_CLEAR_SCREEN;
      u.expirationDate = PackedDate{0, 0, 0};
      u.expirationLevel = 0;
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      // localtime counts months from 0 and years from 1900, while DateOf wants the calendar
      // numbers and takes the 1900 off again itself.
      u.firstCallDate = u.lastCallDate = DateOf(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
      Put(u.comment, "Waiting for validation");
    }
    users.append(reinterpret_cast<const char*>(&u), sizeof u);
  }
  // Called once all the demo users are there, so the lookalikes become records 321 to 324. The
  // answers below run to kUsers and leave them out.
  AppendLookalikes(users, names);

  HostConfigFile config;
  std::string answers;
  static const char* const kQuestions[] = {"How did you hear of this BBS?", "What modem do you use?",
                                           "Which areas interest you most?", "Do you run a BBS yourself?"};
  // The questions new callers are asked, which the answers below were given to.
  std::string questionFile =
      "; The questions a new user answers after registering, one a line (at most 31 of 72\n"
      "; characters). The answers go to ANSWERS/NEWUSER.ASW, where the user editor shows them.\n";
  for (const char* question : kQuestions) questionFile += std::string(question) + "\n";
  // Two likely replies to each question, in the order of the questions.
  static const char* const kReplies[] = {"A friend told me",   "Saw it in a BBS list", "14400 bps", "28800 bps",
                                         "Files and echomail", "The door games",       "No",        "Yes, a small one"};
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // Every seventh user from record 2 on has answers, 46 in all. Where n divides by 3, as for n 15,
  // there are two sets; the waiting caller, n 1, has one.
  for (int n = 1; n < kUsers; n += 7) {
    for (int call = 0; call < 1 + (n % 3 == 0); ++call) {
      char header[96];
      if (n == 1)  // the waiting caller answered when registering today
        std::snprintf(header, sizeof header, "*** %s %02d-%02d-%02d %02d:%02d\n", names[1].c_str(), today.tm_mday,
                      today.tm_mon + 1, today.tm_year % 100, today.tm_hour, today.tm_min);
      else
        std::snprintf(header, sizeof header, "*** %s %02d-%02d-%02d %02d:%02d\n", names[static_cast<size_t>(n)].c_str(),
                      1 + pick(28), 1 + pick(12), 25 + pick(2), pick(24), pick(60));
      answers += header;
      // Each question is followed by its reply, indented by two blanks. The replies lie in pairs,
      // so question 1 takes entry 2 or 3, "14400 bps" or "28800 bps".
      for (size_t q = 0; q < std::size(kQuestions); ++q)
        answers += std::string(kQuestions[q]) + "\n  " + kReplies[2 * q + static_cast<size_t>(pick(2))] + "\n";
    }
  }

  // The messages validation posts with templates 1, 2, 3 and 5 (VALIDATE.nnn, nnn the template).
  const std::pair<int, std::string> vals[] = {
      {1,
       "Welcome as a validated user of this BBS!\n\nYou can now post messages and download files.\n"
       "Please read the rules in the bulletin menu.\n"},
      {2,
       "You are now a regular of this BBS: thank you for calling so often!\n\n"
       "You have 90 minutes a day and your uploads count double.\n"},
      {3,
       "Thank you for supporting this BBS!\n\nYour supporter status runs for one year; you have access to\n"
       "every file area and 120 minutes a day.\n"},
      {5, "Your account has been suspended.\n\nPlease write to the sysop if you think this is a mistake.\n"},
  };
  // The reason is kept for the whole process, so one from an earlier run would otherwise show up
  // in this run's error.
  gWriteError.clear();
  bool texts = true;
  for (const auto& [number, text] : vals) {
    char name[16];
    std::snprintf(name, sizeof name, "VALIDATE.%03d", number);
    // After the first failure no further message is written, and the false result reaches ok
    // through the end of the chain below.
    texts = texts && WriteText(dir + name, text);
  }

  // Written one after the other until one fails. The user file holds the passwords and gets
  // kSecretFileMode in place of the plain mode.
  bool ok = WriteText(dir + "BBSHOST.CFG", DefaultHostConfigText(kDemoSysopName)) &&
            WriteText(dir + "KALDERUS.CFG", KalderusConfig()) && WriteText(dir + "Users.Bbs", users, kSecretFileMode) &&
            WriteText(dir + "KALDERUS.TPL", TemplateFile()) && WriteText(dir + "TEXT/USEDLEVL.ANS", LevelScreen()) &&
            WriteText(dir + "TEXT/USEDFLAG.ANS", FlagScreen()) && WriteText(dir + "ANSWERS/NEWUSER.ASW", answers) &&
            WriteText(dir + "NEWUSER.Q", questionFile) && texts;
  if (!ok) {
    error = "cannot write the demo files in " + dirArg + " (" + gWriteError + ")";
    return false;
  }
  // A first message in the sysop's area, so that "Read my messages" has something to show.
  JamNewMessage welcome;
  // Addressed to the name that record 1 has. Lines end in a bare carriage return, as JAM message
  // text does.
  welcome.from = "bbshost";
  welcome.to = kDemoSysopName;
  welcome.subject = "Welcome to your demo BBS";
  welcome.text =
      "This node runs the Kalderus user editor and the online validator.\r\r"
      "Press K in the main menu to edit users, or start the editor directly with\r"
      "  bbshost run --dir <this directory> --module kalderus\r";
  welcome.isPrivate = true;
  welcome.written = std::time(nullptr);
  if (JamWriter(dir + "MSGS/SYSOP").post(welcome) < 0) {
    error = "cannot write the message base in " + dir + "MSGS";
    return false;
  }
  std::string report;
  // Comes last, since it loads the configuration and reads the user and answer files from the
  // disk. Its report is dropped; only a failure matters here.
  return Reindex(dirArg, report, error);
}

bool Reindex(const std::string& dir, std::string& report, std::string& error) {
  HostConfigFile config;
  if (!config.load(dir)) {
    error = config.error.empty() ? dir + " holds no BBS (no BBSHOST.CFG)" : config.error;
    return false;
  }
  // Declared inside the if, so this UserFile is gone before the index is written. The check comes
  // first because an index cannot point at records beyond the largest record number.
  if (UserFile users(config.userFilePath()); users.tooLarge()) {
    error = config.userFilePath() + " claims " + std::to_string(users.records()) +
            " user records, more than record numbers reach (" + std::to_string(UserFile::kMaxRecords) + ")";
    return false;
  }
  // Both indexes, before either is written: half a reindex is worse than none.
  if (error = FirstWriteProblem(IndexWrites(config)); !error.empty()) return false;
  if (std::string why; !WriteUserIndex(config.userFilePath(), config.userIndexPath(), &why)) {
    error = "cannot write " + config.userIndexPath() + (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  report = "user index: " + std::to_string(UserFile(config.userFilePath()).count()) + " users\n";
  // A BBS without an answers directory is no failure: the loop is skipped and the user index alone
  // counts.
  if (DIR* d = opendir(config.answersDir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // Five characters are the least that leave a name before the ending. Only all capitals or
      // all small letters are taken, so "x.Asw" is passed over.
      if (name.size() < 5 || (name.substr(name.size() - 4) != ".ASW" && name.substr(name.size() - 4) != ".asw"))
        continue;
      // The directory is joined without a slash, so answersDir has to end in one.
      std::string base = config.answersDir + name.substr(0, name.size() - 4);
      std::string why;
      // The index takes the case of the answer file's ending: NEWUSER.ASW gives NEWUSER.IDX,
      // newuser.asw gives newuser.idx. A file that cannot be indexed gets its line in the report
      // and the others still have their turn.
      int users =
          WriteAnswerIndex(base + name.substr(name.size() - 4), base + (name.back() == 'W' ? ".IDX" : ".idx"), &why);
      report += name + ": " +
                (users < 0 ? "cannot be indexed" + (why.empty() ? std::string() : " (" + why + ")")
                           : std::to_string(users) + " users") +
                "\n";
    }
    closedir(d);
  }
  return true;
}

}  // namespace bbshost
