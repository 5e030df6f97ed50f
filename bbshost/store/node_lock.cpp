/*
 * Locks through a local descriptor and hands it over only on success, so every early return gives
 * an untaken lock.
 */
#include "bbshost/store/node_lock.h"

#include <fcntl.h>

namespace bbshost {

NodeLock NodeLock::Take(const std::string& bbsDir, int n) {
  NodeLock lock;
  if (n < 1 || n > 255) return lock;
  Fd fd(open((bbsDir + "NODES.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.ok()) return lock;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  // Node 5 locks byte 5, which may lie past the end of an empty file.
  range.l_start = n;
  range.l_len = 1;
  if (fcntl(fd.get(), F_OFD_SETLK, &range) != 0) return lock;
  lock.fd_ = std::move(fd);
  lock.number_ = n;
  return lock;
}

}  // namespace bbshost
