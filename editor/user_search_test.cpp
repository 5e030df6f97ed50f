#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/store/user_file.h"
#include "common/settings.h"
#include "editor/user_editor.h"
#include "editor/user_index.h"
#include "tests/harness.h"

namespace {

// Holds bare pointers, so the texts must outlive the table; literals do, and so does the constant
// string used for the last user.
struct Person {
  const char* name;
  const char* alias;
};

// Record 0 is the caller. "jan smi" is close to records 2, 3 and 6 and to nobody else.
const std::string kLongName = "Wilhelmina Cornelia van den Berghen";  // 35 characters
const std::vector<Person> kPeople = {
    {"Sysop Sam", ""},          {"Anna Jansen", "Bluebird"}, {"Jan Smit", "Qwerty"}, {"Jan Smid", ""},
    {"Karel Appel", "Painter"}, {"Lotte Jansen", ""},        {"Jan Smits", "Zorro"}, {kLongName.c_str(), ""},
};
const int kUsers = static_cast<int>(kPeople.size());

// The bytes of one index record, the name's checksum followed by the alias's. The size is passed
// along because a checksum may contain a zero byte, which would end a plain C string.
std::string Entry(const char* name, const char* alias) {
  IndexEntry e{nameChecksum(name), nameChecksum(alias)};
  return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}

// Centred the way the prompt area centres: every character here is visible.
std::string Centred(const std::string& text) { return std::string((80 - text.size()) / 2, ' ') + text; }

std::string RecordLine(int counter) { return std::string(28, ' ') + "Searching in record " + std::to_string(counter); }

class UserSearchTest : public ModuleTest {
 protected:
  UserSearchTest() {
    // A field of 36 bytes leaves room for 35 characters and the terminator, so kLongName is the
    // longest name stored whole.
    static_assert(sizeof(UserRecord::name) == 36);
    EXPECT_EQ(kLongName.size(), 35u);
    gSettings = Settings{};
    gSearchState = SearchState{};
    // The index and the search state are globals and would otherwise carry over from the test
    // before.
    gUserIndex.clear();
    std::vector<UserRecord> users;
    for (const auto& p : kPeople) {
      UserRecord u = makeUser(p.name);
      std::snprintf(u.alias, sizeof u.alias, "%s", p.alias);
      users.push_back(u);
    }
    writeUsers(users);
    // Writes the file only. gUserIndex stays empty until a test calls loadIndex.
    writeIndex(kUsers);
  }
  // Leaves no loaded index behind for whatever runs next.
  ~UserSearchTest() override { gUserIndex.clear(); }

  // The index of the first `entries` users, then whatever follows.
  void writeIndex(int entries, const std::string& tail = "") const {
    // Fewer entries than users give an index that is too short; the tail adds a broken remainder
    // or an entry for a user who does not exist.
    std::string bytes;
    for (int i = 0; i < entries; ++i) bytes += Entry(kPeople[i].name, kPeople[i].alias);
    writeFile("UsersIdx.Bbs", bytes + tail);
  }

  // The table of a host of before matchUsers, from within run(): the pass reads each record.
  void asOlderHost() {
    olderHost_ = *HostTable();
    olderHost_.version = 2;
    olderHost_.matchUsers = nullptr;
    HostBind(&olderHost_);
  }
  // A new search for text, on this host or on one without matchUsers; -2 when it hung up.
  int searchFor(const std::string& text, bool onOlderHost) {
    keys(text + "\r");
    int result = -2;
    const bool ran = run([&] {
      if (onOlderHost) asOlderHost();
      loadIndex(gUserIndex);
      result = searchUsers(editor, true);
    });
    return ran ? result : -2;
  }
  static void CopyName(UserRecord& u, const std::string& name) {
    std::memset(u.name, 0, sizeof u.name);
    std::snprintf(u.name, sizeof u.name, "%s", name.c_str());
  }

  UserEditor editor;

 private:
  HostApi olderHost_{};
};

// The pass that ended the search, which decides what the screen and the state must look like
// afterwards.
enum Pass { kIndex, kRecords };

TEST_F(UserSearchTest, FindsByNameAndAliasInEitherPass) {
  struct Case {
    const char* name;
    std::string text;
    bool aliasAlso;
    int indexed;            // users in the index
    std::string indexTail;  // bytes after them
    int expected;
    Pass pass;
  } kCases[] = {
      {"exact name in the index", "Jan Smit", false, kUsers, "", 2, kIndex},
      {"index ignores case", "karel appel", false, kUsers, "", 4, kIndex},
      {"alias in the index", "Qwerty", true, kUsers, "", 2, kIndex},
      {"alias in the index needs SearchAliasAlso", "Qwerty", false, kUsers, "", -1, kRecords},
      {"close name by the records", "jan smi", false, kUsers, "", 2, kRecords},
      {"close alias by the records", "Zorr", true, kUsers, "", 6, kRecords},
      {"close alias needs SearchAliasAlso", "Zorr", false, kUsers, "", -1, kRecords},
      {"no index: exact name by the records", "Karel Appel", false, 0, "", 4, kRecords},
      {"no index: exact alias needs SearchAliasAlso", "Painter", false, 0, "", -1, kRecords},
      {"short index: a user beyond it by the records", "Karel Appel", false, 4, "", 4, kRecords},
      {"short index: a user in it by the index", "Anna Jansen", false, 4, "", 1, kIndex},
      {"remainder of the index ignored", "Lotte Jansen", false, kUsers, "\x01\x02\x03", 5, kIndex},
      {"index entry beyond the user file is no hit", "Ghost Writer", false, kUsers, Entry("Ghost Writer", ""), -1,
       kRecords},
      {"36 characters: no index hit, found by the records", kLongName + "x", false, kUsers, "", 7, kRecords},
      {"nobody", "Nobody Here", true, kUsers, "", -1, kRecords},
  };
  for (bool older : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(older ? "a host without matchUsers" : "the host's matchUsers");
      gSettings.SearchAliasAlso = c.aliasAlso;
      gSearchState = SearchState{};
      editor = UserEditor{};
      writeIndex(c.indexed, c.indexTail);
      const int result = searchFor(c.text, older);
      EXPECT_EQ(result, c.expected) << c.name << "\n" << screenDump();
      if (c.pass == kIndex) {
        EXPECT_EQ(row(22), Centred("Searching in the index")) << c.name;
        EXPECT_EQ(editor.loadedRecord, -1) << c.name << ": an index hit loads nothing";
        EXPECT_EQ(gSearchState.position, -1) << c.name;
      } else {
        const int last = c.expected >= 0 ? c.expected : kUsers - 1;
        EXPECT_EQ(row(22), RecordLine(last + 1)) << c.name;
        EXPECT_EQ(editor.loadedRecord, last) << c.name;
        EXPECT_EQ(gSearchState.position, last) << c.name;
      }
      std::string shown = c.text.substr(0, 36);
      EXPECT_EQ(row(21), Centred((c.aliasAlso ? "Extended " : "") + std::string("Search for: ") + shown +
                                 " (FuzzySearchRate = 75)"))
          << c.name;
      EXPECT_EQ(row(23), Centred("Please wait while searching or press [A] to abort")) << c.name;
    }
  }
}

// A continued search takes its start from the record in the editor, and each hit leaves the found
// record there. After 2 it begins at 3, which matches at once, and then runs on to 6.
TEST_F(UserSearchTest, NextContinuesAfterTheRecordOnScreen) {
  keys("jan smi\r");
  std::vector<int> results;
  ASSERT_TRUE(run([&] {
    loadIndex(gUserIndex);
    results.push_back(searchUsers(editor, true));
    results.push_back(searchUsers(editor, false));
    results.push_back(searchUsers(editor, false));
    results.push_back(searchUsers(editor, false));
  }));
  EXPECT_EQ(results, (std::vector<int>{2, 3, 6, -1}));
  // The fourth call starts after record 6 and has only record 7 to try, so the counter ends at 8.
  EXPECT_EQ(row(22), RecordLine(kUsers));
  EXPECT_EQ(row(21), Centred("Search for: jan smi (FuzzySearchRate = 75)"));
}

TEST_F(UserSearchTest, NextStartsFromWhereThePagingLeftTheEditor) {
  keys("jan smi\r");
  int first = -2, next = -2;
  ASSERT_TRUE(run([&] {
    loadIndex(gUserIndex);
    first = searchUsers(editor, true);
    // A failed assertion leaves only the lambda; next would then still be -2 and fail below.
    ASSERT_TRUE(editor.load(4));  // the operator pages on past record 3
    next = searchUsers(editor, false);
  }));
  EXPECT_EQ(first, 2);
  // Record 4 is loaded, so the search resumes at 5 and finds 6. Record 3 matches as well but has
  // been passed.
  EXPECT_EQ(next, 6);
}

// Asking for a text sets the position to -1, and only the record pass moves it on. After an index
// hit or an empty text it is still -1, and a continued search returns before it draws anything.
TEST_F(UserSearchTest, NextGivesUpAtOnceWithoutARecordPassToContinue) {
  struct Case {
    const char* name;
    std::string typed;  // empty: no search before "N"
  } kCases[] = {
      {"before any search", ""},
      {"after an index hit", "Jan Smit\r"},
      {"after an empty search text", "\r"},
  };
  for (const auto& c : kCases) {
    gSearchState = SearchState{};
    editor = UserEditor{};
    // Empties the screen left by the case before.
    node.screen().clear();
    if (!c.typed.empty()) {
      // An earlier record-pass hit, so that only the last search can make "N" give up.
      keys("jan smi\r");
      mark();  // the next search's text is typed ahead; the polls must not take it
      keys(c.typed);
    }
    int next = -2;
    std::string before;
    ASSERT_TRUE(run([&] {
      loadIndex(gUserIndex);
      if (!c.typed.empty()) {
        // Record 2 comes from the record pass and leaves the position at 2, which the second
        // search must set back.
        ASSERT_EQ(searchUsers(editor, true), 2) << c.name;
        searchUsers(editor, true);
      }
      // Taken between the two calls, so that a difference can only come from the continued search.
      before = screenDump();
      next = searchUsers(editor, false);
    })) << c.name;
    EXPECT_EQ(next, -1) << c.name;
    EXPECT_EQ(screenDump(), before) << c.name << ": nothing is shown";
  }
}

// More users than the pass looks at between two looks at the abort key: the pass takes the
// key, and shows its counter, after each stretch of kRecordsPerPoll records and after the
// caller's own record, which makes a stretch of its own.
class LongUserSearchTest : public UserSearchTest {
 protected:
  static constexpr int kStretch = kRecordsPerPoll;
  static constexpr int kSmit = 2 * kStretch + 3;
  static constexpr int kCaller = 2 * kStretch + 7;
  static constexpr int kSmid = 2 * kStretch + 12;
  static constexpr int kCount = 3 * kStretch + 20;
  LongUserSearchTest() {
    std::vector<UserRecord> users;
    for (int i = 0; i < kCount; ++i)
      users.push_back(makeUser(i == kSmit ? "Jan Smit" : i == kSmid ? "Jan Smid" : "Filler " + std::to_string(i)));
    writeUsers(users);
    writeIndex(0);
    node.vars().userRecordNumber = kCaller;
  }
};

TEST_F(LongUserSearchTest, AbortKeyEndsTheRecordPassAfterAStretchAndNextGoesOn) {
  struct Case {
    const char* name;
    std::string pressed;
    int expected;
    int counter;   // on screen when the pass ended
    int next;      // "N" afterwards
    int keysLeft;  // one poll a stretch, none after the hit
  } kCases[] = {
      {"lower case a", "a", -1, kStretch, kSmit, 0},
      {"upper case A", "A", -1, kStretch, kSmit, 0},
      {"other keys are passed over", "xxxxx", kSmit, kSmit + 1, kSmid, 3},
      {"abort after another key", "xa", -1, 2 * kStretch, kSmit, 0},
  };
  for (const auto& c : kCases) {
    gSearchState = SearchState{};
    editor = UserEditor{};
    keys("jan smi\r");
    keys(c.pressed);  // behind the Enter that ends the input, for the polls only
    int result = -2, next = -2, left = 0;
    ASSERT_TRUE(run([&] {
      loadIndex(gUserIndex);
      result = searchUsers(editor, true);
      EXPECT_EQ(row(22), RecordLine(c.counter)) << c.name;
      // Where a pass record by record would have left the editor.
      EXPECT_EQ(editor.loadedRecord, c.counter - 1) << c.name;
      EXPECT_EQ(gSearchState.position, c.counter - 1) << c.name;
      if (result >= 0) {
        EXPECT_STREQ(editor.current.name, "Jan Smit") << c.name;
      }
      while (HostKeyPressed()) ++left;
      next = searchUsers(editor, false);
    })) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(left, c.keysLeft) << c.name;
    EXPECT_EQ(next, c.next) << c.name;
  }
}

// The abort key pressed while the pass is at the caller's record, which is compared by
// itself: the pass ends right after it.
TEST_F(LongUserSearchTest, AbortKeyTakenAfterTheCallersRecord) {
  keys("jan smi\r");
  keys("xxxa");
  int first = -2, next = -2;
  ASSERT_TRUE(run([&] {
    loadIndex(gUserIndex);
    first = searchUsers(editor, true);  // two polls before the hit
    next = searchUsers(editor, false);  // one before the caller's record, the a right after it
    EXPECT_EQ(row(22), RecordLine(kCaller + 1));
    EXPECT_EQ(editor.loadedRecord, kCaller);
    EXPECT_STREQ(editor.current.name, "Sysop Sam") << "the live copy";
  }));
  EXPECT_EQ(first, kSmit);
  EXPECT_EQ(next, -1);
}

// Hits at the edges of the host's reads and of the stretches between polls, by name and by
// alias, each found once and in order by "N"; a name of 36 letters without a terminator is
// compared within its field, not on into the password after it. The same with a host that has
// no matchUsers, whose pass reads each record.
TEST_F(LongUserSearchTest, EveryHitAcrossTheReadsInOrderOnEitherHost) {
  constexpr int kRead = bbshost::UserFile::kScanRecords;
  const std::vector<int> names = {1, kRead - 1, kRead, kStretch - 1, kStretch, kStretch + 1, 3 * kRead, kCount - 1};
  const std::vector<int> aliases = {kRead + 1, 2 * kStretch - 1};
  std::vector<UserRecord> users;
  for (int i = 0; i < kCount; ++i) {
    UserRecord u = makeUser("Filler " + std::to_string(i));
    if (std::find(names.begin(), names.end(), i) != names.end()) CopyName(u, "Karel Appel " + std::to_string(i));
    if (std::find(aliases.begin(), aliases.end(), i) != aliases.end())
      std::snprintf(u.alias, sizeof u.alias, "Karel Appel");
    if (i == 5) {
      std::memset(u.name, 'x', sizeof u.name);
      std::snprintf(u.password, sizeof u.password, "Karel Appel");
    }
    users.push_back(u);
  }
  writeUsers(users);
  std::vector<int> expected = names;
  expected.insert(expected.end(), aliases.begin(), aliases.end());
  std::sort(expected.begin(), expected.end());
  expected.push_back(-1);
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "a host without matchUsers" : "the host's matchUsers");
    gSettings.SearchAliasAlso = 1;
    gSearchState = SearchState{};
    editor = UserEditor{};
    keys("karel appel\r");
    std::vector<int> found;
    ASSERT_TRUE(run([&] {
      if (older) asOlderHost();
      loadIndex(gUserIndex);
      found.push_back(searchUsers(editor, true));
      while (found.back() >= 0 && found.size() <= expected.size()) {
        EXPECT_EQ(editor.loadedRecord, found.back());
        found.push_back(searchUsers(editor, false));
      }
    }));
    EXPECT_EQ(found, expected);
  }
}

// The caller's record is the editor's live copy, which the file lags behind: the pass finds the
// caller by the live copy's name, never by the file's, also with the caller's record in the
// middle of a stretch the host compares; on either host.
TEST_F(UserSearchTest, CallersRecordIsComparedAsItsLiveCopy) {
  struct Case {
    const char* name;
    std::string text;
    int expected;
  } kCases[] = {
      {"the live copy's name", "pieter post", 5},
      {"not the file's name there", "lotte jansen", -1},
      {"a user after the caller's record", "wilhelmina", 7},
  };
  writeIndex(0);
  for (bool older : {false, true})
    for (const auto& c : kCases) {
      SCOPED_TRACE(older ? "a host without matchUsers" : "the host's matchUsers");
      gSearchState = SearchState{};
      editor = UserEditor{};
      node.vars().userRecordNumber = 5;
      node.vars().user = makeUser("Pieter Post");
      EXPECT_EQ(searchFor(c.text, older), c.expected) << c.name;
    }
}

TEST_F(UserSearchTest, RecordThatCannotBeReadEndsTheSearch) {
  keys("Nobody Here\r");
  int result = -2;
  ASSERT_TRUE(run([&] {
    loadIndex(gUserIndex);
    // Gives 11 records to a file of 8. It is set inside the run, before searchUsers reads the
    // count.
    HostVariables().numUsers = kUsers + 3;  // the host counted records the file no longer has
    result = searchUsers(editor, true);
  }));
  EXPECT_EQ(result, -1);
  // The counter is drawn before the fetch, so it already shows 9 for record 8, which cannot be
  // read.
  EXPECT_EQ(row(22), RecordLine(kUsers + 1));
  EXPECT_EQ(editor.loadedRecord, kUsers - 1);
  // The position moves only after a successful fetch and so stays on record 7, like the editor.
  EXPECT_EQ(gSearchState.position, kUsers - 1);
}

// An empty text returns before the search headings are drawn, so the prompt itself is still there
// to be checked, and the rows around it must have been cleared.
TEST_F(UserSearchTest, EmptyTextAsksAndSearchesNothing) {
  struct Case {
    const char* name;
    bool aliasAlso;
    std::string hint;
  } kCases[] = {
      {"names only", false, "(FuzzySearchRate = 75)"},
      {"with aliases", true, "(FuzzySearchRate = 75, search on ALIAS also)"},
  };
  for (const auto& c : kCases) {
    gSettings.SearchAliasAlso = c.aliasAlso;
    editor = UserEditor{};
    keys("\r");
    int result = -2;
    ASSERT_TRUE(run([&] {
      for (int r = 21; r <= 24; ++r) {
        HostGotoXY(1, r);
        HostPrintf("left over from before");
      }
      result = searchUsers(editor, true);
    })) << c.name;
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_EQ(editor.loadedRecord, -1) << c.name;
    EXPECT_EQ(row(22), std::string(15, ' ') + "Search for :") << c.name;
    EXPECT_EQ(row(23), Centred(c.hint)) << c.name;
    EXPECT_EQ(row(21), "") << c.name;
    EXPECT_EQ(row(24), "") << c.name;
    // The label starts in column 16 and has 12 characters, which puts the input in column 28.
    EXPECT_EQ(cursor(), std::make_pair(28, 22)) << c.name << ": input right after the label";

    // find counts from 0 and screen columns from 1.
    const int hint = static_cast<int>(row(23).find('(')) + 1;
    EXPECT_EQ(colourAt(hint, 23), 7) << c.name;
    // The text from the bracket up to the rate is 19 characters long, so the two digits stand at
    // +19 and +20 and the colour changes back at +21.
    EXPECT_EQ(colourAt(hint + 19, 23), 2) << c.name << ": the rate";
    EXPECT_EQ(colourAt(hint + 21, 23), 7) << c.name;
    EXPECT_EQ(colourAt(16, 22), 7) << c.name;
    if (c.aliasAlso) {
      const int alias = static_cast<int>(row(23).find("ALIAS")) + 1;
      // Two before ALIAS is the last letter of the word ahead of it, and six after its start is
      // the first letter of the next; the blanks between are left out.
      EXPECT_EQ(colourAt(alias - 2, 23), 7) << c.name;
      EXPECT_EQ(colourAt(alias, 23), 2) << c.name;
      EXPECT_EQ(colourAt(alias + 4, 23), 2) << c.name;
      EXPECT_EQ(colourAt(alias + 6, 23), 7) << c.name;
    }
  }
}

TEST_F(UserSearchTest, SearchScreenColours) {
  // Needed for the word Extended at the start of row 21.
  gSettings.SearchAliasAlso = 1;
  keys("Karel\r");
  ASSERT_TRUE(run([&] {
    loadIndex(gUserIndex);
    // Karel is only part of a name, so the index has no exact hit and the record pass finds record
    // 4. That puts its message and counter on row 22.
    ASSERT_EQ(searchUsers(editor, true), 4);
  }));
  const std::string r21 = row(21), r23 = row(23);
  // Finds a part's column in the text really shown, so the table need not repeat the centring. A
  // part that is missing gives column 0, which is no screen column.
  auto col = [](const std::string& text, const char* part) { return static_cast<int>(text.find(part)) + 1; };
  struct Case {
    const char* name;
    int column, row, colour;
  } kCases[] = {
      {"Extended", col(r21, "Extended"), 21, 7},
      {"Search for:", col(r21, "Search"), 21, 7},
      {"the text", col(r21, "Karel"), 21, 2},
      {"end of the text", col(r21, "Karel") + 4, 21, 2},
      {"after the text", col(r21, "(Fuzzy"), 21, 7},
      {"the rate", col(r21, "75"), 21, 2},
      {"closing bracket", col(r21, "75") + 2, 21, 7},
      {"Please", col(r23, "Please"), 23, 6},
      {"before [", col(r23, "[") - 1, 23, 6},
      {"[", col(r23, "["), 23, 7},
      {"A", col(r23, "[") + 1, 23, 2},
      {"]", col(r23, "]"), 23, 7},
      {"to abort", col(r23, "to abort"), 23, 6},
      {"Searching in record", 29, 22, 7},
      {"the counter", 49, 22, 2},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(colourAt(c.column, c.row), c.colour) << c.name << "\n" << screenDump();
  }
  EXPECT_EQ(row(22), RecordLine(5));
}

}  // namespace
