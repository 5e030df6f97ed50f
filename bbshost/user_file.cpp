#include "user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bbshost {

namespace {
bool LockRecord(int fd, short type, off_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = USER_RECORD_SIZE;
  while (fcntl(fd, F_OFD_SETLKW, &lock) == -1) {
    if (errno != EINTR) return false;
  }
  return true;
}

void UnlockRecord(int fd, off_t offset) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = USER_RECORD_SIZE;
  fcntl(fd, F_OFD_SETLK, &lock);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};
}  // namespace

int UserFile::count() const {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) return 0;
  return static_cast<int>(st.st_size / USER_RECORD_SIZE);
}

bool UserFile::read(int recordNumber, UserRecord& record) const {
  if (recordNumber < 0) return false;
  Fd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  off_t offset = static_cast<off_t>(recordNumber) * USER_RECORD_SIZE;
  if (!LockRecord(fd.get(), F_RDLCK, offset)) return false;
  UserRecord buffer;
  ssize_t got = pread(fd.get(), &buffer, sizeof buffer, offset);
  UnlockRecord(fd.get(), offset);
  if (got != static_cast<ssize_t>(sizeof buffer)) return false;
  record = buffer;
  return true;
}

bool UserFile::write(int recordNumber, const UserRecord& record) const {
  if (recordNumber < 0) return false;
  Fd fd(open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  off_t offset = static_cast<off_t>(recordNumber) * USER_RECORD_SIZE;
  if (!LockRecord(fd.get(), F_WRLCK, offset)) return false;
  bool ok = false;
  struct stat st {};
  // Checked under the lock: a record beyond the end would leave a hole of zero records.
  if (fstat(fd.get(), &st) == 0 && offset <= st.st_size / USER_RECORD_SIZE * USER_RECORD_SIZE) {
    ok = pwrite(fd.get(), &record, sizeof record, offset) == static_cast<ssize_t>(sizeof record);
  }
  UnlockRecord(fd.get(), offset);
  return ok;
}

}  // namespace bbshost
