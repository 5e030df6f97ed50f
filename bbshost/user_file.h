// The user file: 978-byte records back to back, numbered from 0. Each read or write holds a
// byte-range lock on its record (open file description locks, so that several nodes, and
// several descriptors in one process, can share the file safely).
#pragma once

#include <string>

#include "host/user_record.h"

namespace bbshost {

class UserFile {
 public:
  explicit UserFile(std::string path) : path_(std::move(path)) {}

  // Whole records in the file; a short record at the end does not count.
  int count() const;
  // false past the end, on a short record or when the file cannot be read.
  bool read(int recordNumber, UserRecord& record) const;
  // Writes an existing record or appends one at count(); false for anything else.
  bool write(int recordNumber, const UserRecord& record) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bbshost
