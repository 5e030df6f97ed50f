#include "bbshost/store/posix_file.h"

#include <pthread.h>
#include <sys/sysmacros.h>

#include <atomic>

namespace bbshost {

namespace {

// step(done) moves what it can of bytes done to size, until all are moved: again after a
// signal and after a short count. The bytes moved, -1 on an error (errno kept). A step that
// moves nothing is the end of the file for a read, a disk that takes no more for a write.
template <typename Step>
ssize_t Whole(size_t size, bool writing, Step step) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {
      if (!writing) break;
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool Identify(int directory, const char* path, int flags, FileIdentity& id) {
  constexpr unsigned kAsked = STATX_TYPE | STATX_INO | STATX_SIZE;
  struct statx sx {};
  const int looked = statx(directory, path, flags, kAsked, &sx);
  if (looked == 0 && (sx.stx_mask & kAsked) == kAsked) {
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    id.size = static_cast<off_t>(sx.stx_size);
    id.regular = S_ISREG(sx.stx_mode);
    return true;
  }
  // A kernel or a sandbox without statx, or a file system that cannot say all of it: stat(2).
  if (looked != 0 && errno != ENOSYS && errno != EPERM) return false;
  struct stat st {};
  if (fstatat(directory, path, &st, flags) != 0) return false;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.regular = S_ISREG(st.st_mode);
  return true;
}

std::atomic<pid_t> gProcessId{0};

void TakeProcessId() { gProcessId.store(getpid(), std::memory_order_relaxed); }

}  // namespace

bool IdentifyPath(const char* path, FileIdentity& id) { return Identify(AT_FDCWD, path, 0, id); }

bool IdentifyOpen(int fd, FileIdentity& id) { return Identify(fd, "", AT_EMPTY_PATH, id); }

pid_t ProcessId() {
  pid_t id = gProcessId.load(std::memory_order_relaxed);
  if (id != 0) return id;
  // The handler first: a fork between the two steps leaves the child its own number.
  static const bool handled = pthread_atfork(nullptr, nullptr, TakeProcessId) == 0;
  if (!handled) return getpid();
  TakeProcessId();
  return gProcessId.load(std::memory_order_relaxed);
}

ssize_t ReadFull(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  return Whole(size, false, [&](size_t done) { return read(fd, p + done, size - done); });
}

ssize_t PreadFull(int fd, void* data, size_t size, off_t offset) {
  auto* p = static_cast<char*>(data);
  return Whole(size, false,
               [&](size_t done) { return pread(fd, p + done, size - done, offset + static_cast<off_t>(done)); });
}

bool WriteFull(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  return Whole(size, true, [&](size_t done) { return write(fd, p + done, size - done); }) >= 0;
}

bool PwriteFull(int fd, const void* data, size_t size, off_t offset) {
  const auto* p = static_cast<const char*>(data);
  return Whole(size, true,
               [&](size_t done) { return pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done)); }) >= 0;
}

ssize_t ReadSome(int fd, void* data, size_t size) {
  ssize_t n;
  do {
    n = read(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t WriteSome(int fd, const void* data, size_t size) {
  ssize_t n;
  do {
    n = write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace bbshost
