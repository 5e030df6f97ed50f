// One record write and its history line against their floor, on a board of 2,000 users in a
// directory on disk ($KALDERUS_BENCH_DIR, else /tmp): Users.Bbs, UsersIdx.Bbs, UserHist.Log.
//
// The floor is what any write of one record under its lock must do: an exclusive lock on the
// record's bytes, pread of them, pwrite of them, the lock let go, through a descriptor of its
// own on the same Users.Bbs. The history line's own floor: an exclusive lock on a file opened
// with O_APPEND, one write of a line as long as the history's, the lock let go.
//
// Each measure is timed operation by operation, from the call to its return, and summed over
// a batch of kBatch operations on records 7 apart (so that writes go to different records and
// now and then to another read-ahead block):
//   the write alone    Node::writeUser of a record the node read just before (the read not
//                      timed), one field changed, on a node that keeps no history: the merge
//                      under the lock, the replaced-file check, the index kept in step;
//   the editor's save  what the user editor's save and its next look at the record cost:
//                      HostReadUser, a field changed, HostWriteUser, through the node's service
//                      table as the module calls it, the read and the write timed together;
//   with the history   the write alone on a node that keeps UserHist.Log (a line a write);
//   the history line   UserHistoryLine building the line of such a write and
//                      UserHistory::appendLine appending it; against the record's floor,
//                      and against the line's own floor with each part on its own.
// A round times a floor batch, a measure's batch, a floor batch, the next measure's batch, and
// so on: each measure's ratio is its batch against the mean of the floor batches right before
// and after it. The median of kRounds rounds' ratios is printed beside its target. Nothing is
// asserted.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/store/user_history.h"
#include "host/host_api.h"
#include "live_node.h"

namespace {

using bench::Clock;

constexpr int kUsers = 2000;
constexpr int kRounds = 15;
constexpr int kBatch = 200;

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int RecordAt(int start, int i) { return (start + i * 7) % kUsers; }

struct BenchNode {
  bbshost::ScriptedLine line;
  bbshost::FakeClock clock{1798000000};
  bbshost::Node node{line, clock};
  BenchNode(const std::string& dir, bool history) {
    node.setUserFile(dir + "Users.Bbs");
    node.setUserIndex(dir + "UsersIdx.Bbs");
    node.setLogFile("/dev/null");
    node.setWriter("command line bench");
    if (history) node.setUserHistory(bbshost::UserHistory(dir + "UserHist.Log"), 0);
  }
  // The write alone: each record read (not timed), its level changed, written (timed).
  double writes(int start) {
    double us = 0;
    for (int i = 0; i < kBatch; ++i) {
      const int n = RecordAt(start, i);
      UserRecord u;
      if (node.readUser(&u, n) != 0) std::abort();
      u.level = static_cast<uint16_t>(u.level + 1);
      const auto t = Clock::now();
      node.writeUser(&u, n);
      us += Us(Clock::now() - t);
      if (node.lastWriteFailed()) std::abort();
    }
    return us;
  }
  // The editor's save: read, change, write through the table, all of it timed.
  double saves(int start) {
    const HostApi* api = node.api();
    double us = 0;
    for (int i = 0; i < kBatch; ++i) {
      const int n = RecordAt(start, i);
      UserRecord u;
      const auto t = Clock::now();
      if (api->readUser(&u, n) != 0) std::abort();
      u.level = static_cast<uint16_t>(u.level + 1);
      api->writeUser(&u, n);
      us += Us(Clock::now() - t);
      if (node.lastWriteFailed()) std::abort();
    }
    return us;
  }
};

// Lock, pread, pwrite, unlock of each record, through a descriptor of its own.
struct RecordFloor {
  bbshost::Fd fd;
  explicit RecordFloor(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (!fd.ok()) std::abort();
  }
  double batch(int start) const {
    double us = 0;
    UserRecord u;
    for (int i = 0; i < kBatch; ++i) {
      const off_t at = static_cast<off_t>(RecordAt(start, i)) * USER_RECORD_SIZE;
      const auto t = Clock::now();
      if (!bbshost::LockRange(fd.get(), F_WRLCK, at, USER_RECORD_SIZE)) std::abort();
      if (bbshost::PreadFull(fd.get(), &u, sizeof u, at) != static_cast<ssize_t>(sizeof u)) std::abort();
      if (!bbshost::PwriteFull(fd.get(), &u, sizeof u, at)) std::abort();
      bbshost::LockRange(fd.get(), F_UNLCK, at, USER_RECORD_SIZE);
      us += Us(Clock::now() - t);
    }
    return us;
  }
};

// Lock, one O_APPEND write of the line, unlock; the file emptied between batches (not timed).
struct LineFloor {
  bbshost::Fd fd;
  explicit LineFloor(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {
    if (!fd.ok()) std::abort();
  }
  double batch(const std::string& line) const {
    if (ftruncate(fd.get(), 0) != 0) std::abort();
    double us = 0;
    for (int i = 0; i < kBatch; ++i) {
      const auto t = Clock::now();
      if (!bbshost::LockRange(fd.get(), F_WRLCK, 0, 0)) std::abort();
      if (!bbshost::WriteFull(fd.get(), line.data(), line.size())) std::abort();
      bbshost::LockRange(fd.get(), F_UNLCK, 0, 0);
      us += Us(Clock::now() - t);
    }
    return us;
  }
};

// The history line of a level changed, built and appended as a write does.
struct HistoryLines {
  bbshost::UserHistory history;
  UserRecord before{}, after{};
  std::string last;
  explicit HistoryLines(const std::string& path, const std::string& userFile) : history(path) {
    if (!bbshost::UserFile(userFile).read(1, before)) std::abort();
    after = before;
  }
  // Both parts of a line timed (which: 3), or one of them: 1 building it, 2 appending it.
  double batch(int salt, int which = 3) {
    double us = 0;
    for (int i = 0; i < kBatch; ++i) {
      after.level = static_cast<uint16_t>(before.level + 1 + (salt + i) % 100);
      auto t = Clock::now();
      last = bbshost::UserHistoryLine(1798000000 + i, 0, "command line bench", 1, &before, after);
      if (which & 1) us += Us(Clock::now() - t);
      t = Clock::now();
      if (!history.appendLine(last)) std::abort();
      if (which & 2) us += Us(Clock::now() - t);
    }
    return us;
  }
};

struct Measure {
  const char* label;
  const char* target;
  std::vector<double> ratios, us;
  void add(double batchUs, double floorBefore, double floorAfter) {
    ratios.push_back(batchUs / ((floorBefore + floorAfter) / 2));
    us.push_back(batchUs / kBatch);
  }
  void print() const {
    std::printf("  %-42s %6.2f us  %5.2f x its floor  (target %s)\n", label, bench::Percentile(us, 0.5),
                bench::Percentile(ratios, 0.5), target);
  }
};

}  // namespace

int main() {
  bench::TempDir dir;
  const std::string users = dir.path + "Users.Bbs";
  {
    std::vector<UserRecord> records(kUsers);
    for (int i = 0; i < kUsers; ++i) {
      std::memset(&records[i], 0, sizeof records[i]);
      std::snprintf(records[i].name, sizeof records[i].name, "Bench User %05d", i);
      std::snprintf(records[i].city, sizeof records[i].city, "Utrecht");
      records[i].level = 10;
    }
    std::FILE* f = std::fopen(users.c_str(), "wb");
    if (!f || std::fwrite(records.data(), sizeof(UserRecord), records.size(), f) != records.size()) std::abort();
    std::fclose(f);
    if (!bbshost::WriteUserIndex(users, dir.path + "UsersIdx.Bbs")) std::abort();
  }
  BenchNode plain(dir.path, false), keeping(dir.path, true);
  const RecordFloor recordFloor(users);
  HistoryLines lines(dir.path + "Lines.Log", users);
  const LineFloor lineFloor(dir.path + "Floor.Log");

  Measure alone{"the write alone (Node::writeUser)", "<= 2 x", {}, {}};
  Measure save{"the editor's save (read, change, write)", "<= 2 x", {}, {}};
  Measure withHistory{"the write with its history line", "<= 3 x", {}, {}};
  Measure line{"the history line (build, append)", "with the write <= 3 x", {}, {}};
  Measure lineOwn{"the history line against its own floor", "none: near it", {}, {}};
  Measure building{"  of it: building the line", "none", {}, {}};
  Measure appending{"  of it: appending the line", "none", {}, {}};

  // A warm-up of each, not counted.
  recordFloor.batch(0);
  plain.writes(0);
  plain.saves(0);
  keeping.writes(0);
  lines.batch(0);
  lineFloor.batch(lines.last);

  for (int r = 0; r < kRounds; ++r) {
    const int start = r * 31;
    double before = recordFloor.batch(start);
    auto next = [&](Measure& m, double batchUs) {
      const double after = recordFloor.batch(start + 1);
      m.add(batchUs, before, after);
      before = after;
    };
    next(alone, plain.writes(start + 2));
    next(save, plain.saves(start + 3));
    next(withHistory, keeping.writes(start + 4));
    next(line, lines.batch(r));
    // The line against its own floor, right before and after.
    const double ownBefore = lineFloor.batch(lines.last);
    const double lineUs = lines.batch(r + 50);
    const double ownAfter = lineFloor.batch(lines.last);
    lineOwn.add(lineUs, ownBefore, ownAfter);
    const double buildUs = lines.batch(r + 100, 1);
    const double ownNext = lineFloor.batch(lines.last);
    building.add(buildUs, ownAfter, ownNext);
    appending.add(lines.batch(r + 150, 2), ownNext, lineFloor.batch(lines.last));
  }

  std::vector<double> floorUs;
  for (int i = 0; i < 5; ++i) floorUs.push_back(recordFloor.batch(i * 3) / kBatch);
  std::printf("a record write on %d users, median of %d rounds of %d, each against the floor beside it:\n", kUsers,
              kRounds, kBatch);
  std::printf("  %-42s %6.2f us\n", "floor: lock, pread, pwrite, unlock", bench::Percentile(floorUs, 0.5));
  alone.print();
  save.print();
  withHistory.print();
  line.print();
  lineOwn.print();
  building.print();
  appending.print();
  std::printf("  (the history line is %zu bytes; its own floor: lock, one O_APPEND write, unlock)\n",
              lines.last.size());
  return 0;
}
