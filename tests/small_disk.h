// Full disks for tests: a small tmpfs mounted over a test's directory (root only: where it
// cannot be mounted the test says so and is skipped), filled to the last byte or made
// read-only; and a file size limit for the process, the same failure a full disk gives to
// writes past a point, without mounting anything.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

class SmallDisk {
 public:
  // Over dir (which must be empty): a tmpfs of bytes. mounted() false, and why, when it cannot be.
  SmallDisk(const std::string& dir, size_t bytes) : dir_(dir) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::string("cannot mount a tmpfs on ") + dir + ": " + std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Fills what is left with one file, to the last byte; false when it would not fill.
  bool fill() {
    const std::string path = dir_ + "/filler";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char block[4096] = {};
    for (size_t size = sizeof block; size > 0; size /= 2)
      while (write(fd, block, size) == static_cast<ssize_t>(size)) {
      }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
  }
  // Room again.
  void empty() { unlink((dir_ + "/filler").c_str()); }
  // From now on a read-only file system, as it holds what was written to it (EROFS for every
  // write); false, and why, when it cannot be made so.
  bool makeReadOnly() {
    if (mounted_ && mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0)
      return true;
    why_ = "cannot make the tmpfs on " + dir_ + " read-only: " + std::strerror(errno);
    return false;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

// While it lives, no file of this process grows past bytes: a write that would is cut there
// (EFBIG once nothing fits), as a full disk cuts it. SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = SIG_DFL;
};
