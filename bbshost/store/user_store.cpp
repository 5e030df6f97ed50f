#include "bbshost/store/user_store.h"

#include <time.h>

#include <cstring>

#include "bbshost/store/user_index_file.h"

namespace bbshost {

UserFile::Journaled UserStore::journal(UserWrite& w, int recordNumber, std::string_view who, const UserRecord* before,
                                       const UserRecord& after, bool& lineWritten, bool lookBeside) const {
  w.history = UserWrite::History::written;
  if (!history_.enabled()) return UserFile::Journaled::none;
  const std::string line = UserHistoryLine(clock_.now(), nodeNumber_, who, recordNumber, before, after);
  if (line.empty()) return UserFile::Journaled::none;  // a write that changes nothing leaves no line
  // The user file's look at its path is made with the history's, under both locks.
  UserHistory::Beside beside{file_.path(), file_.opened()};
  if (!(lookBeside ? history_.appendLine(line, beside) : history_.appendLine(line))) {
    if (beside.replaced) return UserFile::Journaled::replaced;
    w.history = UserWrite::History::failed;
    return UserFile::Journaled::refused;
  }
  lineWritten = true;
  return lookBeside ? UserFile::Journaled::written : UserFile::Journaled::none;
}

void UserStore::takeBack(UserWrite& w, bool lineWritten) const {
  // Only a line this write appended: with none, the process's last line is another write's.
  if (lineWritten && !history_.takeBack()) w.lineLeft = true;
}

void UserStore::stampIndex() const {
  // Now is read with the fine clock, which is never behind a file's time stamp; the renewal
  // is dated by the coarse clock the file system stamps with, which is never ahead of it.
  struct timespec now {};
  if (stampClock_)
    now.tv_sec = stampClock_->now();
  else
    clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec == indexStamped_) return;
  struct timespec before {};
  if (stampClock_)
    before.tv_sec = stampClock_->now();
  else
    clock_gettime(CLOCK_REALTIME_COARSE, &before);
  TouchUserIndex(indexPath_);
  indexStamped_ = before.tv_sec;
}

void UserStore::failed(UserWrite& w) const {
  if (w.history == UserWrite::History::failed)
    w.error = "its history line cannot be written: " + history_.error();
  else
    w.error = file_.error().empty() ? file_.path() : file_.error();
}

UserWrite UserStore::change(int recordNumber, std::string_view who, const Change& change) const {
  UserWrite w;
  w.recordNumber = recordNumber;
  bool lineWritten = false;
  bool rebuild = false;
  w.written = file_.update(
      recordNumber,
      [&](UserRecord& record, bool exists) {
        w.existed = exists;
        w.before = record;
        change(record, exists);
        w.after = record;
      },
      [&](const UserRecord& record) {
        return journal(w, recordNumber, who, w.existed ? &w.before : nullptr, record, lineWritten, true);
      },
      [&] { takeBack(w, lineWritten); },
      [&](const UserRecord& record) {
        // Under the record's lock still, so that the entries of two nodes' renames of one
        // user land in the order of the records.
        if (indexPath_.empty()) return;
        if (w.existed && std::memcmp(w.before.name, record.name, sizeof record.name) == 0 &&
            std::memcmp(w.before.alias, record.alias, sizeof record.alias) == 0) {
          stampIndex();
          return;
        }
        w.indexFailed =
            !WriteUserIndexEntryInPlace(indexPath_, recordNumber, record.name, record.alias, rebuild, &w.indexError);
      });
  if (!w.written) {
    failed(w);
    return w;
  }
  // An index too short for the record is rebuilt from every record: after the lock, since the
  // rebuild reads this one too.
  if (rebuild) w.indexFailed = !WriteUserIndex(file_.path(), indexPath_, &w.indexError);
  return w;
}

UserWrite UserStore::write(int recordNumber, const UserRecord* baseline, const UserRecord& mine,
                           std::string_view who) const {
  std::vector<const UserField*> overwritten;
  UserWrite w = change(recordNumber, who, [&](UserRecord& record, bool exists) {
    if (exists && baseline)
      overwritten = MergeUserRecord(*baseline, mine, record);
    else
      record = mine;
  });
  w.overwritten = std::move(overwritten);
  return w;
}

UserWrite UserStore::add(const UserRecord& record, std::string_view who,
                         const std::function<bool(int records)>& accept) const {
  UserWrite w;
  w.after = record;
  bool lineWritten = false;
  const int number = file_.append(
      record,
      [&](int n) {
        // Under the lock on the file's end, which no reader takes: a rebuild may read here.
        if (!indexPath_.empty())
          w.indexFailed = !WriteUserIndexEntry(file_.path(), indexPath_, n, record.name, record.alias, &w.indexError);
      },
      accept,
      [&](int n) { return journal(w, n, who, nullptr, record, lineWritten, false) != UserFile::Journaled::refused; },
      [&] { takeBack(w, lineWritten); });
  w.recordNumber = number;
  w.written = number >= 0;
  w.refused = number == UserFile::kAppendRefused;
  if (!w.written && !w.refused) failed(w);
  return w;
}

}  // namespace bbshost
