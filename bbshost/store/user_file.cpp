#include "bbshost/store/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "bbshost/store/file_write.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {
long long NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // a few ms of resolution are plenty here
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Through the C library's memcpy, with the widest moves the processor has, rather than the
// compiler's inline eight-byte moves: a search copies every record it reads out of the block.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
void CopyBytes(void* to, const void* from, size_t size) {
  std::memcpy(to, from, size);
}

}  // namespace

UserFile::~UserFile() { closeDescriptor(); }

UserFile& UserFile::operator=(const UserFile& other) {
  if (this != &other) {
    closeDescriptor();
    path_ = other.path_;
  }
  return *this;
}

void UserFile::closeDescriptor() const {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  writable_ = false;
  current_ = -1;
}

bool UserFile::stillCurrent() const {
  // A forked node shares its parent's open file description, and with it the parent's locks.
  if (owner_ != ProcessId()) return false;
  // What the descriptor is open on never changes: only the path is looked at.
  FileIdentity named;
  return IdentifyPath(path_.c_str(), named) && named.sameFile(opened_);
}

int UserFile::descriptor(bool create, bool lookForReplaced) const {
  // A forked process never locks through its parent's descriptor: the lock would be the parent's.
  if (fd_ >= 0 && (lookForReplaced ? !stillCurrent() : owner_ != ProcessId())) closeDescriptor();
  if (fd_ >= 0 && create && !writable_) closeDescriptor();
  if (fd_ >= 0) return fd_;
  // Every password is in it: owner-only when made, and never written through a link.
  int fd = OpenForWriting(path_, O_RDWR | (create ? O_CREAT : 0), kSecretFileMode);
  const bool writable = fd >= 0;
  if (fd < 0) error_ = WriteErrorText(path_, errno);
  // A user file this node may only read still serves reads.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR)) {
    fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) error_ = path_ + ": " + std::strerror(errno);
  }
  if (fd < 0) return -1;
  FileIdentity opened;
  if (!IdentifyOpen(fd, opened) || !opened.regular) {
    error_ = path_ + ": not a regular file";
    close(fd);
    return -1;
  }
  fd_ = fd;
  writable_ = writable;
  owner_ = ProcessId();
  opened_ = opened;
  current_ = -1;
  return fd_;
}

long long UserFile::records() const {
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<long long>(st.st_size / USER_RECORD_SIZE);
}

int UserFile::count() const {
  const long long n = records();
  return static_cast<int>(n > kMaxRecords ? kMaxRecords : n);
}

// Every write stamps the file's change time from the wall clock, at the same tick as the
// clock read here or later: a change time from before the block was read means no write
// since. Bounded by kTrustMs, so that a wall clock set back cannot hide writes for long.
bool UserFile::stillUnchanged(Block& block, long long nowMs) const {
  if (nowMs - block.filledMs >= kTrustMs || owner_ != getpid()) return false;
  struct stat named {
  }, opened{};
  if (stat(path_.c_str(), &named) != 0 || fstat(fd_, &opened) != 0) return false;
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return false;
  const struct timespec& c = opened.st_ctim;
  if (c.tv_sec > block.before.tv_sec || (c.tv_sec == block.before.tv_sec && c.tv_nsec >= block.before.tv_nsec))
    return false;
  block.timeMs = nowMs;
  return true;
}

int UserFile::readDescriptor(long long nowMs) const {
  // A replaced file is looked for now and then: a block itself may be kFreshMs old.
  // A forked process must not read through its parent's descriptor (the locks would be the
  // parent's): that is looked at every time.
  if (fd_ >= 0 && (owner_ != getpid() || checkedMs_ < 0 || nowMs - checkedMs_ >= kFreshMs)) {
    if (!stillCurrent()) closeDescriptor();
    checkedMs_ = nowMs;
  }
  const int fd = fd_ >= 0 ? fd_ : descriptor(false);
  if (fd < 0) readError_ = error_.empty() ? path_ + ": cannot be opened" : error_;
  return fd;
}

bool UserFile::fill(Block& b, int fd, int first, int records, int needed, long long nowMs) const {
  b.number = 0;
  const off_t offset = static_cast<off_t>(first) * USER_RECORD_SIZE;
  const off_t length = static_cast<off_t>(records) * USER_RECORD_SIZE;
  try {
    b.bytes.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    readError_ = path_ + ": no memory for the records";
    return false;
  }
  clock_gettime(CLOCK_REALTIME_COARSE, &b.before);
  // One shared lock over the block: no record in it is read while another node writes it.
  if (!LockRange(fd, F_RDLCK, offset, length)) {
    readError_ = path_ + ": cannot lock the records: " + std::strerror(errno);
    return false;
  }
  const ssize_t got = PreadFull(fd, b.bytes.data(), static_cast<size_t>(length), offset);
  const int readErrno = errno;
  LockRange(fd, F_UNLCK, offset, length);
  if (got < static_cast<ssize_t>(needed - first + 1) * static_cast<ssize_t>(USER_RECORD_SIZE)) {
    // Numbered as the sysop numbers them, from 1.
    struct stat st {};
    const long long held = fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size / USER_RECORD_SIZE) : 0;
    readError_ = got < 0
                     ? path_ + ": " + std::strerror(readErrno)
                     : path_ + ": no record " + std::to_string(needed + 1) + " (it holds " + std::to_string(held) + ")";
    return false;
  }
  b.number = ++blocksRead_;
  b.first = first;
  b.count = static_cast<int>(got / USER_RECORD_SIZE);
  b.filledMs = b.timeMs = nowMs;
  return true;
}

const UserFile::Block* UserFile::blockFor(int recordNumber) const {
  if (recordNumber < 0) {
    readError_ = path_ + ": no record " + std::to_string(recordNumber + 1);
    return nullptr;
  }
  const long long now = NowMs();
  if (current_ >= 0) {
    Block& b = blocks_[current_];
    if (recordNumber >= b.first && recordNumber < b.first + b.count &&
        (now - b.timeMs < kFreshMs || stillUnchanged(b, now)))
      return &b;
  }
  current_ = -1;
  const int fd = readDescriptor(now);
  if (fd < 0) return nullptr;
  // The oldest block is filled again; what it held is forgotten.
  int oldest = 0;
  for (int i = 1; i < kBlocksKept; ++i)
    if (blocks_[i].number < blocks_[oldest].number) oldest = i;
  // Reading backwards (the record just before the newest block): the block ends at the
  // record, so that paging back reads a block per kReadAhead records, not one per record.
  int first = recordNumber;
  int newest = oldest;
  for (int i = 0; i < kBlocksKept; ++i)
    if (blocks_[i].number > blocks_[newest].number) newest = i;
  if (blocks_[newest].number != 0 && recordNumber + 1 == blocks_[newest].first)
    first = recordNumber >= kReadAhead - 1 ? recordNumber - (kReadAhead - 1) : 0;
  if (!fill(blocks_[oldest], fd, first, kReadAhead, recordNumber, now)) return nullptr;
  current_ = oldest;
  return &blocks_[oldest];
}

bool UserFile::read(int recordNumber, UserRecord& record, uint64_t* block) const {
  const Block* b = blockFor(recordNumber);
  if (!b) return false;
  CopyBytes(&record, b->record(recordNumber), sizeof record);
  if (block) *block = b->number;
  return true;
}

int UserFile::scan(int first, int count,
                   const std::function<int(int firstRecord, const UserRecord* records, int n)>& visit) const {
  if (first < 0 || count < 0) {
    readError_ = path_ + ": no record " + std::to_string(first + 1);
    return -1;
  }
  const int end = count > INT32_MAX - first ? INT32_MAX : first + count;
  if (first == end) return end;
  const int fd = readDescriptor(NowMs());
  if (fd < 0) return -1;
  for (int n = first; n < end;) {
    // The buffer holds what this call read only: nothing in it can be older than the call.
    if (!fill(scan_, fd, n, std::min(kScanRecords, end - n), n, NowMs())) return -1;
    const int stretch = scan_.count;
    const int stop = visit(n, scan_.record(n), stretch);
    if (stop >= 0 && stop < stretch) return n + stop;
    n += stretch;
  }
  return end;
}

void UserFile::releaseScanBuffer() const {
  scan_.number = 0;
  scan_.bytes.reset();
}

int UserFile::readRecords(int first, int count, AlignedBuffer& bytes) const {
  if (first < 0 || count < 0) return -1;
  // As read() does: a replaced file, or a forked process's parent's descriptor, is let go.
  if (fd_ >= 0 && !stillCurrent()) closeDescriptor();
  const int fd = fd_ >= 0 ? fd_ : descriptor(false);
  if (fd < 0) return -1;
  const off_t offset = static_cast<off_t>(first) * USER_RECORD_SIZE;
  const size_t length = static_cast<size_t>(count) * USER_RECORD_SIZE;
  bytes.resize(length);
  if (length == 0) return 0;
  if (!LockRange(fd, F_RDLCK, offset, static_cast<off_t>(length))) return -1;
  const ssize_t got = PreadFull(fd, bytes.data(), length, offset);
  LockRange(fd, F_UNLCK, offset, static_cast<off_t>(length));
  if (got < 0) return -1;
  bytes.resize(static_cast<size_t>(got) / USER_RECORD_SIZE * USER_RECORD_SIZE);
  return static_cast<int>(static_cast<size_t>(got) / USER_RECORD_SIZE);
}

const UserRecord* UserFile::heldRecord(uint64_t block, int recordNumber) const {
  if (block == 0) return nullptr;
  for (const Block& b : blocks_) {
    const bool written = b.number != 0 && b.writtenNumber == b.number;
    if (b.number != block && !(written && block >= b.firstNumber && block < b.number)) continue;
    if (recordNumber < b.first || recordNumber >= b.first + b.count) return nullptr;
    // Under an older number: the record as it was before the first write of it since.
    if (b.number != block)
      for (const Block::Written& w : b.written)
        if (w.recordNumber == recordNumber && w.numberBefore >= block) return &w.before;
    return b.record(recordNumber);
  }
  return nullptr;
}

void UserFile::keepCurrent(int recordNumber, const UserRecord& record) const {
  if (current_ < 0) return;
  Block& b = blocks_[current_];
  if (recordNumber < b.first || recordNumber >= b.first + b.count) return;
  unsigned char* at = b.bytes.data() + static_cast<size_t>(recordNumber - b.first) * USER_RECORD_SIZE;
  if (std::memcmp(at, &record, sizeof record) == 0) return;
  // Read again since its last write: what was written into it before is no longer in it.
  if (b.writtenNumber != b.number) {
    b.written.clear();
    b.firstNumber = b.number;
  }
  if (b.written.size() >= static_cast<size_t>(kWritesKept)) {
    current_ = -1;  // the next read reads the file; the block stays as it is for heldRecord
    return;
  }
  b.written.push_back(Block::Written{b.number, recordNumber, {}});
  std::memcpy(&b.written.back().before, at, sizeof record);
  std::memcpy(at, &record, sizeof record);
  b.number = b.writtenNumber = ++blocksRead_;
}

bool UserFile::update(int recordNumber, const std::function<void(UserRecord& record, bool exists)>& change,
                      const std::function<bool(const UserRecord& record)>& journal,
                      const std::function<void()>& unjournal,
                      const std::function<void(const UserRecord& record)>& written) const {
  error_.clear();
  if (recordNumber < 0) return false;
  const off_t offset = static_cast<off_t>(recordNumber) * USER_RECORD_SIZE;
  // Bounded: a file replaced again and again while this waits gives up rather than spins.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = descriptor(true, false);
    if (fd < 0 || !writable_) {
      if (error_.empty()) error_ = path_ + ": cannot be opened for writing";
      current_ = -1;
      return false;
    }
    if (!LockRange(fd, F_WRLCK, offset, USER_RECORD_SIZE)) {
      error_ = path_ + ": cannot lock the record: " + std::strerror(errno);
      current_ = -1;
      return false;
    }
    // Replaced before or while this waited for the lock: the lock must be on the file the path
    // names.
    if (!stillCurrent()) {
      LockRange(fd, F_UNLCK, offset, USER_RECORD_SIZE);
      closeDescriptor();
      continue;
    }
    bool ok = false;
    UserRecord record;
    // The record as the file holds it, under the lock. Short: the end of the file is at the
    // record or before it, and only a record at the end (a short one there is a torn write of
    // an earlier day, replaced) may be written; beyond it would leave a hole of zero records.
    const ssize_t got = PreadFull(fd, &record, sizeof record, offset);
    const bool exists = got == static_cast<ssize_t>(sizeof record);
    struct stat st {};
    if (got < 0) {
      error_ = path_ + ": cannot read the record";
    } else if (!exists && fstat(fd, &st) != 0) {
      error_ = path_ + ": " + std::strerror(errno);
    } else if (!exists && offset > st.st_size / USER_RECORD_SIZE * USER_RECORD_SIZE) {
      // Numbered as the sysop numbers them, from 1.
      error_ = path_ + ": no record " + std::to_string(recordNumber + 1) + " (it holds " +
               std::to_string(static_cast<long long>(st.st_size / USER_RECORD_SIZE)) + ")";
    } else {
      if (!exists) std::memset(&record, 0, sizeof record);
      change(record, exists);
      // The history line first: a write whose line cannot be written does not happen.
      if (!journal || journal(record)) {
        ok = PwriteFull(fd, &record, sizeof record, offset);
        if (!ok) {
          error_ = WriteErrorText(path_, errno);
          // Part of a record added at the end: the file ends where it ended.
          if (!exists && ftruncate(fd, offset) != 0) error_ += "; a part of the record stays at its end";
          if (journal && unjournal) unjournal();
        } else {
          keepCurrent(recordNumber, record);
          if (written) written(record);
        }
      }
    }
    // A record the disk took part of may be anything now: the blocks read it again.
    if (!ok) current_ = -1;
    LockRange(fd, F_UNLCK, offset, USER_RECORD_SIZE);
    return ok;
  }
  current_ = -1;
  return false;
}

int UserFile::append(const UserRecord& record, const std::function<void(int recordNumber)>& whileLocked,
                     const std::function<bool(int records)>& accept,
                     const std::function<bool(int recordNumber)>& journal,
                     const std::function<void()>& unjournal) const {
  current_ = -1;
  error_.clear();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = descriptor(true);
    if (fd < 0 || !writable_) {
      if (error_.empty()) error_ = path_ + ": cannot be opened for writing";
      return -1;
    }
    if (!LockRange(fd, F_WRLCK, kAppendLockOffset, 1)) {
      error_ = path_ + ": cannot lock its end: " + std::strerror(errno);
      return -1;
    }
    // Replaced while this waited: the end to find is that of the file the path names.
    if (!stillCurrent()) {
      LockRange(fd, F_UNLCK, kAppendLockOffset, 1);
      closeDescriptor();
      continue;
    }
    if (accept) {
      struct stat st {};
      const bool accepted = fstat(fd, &st) == 0 &&
                            accept(static_cast<int>(std::min<long long>(st.st_size / USER_RECORD_SIZE, kMaxRecords)));
      if (!accepted) {
        LockRange(fd, F_UNLCK, kAppendLockOffset, 1);
        return kAppendRefused;
      }
    }
    int number = -1;
    // A write through update() at the end holds no append lock: the end is looked at again
    // under the record's own lock, and a record that came meanwhile moves this one on.
    for (int moved = 0; moved < 1000 && number < 0; ++moved) {
      struct stat st {};
      if (fstat(fd, &st) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        break;
      }
      const long long records = static_cast<long long>(st.st_size / USER_RECORD_SIZE);
      if (records >= kMaxRecords) {
        error_ = path_ + ": full: it holds as many records as record numbers reach";
        break;
      }
      // A short record at the end is a torn write of an earlier day: the new record takes its place.
      const off_t offset = static_cast<off_t>(records) * USER_RECORD_SIZE;
      if (!LockRange(fd, F_WRLCK, offset, USER_RECORD_SIZE)) {
        error_ = path_ + ": cannot lock the record: " + std::strerror(errno);
        break;
      }
      struct stat locked {};
      const bool stillEnd = fstat(fd, &locked) == 0 && locked.st_size / USER_RECORD_SIZE == records;
      bool written = false;
      // The new user's history line first: a record is never there without it.
      const bool journaled = !stillEnd || !journal || journal(static_cast<int>(records));
      if (stillEnd && journaled) {
        written = PwriteFull(fd, &record, sizeof record, offset);
        if (!written) {
          error_ = WriteErrorText(path_, errno);
          // A part of the record the disk took is cut off again, and so is its line.
          if (ftruncate(fd, offset) != 0) error_ += "; a part of a new record stays at its end";
          if (journal && unjournal) unjournal();
        }
      }
      LockRange(fd, F_UNLCK, offset, USER_RECORD_SIZE);
      if (stillEnd) {
        if (written) number = static_cast<int>(records);
        break;
      }
    }
    if (number >= 0 && whileLocked) whileLocked(number);
    LockRange(fd, F_UNLCK, kAppendLockOffset, 1);
    return number;
  }
  return -1;
}

bool UserFile::write(int recordNumber, const UserRecord& record) const {
  return update(recordNumber, [&](UserRecord& inFile, bool) { inFile = record; });
}

}  // namespace bbshost
