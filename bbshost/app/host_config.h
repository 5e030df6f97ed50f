// The node's own configuration, BBSHOST.CFG in the BBS directory. Relative directories are
// taken from the BBS directory.
#pragma once

#include <string>
#include <vector>

#include "bbshost/node/messages.h"
#include "bbshost/store/config_file.h"
#include "bbshost/term/theme.h"
#include "host/host_api.h"

namespace bbshost {

struct HostConfigFile {
  std::string bbsDir;  // ends in '/'
  std::string sysopName = "Sysop";
  std::string bbsName = "bbshost";  // the title of the browsers' page
  bool dayFirst = true;
  char passwordMask = '*';
  std::string userFileDir;  // each ends in '/'
  std::string systemDir;
  std::string textDir;
  std::string answersDir;
  std::string nodeDir;
  std::string moduleDir;  // empty: where ModuleDirectories() looks by default
  std::string logFile;
  int newUserLevel = 10;
  int sysopLevel = 100;
  int callMinutes = 60;  // the time a call may last, for callers below the sysop level
  int nodeNumber = 1;
  std::string sshNewUser = "new";  // the SSH user name that registers a new user, any password
  int logInSeconds = 120;          // a remote caller's name and password (or a new user's) within this
  int idleSeconds = 300;           // a remote caller who types nothing this long while the node waits loses the line
  int maxPerAddress = 2;           // connections open at once from one address
  int newUsersPerHour = 3;         // registrations begun from one address in an hour; 0: no limit
  int historyMaxKb = 4096;         // UserHist.Log is moved to UserHist.Old at this size
  bool utf8 = true;                // the local terminal's and new callers' character set
  MessageAreas areas;
  std::vector<std::string> residentModules;
  ColourTheme theme;
  std::string path;                  // the BBSHOST.CFG read, or where it was looked for
  std::vector<ConfigNote> problems;  // lines that could not be used: what is allowed, what is used
  std::string error;                 // why BBSHOST.CFG could not be read, when it is there

  // A directory the configuration names (by a line of the file, or by default: line 0), which
  // must be there for the BBS to work: the user-file, system, text and answers directories,
  // ModuleDir, where the node directories and the log are made, each area's base.
  struct NamedDirectory {
    int line;
    std::string key;
    std::string dir;   // ends in '/'
    std::string what;  // what is lost without it
  };
  std::vector<NamedDirectory> directories;
  // The named directories that are missing or no directory, as notes; givenOnly: only those
  // a line of the file names.
  std::vector<ConfigNote> missingDirectories(bool givenOnly) const;

  // false when the file is missing; bad values keep their defaults and are noted in problems.
  bool load(const std::string& dir);
  std::string userFilePath() const { return userFileDir + "Users.Bbs"; }
  std::string userIndexPath() const { return userFileDir + "UsersIdx.Bbs"; }
  // The history of every change of a user record, beside the user file.
  std::string userHistoryPath() const { return userFileDir + "UserHist.Log"; }
  // The host configuration block and the answers directory of the variable block. A field
  // gets the whole text or, for a directory too long for it, the directory relative to the
  // working directory when that fits; otherwise false, with error naming the field, the text
  // and its limit, and nothing is filled: a cut path would name some other directory.
  bool fill(HostVars& vars, std::string& error) const;
  // Makes this the configuration of node n: its number, and its own directory, which is
  // NodeDir with n in place of the number it ends in (NODE1 -> NODE2), or with n appended.
  void useNode(int n);
};

// The known key that a key nothing knows most likely means (SysopLevle: SysopLevel); empty
// when none is close to it.
std::string NearestKey(std::string_view key, const std::vector<std::string_view>& known);
// The unknown-key notes of file with the nearest known key added to each, for the log.
std::vector<ConfigNote> UnknownKeys(const ConfigFile& file, const std::vector<std::string_view>& known);

// "FILE:LINE: text", or "FILE: text" for a note about no line.
std::string NoteText(const std::string& file, const ConfigNote& note);

// What a command says of its configuration before it starts: the lines that could not be used
// and the directories the file names that are not there, in line order. Each goes to the
// log and, after "bbshost: ", to err when given, otherwise to standard error: under systemd
// standard error is the journal, where a sysop looks when something does not work.
void SayConfigProblems(const HostConfigFile& config, std::string* err = nullptr);

// The text written by `bbshost demo`, documented line by line.
std::string DefaultHostConfigText(const std::string& sysopName);

}  // namespace bbshost
