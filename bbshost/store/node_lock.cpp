#include "bbshost/store/node_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bbshost/store/file_write.h"

namespace bbshost {

namespace {

std::string LockPath(const std::string& bbsDir) { return bbsDir + "NODES.LCK"; }

std::string Why(const std::string& bbsDir, int error) {
  return "cannot use " + LockPath(bbsDir) + " for the node locks: " + WriteErrorReason(LockPath(bbsDir), error);
}

// The lock file opened for locking, or why it cannot be.
Fd OpenLockFile(const std::string& bbsDir, std::string& error) {
  // Made as every BBS file is (root gives it to the directory's owner, whose service must lock it).
  Fd fd(OpenForWriting(LockPath(bbsDir), O_RDWR | O_CREAT | O_NONBLOCK, 0644));
  if (!fd.ok()) {
    error = Why(bbsDir, errno);
    return fd;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    error = Why(bbsDir, errno);
    return Fd();
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot use " + LockPath(bbsDir) + " for the node locks: it is not a regular file";
    return Fd();
  }
  return fd;
}

}  // namespace

NodeLock NodeLock::Take(const std::string& bbsDir, int n, std::string* error) {
  NodeLock lock;
  if (error) error->clear();
  if (n < 1 || n > 255) return lock;
  std::string why;
  Fd fd = OpenLockFile(bbsDir, why);
  if (!fd.ok()) {
    if (error) *error = why;
    return lock;
  }
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = n;
  range.l_len = 1;
  if (fcntl(fd.get(), F_OFD_SETLK, &range) != 0) {
    // Held by another process: the number is in use. Anything else is the file's fault, and so
    // is a refusal with no lock there to be seen (EACCES is also a permission's errno).
    const int refused = errno;
    struct flock holder = range;
    const bool held = (refused == EAGAIN || refused == EACCES) &&
                      (fcntl(fd.get(), F_OFD_GETLK, &holder) != 0 || holder.l_type != F_UNLCK);
    if (!held && error) *error = Why(bbsDir, refused);
    return lock;
  }
  lock.fd_ = std::move(fd);
  lock.number_ = n;
  return lock;
}

std::string NodeLock::Unusable(const std::string& bbsDir) {
  std::string why;
  Fd fd = OpenLockFile(bbsDir, why);
  if (!fd.ok()) return why;
  // A lock on a byte no node uses shows whether the file system takes locks at all.
  struct flock range {};
  range.l_type = F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  if (fcntl(fd.get(), F_OFD_SETLK, &range) != 0 && errno != EAGAIN && errno != EACCES) return Why(bbsDir, errno);
  return "";
}

}  // namespace bbshost
