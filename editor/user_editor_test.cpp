/*
 * Drives the one global editor, and a few local ones, through loading, editing, comparing and
 * saving, against a user file of three records in which record 0 is the caller's. A load fills
 * current and baseline alike, the tests then alter current alone, and a save or a refused prompt
 * makes the two equal again. The outcome is checked in up to three places: the editor's buffers,
 * the stored file and the host's live record.
 */
#include "editor/user_editor.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// Compares the whole record, as isChanged does, so bytes behind a name's terminator and reserved
// bytes count too.
bool SameBytes(const UserRecord& a, const UserRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class UserEditorTest : public ModuleTest {
 protected:
  void SetUp() override {
    // The editor outlives each test; a loadedRecord left over from the last one would make fetch
    // skip its read.
    gUserEditor = UserEditor{};
    list = {makeUser("Caller"), makeUser("Other"), makeUser("Third")};
    list[0].minutesToday = 5;
    writeUsers(list);
    node.vars().userRecordNumber = 0;
    node.vars().user = list[0];
    node.vars().user.minutesToday = 42;  // the call in progress is ahead of the file
  }

  std::vector<UserRecord> list;
};

TEST_F(UserEditorTest, LoadTakesTheCallersRecordFromTheHost) {
  UserEditor& e = gUserEditor;
  ASSERT_TRUE(run([&] {
    ASSERT_TRUE(e.load(0));
    // The file holds 5 minutes for this record and the live copy 42, so the figure shows which of
    // them was taken.
    EXPECT_EQ(int{e.current.minutesToday}, 42);
    EXPECT_TRUE(SameBytes(e.current, node.vars().user));
    EXPECT_TRUE(SameBytes(e.baseline, e.current));
    ASSERT_TRUE(e.load(1));
    EXPECT_TRUE(SameBytes(e.current, list[1]));
    EXPECT_EQ(e.loadedRecord, 1);
  }));
}

TEST_F(UserEditorTest, FailedLoadKeepsTheRecordInHand) {
  UserEditor& e = gUserEditor;
  ASSERT_TRUE(run([&] {
    ASSERT_TRUE(e.load(1));
    std::snprintf(e.current.name, sizeof e.current.name, "Edited");
    const UserRecord edited = e.current;
    // fetch sets loadedRecord only after a successful read, and load copies the baseline only
    // after that, so a failure leaves the edit, its number and its baseline alone.
    EXPECT_FALSE(e.load(3));  // past the end of the file
    EXPECT_FALSE(e.load(-2));
    EXPECT_EQ(e.loadedRecord, 1);
    EXPECT_TRUE(SameBytes(e.current, edited));
    EXPECT_TRUE(SameBytes(e.baseline, list[1]));
  }));
}

TEST_F(UserEditorTest, LoadingTheLoadedRecordReadsNothing) {
  UserEditor& e = gUserEditor;
  ASSERT_TRUE(run([&] { ASSERT_TRUE(e.load(1)); }));
  std::vector<UserRecord> changedOnDisk = list;
  changedOnDisk[1].level = 999;
  writeUsers(changedOnDisk);
  ASSERT_TRUE(run([&] {
    e.current.uploads = 7;
    ASSERT_TRUE(e.load(1));
    EXPECT_EQ(int{e.current.level}, int{list[1].level});
    EXPECT_EQ(int{e.current.uploads}, 7);
    // The second load skips the read but still copies current to baseline: the 7 uploads become
    // part of the baseline and no longer count as a change.
    EXPECT_TRUE(SameBytes(e.baseline, e.current));
    EXPECT_FALSE(e.isChanged());
  }));
}

TEST_F(UserEditorTest, SaveWritesTheRecordAndKeepsTheHostInStep) {
  struct Case {
    const char* name;
    int record;
    int changedCalls;
  } kCases[] = {{"caller's own record", 0, 1}, {"another record", 1, 0}};
  for (const auto& c : kCases) {
    writeUsers(list);
    // The caller's case puts level 77 into both the file and the live record, so both are reset
    // before each case.
    node.vars().user = list[0];
    const UserRecord liveBefore = node.vars().user;
    const int before = node.userChangedCount();
    UserEditor& e = gUserEditor;
    e = UserEditor{};
    ASSERT_TRUE(run([&] {
      ASSERT_TRUE(e.load(c.record));
      e.current.level = 77;
      e.current.reserved2CC[100] = 0x5A;
      e.save();
    })) << c.name;
    EXPECT_TRUE(SameBytes(storedUser(c.record), e.current)) << c.name;
    EXPECT_TRUE(SameBytes(e.baseline, e.current)) << c.name;
    // Record 2 is saved in neither case; a write at the wrong place or of the wrong length could
    // show here.
    EXPECT_TRUE(SameBytes(storedUser(2), list[2])) << c.name;
    EXPECT_EQ(node.userChangedCount() - before, c.changedCalls) << c.name;
    EXPECT_TRUE(SameBytes(node.vars().user, c.changedCalls ? e.current : liveBefore)) << c.name;
  }
}

TEST_F(UserEditorTest, AnyDifferingByteIsAChange) {
  struct Case {
    const char* name;
    int offset;  // -1: none
  } kCases[] = {{"equal", -1}, {"first byte", 0}, {"host's own byte", 0x80}, {"last byte", USER_RECORD_SIZE - 1}};
  for (const auto& c : kCases) {
    UserEditor e;
    e.current = list[1];
    e.baseline = list[1];
    // Flips the lowest bit of a single byte, the smallest difference there can be.
    if (c.offset >= 0) reinterpret_cast<unsigned char*>(&e.current)[c.offset] ^= 1;
    EXPECT_EQ(e.isChanged(), c.offset >= 0) << c.name;
    EXPECT_EQ(e.changed, c.offset >= 0 ? 1 : 0) << c.name;
  }
}

TEST_F(UserEditorTest, DeletedBitAndTodaysLimitsChangeNothingElse) {
  UserEditor e;
  e.current = list[1];
  e.current.attributes = 0xABCD1236u;
  e.current.minutesToday = 33;
  e.current.downloadKbToday = 44;
  const UserRecord before = e.current;

  e.toggleDeleted();
  // Only the lowest bit moves, 6 to 7 in the last digit; the rest of the pattern shows that no
  // other attribute is touched.
  EXPECT_EQ(uint32_t{e.current.attributes}, 0xABCD1237u);
  EXPECT_TRUE(e.isDeleted());
  EXPECT_EQ(e.deleted, 1);
  e.toggleDeleted();
  EXPECT_FALSE(e.isDeleted());
  EXPECT_EQ(e.deleted, 0);
  EXPECT_TRUE(SameBytes(e.current, before));

  e.clearTodayLimits();
  UserRecord expected = before;
  expected.minutesToday = 0;
  expected.downloadKbToday = 0;
  EXPECT_TRUE(SameBytes(e.current, expected));
}

TEST_F(UserEditorTest, ConfirmSave) {
  struct Case {
    const char* name;
    bool change;
    const char* answer;
    bool result;
    bool written;
  } kCases[] = {
      {"unchanged asks nothing", false, "", true, false},
      {"yes", true, "Y", true, true},
      {"Enter takes the default yes", true, "\r", true, true},
      {"no", true, "N", false, false},
  };
  for (const auto& c : kCases) {
    writeUsers(list);
    UserEditor& e = gUserEditor;
    e = UserEditor{};
    keys(c.answer);
    // Starts as the opposite of what is expected, so a run that never gets to the assignment fails
    // the check.
    bool result = !c.result;
    ASSERT_TRUE(run([&] {
      ASSERT_TRUE(e.load(1));
      if (c.change) {
        e.current.flags = 0x80000000u;
        e.current.attributes ^= USER_ATTR_HIDDEN | 0x00010000u;
      }
      result = e.confirmSave();
    })) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    // Holds for every answer: yes copies current to baseline, no copies baseline to current, and
    // without a change they were equal already.
    EXPECT_TRUE(SameBytes(e.baseline, e.current)) << c.name;
    EXPECT_EQ(SameBytes(storedUser(1), list[1]), !c.written) << c.name;
    if (c.written) {
      EXPECT_TRUE(SameBytes(storedUser(1), e.current)) << c.name;
    } else {
      EXPECT_TRUE(SameBytes(e.current, list[1])) << c.name;
    }
  }
}

}  // namespace
