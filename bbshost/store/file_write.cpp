/*
 * Opens files for writing and replaces whole files by way of a temporary. ReplaceFile drives a
 * FileReplacement: the constructor makes the temporary and copies the old file's ownership to it,
 * write gathers bytes in a buffer, and commit flushes, closes and renames. The first failure is
 * kept in error_ and stops the later writes and the rename. Cleaning up is left to discard, which
 * commit calls on failure and the destructor calls in any case.
 */
#include "bbshost/store/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bbshost/store/posix_file.h"
#include "bbshost/store/writable.h"

namespace bbshost {

namespace {
// A threshold, not a cap: write appends first and then flushes, so 60 KiB held and 10 KiB added go
// out as 70 KiB.
constexpr size_t kBufferBytes = size_t{64} * 1024;
// Atomic, so that threads of one process draw different numbers; the process id in the name keeps
// processes apart.
std::atomic<unsigned> gTemporaryCount{0};
}  // namespace

int OpenForWriting(const std::string& path, int flags, mode_t mode) {
  constexpr int kAlways = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  if ((flags & O_CREAT) == 0 || geteuid() != 0) return open(path.c_str(), flags | kAlways, mode);
  // Root: whether the file is made now tells whether it is to be given away, and O_EXCL tells.
  if ((flags & O_EXCL) != 0) {
    const int fd = open(path.c_str(), flags | kAlways, mode);
    if (fd >= 0) GiveToDirectoryOwner(fd, path);
    return fd;
  }
  // A file that exists, or a symbolic link, fails the first open with EEXIST; the second opens the
  // file without changing its owner, or gives ELOOP for the link. Only a file that vanishes
  // between the two opens starts another round.
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path.c_str(), flags | O_EXCL | kAlways, mode);
    if (fd >= 0) {
      GiveToDirectoryOwner(fd, path);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = open(path.c_str(), (flags & ~O_CREAT) | kAlways, mode);
    if (fd >= 0 || errno != ENOENT) return fd;  // removed in between: made again
  }
  return -1;
}

// "/bbs/data/a.idx" gives "/bbs/data/", "/bbs/data/" gives "/bbs/", and "/" stays "/".
std::string DirectoryOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "./";
  return p.substr(0, slash + 1);
}

void GiveToDirectoryOwner(int fd, const std::string& path) {
  if (geteuid() != 0) return;
  struct stat dir {
  }, made{};
  if (stat(DirectoryOf(path).c_str(), &dir) != 0 || dir.st_uid == 0 || fstat(fd, &made) != 0) return;
  if (made.st_uid != dir.st_uid || made.st_gid != dir.st_gid) (void)!fchown(fd, dir.st_uid, dir.st_gid);
}

std::string WriteErrorReason(const std::string& path, int error) {
  // ELOOP can also come from links in the directory part, so the last name is looked at before it
  // is called a link.
  if (error == ELOOP) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return "a symbolic link; bbshost writes no file through one";
  }
  return std::strerror(error);
}

std::string WriteErrorText(const std::string& path, int error) { return path + ": " + WriteErrorReason(path, error); }

FileReplacement::FileReplacement(std::string path, mode_t mode) : path_(std::move(path)), mode_(mode) {
  // O_EXCL with O_NOFOLLOW: a name made new, never an existing file or a link planted there.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld-%u", static_cast<long>(getpid()), gTemporaryCount.fetch_add(1));
    temporary_ = path_ + suffix;
    fd_ = OpenForWriting(temporary_, O_WRONLY | O_CREAT | O_EXCL, mode);
    // Only a name already taken is worth another number; other errors would come back.
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    fail(errno);
    // Cleared after fail has named it, so that discard does not unlink a file this object did not
    // make.
    temporary_.clear();
    return;
  }
  keepOwner();
}

// The old mode is masked by mode_: an old 0644 with mode_ 0600 becomes 0600.
void FileReplacement::keepOwner() {
  struct stat old {
  }, made{};
  if (lstat(path_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;  // a new file: as it was made
  if (fstat(fd_, &made) != 0) {
    fail(errno);
    return;
  }
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(fd_, old.st_uid, old.st_gid) != 0) {
    // Saved because the calls that follow may change errno before the message is built.
    const int e = errno;
    if (std::string lost = OwnerKeptProblem(path_, old); !lost.empty() || geteuid() == 0) {
      error_ = !lost.empty() ? lost
                             : "cannot give " + temporary_ + " the owner and group of " + path_ + " (" +
                                   OwnerText(old) + "): " + std::strerror(e);
      return;
    }
    // Only root's part could not be kept: the group, at least, where it can be.
    if (made.st_gid != old.st_gid) (void)!fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
  }
  // After the owner: a change of owner may clear bits of the mode.
  if (fchmod(fd_, old.st_mode & mode_ & 07777) != 0) fail(errno);
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::fail(int error) {
  if (error_.empty()) error_ = WriteErrorText(temporary_.empty() ? path_ : temporary_, error);
}

// May run repeatedly: the descriptor and the name are reset, so a second call does nothing.
void FileReplacement::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool FileReplacement::flushBuffer() {
  if (!WriteFull(fd_, buffer_.data(), buffer_.size())) {
    fail(errno);
    return false;
  }
  buffer_.clear();
  return true;
}

bool FileReplacement::write(const void* data, size_t size) {
  if (fd_ < 0 || !error_.empty()) return false;
  if (size == 0) return true;
  buffer_.append(static_cast<const char*>(data), size);
  return buffer_.size() < kBufferBytes || flushBuffer();
}

bool FileReplacement::commit(bool sync) {
  if (fd_ < 0 || !error_.empty() || !flushBuffer()) {
    discard();
    return false;
  }
  if (sync && fsync(fd_) != 0) fail(errno);
  // close reports a write the file system took back (NFS, a quota met late).
  if (close(fd_) != 0 && error_.empty()) fail(errno);
  // Reset even when close failed: the number may already belong to another open file, which
  // discard would then close.
  fd_ = -1;
  if (error_.empty() && rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int e = errno;
    error_ = "cannot rename " + temporary_ + " to " + path_ + ": " + std::strerror(e);
  }
  if (!error_.empty()) {
    discard();
    return false;
  }
  // The temporary's name is gone after the rename; clearing it leaves the destructor nothing to
  // unlink.
  temporary_.clear();
  return true;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode, bool sync, std::string& error) {
  FileReplacement file(path, mode);
  // A failed write skips commit, and the destructor then removes the temporary. error is set only
  // on failure.
  const bool ok = file.write(bytes) && file.commit(sync);
  if (!ok) error = file.error();
  return ok;
}

}  // namespace bbshost
