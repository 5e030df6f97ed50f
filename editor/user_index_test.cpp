#include "editor/user_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/store/user_index_file.h"
#include "common/settings.h"
#include "tests/hang_guard.h"
#include "tests/harness.h"

namespace {

// The checksum written out the long way, bit by bit, over the bytes the host sums: the
// length byte and the first length - 1 upper-cased characters.
uint32_t ReferenceChecksum(std::string text) {
  if (text.size() > 35) text.resize(35);
  if (text.empty()) return 0;
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string summed(1, static_cast<char>(text.size()));
  summed += text.substr(0, text.size() - 1);
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : summed) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return crc;
}

std::string EntryBytes(uint32_t nameCrc, uint32_t aliasCrc) {
  IndexEntry e{nameCrc, aliasCrc};
  return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}

class UserIndexTest : public ModuleTest {
 protected:
  // The index is read only as far as the user file goes; these files have no user file.
  UserIndexTest() {
    gUserIndex.clear();
    node.vars().numUsers = 100;
  }
  ~UserIndexTest() override { gUserIndex.clear(); }

  std::vector<IndexEntry> walk() const {
    std::vector<IndexEntry> entries;
    for (int i = 0; i < gUserIndex.count; ++i) entries.push_back(gUserIndex.entries[i]);
    return entries;
  }
};

TEST_F(UserIndexTest, ChecksumAgreesWithTheLongHandComputation) {
  struct Case {
    const char* name;
    std::string text;
  } kCases[] = {
      {"one letter", "a"},
      {"plain name", "Joe Smith"},
      {"digits and punctuation", "R2-D2 & C-3PO, jr."},
      {"bytes above 127 stay", "J\x94rg M\x81ller"},
      {"35 characters", std::string(35, 'q')},
      {"36 characters: the first 35 count", "abcdefghijklmnopqrstuvwxyz0123456789"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(nameChecksum(c.text.c_str()), ReferenceChecksum(c.text)) << c.name;
  }
  EXPECT_EQ(nameChecksum(""), 0u);
}

// What the choice of summed bytes implies, pinned so that it cannot drift from the host's.
TEST_F(UserIndexTest, ChecksumIgnoresCaseAndTheLastCharacterButNotTheLength) {
  EXPECT_EQ(nameChecksum("joe smith"), nameChecksum("JOE SMITH"));
  EXPECT_EQ(nameChecksum("Joe Smith"), nameChecksum("Joe Smitx"));
  EXPECT_NE(nameChecksum("Joe Smith"), nameChecksum("Joe Smit"));
  EXPECT_NE(nameChecksum("Joe Smith"), nameChecksum("Jim Smith"));
  EXPECT_NE(nameChecksum("\xe4J"), nameChecksum("\xc4J")) << "only a..z are folded";
}

TEST_F(UserIndexTest, FindsTheFirstEntryThatMatches) {
  const uint32_t ann = nameChecksum("Ann"), bob = nameChecksum("Bob"), cat = nameChecksum("Cat");
  writeFile("UsersIdx.Bbs", EntryBytes(ann, 0) + EntryBytes(bob, cat) + EntryBytes(cat, 0) + EntryBytes(bob, 0));
  ASSERT_EQ(loadIndex(gUserIndex), 4);

  struct Case {
    const char* name;
    const char* text;
    bool withAlias;
    int expected;
  } kCases[] = {
      {"first entry", "Ann", false, 0},
      {"name in two entries: the first", "bob", false, 1},
      {"name after an alias without aliases", "Cat", false, 2},
      {"alias before the name with aliases", "Cat", true, 1},
      {"not there", "Dan", true, -1},
      {"empty text matches no empty alias without aliases", "", false, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(findInIndex(gUserIndex, c.withAlias, c.text), c.expected) << c.name;
  }
}

TEST_F(UserIndexTest, TextLongerThanANameFindsNothing) {
  const std::string name(35, 'Z');
  writeFile("UsersIdx.Bbs", EntryBytes(nameChecksum(name.c_str()), 0));
  ASSERT_EQ(loadIndex(gUserIndex), 1);
  EXPECT_EQ(findInIndex(gUserIndex, false, name.c_str()), 0);
  EXPECT_EQ(findInIndex(gUserIndex, false, (name + "Z").c_str()), -1);
}

TEST_F(UserIndexTest, LoadsWholeEntriesInFileOrder) {
  struct Case {
    const char* name;
    int entries;
    int extraBytes;
  } kCases[] = {
      {"empty file", 0, 0},
      {"less than one entry", 0, 7},
      {"three entries", 3, 0},
      {"remainder ignored", 3, 5},
      // More than one block of the file system.
      {"large", 20011, 3},
  };
  for (const auto& c : kCases) {
    std::string bytes;
    std::vector<IndexEntry> expected;
    for (int i = 0; i < c.entries; ++i) {
      IndexEntry e{0x9E3779B9u * static_cast<uint32_t>(i + 1), 0x7F4A7C15u ^ static_cast<uint32_t>(i)};
      expected.push_back(e);
      bytes += EntryBytes(e.nameCrc, e.aliasCrc);
    }
    bytes += std::string(static_cast<size_t>(c.extraBytes), '\xAB');
    writeFile("UsersIdx.Bbs", bytes);
    node.vars().numUsers = 30000;

    EXPECT_EQ(loadIndex(gUserIndex), c.entries) << c.name;
    EXPECT_EQ(gUserIndex.count, c.entries) << c.name;
    std::vector<IndexEntry> got = walk();
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].nameCrc, expected[i].nameCrc) << c.name << ": entry " << i;
      ASSERT_EQ(got[i].aliasCrc, expected[i].aliasCrc) << c.name << ": entry " << i;
    }
    if (c.entries == 0) {
      EXPECT_EQ(gUserIndex.entries, nullptr) << c.name;
    } else {
      EXPECT_EQ(std::memcmp(&gUserIndex.entries[gUserIndex.count - 1], &expected.back(), sizeof(IndexEntry)), 0)
          << c.name;
      EXPECT_EQ(findInIndex(gUserIndex, false, "no such user"), -1) << c.name;
    }
  }
}

// The search goes on with whatever index there is; the log says when it cannot find everyone.
TEST_F(UserIndexTest, AnIndexThatDoesNotMatchTheUserFileIsLogged) {
  struct Case {
    const char* name;
    int entries;       // -1: no index
    int ageSeconds;    // of the index, against the user file
    const char* line;  // "" for none
  } kCases[] = {
      {"in step", 3, 0, ""},
      {"missing", -1, 0, "KALDERUS says: The user index %sUsersIdx.Bbs is missing. Please re-index it!"},
      {"shorter", 2, 0, "KALDERUS says: The user index holds 2 of 3 users. Please re-index it!"},
      {"older", 3, 60, "KALDERUS says: The user index is older than the user file. Please re-index it!"},
      {"older by less than the two seconds a time stamp tells", 3, 1, ""},
  };
  gSettings = Settings{};
  gSettings.WriteToLog = 1;
  for (const auto& c : kCases) {
    std::vector<UserRecord> users;
    for (int i = 0; i < 3; ++i) users.push_back(makeUser("User " + std::to_string(i)));
    writeUsers(users);
    std::remove(path("UsersIdx.Bbs").c_str());
    std::remove(path("bbshost.log").c_str());
    if (c.entries >= 0) {
      std::string bytes;
      for (int i = 0; i < c.entries; ++i) bytes += EntryBytes(1, 2);
      writeFile("UsersIdx.Bbs", bytes);
    }
    // The user file at an odd second: one second less lies in the same two-second stamp.
    const time_t base = 1798000000 + 1;
    struct timespec times[2] = {{base, 0}, {base, 0}};
    utimensat(AT_FDCWD, path("Users.Bbs").c_str(), times, 0);
    times[0].tv_sec = times[1].tv_sec = base - c.ageSeconds;
    if (c.entries >= 0) utimensat(AT_FDCWD, path("UsersIdx.Bbs").c_str(), times, 0);
    ASSERT_TRUE(run([] { loadIndex(gUserIndex); })) << c.name;
    char expected[256];
    std::snprintf(expected, sizeof expected, c.line, dir.c_str());
    EXPECT_EQ(logLines(), c.line[0] ? std::vector<std::string>{expected} : std::vector<std::string>{}) << c.name;
    EXPECT_EQ(gUserIndex.count, c.entries < 0 ? 0 : c.entries) << c.name << ": what there is is used";
  }
}

// Entries past the user file's last record can never be a hit: a huge (here sparse) index is
// read only as far as the users go.
TEST_F(UserIndexTest, NoMoreEntriesThanUsers) {
  writeFile("UsersIdx.Bbs", EntryBytes(1, 2) + EntryBytes(3, 4) + EntryBytes(5, 6));
  ASSERT_EQ(truncate(path("UsersIdx.Bbs").c_str(), 2LL << 30), 0);
  node.vars().numUsers = 2;
  EXPECT_EQ(loadIndex(gUserIndex), 2);
  ASSERT_EQ(walk().size(), 2u);
  EXPECT_EQ(walk()[1].nameCrc, 3u);
  node.vars().numUsers = 0;
  EXPECT_EQ(loadIndex(gUserIndex), 0);
}

// An index that is there but cannot be read leaves the index empty and says so with its
// reason, not as a missing one; a FIFO does not hold the module's start.
TEST_F(UserIndexTest, UnreadableIndexLeavesItEmptyAndIsSaid) {
  HangGuard guard("loading a user index that is a FIFO");
  node.vars().numUsers = 1;
  gSettings = Settings{};
  gSettings.WriteToLog = 1;
  writeFile("UsersIdx.Bbs", EntryBytes(1, 2));
  ASSERT_EQ(loadIndex(gUserIndex), 1);

  struct Case {
    const char* name;
    bool (*make)(const std::string& path);
    const char* line;  // %s: the index's path
  } kCases[] = {
      {"missing", [](const std::string& p) { return std::remove(p.c_str()) == 0 || errno == ENOENT; },
       "KALDERUS says: The user index %s is missing. Please re-index it!"},
      {"a directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
       "KALDERUS says: Can't read the user index %s (not a regular file)"},
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
       "KALDERUS says: Can't read the user index %s (not a regular file)"},
  };
  for (const auto& c : kCases) {
    const std::string index = path("UsersIdx.Bbs");
    rmdir(index.c_str());
    std::remove(index.c_str());
    ASSERT_TRUE(c.make(index)) << c.name;
    std::remove(path("bbshost.log").c_str());
    EXPECT_EQ(loadIndex(gUserIndex), 0) << c.name;
    EXPECT_EQ(gUserIndex.entries, nullptr) << c.name;
    EXPECT_EQ(gUserIndex.count, 0) << c.name;
    char expected[256];
    std::snprintf(expected, sizeof expected, c.line, index.c_str());
    EXPECT_EQ(logLines(), std::vector<std::string>{expected}) << c.name;
  }
}

}  // namespace

namespace {

// The index the node writes is the one the editor reads: every user is found by the index
// pass, by name and by alias, without a record being read.
class NodeWrittenIndexTest : public ModuleTest {};

// Names as they come: empty, of 35 characters (all the checksum reads), of 36 without a
// terminator, with CP437 letters above 0x7F that the checksum leaves as they are.
TEST_F(NodeWrittenIndexTest, EveryUserIsFoundInTheIndexTheNodeWrote) {
  struct Case {
    const char* name;
    std::string text;   // stored in the record (36 characters fill it without a terminator)
    std::string typed;  // what the operator searches for
    bool withAlias;
  } kCases[] = {
      {"plain", "Anna de Vries", "Anna de Vries", false},
      {"other case", "bob smith", "BOB SMITH", false},
      {"one letter", "X", "x", false},
      {"35 characters", "A name of exactly thirty-five chars", "a name of exactly thirty-five chars", false},
      {"36 characters, no terminator", "A name that fills all thirty-six by", "A name that fills all thirty-six by",
       false},
      {"high CP437 bytes", "\x9Amlaut \x99lsen", "\x9Amlaut \x99lsen", false},
      {"an alias", "Carla Caller", "captain ansi", true},
  };
  std::vector<UserRecord> users;
  for (const auto& c : kCases) {
    UserRecord u = makeUser("");
    std::memset(u.name, 0, sizeof u.name);
    std::memcpy(u.name, c.text.data(), std::min(c.text.size(), sizeof u.name));
    users.push_back(u);
  }
  std::memset(users[4].name, 'Z', sizeof users[4].name);  // no terminator at all
  std::snprintf(users[6].alias, sizeof users[6].alias, "Captain ANSI");
  UserRecord empty = makeUser("");
  users.push_back(empty);
  writeUsers(users);
  ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  ASSERT_TRUE(run([&] {
    ASSERT_EQ(loadIndex(gUserIndex), static_cast<int>(users.size()));
    for (size_t n = 0; n < std::size(kCases); ++n) {
      const auto& c = kCases[n];
      const std::string typed = n == 4 ? std::string(35, 'z') : c.typed;
      EXPECT_EQ(findInIndex(gUserIndex, c.withAlias, typed.c_str()), static_cast<int>(n)) << c.name;
    }
    EXPECT_EQ(findInIndex(gUserIndex, false, "Captain ANSI"), -1) << "an alias only when asked";
  }));
  gUserIndex.clear();
}

}  // namespace
