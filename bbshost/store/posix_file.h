// Small pieces for the node's files: a descriptor that closes itself, reads and writes that
// see a whole buffer through (every file of the host is read and written through these),
// byte-range locks (open file description locks, so that two descriptors in one process exclude
// each other too) and a bounded reader of regular files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "bbshost/store/aligned_buffer.h"

namespace bbshost {

class Fd {
 public:
  Fd() : fd_(-1) {}
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it (a stream took it over).
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A signal may cut a read or a write short, or end it before it began (EINTR); a disk may take
// part of a write. These go on until the whole buffer is done.
//
// ReadFull and PreadFull: the bytes read, size unless the file ended first; -1 on an error,
// errno saying which.
ssize_t ReadFull(int fd, void* data, size_t size);
ssize_t PreadFull(int fd, void* data, size_t size, off_t offset);
// WriteFull and PwriteFull: true once all of size is written; false with errno set otherwise,
// ENOSPC when the disk took nothing more. What went before the failure stays written.
bool WriteFull(int fd, const void* data, size_t size);
bool PwriteFull(int fd, const void* data, size_t size, off_t offset);
// One read(2) or write(2), tried again only after a signal: a read of what there is (a byte of
// standard input), a write that must be one (a log line that no other node's may split).
ssize_t ReadSome(int fd, void* data, size_t size);
ssize_t WriteSome(int fd, const void* data, size_t size);

enum class ReadResult { ok, missing, notAFile, tooLarge, failed };

// The whole of a regular file of at most maxBytes. A directory, a device or a FIFO of that name
// is no file to read (opened without waiting, so that a FIFO cannot hang the node), and a file
// larger than maxBytes is refused rather than read into memory.
inline ReadResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::failed;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return ReadResult::failed;
  if (!S_ISREG(st.st_mode)) return ReadResult::notAFile;
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return ReadResult::tooLarge;
  alignas(AlignedBuffer::kAlignment) char buffer[8192];
  for (;;) {
    const ssize_t n = ReadFull(fd.get(), buffer, sizeof buffer);
    if (n < 0) return ReadResult::failed;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > maxBytes) return ReadResult::tooLarge;  // it grew while being read
    if (static_cast<size_t>(n) < sizeof buffer) return ReadResult::ok;
  }
}

// Opens path without waiting (flags gain O_NONBLOCK, O_CLOEXEC, O_NOCTTY): a FIFO would block
// open until its other end came, and nothing else of that name is a file to read or write.
// ok with fd set; missing; notAFile (a FIFO opened for writing with nobody reading is one
// too); failed with errno kept.
inline ReadResult OpenRegularFile(const std::string& path, int flags, Fd& fd, mode_t mode = 0) {
  fd = Fd(open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
  if (!fd.ok()) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::missing;
    return errno == ENXIO ? ReadResult::notAFile : ReadResult::failed;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    const int error = errno;
    fd = Fd();
    errno = error;
    return ReadResult::failed;
  }
  if (!S_ISREG(st.st_mode)) {
    fd = Fd();
    return ReadResult::notAFile;
  }
  return ReadResult::ok;
}

// Why a file could not be had, for one line of error: error is the errno of a failed result.
inline std::string ReadProblem(ReadResult result, int error) {
  switch (result) {
    case ReadResult::ok: return "no error";
    case ReadResult::missing: return "no such file";
    case ReadResult::notAFile: return "not a regular file";
    case ReadResult::tooLarge: return "too large";
    case ReadResult::failed: break;
  }
  return std::strerror(error);
}

// Which file a path names, or a descriptor has open, for telling whether the file a path
// names is still the one open. Through statx asking for no time stamp: on Linux a stat that
// reads the change time makes the file's next write stamp it with a fine-grained time, which
// costs that write an update of the inode (multigrain time stamps); stat(2) where statx is not
// to be had. false, errno set, when the file cannot be looked at.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  bool regular = false;
  bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};
bool IdentifyPath(const char* path, FileIdentity& id);
bool IdentifyOpen(int fd, FileIdentity& id);

// getpid() without a system call on every look: an OFD lock belongs to the open file, so a
// descriptor opened before a fork must not be locked through by the child, and the files ask
// at every write whose process they are in. The number is taken once and taken again in the
// child of every fork (an atfork handler); a child made by clone(2) without fork must exec
// before it touches a file of the host's.
pid_t ProcessId();

// type F_RDLCK or F_WRLCK waits for the range; F_UNLCK releases it.
inline bool LockRange(int fd, short type, off_t offset, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  while (fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &lock) == -1) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace bbshost
