// Opening the BBS's files from the modules: never held up by a pipe or a device of that name
// (a FIFO would block open until someone writes to it, and the node's idle time-out does not
// run meanwhile), and only a regular file is taken. A file that is there but cannot be read is
// told apart from one that is missing, so that it is reported rather than taken for empty.
#pragma once

#include <sys/types.h>

#include "common/owned_file.h"

struct RegularFile {
  OwnedFd fd;
  int error = 0;  // errno of the failed open, or kNotRegularFile
  bool ok() const { return fd.ok(); }
  bool missing() const;
  // Why it could not be opened, for a log line: the errno text or "not a regular file".
  const char* reason() const;
};

inline constexpr int kNotRegularFile = -1;

// flags: O_RDONLY, O_WRONLY or O_RDWR, and O_CREAT (with mode) or O_APPEND as wanted; the
// open never waits and leaves no descriptor behind for what is not a regular file.
RegularFile OpenRegularFile(const char* path, int flags, mode_t mode = 0);
