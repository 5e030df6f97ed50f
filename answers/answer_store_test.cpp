/*
 * Runs the index lookup and the answer loading against small files and compares the result, the
 * prompt rows with their colours, and the log lines. A test writes its files, built by
 * Questionnaire or given as raw bytes, and then find or load calls the module inside run. What the
 * call leaves behind is read from gAnswerStore, which SetUp resets before each test but not
 * between the cases of one loop. Order matters: time stamps are set after the files are written,
 * because a lookup stops at the freshness check, and keys are queued before the call that reads
 * them.
 */
#include "answers/answer_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "answers/answer_test_files.h"
#include "tests/hang_guard.h"

namespace {

// The division rounds down as PrintCentred's rows need it: 29 characters get (80 - 29) / 2 = 25
// blanks, so the text starts in column 26 and an odd blank is left over on the right.
std::string Centred(const std::string& text) { return std::string((80 - text.size()) / 2, ' ') + text; }

class AnswerStoreTest : public AnswerTest {
 protected:
  // Starts from -2, which findUserAnswers does not return, so a lookup that never ran cannot pass
  // for the -1 of a failed one.
  int find(const std::string& name) {
    UserRecord u = makeUser(name);
    int found = -2;
    EXPECT_TRUE(run([&] { found = findUserAnswers(gAnswerStore, u.name); }));
    return found;
  }
  bool load(int j) {
    bool ok = false;
    EXPECT_TRUE(run([&] { ok = loadAnswerText(gAnswerStore, j); }));
    return ok;
  }
};

TEST_F(AnswerStoreTest, FreshnessByTheDosTimeStampsAndWholeRecordsCounted) {
  // The sizes are chosen around the 358-byte record: 3580 is ten records, 3700 is ten and 120
  // bytes over, 357 is one byte short of the first, 716 is two. The last case has an older index
  // stamp on purpose, so only the absence of the answer file can make it fresh.
  struct Case {
    const char* name;
    size_t indexSize;
    bool answerFile;
    Stamp stamp;
    bool fresh;
    int records;
  } kCases[] = {
      {"index two seconds newer", 3580, true, kIndexNewer, true, 10},
      {"a partial record is not counted", 3700, true, kIndexNewer, true, 10},
      {"shorter than one record", 357, true, kIndexNewer, true, 0},
      {"index one second newer, the same tick", 3580, true, kSameTick, false, 10},
      {"index older", 3580, true, kIndexOlder, false, 10},
      {"no answer file to be older", 716, false, kIndexOlder, true, 2},
  };
  for (const auto& c : kCases) {
    // Both files are written anew for each case, which also brings back an answer file the case
    // before had removed.
    writeFiles("*** x\n", std::string(c.indexSize, 'i'), c.stamp);
    if (!c.answerFile) {
      ASSERT_EQ(unlink(path("NEWUSER.ASW").c_str()), 0);
    }
    gAnswerStore = AnswerStore{};
    // Starts as the opposite of the expected value, so the check fails if the call never assigns
    // it.
    bool fresh = !c.fresh;
    ASSERT_TRUE(run([&] { fresh = isIndexFresh(gAnswerStore); }));
    EXPECT_EQ(fresh, c.fresh) << c.name;
    // The count is expected for stale indexes too, since isIndexFresh sets it before it compares
    // the stamps.
    EXPECT_EQ(gAnswerStore.indexRecordCount, c.records) << c.name;
  }
}

TEST_F(AnswerStoreTest, TheQuestionnaireSettingNamesTheFiles) {
  Questionnaire q;
  q.answer("John Doe", "01-02-26", "10:00", {"Yes"});
  // Written and stamped by hand because writeQuestionnaire uses the NEWUSER names.
  writeFile("SYSOPQ.ASW", q.answers);
  writeFile("SYSOPQ.IDX", q.indexBytes());
  setTime("SYSOPQ.ASW", kAnswerTime);
  setTime("SYSOPQ.IDX", kAnswerTime + 2);
  PutText(gSettings.Questionnaire, "SYSOPQ");
  EXPECT_EQ(find("John Doe"), 0);
}

// The first record of that name, written in any case, is the user's; the search shows what it
// looks for and counts the records it reads.
TEST_F(AnswerStoreTest, LookupIgnoresCaseAndTakesTheFirstMatch) {
  Questionnaire q;
  q.answer("Ann Other", "01-02-26", "10:00", {"a"});
  q.answer("JOHN DOE", "02-02-26", "11:00", {"b"});
  q.answer("Bob Smith", "03-02-26", "12:00", {"c"});
  q.index.push_back(q.index[1]);  // a later record with the same name is never looked at
  // Marks the copy: a count of 1 after the search shows that record 1 was taken and not record 3.
  q.index.back().answerCount = 7;
  writeQuestionnaire(q);
  EXPECT_EQ(find("John Doe"), 1);
  // The match stays in the store after the index is closed; loadAnswerText takes its offsets from
  // there.
  EXPECT_EQ(gAnswerStore.cachedRecord, 1);
  EXPECT_EQ(gAnswerStore.indexRecord.answerCount, 1);
  EXPECT_STREQ(gAnswerStore.indexRecord.answerDates[0], "02-02-26");
  EXPECT_EQ(gAnswerStore.indexFile, -1);
  EXPECT_EQ(row(21), Centred("Searching index for: John Doe"));
  EXPECT_EQ(colourAt(31, 21), 7);
  EXPECT_EQ(colourAt(51, 21), 2);
  // The text with its four trailing blanks is 23 wide and starts in column 29, so 48 characters
  // reach up to the counter in column 49. It shows n + 1, hence 2 for record 1.
  EXPECT_EQ(row(22), Centred("Searching in record    ").substr(0, 48) + "2");
  EXPECT_EQ(colourAt(49, 22), 2);
  EXPECT_EQ(row(23), Centred("Please wait while searching or press [A] to abort"));
  EXPECT_EQ(colourAt(54, 23), 2);  // the "A"
  EXPECT_EQ(colourAt(53, 23), 7);
  EXPECT_EQ(colourAt(16, 23), 6);

  // A name is the whole text: a prefix or a longer name is somebody else.
  mark();
  keys("\r");
  mark();
  keys("\r");
  // Lengths are compared before letters: 4 and 12 characters against the 8 of the stored name.
  EXPECT_EQ(find("John"), -1);
  EXPECT_EQ(find("John Doe Jr."), -1);
}

TEST_F(AnswerStoreTest, FailedLookupsTellTheOperatorWhy) {
  const std::string stale = "The questionnaire index file isn't uptodate. Please re-index it!";
  // A missing index gives the same message as a stale one, because isIndexFresh returns false for
  // it and openIndex is never reached.
  struct Case {
    const char* name;
    bool writeIndex;
    Stamp stamp;
    const char* user;
    std::string message;
  } kCases[] = {
      {"stale index", true, kSameTick, "John Doe", stale},
      {"older index", true, kIndexOlder, "John Doe", stale},
      {"missing index", false, kIndexNewer, "John Doe", stale},
      {"user not in the index", true, kIndexNewer, "Mary Major", "No answer(s) found from Mary Major!"},
  };
  Questionnaire q;
  q.answer("John Doe", "01-02-26", "10:00", {"a"});
  for (const auto& c : kCases) {
    writeQuestionnaire(q, c.stamp);
    if (!c.writeIndex) {
      ASSERT_EQ(unlink(path("NEWUSER.IDX").c_str()), 0);
    }
    mark();
    keys("\r");
    EXPECT_EQ(find(c.user), -1) << c.name;
    // The search prompt must be gone by the time the message shows, also when the search had
    // already drawn it.
    EXPECT_EQ(row(21), "") << c.name;
    EXPECT_EQ(row(22), Centred(c.message)) << c.name;
    EXPECT_EQ(colourAt(40, 22), 7) << c.name;
    EXPECT_EQ(row(23), Centred("Press [ENTER] to continue.")) << c.name;
    EXPECT_TRUE(script.empty()) << c.name << ": the Enter key was not waited for";
    EXPECT_EQ(gAnswerStore.indexFile, -1) << c.name;
  }
}

TEST_F(AnswerStoreTest, UnreadableIndex) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
  Questionnaire q;
  q.answer("John Doe", "01-02-26", "10:00", {"a"});
  writeQuestionnaire(q);
  // Without permissions the file still has its size and time stamp, so the freshness check passes
  // and the failure comes from openIndex.
  ASSERT_EQ(chmod(path("NEWUSER.IDX").c_str(), 0), 0);
  gSettings.WriteToLog = 1;
  keys("\r");
  EXPECT_EQ(find("John Doe"), -1);
  EXPECT_EQ(row(22), Centred("Can't read the index file for the questionnaire! See the log."));
  EXPECT_EQ(logLines(), std::vector<std::string>{"KALDERUS says: Can't read the questionnaire index " +
                                                 path("NEWUSER.IDX") + " (Permission denied)"});
}

// "A" between two records ends the search at once, without a message to confirm.
TEST_F(AnswerStoreTest, AbortKeyEndsTheSearch) {
  Questionnaire q;
  for (int i = 0; i < 5; ++i) q.answer("User " + std::to_string(i), "01-02-26", "10:00", {"a"});
  writeQuestionnaire(q);
  for (const char* key : {"a", "A"}) {
    keys(key);
    EXPECT_EQ(find("Nobody"), -1) << key;
    // The key is looked at after a record has been compared, so the counter has reached 1; an
    // abort leaves the prompt rows as they are.
    EXPECT_EQ(row(22), Centred("Searching in record    ").substr(0, 48) + "1") << key;
    EXPECT_TRUE(script.empty()) << key;
  }
  // Other keys do not stop it.
  keys("x");
  EXPECT_EQ(find("User 3"), 3);
}

TEST_F(AnswerStoreTest, ReadIndexRecordKeepsTheCachedOneAndRefusesAPartialRecord) {
  Questionnaire q;
  q.answer("Ann Other", "01-02-26", "10:00", {"a"});
  q.answer("John Doe", "02-02-26", "11:00", {"b"});
  // Record 2 would start at byte 716, where only 100 of its 358 bytes exist.
  writeFiles(q.answers, q.indexBytes() + std::string(100, 'x'));
  // readIndexRecord needs the index open, which findUserAnswers otherwise sees to.
  ASSERT_TRUE(openIndex(gAnswerStore));
  EXPECT_TRUE(readIndexRecord(gAnswerStore, 1));
  EXPECT_STREQ(gAnswerStore.indexRecord.userName, "John Doe");
  // Held: nothing is read for the same record again.
  std::memset(gAnswerStore.indexRecord.userName, 0, sizeof gAnswerStore.indexRecord.userName);
  EXPECT_TRUE(readIndexRecord(gAnswerStore, 1));
  EXPECT_STREQ(gAnswerStore.indexRecord.userName, "");
  EXPECT_FALSE(readIndexRecord(gAnswerStore, 2));
  // The short read went into a local copy, so record 1 is still the one held.
  EXPECT_EQ(gAnswerStore.cachedRecord, 1);
  EXPECT_FALSE(readIndexRecord(gAnswerStore, -1));
  EXPECT_TRUE(readIndexRecord(gAnswerStore, 0));
  EXPECT_STREQ(gAnswerStore.indexRecord.userName, "Ann Other");
  closeIndex(gAnswerStore);
  EXPECT_EQ(gAnswerStore.indexFile, -1);
}

// A user whose name fills all 36 bytes is compared over the 36 bytes and no further.
TEST_F(AnswerStoreTest, NamesWithoutTerminator) {
  AnswerIndexRecord records[2];
  std::memset(records, 0, sizeof records);
  std::memset(records[0].userName, 'N', sizeof records[0].userName);
  // Both bytes are 'N', so a comparison running past the field would see a name of more than 36
  // characters.
  records[0].answerCount = 0x4E4E;  // what follows the name is no terminator either
  std::memset(records[1].userName, 'N', sizeof records[1].userName);
  records[1].answerCount = 1;
  writeFiles("*** x\n", std::string(reinterpret_cast<const char*>(records), sizeof records));
  UserRecord u = makeUser("");
  // Lower case against the stored upper case, so all 36 letters also go through the case folding.
  // The field is filled directly, which is why this test does not use find.
  std::memset(u.name, 'n', sizeof u.name);
  int found = -2;
  ASSERT_TRUE(run([&] { found = findUserAnswers(gAnswerStore, u.name); }));
  EXPECT_EQ(found, 0);
  EXPECT_EQ(row(21), Centred("Searching index for: " + std::string(36, 'n')));
}

TEST_F(AnswerStoreTest, LoadingAnAnswerRecord) {
  const std::string l100 = std::string(100, 'x');
  const std::string l73 = std::string(73, 'y');
  // With the "*** " line these make 70 lines; the 64 that fit are that line and the first 63.
  std::vector<std::string> seventy = NumberedLines(69);
  std::string seventyText = "*** A 1 2\n";
  for (const auto& l : seventy) seventyText += l + "\n";
  std::vector<std::string> first64 = {"*** A 1 2\n"};
  for (int i = 0; i < 63; ++i) first64.push_back(seventy[static_cast<size_t>(i)] + "\n");

  // Offset 12 is the 10 bytes of the first line plus the 2 of "q". A line of 73 fills its piece
  // before the line feed is read, so the line feed becomes a piece of its own.
  struct Case {
    const char* name;
    std::string file;
    uint32_t offset;
    int j;
    bool loaded;
    std::vector<std::string> lines;
  } kCases[] = {
      {"up to the next record", "*** A 1 2\nq\n  a\n*** B 1 2\nz\n", 0, 0, true, {"*** A 1 2\n", "q\n", "  a\n"}},
      {"from its offset", "*** A 1 2\nq\n*** B 1 2\nz\n", 12, 0, true, {"*** B 1 2\n", "z\n"}},
      {"a second line starting with *** ends it", "*** A 1 2\n*** more\n", 0, 0, true, {"*** A 1 2\n"}},
      {"*** without its blank is text", "*** A 1 2\n***x\n", 0, 0, true, {"*** A 1 2\n", "***x\n"}},
      {"the last line without a line feed", "*** A 1 2\nq\n  last", 0, 0, true, {"*** A 1 2\n", "q\n", "  last"}},
      {"a line of 100 characters in two",
       "*** A 1 2\n" + l100 + "\n",
       0,
       0,
       true,
       {"*** A 1 2\n", std::string(73, 'x'), std::string(27, 'x') + "\n"}},
      {"a line of 73 leaves its line feed alone", "*** A 1 2\n" + l73 + "\n", 0, 0, true, {"*** A 1 2\n", l73, "\n"}},
      {"70 lines load the first 64", seventyText, 0, 0, true, first64},
      {"carriage return and line feed", "*** A 1 2\r\nq\r\n", 0, 0, true, {"*** A 1 2\n", "q\n"}},
      {"offset past the end", "*** A 1 2\nq\n", 5000, 0, true, {}},
      {"entry 16 is beyond the arrays", "*** A 1 2\nq\n", 0, 16, false, {}},
      {"no entry -1", "*** A 1 2\nq\n", 0, -1, false, {}},
  };
  for (const auto& c : kCases) {
    writeFile("NEWUSER.ASW", c.file);
    // A leftover count, so that a refused entry must be seen to reset it as well.
    gAnswerStore.lineCount = 9;
    // Every entry gets the offset, so j alone decides whether the load is refused.
    for (int j = 0; j < kMaxAnswers; ++j) gAnswerStore.indexRecord.answerOffsets[j] = c.offset;
    EXPECT_EQ(load(c.j), c.loaded) << c.name;
    EXPECT_EQ(loadedLines(), c.lines) << c.name;
  }
}

TEST_F(AnswerStoreTest, MissingAnswerFileLoadsNothing) {
  gAnswerStore.lineCount = 9;
  EXPECT_FALSE(load(0));
  EXPECT_EQ(gAnswerStore.lineCount, 0);
}

// An answer file that is no regular file is said where the answer would be and in the log,
// and a FIFO does not keep the viewer waiting for a writer that never comes.
TEST_F(AnswerStoreTest, AnswerFileThatIsNoFileIsSaid) {
  HangGuard guard("loading answers from a FIFO");
  gSettings.WriteToLog = 1;
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share the list.
  for (auto make : {+[](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
                    +[](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }}) {
    std::remove(path("NEWUSER.ASW").c_str());
    rmdir(path("NEWUSER.ASW").c_str());
    // The log is removed so that it holds only the line of this pass.
    std::remove(path("bbshost.log").c_str());
    ASSERT_TRUE(make(path("NEWUSER.ASW")));
    gAnswerStore.lineCount = 9;
    EXPECT_FALSE(load(0));
    // The load returns false and yet leaves one line, unlike a missing file, which leaves none.
    EXPECT_EQ(loadedLines(), std::vector<std::string>{"Can't read the answers (not a regular file)"});
    EXPECT_EQ(logLines(), std::vector<std::string>{"KALDERUS says: Can't read the questionnaire answers " +
                                                   path("NEWUSER.ASW") + " (not a regular file)"});
  }
}

// Bytes that are no text still come in pieces of at most 73 and at most 64 of them.
TEST_F(AnswerStoreTest, NulBytesAndCarriageReturnsOnly) {
  // A carriage return without a line feed after it is kept as a character, so this whole file is
  // one line, cut every 73 characters until the 64 lines are full.
  std::string cr = "*** A 1 2\r";
  for (int i = 0; i < 1000; ++i) cr += "Line " + std::to_string(i) + "\r";
  // The explicit length keeps the NUL inside "ab\0cd"; a plain literal would end there.
  std::string nul = "*** A 1 2\n" + std::string("ab\0cd\n", 6) + std::string(200, '\0') + "\nend\n";
  writeFile("NEWUSER.ASW", cr);
  EXPECT_TRUE(load(0));
  EXPECT_EQ(gAnswerStore.lineCount, kMaxAnswerLines);
  EXPECT_EQ(std::string(gAnswerStore.lines[0]), cr.substr(0, 73));
  for (int i = 0; i < gAnswerStore.lineCount; ++i) {
    EXPECT_EQ(std::strlen(gAnswerStore.lines[i]), 73u) << i;
    EXPECT_EQ(std::string(gAnswerStore.lines[i]), cr.substr(73 * static_cast<size_t>(i), 73)) << i;
  }

  writeFile("NEWUSER.ASW", nul);
  EXPECT_TRUE(load(0));
  ASSERT_EQ(gAnswerStore.lineCount, 6);  // "***", "ab.cd", 73 + 73 + 54 NULs with the line feed, "end"
  // Compared as 7 bytes, the terminator included, since a string comparison would stop at the NUL
  // after "ab".
  EXPECT_EQ(std::memcmp(gAnswerStore.lines[1], "ab\0cd\n", 7), 0);
  EXPECT_EQ(gAnswerStore.lines[4][54], '\n');
  EXPECT_STREQ(gAnswerStore.lines[5], "end\n");
}

}  // namespace
