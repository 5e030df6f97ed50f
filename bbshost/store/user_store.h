// The user file with what every write of it brings along: the history line and the entry of
// UsersIdx.Bbs. A write is one call and one transaction: the record's lock taken (on the file
// the path names now: a file replaced meanwhile is opened again), the record read, the
// writer's change merged into it, the history line appended, the record written, the index
// entry written, the lock let go. The history line goes before the record: a crash between
// the two leaves a line for a change that is not there, never a change without its line, and
// a record that then cannot be written takes its line back. What the write did comes back in
// one result; the caller logs from it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/store/clock.h"
#include "bbshost/store/user_file.h"
#include "bbshost/store/user_history.h"
#include "bbshost/store/user_merge.h"
#include "host/user_record.h"

namespace bbshost {

struct UserWrite {
  int recordNumber = -1;  // the record written (for an added one, the number it got)
  bool written = false;   // the record is in the file as after says
  bool refused = false;   // an added record's accept said no: nothing written, nothing wrong
  bool existed = false;   // the file held the record before (false: this write added it)
  UserRecord before{};    // the record as the file held it, all zero when added
  UserRecord after{};     // the record as it was (or would have been) written
  // Fields the file had changed too, to another value, since the writer read the record: the
  // writer's value is written over them.
  std::vector<const UserField*> overwritten;
  // Why the record was not written, one line (the file and the reason).
  std::string error;
  enum class History { notReached, written, failed };
  History history = History::notReached;  // written also when there was no line to write
  bool lineLeft = false;                  // the history names this write, which failed, and cannot be taken back
  bool indexFailed = false;               // the record is written, its index entry not; indexError says why
  std::string indexError;
};

class UserStore {
 public:
  explicit UserStore(const Clock& clock) : clock_(clock) {}

  void setFile(const std::string& path) { file_ = UserFile(path); }
  // UsersIdx.Bbs, kept in step with each write; empty for none.
  void setIndex(const std::string& path) { indexPath_ = path; }
  // The clock whose seconds tell whether a write needs the index's time stamp renewed (see
  // stampIndex); the wall clock the file system stamps files by unless a test gives its own.
  void setStampClock(const Clock* clock) { stampClock_ = clock; }
  // The history's lines name nodeNumber as the node that wrote; without a history nothing is kept.
  void setHistory(const UserHistory& history, int nodeNumber) {
    history_ = history;
    nodeNumber_ = nodeNumber;
  }
  const UserFile& file() const { return file_; }
  const UserHistory& history() const { return history_; }
  const std::string& indexPath() const { return indexPath_; }
  int nodeNumber() const { return nodeNumber_; }

  // A writer's record: when it read the record first (baseline, what it read) and the file
  // still holds it, only what the writer changed since goes into the file's record; otherwise
  // mine is written whole (at count(), it is added). who is the writer the history names.
  UserWrite write(int recordNumber, const UserRecord* baseline, const UserRecord& mine, std::string_view who) const;
  // The same transaction with a change of the writer's own: it gets the file's record (all
  // zero, exists false, for the record at the end) and changes it, under the lock; it must
  // not touch the user file.
  using Change = std::function<void(UserRecord& record, bool exists)>;
  UserWrite change(int recordNumber, std::string_view who, const Change& change) const;
  // record added at the end; accept, when given, sees the number of records the file holds
  // under the lock that finds the end, and a no leaves the file alone (refused).
  UserWrite add(const UserRecord& record, std::string_view who,
                const std::function<bool(int records)>& accept = {}) const;

 private:
  // The history line of a write; false when it cannot be written.
  bool journal(UserWrite& w, int recordNumber, std::string_view who, const UserRecord* before, const UserRecord& after,
               bool& lineWritten) const;
  void takeBack(UserWrite& w, bool lineWritten) const;
  void failed(UserWrite& w) const;
  // After a write that left every name and alias as it was: the index is still in step with
  // the user file, and its time stamp must say so (the user editor takes an index older than
  // the user file, by the two-second ticks of DOS time stamps, for one to rebuild). Renewed
  // at most once a second: a write in the same second of the wall clock as this store's last
  // renewal is stamped no later than the index was. (An index another program sets back
  // within that second is renewed by the first write of a later one.)
  void stampIndex() const;

  const Clock& clock_;
  UserFile file_{""};
  UserHistory history_;
  int nodeNumber_ = 0;
  std::string indexPath_;
  const Clock* stampClock_ = nullptr;
  // The wall clock's second (the file system's own, coarse clock) just before the last
  // renewal; -1 for none yet.
  mutable std::time_t indexStamped_ = -1;
};

}  // namespace bbshost
