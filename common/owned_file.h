// Owners of an open descriptor and an open C stream: whatever way a function leaves, the file
// is closed once. The modules keep their own, since they share no code with the host.
#pragma once

#include <unistd.h>

#include <cstdio>

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Gives the descriptor up without closing it (a stream took it over).
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

class OwnedFile {
 public:
  explicit OwnedFile(std::FILE* file = nullptr) : file_(file) {}
  ~OwnedFile() {
    if (file_) std::fclose(file_);
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  std::FILE* get() const { return file_; }
  bool ok() const { return file_ != nullptr; }

 private:
  std::FILE* file_;
};
