#include "user_file.h"

#include "posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace bbshost {

namespace {
long long NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // a few ms of resolution are plenty here
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Through the C library's memcpy, with the widest moves the processor has, rather than the
// compiler's inline eight-byte moves: a search copies every record it reads out of the block.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
void CopyBytes(void* to, const void* from, size_t size) { std::memcpy(to, from, size); }

}  // namespace

UserFile::~UserFile() {
  if (fd_ >= 0) close(fd_);
}

UserFile& UserFile::operator=(const UserFile& other) {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    cacheCount_ = 0;
    path_ = other.path_;
  }
  return *this;
}

int UserFile::descriptor() const {
  if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_;
}

int UserFile::count() const {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) return 0;
  return static_cast<int>(st.st_size / USER_RECORD_SIZE);
}

bool UserFile::read(int recordNumber, UserRecord& record) const {
  if (recordNumber < 0) return false;
  const long long now = NowMs();
  if (cacheCount_ > 0 && recordNumber >= cacheFirst_ && recordNumber < cacheFirst_ + cacheCount_ &&
      now - cacheTimeMs_ < kFreshMs) {
    CopyBytes(&record, cache_.data() + static_cast<size_t>(recordNumber - cacheFirst_) * USER_RECORD_SIZE,
              sizeof record);
    return true;
  }
  cacheCount_ = 0;
  const int fd = descriptor();
  if (fd < 0) return false;
  const off_t offset = static_cast<off_t>(recordNumber) * USER_RECORD_SIZE;
  const off_t length = static_cast<off_t>(kReadAhead) * USER_RECORD_SIZE;
  cache_.resize(static_cast<size_t>(length));
  // One shared lock over the block: no record in it is read while another node writes it.
  if (!LockRange(fd, F_RDLCK, offset, length)) return false;
  const ssize_t got = pread(fd, cache_.data(), static_cast<size_t>(length), offset);
  LockRange(fd, F_UNLCK, offset, length);
  if (got < static_cast<ssize_t>(USER_RECORD_SIZE)) return false;
  cacheFirst_ = recordNumber;
  cacheCount_ = static_cast<int>(got / USER_RECORD_SIZE);
  cacheTimeMs_ = now;
  std::memcpy(&record, cache_.data(), sizeof record);
  return true;
}

bool UserFile::write(int recordNumber, const UserRecord& record) const {
  if (recordNumber < 0) return false;
  cacheCount_ = 0;
  Fd fd(open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  const off_t offset = static_cast<off_t>(recordNumber) * USER_RECORD_SIZE;
  if (!LockRange(fd.get(), F_WRLCK, offset, USER_RECORD_SIZE)) return false;
  bool ok = false;
  struct stat st {};
  // Checked under the lock: a record beyond the end would leave a hole of zero records.
  if (fstat(fd.get(), &st) == 0 && offset <= st.st_size / USER_RECORD_SIZE * USER_RECORD_SIZE)
    ok = pwrite(fd.get(), &record, sizeof record, offset) == static_cast<ssize_t>(sizeof record);
  LockRange(fd.get(), F_UNLCK, offset, USER_RECORD_SIZE);
  return ok;
}

}  // namespace bbshost
