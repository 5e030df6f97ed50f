#include "bbshost/store/writable.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bbshost/store/file_write.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {

std::string NameOf(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[2048];
  if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) return found->pw_name;
  return "";
}

std::string UserText(uid_t uid) {
  const std::string name = NameOf(uid);
  const std::string number = "uid " + std::to_string(uid);
  return name.empty() ? number : name + " (" + number + ")";
}

std::string GroupText(gid_t gid) {
  struct group gr {};
  struct group* found = nullptr;
  char buffer[4096];
  std::string number = "gid " + std::to_string(gid);
  // A group of many members does not fit the buffer: its number alone then.
  if (getgrgid_r(gid, &gr, buffer, sizeof buffer, &found) == 0 && found && found->gr_name)
    return std::string(found->gr_name) + " (" + number + ")";
  return number;
}

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  gid_t groups[1024];
  const int n = getgroups(static_cast<int>(std::size(groups)), groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == gid) return true;
  return false;
}

// Whose subject is, or when it is not there, whose the nearest directory above it is that is
// there (its owner decides who may make it).
std::string Whose(const std::string& subject, const std::string& from) {
  std::string p = from;
  for (int depth = 0; depth < 256; ++depth) {
    // Without a trailing slash, so that a regular file in the way (ENOTDIR) is found and named.
    std::string bare = p;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    struct stat st {};
    if (lstat(bare.c_str(), &st) == 0) {
      if (p == subject) return OwnerText(st);
      return (S_ISDIR(st.st_mode) ? "directory " + p : bare) + ": " + OwnerText(st);
    }
    const std::string up = DirectoryOf(p);
    if (up == p) break;
    p = up;
  }
  return "";
}

std::string Problem(const std::string& what, const std::string& subject, const std::string& reason,
                    const std::string& whoseFrom) {
  const std::string whose = Whose(subject, whoseFrom);
  return "cannot " + what + ": " + reason + " (" + (whose.empty() ? "" : whose + "; ") + "bbshost runs as " +
         ProcessUserText() + ")";
}

// 0 when files can be made in dir, else the errno that says why not.
int DirectoryError(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // The effective user's rights, as the writes will be judged; a read-only mount says EROFS.
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

std::string FileProblem(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return Problem("write " + path, path, std::strerror(errno), path);
    const std::string dir = DirectoryOf(path);
    if (const int e = DirectoryError(dir)) return Problem("make " + path, path, std::strerror(e), dir);
    return "";
  }
  if (S_ISLNK(st.st_mode)) return Problem("write " + path, path, WriteErrorReason(path, ELOOP), path);
  if (S_ISDIR(st.st_mode)) return Problem("write " + path, path, std::strerror(EISDIR), path);
  if (!S_ISREG(st.st_mode)) return Problem("write " + path, path, "not a regular file", path);
  // Opened for writing and closed, nothing written: what the kernel says is the answer, ACLs
  // and read-only mounts included.
  Fd fd(OpenForWriting(path, O_WRONLY | O_NONBLOCK, 0));
  if (!fd.ok()) return Problem("write " + path, path, WriteErrorReason(path, errno), path);
  return "";
}

std::string ReplacedProblem(const std::string& path) {
  struct stat st {};
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Problem("write " + path, path, std::strerror(errno), path);
  if (exists && S_ISDIR(st.st_mode)) return Problem("write " + path, path, std::strerror(EISDIR), path);
  const std::string dir = DirectoryOf(path);
  if (const int e = DirectoryError(dir))
    return Problem("write " + path + " (a new copy is made in " + dir + " and renamed over it)", path, std::strerror(e),
                   dir);
  return exists && S_ISREG(st.st_mode) ? OwnerKeptProblem(path, st) : "";
}

std::string DirectoryProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (const int e = DirectoryError(path)) return Problem("make files in " + path, path, std::strerror(e), path);
    return "";
  }
  if (errno != ENOENT) return Problem("make files in " + path, path, std::strerror(errno), path);
  // Made when it is first needed.
  const std::string up = DirectoryOf(path);
  if (const int e = DirectoryError(up)) return Problem("make the directory " + path, path, std::strerror(e), up);
  return "";
}

}  // namespace

std::string OwnerText(const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + UserText(st.st_uid) + ", group " + GroupText(st.st_gid) + ", mode " + mode;
}

std::string ProcessUserText() { return UserText(geteuid()); }

std::string OwnerKeptProblem(const std::string& path, const struct stat& old) {
  if (geteuid() == 0) return "";
  // A file of root's in the BBS is one that root made there by mistake: root loses nothing when
  // its copy becomes the BBS user's, and the service gets back a file it can write.
  const bool ownerLost = old.st_uid != geteuid() && old.st_uid != 0;
  const bool groupLost = !InGroup(old.st_gid) && old.st_gid != 0;
  if (!ownerLost && !groupLost) return "";
  const std::string owner = NameOf(old.st_uid);
  return "cannot replace " + path + " (" + OwnerText(old) + "): a new copy made by " + ProcessUserText() +
         " cannot be given that " + (ownerLost ? "owner" : "group") +
         " (only root gives a file away), and the file would be lost to its " + (ownerLost ? "owner" : "group") +
         "; run this as " + (owner.empty() ? "uid " + std::to_string(old.st_uid) : owner) + " or as root";
}

std::string WriteProblem(const WriteNeed& need) {
  switch (need.kind) {
    case WriteKind::file: return FileProblem(need.path);
    case WriteKind::replaced: return ReplacedProblem(need.path);
    case WriteKind::directory: return DirectoryProblem(need.path);
  }
  return "";
}

std::string FirstWriteProblem(const std::vector<WriteNeed>& needs) {
  for (const WriteNeed& need : needs)
    if (std::string problem = WriteProblem(need); !problem.empty()) return problem;
  return "";
}

}  // namespace bbshost
