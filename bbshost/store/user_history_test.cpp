#include "bbshost/store/user_history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/store/posix_file.h"
#include "tests/harness.h"

namespace {

using bbshost::ReadUserHistory;
using bbshost::UserHistory;
using bbshost::UserHistoryEntry;
using bbshost::UserHistoryLine;

class UserHistoryTest : public ModuleTest {
 protected:
  std::string log() const { return path("UserHist.Log"); }
  // A last piece without a newline counts as a line too, which lets tests count torn ends that the
  // reader would pass over.
  std::vector<std::string> lines(const std::string& name) const {
    std::vector<std::string> out;
    std::string text = readFile(name), line;
    for (char c : text) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) out.push_back(line);
    return out;
  }
  // The result points into e, so e has to outlive it. It is nullptr when the field is not among
  // the changes.
  static const bbshost::UserHistoryChange* change(const UserHistoryEntry& e, const std::string& field) {
    for (const auto& c : e.changes)
      if (field == c.field->name) return &c;
    return nullptr;
  }
};

TEST_F(UserHistoryTest, PathsBesideTheUserFile) {
  EXPECT_EQ(bbshost::UserHistoryPath("/bbs/Users.Bbs"), "/bbs/UserHist.Log");
  EXPECT_EQ(bbshost::UserHistoryPath("Users.Bbs"), "UserHist.Log");
  EXPECT_EQ(bbshost::OldUserHistoryPath("/bbs/UserHist.Log"), "/bbs/UserHist.Old");
  // The only dot stands in the directory name, so there is no extension to replace and .Old is
  // added.
  EXPECT_EQ(bbshost::OldUserHistoryPath("/b.d/hist"), "/b.d/hist.Old");
}

// Each changed field, in its own way of writing, old -> new; nothing else.
TEST_F(UserHistoryTest, ALineNamesEachChangedFieldOldAndNew) {
  const UserRecord before = makeUser("Nina Newcomer");
  struct Case {
    const char* field;
    void (*change)(UserRecord&);
    const char* oldText;
    const char* newText;
  };
  const Case cases[] = {
      {"level", [](UserRecord& u) { u.level = 20; }, nullptr, "20"},
      {"minutesToday", [](UserRecord& u) { u.minutesToday = -5; }, nullptr, "-5"},
      {"minutesOnline", [](UserRecord& u) { u.minutesOnline = 4000000000u; }, nullptr, "4000000000"},
      {"city", [](UserRecord& u) { std::snprintf(u.city, sizeof u.city, "New Town"); }, nullptr, "\"New Town\""},
      {"flags", [](UserRecord& u) { u.flags = 0x80000001u; }, nullptr, "0x80000001"},
      {"expirationDate",
       [](UserRecord& u) {
         u.expirationDate = PackedDate{5, 3, 127};
       },
       "none", "2027-03-05"},
      {"lastCallTime",
       [](UserRecord& u) {
         u.lastCallTime = PackedTime{23, 59, 7};
       },
       nullptr, "23:59:07"},
      {"reserved284", [](UserRecord& u) { u.reserved284[1] = 0xAB; }, nullptr, "<00ab00000000>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    UserRecord after = before;
    c.change(after);
    const std::string line = UserHistoryLine(clock.now(), 3, "sysop Sam Sysop", 4, &before, after);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    UserHistoryEntry e;
    ASSERT_TRUE(bbshost::ParseUserHistoryLine(std::string_view(line).substr(0, line.size() - 1), e)) << line;
    EXPECT_EQ(e.node, 3);
    EXPECT_EQ(e.who, "sysop Sam Sysop");
    EXPECT_EQ(e.recordNumber, 4);
    EXPECT_NE(line.find(" record=5 "), std::string::npos) << line;  // shown from 1
    ASSERT_EQ(e.changes.size(), 1u);
    EXPECT_EQ(std::string(e.changes[0].field->name), c.field);
    if (c.oldText) {
      EXPECT_EQ(e.changes[0].oldText, c.oldText);
    }
    EXPECT_EQ(e.changes[0].newText, c.newText);
    EXPECT_NE(line.find(std::string(c.field) + ": " + e.changes[0].oldText + " -> " + c.newText), std::string::npos)
        << line;
    EXPECT_FALSE(e.added);
    const UserRecord kept = bbshost::WithoutPassword(before), keptAfter = bbshost::WithoutPassword(after);
    EXPECT_EQ(std::memcmp(&e.before, &kept, sizeof kept), 0);
    const UserRecord rebuilt = e.after();
    EXPECT_EQ(std::memcmp(&rebuilt, &keptAfter, sizeof keptAfter), 0);
  }
}

TEST_F(UserHistoryTest, TheTimeIsLocalIso) {
  UserRecord before = makeUser("A"), after = before;
  after.level = 1;
  const std::string line = UserHistoryLine(clock.now(), 1, "x", 0, &before, after);
  std::tm local{};
  const time_t t = clock.now();
  localtime_r(&t, &local);
  char expected[40];
  // The format ends in a space, so the comparison also proves that the stamp stops right there.
  // Both sides call clock.now(), which has to give the same second each time.
  std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S%z ", &local);
  EXPECT_EQ(line.substr(0, std::strlen(expected)), expected);
}

TEST_F(UserHistoryTest, AnUnchangedRecordWritesNothing) {
  const UserRecord u = makeUser("Anna");
  EXPECT_EQ(UserHistoryLine(clock.now(), 1, "x", 0, &u, u), "");
  UserHistory history(log());
  EXPECT_TRUE(history.record(clock.now(), 1, "x", 0, &u, u));
  // record() returns before it opens anything when there is no line to write, so the file is not
  // even created.
  EXPECT_FALSE(fileExists("UserHist.Log"));
}

TEST_F(UserHistoryTest, AnAddedRecordHasNoBefore) {
  const UserRecord u = makeUser("Nina");
  UserHistory history(log());
  // Number 6 counts from 0 and is also the number to read with; only the line itself shows 7.
  ASSERT_TRUE(history.record(clock.now(), 2, "registration", 6, nullptr, u));
  auto entries = ReadUserHistory(log(), 6);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].added);
  EXPECT_NE(readFile("UserHist.Log").find(" before=new crc="), std::string::npos);
  ASSERT_NE(change(entries[0], "name"), nullptr);
  // The old side comes from an all-zero record, so an empty text is written as two quotes.
  EXPECT_EQ(change(entries[0], "name")->oldText, "\"\"");
  // With before all zero, the changes alone have to rebuild the record, apart from its password.
  const UserRecord rebuilt = entries[0].after(), kept = bbshost::WithoutPassword(u);
  EXPECT_EQ(std::memcmp(&rebuilt, &kept, sizeof kept), 0);
}

// A password is a secret: neither a new user's nor a changed one reaches the history, in the
// fields listed or in the record kept; a change of the password leaves its line, which says
// only that it changed, in the password's place among the fields.
TEST_F(UserHistoryTest, PasswordsNeverReachTheHistory) {
  UserRecord before{};
  std::snprintf(before.name, sizeof before.name, "Pat Private");
  std::snprintf(before.password, sizeof before.password, "OldSecret1");
  UserRecord after = before;
  std::snprintf(after.password, sizeof after.password, "NewSecret2");
  UserHistory history(log());
  ASSERT_TRUE(history.record(clock.now(), 1, "registration", 0, nullptr, before));
  ASSERT_TRUE(history.record(clock.now(), 1, "caller Pat Private", 0, &before, after));
  const std::string text = readFile("UserHist.Log");
  auto hex = [](const char* s) {
    std::string out;
    char b[3];
    for (; *s; ++s) {
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(*s));
      out += b;
    }
    return out;
  };
  for (const char* secret : {"OldSecret1", "NewSecret2"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_EQ(text.find(hex(secret)), std::string::npos) << text;
  }
  const auto entries = ReadUserHistory(log(), 0);
  ASSERT_EQ(entries.size(), 2u) << text;
  EXPECT_FALSE(entries[0].passwordChanged) << "a new record's password is no change";
  EXPECT_TRUE(entries[1].changes.empty());
  EXPECT_TRUE(entries[1].passwordChanged);
  EXPECT_NE(text.find(" {password: changed} before="), std::string::npos) << text;

  // With other fields, in the record's order: after the name, before the level.
  UserRecord third = after;
  std::snprintf(third.name, sizeof third.name, "Pat Public");
  std::snprintf(third.password, sizeof third.password, "ThirdOne3");
  third.level = 20;
  ASSERT_TRUE(history.record(clock.now(), 1, "caller Pat Public", 0, &after, third));
  const std::string all = readFile("UserHist.Log");
  EXPECT_NE(all.find("{name: \"Pat Private\" -> \"Pat Public\"; password: changed; level: 0 -> 20} before="),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("ThirdOne3"), std::string::npos) << all;
  const auto three = ReadUserHistory(log(), 0);
  ASSERT_EQ(three.size(), 3u) << all;
  EXPECT_TRUE(three[2].passwordChanged);
  ASSERT_EQ(three[2].changes.size(), 2u);
  EXPECT_STREQ(three[2].changes[0].field->name, "name");
  EXPECT_STREQ(three[2].changes[1].field->name, "level");
}

// What a line may say of the password: that it changed, in its place, and nothing else.
TEST_F(UserHistoryTest, APasswordIsReadOnlyAsChanged) {
  UserRecord record{};
  std::snprintf(record.name, sizeof record.name, "Pat");
  const std::string hex = [&] {
    std::string out;
    char b[3];
    for (size_t i = 0; i < sizeof record; ++i) {
      std::snprintf(b, sizeof b, "%02x", reinterpret_cast<const unsigned char*>(&record)[i]);
      out += b;
    }
    return out;
  }();
  struct Case {
    const char* name;
    std::string fields;
    bool read, passwordChanged;
  } kCases[] = {
      {"changed alone", "{password: changed}", true, true},
      {"an older line: nothing listed", "{}", true, false},
      {"after the name", "{name: \"Pat\" -> \"Pam\"; password: changed}", true, true},
      {"before the name", "{password: changed; name: \"Pat\" -> \"Pam\"}", false, false},
      {"twice", "{password: changed; password: changed}", false, false},
      {"with values", "{password: \"\" -> \"secret\"}", false, false},
      {"another word", "{password: set}", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = "2026-12-22T11:01:02+0100 node=1 who=\"x\" record=1 " + c.fields + " before=" + hex;
    char crc[16];
    std::snprintf(crc, sizeof crc, " crc=%08x", bbshost::UserHistoryCrc(text));
    text += crc;
    UserHistoryEntry entry;
    EXPECT_EQ(bbshost::ParseUserHistoryLine(text, entry), c.read) << text;
    if (c.read) {
      EXPECT_EQ(entry.passwordChanged, c.passwordChanged);
    }
  }
}

// User data cannot break the line, end a text early or forge a field: it reads back exactly.
TEST_F(UserHistoryTest, ControlBytesQuotesAndNewlinesStayInTheirText) {
  const std::vector<std::string> names = {
      "Eve\nEvil\" node=9 who=\"x",   "\r\n} before=new crc=00000000\n", "back\\slash\\\"",
      std::string("nul\0inside", 10), "\x1b[2J\x7f\xff\x80\x01",         std::string(35, '"'),
  };
  UserHistory history(log());
  const UserRecord before = makeUser("Plain");
  for (const std::string& name : names) {
    UserRecord after = before;
    std::memset(after.name, 0, sizeof after.name);
    std::memcpy(after.name, name.data(), name.size());
    ASSERT_TRUE(history.record(clock.now(), 1, "caller " + name, 0, &before, after));
  }
  const auto raw = lines("UserHist.Log");
  ASSERT_EQ(raw.size(), names.size());
  for (const std::string& line : raw)
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << line;
  const auto entries = ReadUserHistory(log(), 0);
  ASSERT_EQ(entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].node, 1);
    EXPECT_EQ(entries[i].who, "caller " + names[i]);
    ASSERT_EQ(entries[i].changes.size(), 1u);
    const auto& c = entries[i].changes[0];
    EXPECT_EQ(std::string(c.field->name), "name");
    std::string expected(sizeof(UserRecord::name), '\0');
    std::memcpy(expected.data(), names[i].data(), names[i].size());
    EXPECT_EQ(c.newBytes, expected);
  }
}

// Half a line (a crash in the middle of a write) is never read, and the next append starts a
// line of its own. A line that lacks only its newline is not read while it is the last; the
// next append ends it, whole as it was written.
TEST_F(UserHistoryTest, ATornLastLineIsSkippedAndTheNextAppendReads) {
  UserHistory history(log());
  UserRecord u = makeUser("Anna"), v = u;
  v.level = 50;
  ASSERT_TRUE(history.record(clock.now(), 1, "first", 0, &u, v));
  // keep is the number of bytes left off the end, with 0 standing for half the line. The write
  // goes past the history object, so the file size no longer matches the end it remembers, and its
  // next append has to look at the last byte.
  auto tornAt = [&](const std::string& who, size_t keep) {
    const std::string line = UserHistoryLine(clock.now(), 1, who, 0, &v, u);
    const int fd = open(log().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const size_t n = keep == 0 ? line.size() / 2 : line.size() - keep;
    ASSERT_EQ(write(fd, line.data(), n), static_cast<ssize_t>(n));
    close(fd);
  };
  auto whoList = [&] {
    std::vector<std::string> who;
    for (const auto& e : ReadUserHistory(log(), 0)) who.push_back(e.who);
    return who;
  };
  // Half a line stands last without a newline, so the reader stops there.
  tornAt("torn", 0);
  EXPECT_EQ(whoList(), (std::vector<std::string>{"first"}));
  // This append first ends the torn half, which then is a line of its own and fails its checksum.
  ASSERT_TRUE(history.record(clock.now(), 1, "second", 0, &u, v));
  EXPECT_EQ(whoList(), (std::vector<std::string>{"first", "second"}));
  // Only the newline is missing, so the content and checksum are complete, yet the reader still
  // holds the line back.
  tornAt("no newline", 1);
  EXPECT_EQ(whoList(), (std::vector<std::string>{"first", "second"}));
  ASSERT_TRUE(history.record(clock.now(), 1, "third", 0, &u, v));
  EXPECT_EQ(whoList(), (std::vector<std::string>{"first", "second", "no newline", "third"}));
  // The five are first, the torn half, second, no newline and third; four of them can be read.
  EXPECT_EQ(lines("UserHist.Log").size(), 5u);
}

// What another node leaves between two lines of this one's: its whole line is followed
// without a blank line, and one cut short by a crash (torn, or lacking only its newline) is
// ended first, so that the next line is one of its own. The size the next line goes by is
// the file's, not where this node's last line ended.
TEST_F(UserHistoryTest, WhatAnotherNodeAppendsBetweenTwoLinesIsFollowed) {
  UserRecord u = makeUser("Anna"), v = u;
  v.level = 50;
  struct Case {
    const char* name;
    size_t cut;  // bytes the other node's line lacks
    std::vector<std::string> read;
    size_t lines;
  } kCases[] = {
      {"a whole line", 0, {"mine 1", "other", "mine 2"}, 3},
      {"a line without its newline", 1, {"mine 1", "other", "mine 2"}, 3},
      {"half a line", 1000, {"mine 1", "mine 2"}, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(log().c_str());
    UserHistory mine(log()), otherNode(log());
    ASSERT_TRUE(mine.record(clock.now(), 1, "mine 1", 0, &u, v));
    if (c.cut == 0) {
      ASSERT_TRUE(otherNode.record(clock.now(), 2, "other", 0, &v, u));
    } else {
      const std::string line = UserHistoryLine(clock.now(), 2, "other", 0, &v, u);
      ASSERT_TRUE(otherNode.appendLine(line.substr(0, line.size() - c.cut)));
    }
    ASSERT_TRUE(mine.record(clock.now(), 1, "mine 2", 0, &u, v));
    std::vector<std::string> who;
    for (const auto& e : ReadUserHistory(log(), 0)) who.push_back(e.who);
    EXPECT_EQ(who, c.read);
    EXPECT_EQ(lines("UserHist.Log").size(), c.lines);
    EXPECT_EQ(readFile("UserHist.Log").find("\n\n"), std::string::npos) << "no blank line";
    EXPECT_EQ(readFile("UserHist.Log").back(), '\n');
  }
}

// A line of a megabyte is no line of ours: skipped without being gathered, and the line
// after it is read.
TEST_F(UserHistoryTest, GarbageAndDamagedLinesAreSkipped) {
  UserRecord u = makeUser("Anna"), v = u;
  v.level = 50;
  const std::string good = UserHistoryLine(clock.now(), 1, "good", 0, &u, v);
  std::string flipped = good;
  flipped[flipped.find("-> 50") + 3] = '9';  // a changed value under the old checksum
  std::string badCrc = good;
  badCrc[badCrc.size() - 2] = badCrc[badCrc.size() - 2] == '0' ? '1' : '0';
  // Checksum right, content wrong: a value that does not match the record before.
  std::string forged = good.substr(0, good.find(" crc="));
  const size_t lv = forged.find("level: ");
  forged.replace(lv, forged.find(" ->", lv) - lv, "level: 7");
  char crc[24];
  std::snprintf(crc, sizeof crc, " crc=%08x\n", bbshost::UserHistoryCrc(forged));
  forged += crc;
  writeFile("UserHist.Log", "garbage\n" + flipped + "\n\n" + badCrc + good + std::string("\x00\xff\n", 3) + forged +
                                " crc=\n" + std::string(1 << 20, 'x') + "\n" + good);
  const auto entries = ReadUserHistory(log(), -1);
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    ASSERT_NE(change(e, "level"), nullptr);
    EXPECT_EQ(change(e, "level")->newText, "50");
  }
}

TEST_F(UserHistoryTest, OnlyTheAskedRecordOldestFirstAcrossBothFiles) {
  UserHistory history(log(), 6000);  // about two lines a file
  UserRecord u = makeUser("Anna");
  // i % 2 gives the records 1, 0, 1, 0, 1, so record 1 gets the levels 1, 3 and 5. Each round
  // starts from the record the last one left.
  for (int i = 1; i <= 5; ++i) {
    UserRecord v = u;
    v.level = static_cast<uint16_t>(i);
    ASSERT_TRUE(history.record(clock.now(), 1, "w", i % 2, &u, v));
    u = v;
  }
  const auto odd = ReadUserHistory(log(), 1);
  std::vector<std::string> levels;
  for (const auto& e : odd) {
    ASSERT_NE(change(e, "level"), nullptr);
    levels.push_back(change(e, "level")->newText);
  }
  // 1 and 3 may have gone with the older file; what is left is in order and all of record 1.
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back(), "5");
  // Levels are compared as text, which orders them rightly because each is a single digit.
  for (size_t i = 1; i < levels.size(); ++i) EXPECT_LT(levels[i - 1], levels[i]);
  for (const auto& e : ReadUserHistory(log(), 0)) EXPECT_EQ(e.recordNumber, 0);
}

TEST_F(UserHistoryTest, RotatesAtTheSize) {
  UserRecord u = makeUser("Anna"), v = u;
  v.level = 2;
  const size_t lineSize = UserHistoryLine(clock.now(), 1, "w0", 0, &u, v).size();
  // Room for exactly three lines: the third makes the size equal to the limit, which is allowed,
  // and the fourth goes past it. The names w0 to w6 are equally long, so the lines are too.
  UserHistory history(log(), static_cast<long long>(lineSize * 3));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(history.record(clock.now(), 1, "w" + std::to_string(i), 0, &u, v));
  EXPECT_FALSE(fileExists("UserHist.Old"));
  EXPECT_EQ(lines("UserHist.Log").size(), 3u);
  ASSERT_TRUE(history.record(clock.now(), 1, "w3", 0, &u, v));
  EXPECT_EQ(lines("UserHist.Old").size(), 3u);
  EXPECT_EQ(lines("UserHist.Log").size(), 1u);
  // w4 and w5 fill the file begun by w3, and w6 rotates again. That leaves w3 to w5 in the older
  // file and w6 alone in the current one.
  for (int i = 4; i < 7; ++i) ASSERT_TRUE(history.record(clock.now(), 1, "w" + std::to_string(i), 0, &u, v));
  // The older file replaced: w0..w2 gone, w3..w6 kept, oldest first.
  std::vector<std::string> who;
  for (const auto& e : ReadUserHistory(log(), 0)) who.push_back(e.who);
  EXPECT_EQ(who, (std::vector<std::string>{"w3", "w4", "w5", "w6"}));
  struct stat st {};
  ASSERT_EQ(stat(log().c_str(), &st), 0);
  EXPECT_LE(st.st_size, static_cast<off_t>(lineSize * 3));
}

// The file is held open between lines; one that another node rotated (or a sysop moved away)
// meanwhile is let go, and the next line starts the file the path names.
TEST_F(UserHistoryTest, AFileMovedAwayBetweenLinesIsFollowed) {
  UserHistory history(log());
  UserRecord u = makeUser("Anna"), v = u;
  v.level = 50;
  ASSERT_TRUE(history.record(clock.now(), 1, "before the move", 0, &u, v));
  // The history object still holds this file open under its new name; without the check against
  // the path, the next line would land in Moved.Log.
  ASSERT_EQ(rename(log().c_str(), path("Moved.Log").c_str()), 0);
  ASSERT_TRUE(history.record(clock.now(), 1, "after the move", 0, &v, u));
  ASSERT_EQ(lines("Moved.Log").size(), 1u);
  ASSERT_EQ(lines("UserHist.Log").size(), 1u);
  const auto entries = ReadUserHistory(log(), 0);
  // Moved.Log is neither the path nor its .Old name, so its entry is not read.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].who, "after the move");
  // And removed: made again.
  ASSERT_EQ(std::remove(log().c_str()), 0);
  // The open descriptor now leads to a file with no name, where a line would be lost to readers.
  ASSERT_TRUE(history.record(clock.now(), 1, "after the removal", 0, &u, v));
  ASSERT_EQ(ReadUserHistory(log(), 0).size(), 1u);
}

// Two processes appending at once, with and without rotation: every line whole and readable.
TEST_F(UserHistoryTest, TwoProcessesAppendingAtOnceKeepEveryLineWhole) {
  // parentFirst: the parent has the file open already when it forks, and its children must
  // not share its descriptor, and with it its lock.
  for (const auto& [maxBytes, parentFirst] :
       {std::pair{1LL << 30, false}, std::pair{40000LL, false}, std::pair{1LL << 30, true}, std::pair{40000LL, true}}) {
    SCOPED_TRACE(::testing::Message() << maxBytes << (parentFirst ? " parent first" : ""));
    std::remove(log().c_str());
    std::remove(path("UserHist.Old").c_str());
    constexpr int kLines = 200;
    UserHistory history(log(), maxBytes);
    if (parentFirst) {
      UserRecord u = makeUser("Anna"), v = u;
      v.level = 7;
      ASSERT_TRUE(history.record(clock.now(), 3, "parent", 0, &u, v));
    }
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
      children[child] = fork();
      ASSERT_GE(children[child], 0);
      if (children[child] == 0) {
        UserRecord u = makeUser("Anna"), v = u;
        std::snprintf(v.comment, sizeof v.comment, "child %d", child);
        bool ok = true;
        for (int i = 0; i < kLines; ++i) {
          v.level = static_cast<uint16_t>(i + 1000);
          ok = history.record(clock.now(), child + 1, "child " + std::to_string(child), i, &u, v) && ok;
        }
        _exit(ok ? 0 : 1);
      }
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    size_t total = 0;
    for (const char* name : {"UserHist.Old", "UserHist.Log"}) {
      if (!fileExists(name)) continue;
      const std::string text = readFile(name);
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n');
      total += lines(name).size();
    }
    const auto entries = ReadUserHistory(log(), -1);
    EXPECT_EQ(entries.size(), total);  // no line torn or mixed
    int seen[2] = {0, 0};
    for (const auto& e : entries) {
      if (parentFirst && e.node == 3) continue;
      ASSERT_TRUE(e.node == 1 || e.node == 2);
      EXPECT_EQ(e.who, "child " + std::to_string(e.node - 1));
      const auto* level = change(e, "level");
      ASSERT_NE(level, nullptr);
      EXPECT_EQ(level->newText, std::to_string(e.recordNumber + 1000));
      ++seen[e.node - 1];
    }
    if (maxBytes > 1000000) {
      EXPECT_EQ(seen[0], kLines);
      EXPECT_EQ(seen[1], kLines);
    } else {
      EXPECT_GT(seen[0] + seen[1], 0);
    }
  }
}

TEST_F(UserHistoryTest, AnUnwritableHistoryFails) {
  UserRecord u = makeUser("Anna"), v = u;
  v.level = 3;
  // Opening creates a missing file but not missing directories, so the append fails and record()
  // reports it.
  EXPECT_FALSE(UserHistory(path("no/such/dir/UserHist.Log")).record(clock.now(), 1, "x", 0, &u, v));
  EXPECT_TRUE(UserHistory().record(clock.now(), 1, "x", 0, &u, v));  // none kept
}

// The checksum, several bytes a step, is the CRC-32 a bit at a time, at every length and
// alignment; and the standard check value.
TEST(UserHistoryCrc, IsTheByteWiseCrc32) {
  EXPECT_EQ(bbshost::UserHistoryCrc("123456789"), 0xCBF43926u);
  EXPECT_EQ(bbshost::UserHistoryCrc(""), 0u);
  std::string text;
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>(seed >> 16);
  }
  for (size_t from = 0; from < 9; ++from)
    for (size_t length = 0; from + length <= text.size(); length += 7) {
      const std::string_view part = std::string_view(text).substr(from, length);
      uint32_t reg = 0xFFFFFFFFu;
      for (char c : part) {
        reg ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
      }
      ASSERT_EQ(bbshost::UserHistoryCrc(part), reg ^ 0xFFFFFFFFu) << from << " " << length;
    }
}

}  // namespace
