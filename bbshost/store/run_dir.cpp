/*
 * Makes and checks the run directory, and builds paths in it by plain joining, so each directory
 * passed in must end in '/'.
 */
#include "bbshost/store/run_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bbshost {

std::string RunDirOf(const std::string& bbsDir) { return bbsDir + "RUN/"; }

std::string OpenRunDir(const std::string& bbsDir, std::string& error) {
  std::string dir = RunDirOf(bbsDir);
  // Without the slash: lstat on a path ending in '/' would follow a link and describe its target.
  const std::string path = dir.substr(0, dir.size() - 1);
  // EEXIST goes on to the checks below, since what is there may be anything.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + path + ": " + std::strerror(errno);
    return "";
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    error = "cannot look at " + path + ": " + std::strerror(errno);
    return "";
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    error = path + " is not a directory (a link or a file there is not followed)";
    return "";
  }
  if (st.st_uid != geteuid()) {
    error =
        path + " belongs to uid " + std::to_string(st.st_uid) + ", not to this node's uid " + std::to_string(geteuid());
    return "";
  }
  // Mode 0750 gives 050 here and is narrowed; 0700 gives 0 and chmod is skipped.
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    error = "cannot close " + path + " to others: " + std::strerror(errno);
    return "";
  }
  return dir;
}

std::string ConsoleSocketPath(const std::string& runDir, int node) {
  return runDir + "node" + std::to_string(node) + ".sock";
}

std::string NodeStatusPath(const std::string& runDir, int node) {
  return runDir + "node" + std::to_string(node) + ".status";
}

}  // namespace bbshost
