#include "bbshost/store/posix_file.h"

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

}  // namespace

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
  return Whole(size, true, [&](size_t done) {
           return pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done));
         }) >= 0;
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
