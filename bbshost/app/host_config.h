// The node's own configuration, BBSHOST.CFG in the BBS directory. Relative directories are
// taken from the BBS directory.
#pragma once

#include <string>
#include <vector>

#include "bbshost/node/messages.h"
#include "bbshost/term/theme.h"
#include "host/host_api.h"

namespace bbshost {

struct HostConfigFile {
  std::string bbsDir;  // ends in '/'
  std::string sysopName = "Sysop";
  bool dayFirst = true;
  char passwordMask = '*';
  std::string userFileDir;  // each ends in '/'
  std::string systemDir;
  std::string textDir;
  std::string answersDir;
  std::string nodeDir;
  std::string moduleDir;    // empty: where ModuleDirectories() looks by default
  std::string logFile;
  int newUserLevel = 10;
  int sysopLevel = 100;
  int callMinutes = 60;     // the time a call may last, for callers below the sysop level
  int nodeNumber = 1;
  std::string sshNewUser = "new";  // the SSH user name that registers a new user, any password
  int logInSeconds = 120;   // a remote caller's name and password (or a new user's) within this
  int idleSeconds = 300;    // a remote caller who types nothing this long while the node waits loses the line
  int maxPerAddress = 2;    // connections open at once from one address
  int newUsersPerHour = 3;  // registrations begun from one address in an hour; 0: no limit
  int historyMaxKb = 4096;  // UserHist.Log is moved to UserHist.Old at this size
  bool utf8 = true;         // the local terminal's and new callers' character set
  MessageAreas areas;
  std::vector<std::string> residentModules;
  ColourTheme theme;
  std::vector<std::string> problems;  // lines that could not be used, for the log
  std::string error;                  // why BBSHOST.CFG could not be read, when it is there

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

// The text written by `bbshost demo`, documented line by line.
std::string DefaultHostConfigText(const std::string& sysopName);

}  // namespace bbshost
