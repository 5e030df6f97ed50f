// The user file: 978-byte records back to back, numbered from 0. Each read or write holds a
// byte-range lock on its record (open file description locks, so that several nodes, and
// several descriptors in one process, can share the file safely).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bbshost/store/aligned_buffer.h"
#include "bbshost/store/posix_file.h"
#include "host/user_record.h"

namespace bbshost {

class UserFile {
 public:
  explicit UserFile(std::string path) : path_(std::move(path)) {}
  ~UserFile();
  UserFile(const UserFile& other) : path_(other.path_) {}
  UserFile& operator=(const UserFile& other);

  // Whole records in the file; a short record at the end does not count. Counted in 64 bits:
  // a sparse file can claim more records than a record number reaches.
  long long records() const;
  // records() for the host's and the modules' int32 numbers: never more than kMaxRecords.
  int count() const;
  bool tooLarge() const { return records() > kMaxRecords; }
  static constexpr long long kMaxRecords = INT32_MAX;

  // false past the end, on a short record or when the file cannot be read. block, when
  // given, gets the number of the read-ahead block the record came from (see heldRecord).
  bool read(int recordNumber, UserRecord& record, uint64_t* block = nullptr) const;
  // Why the last read that failed did, one line with the file.
  const std::string& readError() const { return readError_; }
  // Records first to first + count - 1 (fewer at the end of the file) into bytes, back to
  // back, under one shared lock over them: a scan of the whole file reads it in large pieces,
  // past the read-ahead blocks. The number of whole records read; -1 when the file cannot be
  // read.
  int readRecords(int first, int count, AlignedBuffer& bytes) const;
  // Records first to first + count - 1 shown to visit in order without a copy, a stretch of
  // them at a time as they were read: visit gets the number of the stretch's first record, the
  // records and how many there are, and says the index of the one to stop at, or n to go on.
  // The number of the record it stopped at; first + count when it never does; -1 when a record
  // cannot be read (readError() says why; the records before it were shown). The records are
  // read afresh, kScanRecords under one shared lock, into a buffer of their own: the read-ahead
  // blocks and what they hold for read() and heldRecord() stay as they were.
  int scan(int first, int count,
           const std::function<int(int firstRecord, const UserRecord* records, int n)>& visit) const;
  // Gives the memory of scan's buffer back (a node does when it waits for its caller).
  void releaseScanBuffer() const;
  // Writes an existing record or appends one at count(); false for anything else.
  bool write(int recordNumber, const UserRecord& record) const;
  // Reads, changes and writes one record under one exclusive lock, so that no other node
  // writes it in between. change gets the record as the file holds it (exists false and the
  // record all zero when it is the one to append at the end) and must not touch this file.
  // false when the record is beyond the end or cannot be read or written (error() says why).
  // journal, when given, runs after change and before the record is written, still under the
  // lock, with the record to write (the history line of the write, in the order of the writes);
  // when it says no, nothing is written and the result is false. When the record then cannot be
  // written, unjournal runs (the line is taken back). written, when given, runs once the record
  // is written, the lock still held (the index entry, in the order of the writes); it must not
  // read this user file through another descriptor, whose lock would wait on this one.
  bool update(int recordNumber, const std::function<void(UserRecord& record, bool exists)>& change,
              const std::function<bool(const UserRecord& record)>& journal = {},
              const std::function<void()>& unjournal = {},
              const std::function<void(const UserRecord& record)>& written = {}) const;
  // Why the last update or append failed, one line with the file; empty when it did not, or
  // when its journal said no.
  const std::string& error() const { return error_; }
  // Adds record at the end of the file and returns its number, -1 when it cannot be written.
  // Finding the end and writing the record happen under an exclusive lock on a range beyond
  // any record, so that two nodes adding users at once get two records, never one.
  // whileLocked, when given, runs with the new number before that lock goes (the index entry
  // of the new user, written in the order of the records). accept, when given, runs first
  // under the lock with the number of records the file holds then; when it says no, nothing
  // is written and the result is kAppendRefused (a name taken since the caller looked).
  // journal and unjournal are update()'s: the history line of the new record, before it is
  // written; when journal says no, nothing is written and the result is -1.
  int append(const UserRecord& record, const std::function<void(int recordNumber)>& whileLocked = {},
             const std::function<bool(int records)>& accept = {},
             const std::function<bool(int recordNumber)>& journal = {},
             const std::function<void()>& unjournal = {}) const;
  static constexpr int kAppendRefused = -2;

  const std::string& path() const { return path_; }
  // Forgets the records read ahead, so that the next read sees what other nodes wrote.
  void invalidate() const {
    current_ = -1;
    checkedMs_ = -1;
  }

  // The record as read-ahead block number block held it when it was read, nullptr when that
  // block has been reused since. The last kBlocksKept blocks are kept: a node's memory of what
  // it read costs no copy per record. A record this file writes is put into the block serving
  // reads, as the file holds it then, so that the next read of it needs no read of the file;
  // the block gets a new number, and the numbers it had still give each record as it was
  // when read under them.
  const UserRecord* heldRecord(uint64_t block, int recordNumber) const;

  // Records are read ahead in blocks. A block serves reads for kFreshMs; after that, for up
  // to kTrustMs as long as the file has not changed since the block was read (its change
  // time, looked at then), so that a sysop paging through users costs no read per key. Reads
  // look for a replaced file at most every kFreshMs; writes every time.
  // 64 records are a sysop's paging for a long while, and two blocks of them keep a node's
  // memory small: the record pass reads through scan's buffer instead.
  static constexpr int kReadAhead = 64;
  // A lock pair costs as much as the comparison of a few hundred records: scan reads more at
  // a time than a sysop's paging needs.
  static constexpr int kScanRecords = 512;
  static constexpr int kBlocksKept = 2;
  static constexpr int kFreshMs = 50;
  static constexpr int kTrustMs = 1000;
  // Records written into one block before it is read again instead (what each was before is
  // kept for heldRecord).
  static constexpr int kWritesKept = 16;
  // The range append locks: past the last record number and past any read-ahead block, so
  // that no record lock or block lock ever covers it.
  static constexpr off_t kAppendLockOffset = static_cast<off_t>(kMaxRecords + 2LL * kReadAhead) * USER_RECORD_SIZE;

 private:
  // The one descriptor that reads, locks and writes, opened again when the path no longer
  // names the file it has open (a backup tool renamed another file over it) or when this is
  // a forked process, whose locks would otherwise be its parent's. -1 when there is no file;
  // create makes an empty one for a write. A write looks for a replaced file once it holds its
  // lock (it must be the lock of the file the path names then), and only then: it asks for
  // lookForReplaced false.
  int descriptor(bool create, bool lookForReplaced = true) const;
  void closeDescriptor() const;
  // The path names the file open (one stat of the path), and this is the process that opened it.
  bool stillCurrent() const;
  // After record was written at recordNumber: into the block serving reads, or that block let go.
  void keepCurrent(int recordNumber, const UserRecord& record) const;

  std::string path_;
  mutable std::string error_;
  mutable std::string readError_;
  mutable int fd_ = -1;
  mutable bool writable_ = false;
  mutable pid_t owner_ = 0;
  mutable FileIdentity opened_;       // the file open, as it was when it was opened
  mutable long long checkedMs_ = -1;  // when reads last made sure the path names the file open
  struct Block {
    uint64_t number = 0;  // 0: never filled
    int first = 0;
    int count = 0;
    long long filledMs = 0;     // when it was read
    long long timeMs = 0;       // when it was read or last found unchanged
    struct timespec before {};  // the wall clock just before it was read
    AlignedBuffer bytes;
    const UserRecord* record(int recordNumber) const {
      return reinterpret_cast<const UserRecord*>(bytes.data() +
                                                 static_cast<size_t>(recordNumber - first) * USER_RECORD_SIZE);
    }
    // Records written into bytes since it was read, oldest first, while writtenNumber is
    // number (a block read again has none): each with the number the block had until then and
    // the record as it was under that number and the ones before, back to firstNumber.
    struct Written {
      uint64_t numberBefore;
      int recordNumber;
      UserRecord before;
    };
    std::vector<Written> written;
    uint64_t firstNumber = 0;
    uint64_t writtenNumber = 0;
  };
  bool stillUnchanged(Block& block, long long nowMs) const;
  // The block that holds recordNumber: the one serving reads while it may, else one read now.
  // nullptr when the record cannot be read (readError_ says why).
  const Block* blockFor(int recordNumber) const;
  // Fills b with records first to first + records - 1 (fewer at the end of the file) under one
  // shared lock; false, with readError_, when record `needed` is not among them.
  bool fill(Block& b, int fd, int first, int records, int needed, long long nowMs) const;
  // The descriptor reads go through, let go first when the path names another file now (looked
  // at every kFreshMs) or this is a forked process; -1 with readError_ when there is none.
  int readDescriptor(long long nowMs) const;

  mutable Block blocks_[kBlocksKept];
  mutable Block scan_;
  mutable int current_ = -1;  // the block serving reads, -1 for none
  mutable uint64_t blocksRead_ = 0;
};

}  // namespace bbshost
