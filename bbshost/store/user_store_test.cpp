#include "bbshost/store/user_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbshost/store/user_index_file.h"
#include "tests/hang_guard.h"
#include "tests/harness.h"
#include "tests/small_disk.h"

namespace {

class UserStoreTest : public ModuleTest {
 protected:
  UserStoreTest() {
    store.setFile(path("Users.Bbs"));
    store.setIndex(path("UsersIdx.Bbs"));
    store.setHistory(bbshost::UserHistory(path("UserHist.Log")), 5);
  }
  // Anna and Bob, their index, no history.
  void twoUsers() {
    writeUsers({makeUser("Anna"), makeUser("Bob")});
    ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
    std::remove(path("UserHist.Log").c_str());
  }
  // What another node writes meanwhile.
  void elsewhere(int n, const std::function<void(UserRecord&)>& change) {
    UserRecord u = storedUser(n);
    change(u);
    ASSERT_TRUE(bbshost::UserFile(path("Users.Bbs")).write(n, u));
  }
  std::vector<bbshost::UserHistoryEntry> history() const { return bbshost::ReadUserHistory(path("UserHist.Log"), -1); }
  static std::string names(const std::vector<const bbshost::UserField*>& fields) { return bbshost::FieldNames(fields); }

  bbshost::UserStore store{clock};
};

// One call says what the write did, and the file, its history and its index hold just that:
// a writer that read the record changes only its own fields in it; one that did not writes
// the record whole; a record at the end is added.
TEST_F(UserStoreTest, AWriteSaysWhatItDidAndTheFilesHoldIt) {
  struct Case {
    const char* name;
    int record;
    bool read;                               // the writer read the record before the other node wrote
    std::function<void(UserRecord&)> other;  // the other node's change, none when empty
    std::function<void(UserRecord&)> mine;
    bool existed;
    std::string overwritten;  // FieldNames of what the writer's value went over
    int level;                // in the file afterwards
    std::string comment;
  } kCases[] = {
      {"read first: only its own field goes in", 1, true,
       [](UserRecord& u) { std::snprintf(u.comment, sizeof u.comment, "from elsewhere"); },
       [](UserRecord& u) { u.level = 20; }, true, "", 20, "from elsewhere"},
      {"both changed the level: the writer's wins and says so", 1, true, [](UserRecord& u) { u.level = 30; },
       [](UserRecord& u) { u.level = 20; }, true, "level", 20, ""},
      {"never read: written whole", 1, false,
       [](UserRecord& u) { std::snprintf(u.comment, sizeof u.comment, "from elsewhere"); },
       [](UserRecord& u) { u.level = 20; }, true, "", 20, ""},
      {"at the end: added",
       2,
       false,
       {},
       [](UserRecord& u) {
         u = makeUser("Carla");
         u.level = 20;
       },
       false,
       "",
       20,
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    twoUsers();
    UserRecord read = c.record < 2 ? storedUser(c.record) : UserRecord{};
    if (c.other) elsewhere(c.record, c.other);
    const UserRecord inFile = storedUser(c.record);
    UserRecord mine = read;
    c.mine(mine);
    const bbshost::UserWrite w = store.write(c.record, c.read ? &read : nullptr, mine, "sysop Sam");
    ASSERT_TRUE(w.written) << w.error;
    EXPECT_TRUE(w.error.empty()) << w.error;
    EXPECT_EQ(w.recordNumber, c.record);
    EXPECT_EQ(w.existed, c.existed);
    EXPECT_EQ(std::memcmp(&w.before, &inFile, sizeof inFile), 0) << "before is what the file held";
    const UserRecord stored = storedUser(c.record);
    EXPECT_EQ(std::memcmp(&w.after, &stored, sizeof stored), 0) << "after is what the file holds";
    EXPECT_EQ(names(w.overwritten), c.overwritten);
    EXPECT_EQ(+stored.level, c.level);
    EXPECT_STREQ(stored.comment, c.comment.c_str());
    EXPECT_EQ(w.history, bbshost::UserWrite::History::written);
    EXPECT_FALSE(w.lineLeft);
    EXPECT_FALSE(w.indexFailed) << w.indexError;

    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].node, 5);
    EXPECT_EQ(entries[0].who, "sysop Sam");
    EXPECT_EQ(entries[0].recordNumber, c.record);
    EXPECT_EQ(entries[0].added, !c.existed);
    const UserRecord after = entries[0].after(), kept = bbshost::WithoutPassword(stored);
    EXPECT_EQ(std::memcmp(&after, &kept, sizeof kept), 0) << "the line says what the file holds";

    std::vector<UserIndexEntry> index;
    ASSERT_EQ(bbshost::ReadUserIndex(path("UsersIdx.Bbs"), 10, index), 0);
    ASSERT_EQ(index.size(), static_cast<size_t>(std::max(c.record + 1, 2)));
    EXPECT_EQ(index[static_cast<size_t>(c.record)].nameCrc, bbshost::UserNameChecksum(stored.name));
  }

  // The same write again changes nothing: no line.
  UserRecord again = storedUser(2);
  const bbshost::UserWrite w = store.write(2, &again, again, "sysop Sam");
  EXPECT_TRUE(w.written);
  EXPECT_EQ(history().size(), 1u);
}

// An index that does not reach the record is rebuilt from every record, this one with it.
// The rebuild reads the user file, so it must wait until the record's lock is let go: under
// it, the rebuild's read would wait on this very write for ever.
TEST_F(UserStoreTest, AnIndexTooShortIsRebuiltAfterTheLock) {
  writeUsers({makeUser("Anna"), makeUser("Bob"), makeUser("Carla"), makeUser("Dirk")});
  ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  const std::string whole = readFile("UsersIdx.Bbs");
  writeFile("UsersIdx.Bbs", whole.substr(0, 8));  // Anna's entry alone
  UserRecord dirk = storedUser(3);
  std::snprintf(dirk.name, sizeof dirk.name, "Dirk Renamed");
  bbshost::UserWrite w;
  {
    HangGuard guard("a write whose index is rebuilt under the record's lock");
    w = store.write(3, nullptr, dirk, "sysop Sam");
  }
  ASSERT_TRUE(w.written) << w.error;
  EXPECT_FALSE(w.indexFailed) << w.indexError;
  ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("rebuilt.idx")));
  EXPECT_EQ(readFile("UsersIdx.Bbs"), readFile("rebuilt.idx"));
  EXPECT_EQ(readFile("UsersIdx.Bbs").size(), 4u * 8);
}

// A record the disk cannot take is not there, and neither is its history line: the line went
// first and is taken back. A history line that cannot be written stops the record before it
// is written. Each says why; the files are as they were.
TEST_F(UserStoreTest, AWriteThatFailsLeavesNeitherRecordNorLine) {
  const std::string tooLarge = std::strerror(EFBIG);
  struct Case {
    const char* name;
    bool historyDirectory;  // else a file size limit a few bytes past the user file's end
    std::function<bbshost::UserWrite()> write;
    bbshost::UserWrite::History history;
    std::string error;  // the beginning of the result's error, then the reason in it
    std::string reason;
  } kCases[] = {
      {"a new user past the limit", false, [&] { return store.add(makeUser("Carla"), "registration"); },
       bbshost::UserWrite::History::written, path("Users.Bbs") + ": ", tooLarge},
      {"a module's record at the end past the limit", false,
       [&] { return store.write(2, nullptr, makeUser("Carla"), "sysop Sam"); }, bbshost::UserWrite::History::written,
       path("Users.Bbs") + ": ", tooLarge},
      {"a history that is a directory", true,
       [&] {
         UserRecord bob = storedUser(1);
         bob.level = 99;
         return store.write(1, nullptr, bob, "sysop Sam");
       },
       bbshost::UserWrite::History::failed, "its history line cannot be written: " + path("UserHist.Log") + ": ",
       std::strerror(EISDIR)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    twoUsers();
    writeFile("UserHist.Log", "");
    if (c.historyDirectory) {
      std::remove(path("UserHist.Log").c_str());
      ASSERT_EQ(mkdir(path("UserHist.Log").c_str(), 0700), 0);
    }
    const std::string users = readFile("Users.Bbs"), index = readFile("UsersIdx.Bbs");
    bbshost::UserWrite w;
    if (c.historyDirectory) {
      w = c.write();
    } else {
      FileSizeLimit limit(users.size() + 100);
      w = c.write();
    }
    EXPECT_FALSE(w.written);
    EXPECT_FALSE(w.refused);
    EXPECT_EQ(w.history, c.history);
    EXPECT_EQ(w.error.rfind(c.error, 0), 0u) << w.error;
    EXPECT_NE(w.error.find(c.reason, c.error.size()), std::string::npos) << w.error;
    EXPECT_FALSE(w.lineLeft);
    EXPECT_EQ(readFile("Users.Bbs"), users);
    EXPECT_EQ(readFile("UsersIdx.Bbs"), index);
    if (c.historyDirectory)
      ASSERT_EQ(rmdir(path("UserHist.Log").c_str()), 0);
    else
      EXPECT_EQ(readFile("UserHist.Log"), "") << "the line of a write that did not happen";
  }
}

// A new user whose name another node took meanwhile: accept says no under the lock on the end,
// and nothing is written anywhere.
TEST_F(UserStoreTest, AnAddThatIsRefusedWritesNothing) {
  twoUsers();
  const std::string users = readFile("Users.Bbs"), index = readFile("UsersIdx.Bbs");
  int seen = -1;
  const bbshost::UserWrite w = store.add(makeUser("Bob"), "registration", [&](int records) {
    seen = records;
    return false;
  });
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(w.refused);
  EXPECT_FALSE(w.written);
  EXPECT_TRUE(w.error.empty()) << w.error;
  EXPECT_EQ(readFile("Users.Bbs"), users);
  EXPECT_EQ(readFile("UsersIdx.Bbs"), index);
  EXPECT_TRUE(history().empty());

  const bbshost::UserWrite added = store.add(makeUser("Carla"), "registration", [](int) { return true; });
  ASSERT_TRUE(added.written) << added.error;
  EXPECT_EQ(added.recordNumber, 2);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].who, "registration");
  EXPECT_TRUE(history()[0].added);
}

// A write that leaves every name as it was leaves the index's entries alone, and renews its
// time stamp (so that the index is not older than the user file) only the first time in a
// second: one renewal covers every write of that second. A rename writes its entry.
TEST_F(UserStoreTest, TheIndexIsStampedOnceASecondAndItsEntryWrittenOnARename) {
  twoUsers();
  store.setStampClock(&clock);
  struct Step {
    const char* name;
    int seconds;          // the clock moved on before the write
    const char* newName;  // nullptr: the name stays
    bool stamped;
  } kSteps[] = {
      {"the first write", 0, nullptr, true},
      {"again in the same second", 0, nullptr, false},
      {"and again", 0, nullptr, false},
      {"a second later", 1, nullptr, true},
      {"a rename in that second", 0, "Robert", false},
      {"the next second", 1, nullptr, true},
  };
  int level = 30;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    clock.advance(step.seconds);
    // Set back, so that a renewal shows.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("UsersIdx.Bbs").c_str(), old, 0), 0);
    const std::string entries = readFile("UsersIdx.Bbs");
    UserRecord bob = storedUser(1);
    bob.level = static_cast<uint16_t>(++level);
    if (step.newName) std::snprintf(bob.name, sizeof bob.name, "%s", step.newName);
    const bbshost::UserWrite w = store.write(1, nullptr, bob, "sysop Sam");
    ASSERT_TRUE(w.written) << w.error;
    EXPECT_FALSE(w.indexFailed) << w.indexError;
    struct stat index {};
    ASSERT_EQ(stat(path("UsersIdx.Bbs").c_str(), &index), 0);
    if (step.newName) {
      std::vector<UserIndexEntry> read;
      ASSERT_EQ(bbshost::ReadUserIndex(path("UsersIdx.Bbs"), 10, read), 0);
      ASSERT_EQ(read.size(), 2u);
      EXPECT_EQ(read[1].nameCrc, bbshost::UserNameChecksum(step.newName));
      EXPECT_GT(index.st_mtime, 1000000000) << "an entry written is a change of the file";
    } else {
      EXPECT_EQ(readFile("UsersIdx.Bbs"), entries);
      EXPECT_EQ(index.st_mtime != 1000000000, step.stamped);
    }
  }
}

}  // namespace
