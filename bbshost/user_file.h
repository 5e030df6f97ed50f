// The user file: 978-byte records back to back, numbered from 0. Each read or write holds a
// byte-range lock on its record (open file description locks, so that several nodes, and
// several descriptors in one process, can share the file safely).
#pragma once

#include <string>
#include <vector>

#include "host/user_record.h"

namespace bbshost {

class UserFile {
 public:
  explicit UserFile(std::string path) : path_(std::move(path)) {}
  ~UserFile();
  UserFile(const UserFile& other) : path_(other.path_) {}
  UserFile& operator=(const UserFile& other);

  // Whole records in the file; a short record at the end does not count.
  int count() const;
  // false past the end, on a short record or when the file cannot be read.
  bool read(int recordNumber, UserRecord& record) const;
  // Writes an existing record or appends one at count(); false for anything else.
  bool write(int recordNumber, const UserRecord& record) const;
  const std::string& path() const { return path_; }
  // Forgets the records read ahead, so that the next read sees what other nodes wrote.
  void invalidate() const { cacheCount_ = 0; }

  // Records are read ahead in blocks and served from memory for a short while: a search
  // stepping through the whole file then costs one read and one lock per block.
  static constexpr int kReadAhead = 256;
  static constexpr int kFreshMs = 50;

 private:
  int descriptor() const;  // the file kept open for reading, -1 when it cannot be

  std::string path_;
  mutable int fd_ = -1;
  mutable std::vector<unsigned char> cache_;
  mutable int cacheFirst_ = 0;
  mutable int cacheCount_ = 0;
  mutable long long cacheTimeMs_ = 0;
};

}  // namespace bbshost
