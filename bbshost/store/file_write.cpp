#include "bbshost/store/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bbshost {

namespace {
constexpr size_t kBufferBytes = 64 * 1024;
std::atomic<unsigned> gTemporaryCount{0};
}  // namespace

int OpenForWriting(const std::string& path, int flags, mode_t mode) {
  return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
}

std::string WriteErrorReason(const std::string& path, int error) {
  if (error == ELOOP) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "a symbolic link; bbshost writes no file through one";
  }
  return std::strerror(error);
}

std::string WriteErrorText(const std::string& path, int error) { return path + ": " + WriteErrorReason(path, error); }

FileReplacement::FileReplacement(std::string path, mode_t mode) : path_(std::move(path)) {
  // O_EXCL with O_NOFOLLOW: a name made new, never an existing file or a link planted there.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld-%u", static_cast<long>(getpid()), gTemporaryCount.fetch_add(1));
    temporary_ = path_ + suffix;
    fd_ = OpenForWriting(temporary_, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    fail(errno);
    temporary_.clear();
  }
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::fail(int error) {
  if (error_.empty()) error_ = WriteErrorText(temporary_.empty() ? path_ : temporary_, error);
}

void FileReplacement::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool FileReplacement::flushBuffer() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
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
  fd_ = -1;
  if (error_.empty() && rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int e = errno;
    error_ = "cannot rename " + temporary_ + " to " + path_ + ": " + std::strerror(e);
  }
  if (!error_.empty()) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode, bool sync, std::string& error) {
  FileReplacement file(path, mode);
  const bool ok = file.write(bytes) && file.commit(sync);
  if (!ok) error = file.error();
  return ok;
}

}  // namespace bbshost
