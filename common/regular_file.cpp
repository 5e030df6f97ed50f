#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool RegularFile::missing() const { return !fd.ok() && (error == ENOENT || error == ENOTDIR); }

const char* RegularFile::reason() const {
  if (error == kNotRegularFile) return "not a regular file";
  return error ? std::strerror(error) : "no error";
}

RegularFile OpenRegularFile(const char* path, int flags, mode_t mode) {
  RegularFile file;
  // Without O_NONBLOCK a FIFO blocks the open itself; for a regular file it changes nothing.
  file.fd.reset(open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
  if (!file.fd.ok()) {
    // A FIFO opened for writing with nobody reading is ENXIO: it is no file either way.
    file.error = errno == ENXIO ? kNotRegularFile : errno;
    return file;
  }
  struct stat st {};
  if (fstat(file.fd.get(), &st) != 0) {
    file.error = errno;
    file.fd.reset();
  } else if (!S_ISREG(st.st_mode)) {
    file.error = kNotRegularFile;
    file.fd.reset();
  }
  return file;
}
