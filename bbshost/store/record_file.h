// A file of fixed-size records back to back, numbered from 0: the user index is one. Only
// whole records count: a shorter remainder at the end (a cut file) is no record. Read only as
// a regular file, opened without waiting, so that a FIFO or a device of that name can neither
// hang a reader nor feed it without end; written in place, never through a link.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "bbshost/store/aligned_buffer.h"
#include "bbshost/store/file_write.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

template <typename T>
class RecordFile {
  static_assert(std::is_trivially_copyable_v<T>, "records are read and written as their bytes");

 public:
  explicit RecordFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // The records in order from the first, at most limit of them, each handed to visit until it
  // returns false. 0 when the file was read (or visit stopped it), otherwise the errno of why
  // not: ENOENT when there is none, EINVAL when the name is no regular file.
  int scan(int limit, const std::function<bool(int number, const T& record)>& visit) const {
    return chunks(limit, nullptr, [&](int first, const T* records, size_t count) {
      for (size_t i = 0; i < count; ++i)
        if (!visit(first + static_cast<int>(i), records[i])) return false;
      return true;
    });
  }

  // Every record, at most limit of them, into records (left empty when the result is not 0).
  int readAll(int limit, std::vector<T>& records) const {
    records.clear();
    const int result = chunks(limit, &records, [&](int, const T* chunk, size_t count) {
      records.insert(records.end(), chunk, chunk + count);
      return true;
    });
    if (result != 0) records.clear();
    return result;
  }

  // Writes record number over what is there or at the end; the file must exist. false when it
  // cannot be written, error (when given) saying why in one line with the path.
  bool write(int number, const T& record, std::string* error = nullptr) const {
    Fd fd(OpenForWriting(path_, O_WRONLY, 0));
    if (!fd.ok()) {
      if (error) *error = WriteErrorText(path_, errno);
      return false;
    }
    const bool ok = PwriteFull(fd.get(), &record, sizeof record, static_cast<off_t>(number) * sizeof(T));
    if (!ok && error) *error = WriteErrorText(path_, errno);
    // close reports a write the file system took back.
    if (close(fd.release()) != 0) {
      if (ok && error) *error = WriteErrorText(path_, errno);
      return false;
    }
    return ok;
  }

 private:
  // Records a read asks for: some 8 KiB, one record at least.
  static constexpr int kChunk = static_cast<int>(std::max<size_t>(1, 8192 / sizeof(T)));

  // scan's reading: the records a chunk at a time into a buffer on a page (see AlignedBuffer),
  // each chunk's whole records handed to visit(first number, records, count) until it returns
  // false. reserve, when given, gets room for the records the file holds.
  template <typename Visit>
  int chunks(int limit, std::vector<T>* reserve, Visit&& visit) const {
    Fd fd(open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.ok()) return errno;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (reserve)
      reserve->reserve(
          static_cast<size_t>(std::min<long long>(std::max(limit, 0), st.st_size / static_cast<off_t>(sizeof(T)))));
    alignas(AlignedBuffer::kAlignment) T chunk[kChunk];
    for (int number = 0; number < limit;) {
      const size_t want = static_cast<size_t>(std::min(limit - number, kChunk));
      const ssize_t got = ReadFull(fd.get(), chunk, want * sizeof(T));
      if (got < 0) return errno;
      const size_t whole = static_cast<size_t>(got) / sizeof(T);
      if (!visit(number, chunk, whole)) return 0;
      number += static_cast<int>(whole);
      if (whole < want) break;  // the end, and what is left of a cut record there is ignored
    }
    return 0;
  }
  std::string path_;
};

}  // namespace bbshost
