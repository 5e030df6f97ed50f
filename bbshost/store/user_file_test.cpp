#include "bbshost/store/user_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "bbshost/store/user_index_file.h"
#include "tests/harness.h"

namespace {

class UserFileReplacedTest : public ModuleTest {
 protected:
  // What a backup or restore tool does: the new file is written beside the old one and
  // renamed over it, so that the old file lives on behind any descriptor still open on it.
  void restore(const std::vector<UserRecord>& users) {
    std::string bytes;
    for (const auto& u : users) bytes.append(reinterpret_cast<const char*>(&u), sizeof u);
    writeFile("Users.Bbs.new", bytes);
    ASSERT_EQ(std::rename(path("Users.Bbs.new").c_str(), path("Users.Bbs").c_str()), 0);
  }
};

// The node notices the new file before its next read and its next write, and its save lands
// in the new file merged with what the new file holds.
TEST_F(UserFileReplacedTest, ReadsAndWritesGoToTheFileThePathNamesNow) {
  writeUsers({makeUser("Anna"), makeUser("Bob")});
  UserRecord seen;
  ASSERT_EQ(node.readUser(&seen, 0), 0);  // the node has the old file open now

  UserRecord restored = makeUser("Anna");
  restored.level = 77;
  std::snprintf(restored.city, sizeof restored.city, "Restored");
  restore({restored, makeUser("Bob")});

  node.userFile().invalidate();  // past the read-ahead's short while
  UserRecord edited;
  ASSERT_EQ(node.readUser(&edited, 0), 0);
  EXPECT_STREQ(edited.city, "Restored");
  EXPECT_EQ(+edited.level, 77);

  std::snprintf(edited.comment, sizeof edited.comment, "edited after the restore");
  node.writeUser(&edited, 0);
  UserRecord stored = storedUser(0);
  EXPECT_STREQ(stored.city, "Restored");
  EXPECT_EQ(+stored.level, 77);
  EXPECT_STREQ(stored.comment, "edited after the restore");
  EXPECT_TRUE(logLines().empty()) << logLines().front();

  // Replaced again between a read and the save of it: the save goes to the newest file, and
  // only the field the node changed is taken from its copy.
  UserRecord bob;
  ASSERT_EQ(node.readUser(&bob, 1), 0);
  UserRecord newer = makeUser("Bob");
  newer.level = 5;
  restore({stored, newer});
  std::snprintf(bob.voicePhone, sizeof bob.voicePhone, "555-0101");
  node.writeUser(&bob, 1);
  EXPECT_EQ(+storedUser(1).level, 5);
  EXPECT_STREQ(storedUser(1).voicePhone, "555-0101");
}

// A file that is not a regular file is no user file: nothing is read from it, and a write
// fails rather than landing elsewhere.
TEST_F(UserFileReplacedTest, ADirectoryInItsPlaceIsNeitherReadNorWritten) {
  writeUsers({makeUser("Anna")});
  UserRecord anna;
  ASSERT_EQ(node.readUser(&anna, 0), 0);
  ASSERT_EQ(std::remove(path("Users.Bbs").c_str()), 0);
  ASSERT_EQ(mkdir(path("Users.Bbs").c_str(), 0755), 0);
  node.userFile().invalidate();
  EXPECT_EQ(node.readUser(&anna, 0), -1);
  EXPECT_FALSE(node.userFile().write(0, anna));
}

class UserFileCountTest : public ModuleTest {};

// Record counts of huge sparse files (the size costs no disk): counted in 64 bits, and the
// count handed to int32 record numbers never wraps.
TEST_F(UserFileCountTest, HugeSparseFilesAreCountedWithoutWrapping) {
  constexpr long long kMax = bbshost::UserFile::kMaxRecords;
  struct Case {
    const char* name;
    long long bytes;
    long long records;
    int count;
    bool tooLarge;
  } kCases[] = {
      {"three records and a part", 3 * USER_RECORD_SIZE + 100, 3, 3, false},
      {"as many as a record number reaches", kMax * USER_RECORD_SIZE, kMax, INT32_MAX, false},
      {"one more than that", (kMax + 1) * USER_RECORD_SIZE, kMax + 1, INT32_MAX, true},
      {"5 TB", 5000000000000LL, 5000000000000LL / USER_RECORD_SIZE, INT32_MAX, true},
  };
  const std::string users = path("Users.Bbs");
  for (const Case& c : kCases) {
    std::remove(users.c_str());
    int fd = open(users.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const int made = ftruncate(fd, static_cast<off_t>(c.bytes));
    const int error = errno;
    close(fd);
    if (made != 0)
      GTEST_SKIP() << "this file system cannot hold a sparse file of " << c.bytes << " bytes: " << std::strerror(error);
    bbshost::UserFile file(users);
    EXPECT_EQ(file.records(), c.records) << c.name;
    EXPECT_EQ(file.count(), c.count) << c.name;
    EXPECT_EQ(file.tooLarge(), c.tooLarge) << c.name;
    UserRecord last;
    std::memset(&last, 0xFF, sizeof last);
    EXPECT_TRUE(file.read(c.count - 1, last)) << c.name;
    EXPECT_EQ(last.level, 0) << c.name;  // a hole reads as zeros

    // The node hands modules no more records than their numbers reach, and says why.
    node.prepareModuleRun();
    EXPECT_EQ(node.vars().numUsers, c.count) << c.name;
  }
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);  // once, not at every module run
  EXPECT_NE(lines[0].find("records, more than record numbers reach"), std::string::npos) << lines[0];
}

class UserFileReadAheadTest : public ModuleTest {
 protected:
  UserFileReadAheadTest() {
    std::vector<UserRecord> users;
    for (int i = 0; i < 600; ++i) users.push_back(makeUser(("User " + std::to_string(i)).c_str()));
    writeUsers(users);
  }
  static void pastTheShortWhile() { usleep((bbshost::UserFile::kFreshMs + 20) * 1000); }
  bbshost::UserFile mine{path("Users.Bbs")}, otherNode{path("Users.Bbs")};
};

// A block serves reads past its short while only as long as nobody wrote the file: another
// node's write is seen, also one that came in the same tick of the kernel's clock as the read
// (the change time alone cannot tell that one).
TEST_F(UserFileReadAheadTest, AnUnchangedFileKeepsItsBlockAndAWriteIsSeen) {
  UserRecord r;
  uint64_t first = 0, again = 0;
  // The file was written a moment ago: its change time is from an earlier tick by now.
  usleep(20 * 1000);
  ASSERT_TRUE(mine.read(10, r, &first));
  pastTheShortWhile();
  ASSERT_TRUE(mine.read(11, r, &again));
  EXPECT_EQ(again, first) << "an unchanged file is read again";

  for (bool sameTick : {false, true}) {
    SCOPED_TRACE(sameTick ? "written right after the read" : "written after the short while");
    UserRecord before;
    ASSERT_TRUE(mine.read(12, before));
    UserRecord changed = before;
    std::snprintf(changed.city, sizeof changed.city, sameTick ? "Same tick" : "Later");
    if (!sameTick) pastTheShortWhile();
    ASSERT_TRUE(otherNode.write(12, changed));
    if (sameTick) {
      // Read again at once, then once the block would otherwise still be trusted.
      mine.invalidate();
      ASSERT_TRUE(mine.read(12, r));
      changed.level = 99;
      ASSERT_TRUE(otherNode.write(12, changed));
    }
    pastTheShortWhile();
    ASSERT_TRUE(mine.read(12, r));
    EXPECT_STREQ(r.city, changed.city);
    EXPECT_EQ(+r.level, +changed.level);
  }
}

// Paging back through the file reads a block that ends at the record, not a block per record;
// what the node read stays the base of its next write for the last few blocks.
TEST_F(UserFileReadAheadTest, PagingBackReadsABlockAtATimeAndKeepsWhatWasRead) {
  UserRecord r;
  uint64_t start = 0, block = 0;
  ASSERT_TRUE(mine.read(500, r, &start));
  const int lowest = 500 - bbshost::UserFile::kReadAhead;
  for (int n = 499; n >= lowest; --n) {
    ASSERT_TRUE(mine.read(n, r, &block));
    EXPECT_STREQ(r.name, ("User " + std::to_string(n)).c_str());
  }
  EXPECT_EQ(block, start + 1) << "one more block for a block's worth of records back";
  const UserRecord* held = mine.heldRecord(block, lowest);
  ASSERT_NE(held, nullptr);
  EXPECT_STREQ(held->name, ("User " + std::to_string(lowest)).c_str());
  EXPECT_EQ(mine.heldRecord(block, 520), nullptr) << "not in that block";

  // Blocks beyond the last few are reused, and what they held is no longer claimed.
  for (int n = 0; n < 600; n += bbshost::UserFile::kReadAhead / 2) {
    mine.invalidate();
    ASSERT_TRUE(mine.read(n, r));
  }
  EXPECT_EQ(mine.heldRecord(start, 500), nullptr);
}

class UserFileAppendTest : public ModuleTest {
 protected:
  // Every byte of the record says who wrote it: a record made of two writes shows.
  static UserRecord Stamped(int process, int i) {
    UserRecord u;
    std::memset(&u, static_cast<int>(1 + (process * 37 + i) % 250), sizeof u);
    std::snprintf(u.name, sizeof u.name, "Process %d Call %d", process, i);
    std::memset(u.alias, 0, sizeof u.alias);
    return u;
  }
};

// Two node processes adding users at once, each with the index entry written under the lock:
// every record there once, whole, at the number append gave back, and the index as a
// rebuild from the file makes it.
TEST_F(UserFileAppendTest, TwoProcessesAppendingAtOnceLoseNothing) {
  constexpr int kProcesses = 2;
  constexpr int kAppends = 1500;
  writeUsers({makeUser("Sysop Sam")});
  const std::string users = path("Users.Bbs"), index = path("UsersIdx.Bbs");
  ASSERT_TRUE(bbshost::WriteUserIndex(users, index));
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int k = 0; k < kProcesses; ++k) {
    const std::string numbers = path("numbers" + std::to_string(k));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      char byte;
      while (read(start[0], &byte, 1) < 0 && errno == EINTR) {
      }
      bbshost::UserFile file(users);
      std::FILE* out = std::fopen(numbers.c_str(), "w");
      if (!out) _exit(2);
      for (int i = 0; i < kAppends; ++i) {
        const UserRecord u = Stamped(k, i);
        bool indexed = false;
        const int n = file.append(
            u, [&](int number) { indexed = bbshost::WriteUserIndexEntry(users, index, number, u.name, u.alias); });
        if (n < 0 || !indexed) _exit(3);
        std::fprintf(out, "%d\n", n);
      }
      _exit(std::fclose(out) == 0 ? 0 : 4);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // both start now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  bbshost::UserFile file(users);
  ASSERT_EQ(file.count(), 1 + kProcesses * kAppends);
  for (int k = 0; k < kProcesses; ++k) {
    std::ifstream in(path("numbers" + std::to_string(k)));
    int n = 0, i = 0, previous = 0;
    for (; in >> n; ++i) {
      EXPECT_GT(n, previous) << "process " << k << " call " << i;
      previous = n;
      UserRecord stored;
      ASSERT_TRUE(file.read(n, stored));
      const UserRecord expected = Stamped(k, i);
      ASSERT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0)
          << "record " << n << " should be process " << k << " call " << i << ", holds " << stored.name;
    }
    EXPECT_EQ(i, kAppends) << "process " << k;
  }
  ASSERT_TRUE(bbshost::WriteUserIndex(users, path("rebuilt.idx")));
  const std::string written = readFile("UsersIdx.Bbs");
  EXPECT_EQ(written.size(), 8u * (1 + kProcesses * kAppends));
  EXPECT_TRUE(written == readFile("rebuilt.idx")) << "the index differs from the user file's";
}

// A short record left at the end gives its place to the appended one; a refusal writes
// nothing; the file's last record number is the limit.
TEST_F(UserFileAppendTest, AShortTailIsReplacedAndTheNumberIsReturned) {
  UserRecord a = makeUser("Anna");
  std::string bytes(reinterpret_cast<const char*>(&a), sizeof a);
  bytes += std::string(100, 'x');
  writeFile("Users.Bbs", bytes);
  bbshost::UserFile file(path("Users.Bbs"));
  int seen = -1;
  EXPECT_EQ(file.append(makeUser("Bob"), [&](int n) { seen = n; }), 1);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(readFile("Users.Bbs").size(), 2u * USER_RECORD_SIZE);
  EXPECT_STREQ(storedUser(1).name, "Bob");
  EXPECT_EQ(file.append(makeUser("Carla")), 2);
  EXPECT_STREQ(storedUser(2).name, "Carla");
  // Refused under the lock, seeing the records there are: nothing written, nothing run.
  int asked = -1;
  bool ran = false;
  EXPECT_EQ(file.append(
                makeUser("Dan"), [&](int) { ran = true; },
                [&](int records) {
                  asked = records;
                  return false;
                }),
            bbshost::UserFile::kAppendRefused);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(ran);
  EXPECT_EQ(file.count(), 3);

  // A file claiming every record number there is takes no more.
  const int fd = open(path("Full.Bbs").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const int made = ftruncate(fd, static_cast<off_t>(bbshost::UserFile::kMaxRecords) * USER_RECORD_SIZE);
  close(fd);
  if (made != 0) GTEST_SKIP() << "this file system cannot hold a sparse file that large";
  EXPECT_EQ(bbshost::UserFile(path("Full.Bbs")).append(makeUser("Too Many")), -1);
}

}  // namespace

namespace {

class UserFileWrittenTest : public ModuleTest {};

// update's journal runs under the record's lock with the record to write, before the write:
// the history line is on disk before the record, so a crash between them leaves no change
// without its line. A journal that says no writes nothing; nothing runs for a record that
// cannot be written at all.
TEST_F(UserFileWrittenTest, JournalRunsUnderTheRecordLockBeforeTheWrite) {
  writeUsers({makeUser("Anna"), makeUser("Bob")});
  bbshost::UserFile users(path("Users.Bbs"));
  int calls = 0;
  ASSERT_TRUE(users.update(
      1, [](UserRecord& r, bool) { r.level = 77; },
      [&](const UserRecord& r) {
        ++calls;
        EXPECT_EQ(+r.level, 77);
        EXPECT_NE(+storedUser(1).level, 77);  // not on disk yet
        const int fd = open(path("Users.Bbs").c_str(), O_RDWR);
        EXPECT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(USER_RECORD_SIZE);
        lock.l_len = USER_RECORD_SIZE;
        EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &lock), 0);
        EXPECT_EQ(lock.l_type, F_WRLCK);  // someone (this update) holds it
        close(fd);
        return true;
      }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(+storedUser(1).level, 77);

  int undone = 0;
  EXPECT_FALSE(users.update(
      0, [](UserRecord& r, bool) { r.level = 99; }, [&](const UserRecord&) { return false; }, [&] { ++undone; }));
  EXPECT_NE(+storedUser(0).level, 99);
  EXPECT_EQ(undone, 0);  // nothing was written to take back
  EXPECT_FALSE(users.update(
      5, [](UserRecord&, bool) {}, [&](const UserRecord&) { return ++calls > 0; }));
  EXPECT_EQ(calls, 1);
}

// written runs once the record is on disk, the record's lock still held, so that what follows
// the write (the index entry) lands in the order of the writes; never for a write that did
// not happen.
TEST_F(UserFileWrittenTest, WrittenRunsUnderTheRecordLockAfterTheWrite) {
  writeUsers({makeUser("Anna"), makeUser("Bob")});
  bbshost::UserFile users(path("Users.Bbs"));
  auto lockedByOthers = [&](int record) {
    const int fd = open(path("Users.Bbs").c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(record) * USER_RECORD_SIZE;
    lock.l_len = USER_RECORD_SIZE;
    EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &lock), 0);
    close(fd);
    return lock.l_type == F_WRLCK;
  };
  int calls = 0;
  ASSERT_TRUE(users.update(
      1, [](UserRecord& r, bool) { r.level = 66; }, [](const UserRecord&) { return true; }, {},
      [&](const UserRecord& r) {
        ++calls;
        EXPECT_EQ(+r.level, 66);
        EXPECT_EQ(+storedUser(1).level, 66);  // on disk by now
        EXPECT_TRUE(lockedByOthers(1));
      }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(lockedByOthers(1));
  EXPECT_FALSE(users.update(
      0, [](UserRecord& r, bool) { r.level = 99; }, [](const UserRecord&) { return false; }, {},
      [&](const UserRecord&) { ++calls; }));
  EXPECT_FALSE(users.update(
      5, [](UserRecord&, bool) {}, {}, {}, [&](const UserRecord&) { ++calls; }));
  EXPECT_EQ(calls, 1);
}

// scan shows every record as read() reads it, once and in order, in stretches of at most
// kScanRecords that start on a page; it stops where visit says and ends at a record the file
// does not have; what the read-ahead blocks held stays theirs.
TEST_F(UserFileReadAheadTest, ScanShowsEachRecordOnceInOrderAndStopsWhereAsked) {
  constexpr int kScan = bbshost::UserFile::kScanRecords;
  struct Case {
    const char* name;
    int first, count;
    int stopAt;  // -1: never
    int result, visited;
  } kCases[] = {
      {"the whole file", 0, 600, -1, 600, 600},
      {"across two reads", kScan - 2, 4, -1, kScan + 2, 4},
      {"stopped at the first record of the second read", 0, 600, kScan, kScan, kScan + 1},
      {"stopped at the last record of the first read", 3, 600, kScan + 2, kScan + 2, kScan},
      {"nothing asked", 7, 0, -1, 7, 0},
      {"on past the end", 590, 20, -1, -1, 10},
      {"from the end", 600, 1, -1, -1, 0},
      {"before the first", -1, 2, -1, -1, 0},
  };
  UserRecord r;
  uint64_t block = 0;
  ASSERT_TRUE(mine.read(3, r, &block));
  for (const auto& c : kCases) {
    std::vector<int> seen;
    const int result = mine.scan(c.first, c.count, [&](int first, const UserRecord* records, int n) {
      EXPECT_LE(n, kScan) << c.name;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(records) % 4096, 0u) << c.name << ": a read into a page";
      for (int i = 0; i < n; ++i) {
        seen.push_back(first + i);
        EXPECT_STREQ(records[i].name, ("User " + std::to_string(first + i)).c_str()) << c.name;
        if (first + i == c.stopAt) return i;
      }
      return n;
    });
    EXPECT_EQ(result, c.result) << c.name;
    ASSERT_EQ(seen.size(), static_cast<size_t>(c.visited)) << c.name;
    for (size_t j = 0; j < seen.size(); ++j) ASSERT_EQ(seen[j], c.first + static_cast<int>(j)) << c.name;
  }
  const UserRecord* held = mine.heldRecord(block, 3);
  ASSERT_NE(held, nullptr) << "the read-ahead block stays";
  EXPECT_STREQ(held->name, "User 3");
  mine.releaseScanBuffer();
  EXPECT_EQ(mine.scan(0, 600, [](int, const UserRecord*, int n) { return n; }), 600) << "and scans again after";
}

// scan reads what the file holds now: a record another node wrote since the last scan, or
// since the read-ahead block that holds it was read, is shown as written.
TEST_F(UserFileReadAheadTest, ScanSeesWhatAnotherNodeWroteAtOnce) {
  UserRecord r;
  ASSERT_TRUE(mine.read(300, r));
  const auto nameAt = [&](int n) {
    std::string name;
    mine.scan(n, 1, [&](int, const UserRecord* records, int) {
      name = records[0].name;
      return 0;
    });
    return name;
  };
  EXPECT_EQ(nameAt(300), "User 300");
  UserRecord changed = r;
  std::snprintf(changed.name, sizeof changed.name, "Renamed");
  ASSERT_TRUE(otherNode.write(300, changed));
  EXPECT_EQ(nameAt(300), "Renamed");
}

}  // namespace

namespace {

class UserFileRecordsTest : public ModuleTest {};

// readRecords gives the records as read() does, back to back; at the end of the file only the
// whole records there are; a short record at the end does not count.
TEST_F(UserFileRecordsTest, RecordsBackToBackAndOnlyWholeOnes) {
  std::vector<UserRecord> users;
  for (const char* name : {"Anna", "Bob", "Carla", "Dirk", "Eva"}) users.push_back(makeUser(name));
  writeUsers(users);
  {
    std::ofstream tail(path("Users.Bbs"), std::ios::binary | std::ios::app);
    tail << std::string(100, 'x');
  }
  bbshost::UserFile file(path("Users.Bbs"));
  bbshost::AlignedBuffer bytes;
  struct Case {
    int first, count, records;
  } kCases[] = {{1, 3, 3}, {0, 5, 5}, {3, 10, 2}, {5, 4, 0}, {9, 1, 0}, {2, 0, 0}, {-1, 2, -1}, {0, -1, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.count));
    bytes.resize(7);
    std::memset(bytes.data(), 0xEE, bytes.size());
    ASSERT_EQ(file.readRecords(c.first, c.count, bytes), c.records);
    if (c.records < 0) continue;
    // Where the kernel copies to: on a page, so that the copy runs at its full speed.
    if (c.records > 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % bbshost::AlignedBuffer::kAlignment, 0u);
    }
    ASSERT_EQ(bytes.size(), static_cast<size_t>(c.records) * USER_RECORD_SIZE);
    for (int i = 0; i < c.records; ++i) {
      UserRecord one;
      ASSERT_TRUE(file.read(c.first + i, one));
      EXPECT_EQ(std::memcmp(bytes.data() + static_cast<size_t>(i) * USER_RECORD_SIZE, &one, sizeof one), 0) << i;
    }
  }
  std::remove(path("Users.Bbs").c_str());
  EXPECT_EQ(bbshost::UserFile(path("Users.Bbs")).readRecords(0, 1, bytes), -1);
}

// A write past the end, which would leave a hole of zero records, is refused with the record's
// number as the sysop reads it everywhere else, from 1; the one right after the end is added.
TEST_F(UserFileRecordsTest, AWritePastTheEndNamesTheRecordFromOne) {
  writeUsers({makeUser("Anna"), makeUser("Bob"), makeUser("Carla")});
  const bbshost::UserFile file(path("Users.Bbs"));
  EXPECT_FALSE(file.write(5, makeUser("Far")));
  EXPECT_EQ(file.error(), path("Users.Bbs") + ": no record 6 (it holds 3)");
  EXPECT_EQ(file.count(), 3);
  EXPECT_TRUE(file.write(3, makeUser("Dirk"))) << file.error();
  EXPECT_EQ(file.count(), 4);
}

}  // namespace

namespace {

// A file's own writes go into its read-ahead block instead of making it read the block again.
class UserFileKeptBlockTest : public ModuleTest {
 protected:
  UserFileKeptBlockTest() {
    std::vector<UserRecord> users;
    for (int i = 0; i < 300; ++i) users.push_back(makeUser(("User " + std::to_string(i)).c_str()));
    writeUsers(users);
  }
  // What a file that has read nothing yet gets: the file as it is.
  UserRecord fresh(int n) const {
    UserRecord r;
    EXPECT_TRUE(bbshost::UserFile(path("Users.Bbs")).read(n, r)) << n;
    return r;
  }
  static std::string city(const UserRecord& r) { return r.city; }
  bbshost::UserFile mine{path("Users.Bbs")}, otherNode{path("Users.Bbs")};
};

// After each write the block gives every record as a fresh read of the file does: the record
// written (with another node's change of it merged in under the lock) and its neighbours, at
// the block's first and last record and past its end.
TEST_F(UserFileKeptBlockTest, AfterAWriteTheBlockReadsAsTheFileDoes) {
  constexpr int kFirst = 100, kLast = kFirst + bbshost::UserFile::kReadAhead - 1;
  struct Case {
    const char* name;
    int record;
    bool otherNodeFirst;  // another node changes the record's comment before this write
  } kCases[] = {
      {"the block's first record", kFirst, false},
      {"the block's last record", kLast, false},
      {"past the block's end", kLast + 1, false},
      {"the same record again", kFirst, false},
      {"after another node's write of it", kFirst + 5, true},
      {"the last again, after another node's write", kLast, true},
  };
  UserRecord r;
  ASSERT_TRUE(mine.read(kFirst, r));  // the block: kFirst to kLast
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ++round;
    if (c.otherNodeFirst) {
      ASSERT_TRUE(otherNode.update(
          c.record, [&](UserRecord& u, bool) { std::snprintf(u.comment, sizeof u.comment, "other %d", round); }));
    }
    ASSERT_TRUE(mine.update(c.record, [&](UserRecord& u, bool) {
      std::snprintf(u.city, sizeof u.city, "City %d", round);
    })) << mine.error();
    for (int n : {kFirst, c.record, kLast, kFirst + 5}) {
      ASSERT_TRUE(mine.read(n, r));
      const UserRecord file = fresh(n);
      EXPECT_EQ(std::memcmp(&r, &file, sizeof r), 0) << "record " << n << ": " << city(r) << " / " << city(file);
    }
    EXPECT_EQ(city(fresh(c.record)), "City " + std::to_string(round));
    if (c.otherNodeFirst) {
      EXPECT_STREQ(fresh(c.record).comment, ("other " + std::to_string(round)).c_str());
    }
  }
}

// What a node read stays the base of its next merge: under the number a read gave, a record
// is as it was read, even after this file wrote it since (a console's change between a
// module's read and its save must survive the save); under the number a later read gave, as
// that read gave it. After kWritesKept writes the block is read again, and what was read
// under the old numbers is still held.
TEST_F(UserFileKeptBlockTest, WhatWasReadStaysWhatARememberedNumberGives) {
  UserRecord r;
  uint64_t asRead = 0, afterOne = 0, afterTwo = 0;
  ASSERT_TRUE(mine.read(10, r, &asRead));
  const std::string readCity = city(r);
  ASSERT_TRUE(mine.update(10, [](UserRecord& u, bool) { std::snprintf(u.city, sizeof u.city, "One"); }));
  ASSERT_TRUE(mine.read(10, r, &afterOne));
  ASSERT_TRUE(mine.update(10, [](UserRecord& u, bool) { std::snprintf(u.city, sizeof u.city, "Two"); }));
  ASSERT_TRUE(mine.read(10, r, &afterTwo));
  EXPECT_EQ(city(r), "Two");
  struct Case {
    const char* name;
    const uint64_t& number;
    int record;
    std::string city;
  } kCases[] = {
      {"as first read", asRead, 10, readCity},
      {"after the first write", afterOne, 10, "One"},
      {"after the second write", afterTwo, 10, "Two"},
      {"a record never written, under the first number", asRead, 11, city(fresh(11))},
  };
  auto check = [&](const char* when) {
    for (const Case& c : kCases) {
      const UserRecord* held = mine.heldRecord(c.number, c.record);
      ASSERT_NE(held, nullptr) << c.name << ", " << when;
      EXPECT_EQ(city(*held), c.city) << c.name << ", " << when;
    }
  };
  check("while the block is kept current");
  for (int n = 20; n < 20 + bbshost::UserFile::kWritesKept; ++n)
    ASSERT_TRUE(mine.update(n, [](UserRecord& u, bool) { std::snprintf(u.city, sizeof u.city, "Many"); }));
  check("once the block has taken as many writes as it keeps");
  // The reads above came from the one block unless the read-ahead's short while passed
  // between them (a very slow run): then the block read next may be that first one.
  if (mine.heldRecord(asRead, 11) != mine.heldRecord(afterTwo, 11))
    GTEST_SKIP() << "the reads took longer than the read-ahead's short while";
  uint64_t again = 0;
  ASSERT_TRUE(mine.read(20, r, &again));
  EXPECT_EQ(city(r), "Many");
  EXPECT_EQ(mine.heldRecord(again, 10), nullptr) << "read again, from the record on";
  check("after the block was read again");
}

// A file replaced between a read and a write: the write goes to the new file, and the block of
// the old one serves no read after it.
TEST_F(UserFileKeptBlockTest, AReplacedFileLeavesNoBlockOfTheOldOne) {
  UserRecord r;
  ASSERT_TRUE(mine.read(0, r));
  std::vector<UserRecord> restored;
  for (int i = 0; i < 300; ++i) {
    restored.push_back(makeUser(("Restored " + std::to_string(i)).c_str()));
  }
  std::string bytes;
  for (const auto& u : restored) bytes.append(reinterpret_cast<const char*>(&u), sizeof u);
  writeFile("Users.Bbs.new", bytes);
  ASSERT_EQ(std::rename(path("Users.Bbs.new").c_str(), path("Users.Bbs").c_str()), 0);
  ASSERT_TRUE(mine.update(1, [](UserRecord& u, bool) { std::snprintf(u.city, sizeof u.city, "After"); }));
  EXPECT_STREQ(storedUser(1).name, "Restored 1");
  EXPECT_STREQ(storedUser(1).city, "After");
  for (int n : {1, 2}) {
    ASSERT_TRUE(mine.read(n, r));
    EXPECT_STREQ(r.name, ("Restored " + std::to_string(n)).c_str());
  }
}

}  // namespace
