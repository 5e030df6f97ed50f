// What the host writes is what the module reads: the demo's questionnaire after `reindex`, and
// the answers of a new user appended at registration.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "answers/answer_test_files.h"
#include "answers/answer_viewer.h"
#include "bbshost/app/demo.h"
#include "bbshost/store/user_index_file.h"
#include "common/dos_find.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The answer records of a file as the host's format has them, read here on their own.
struct FileRecord {
  std::string date, time;
  uint32_t offset;
  std::vector<std::string> lines;  // with their line feeds, the "*** " line first
};
struct FileUser {
  std::string name;
  std::vector<FileRecord> records;
};

std::vector<FileUser> ParseAnswers(const std::string& bytes) {
  std::vector<FileUser> users;
  std::map<std::string, size_t> byName;
  FileRecord* current = nullptr;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    end = end == std::string::npos ? bytes.size() : end + 1;
    const std::string line = bytes.substr(at, end - at);
    if (line.rfind("*** ", 0) == 0) {
      std::string words = line.substr(4, line.find_last_not_of("\n") - 3);
      const size_t t = words.rfind(' '), d = words.rfind(' ', t - 1);
      const std::string name = words.substr(0, d);
      auto [it, added] = byName.emplace(Upper(name), users.size());
      if (added) users.push_back({name, {}});
      auto& recs = users[it->second].records;
      recs.push_back({words.substr(d + 1, t - d - 1), words.substr(t + 1), static_cast<uint32_t>(at), {}});
      current = &recs.back();
    }
    if (current) current->lines.push_back(line);
    at = end;
  }
  return users;
}

class AnswerHostTest : public AnswerTest {
 protected:
  void SetUp() override {
    AnswerTest::SetUp();
    bbs = dir + "demo/";
    std::string error;
    ASSERT_TRUE(bbshost::WriteDemoSystem(bbs, error)) << error;
    PutText(node.vars().answersDir, bbs + "ANSWERS/");
  }

  // The module's lookup and loading against every user of the answer file.
  void expectModuleReads(const std::vector<FileUser>& users) {
    bool fresh = false;
    ASSERT_TRUE(run([&] { fresh = isIndexFresh(gAnswerStore); }));
    ASSERT_TRUE(fresh) << "the index must be newer than the answer file by its DOS time stamp";
    ASSERT_EQ(gAnswerStore.indexRecordCount, static_cast<int>(users.size()));
    for (const FileUser& u : users) {
      UserRecord record = makeUser(u.name);
      int found = -1;
      ASSERT_TRUE(run([&] { found = findUserAnswers(gAnswerStore, record.name); })) << u.name;
      ASSERT_GE(found, 0) << u.name;
      const AnswerIndexRecord& index = gAnswerStore.indexRecord;
      EXPECT_STREQ(index.userName, u.name.c_str());
      const size_t kept = std::min<size_t>(u.records.size(), kMaxAnswers);
      const size_t count = index.answerCount;
      ASSERT_EQ(count, kept) << u.name;
      // The latest sixteen, the latest last.
      for (size_t j = 0; j < kept; ++j) {
        const FileRecord& r = u.records[u.records.size() - kept + j];
        EXPECT_STREQ(index.answerDates[j], r.date.c_str()) << u.name << " " << j;
        EXPECT_STREQ(index.answerTimes[j], r.time.c_str()) << u.name << " " << j;
        const uint32_t offset = index.answerOffsets[j];
        EXPECT_EQ(offset, r.offset) << u.name << " " << j;
        ASSERT_TRUE(loadAnswerText(gAnswerStore, static_cast<int>(j)));
        EXPECT_EQ(loadedLines(), r.lines) << u.name << " " << j;
      }
    }
  }

  std::string answerPath() const { return bbs + "ANSWERS/NEWUSER.ASW"; }
  std::string indexPath() const { return bbs + "ANSWERS/NEWUSER.IDX"; }
  std::string bbs;
};

TEST_F(AnswerHostTest, DemoAndReindexGiveAnIndexTheModuleReads) {
  const std::vector<FileUser> users = ParseAnswers(readFile("demo/ANSWERS/NEWUSER.ASW"));
  ASSERT_GT(users.size(), 10u);
  ASSERT_TRUE(std::any_of(users.begin(), users.end(), [](const FileUser& u) { return u.records.size() > 1; }));
  expectModuleReads(users);

  // `reindex` right after the answer file was written, within its two-second tick.
  struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, answerPath().c_str(), now, 0), 0);
  std::string report, error;
  ASSERT_TRUE(bbshost::Reindex(bbs, report, error)) << error;
  expectModuleReads(users);
}

TEST_F(AnswerHostTest, IndexKeepsTheLatestSixteenOfAUser) {
  std::string answers = readFile("demo/ANSWERS/NEWUSER.ASW");
  for (int i = 1; i <= 20; ++i)
    answers += "*** Often Called 01-01-26 10:" + std::to_string(10 + i) + "\nQ?\n  " + std::to_string(i) + "\n";
  writeFile("demo/ANSWERS/NEWUSER.ASW", answers);
  std::string report, error;
  ASSERT_TRUE(bbshost::Reindex(bbs, report, error)) << error;
  expectModuleReads(ParseAnswers(answers));
}

// A line of megabytes between records is counted for the offsets but not held; an answer file
// that is no regular file is refused at once, without waiting on a FIFO.
TEST_F(AnswerHostTest, HugeLinesAndFilesThatAreNoFiles) {
  std::string answers = readFile("demo/ANSWERS/NEWUSER.ASW");
  answers += "*** " + std::string(8 << 20, 'x') + "\n";  // no date or time: no record
  const size_t at = answers.size();
  answers += "*** After The Long Line 01-01-26 10:00\nQ?\n  yes\n";
  writeFile("demo/ANSWERS/NEWUSER.ASW", answers);
  std::string report, error;
  ASSERT_TRUE(bbshost::Reindex(bbs, report, error)) << error;
  UserRecord record = makeUser("After The Long Line");
  int found = -1;
  bool fresh = false;
  ASSERT_TRUE(run([&] {
    fresh = isIndexFresh(gAnswerStore);
    found = findUserAnswers(gAnswerStore, record.name);
  }));
  EXPECT_TRUE(fresh);
  ASSERT_GE(found, 0);
  EXPECT_EQ(+gAnswerStore.indexRecord.answerCount, 1);
  EXPECT_EQ(+gAnswerStore.indexRecord.answerOffsets[0], at);
  ASSERT_TRUE(loadAnswerText(gAnswerStore, 0));
  EXPECT_EQ(loadedLines(), (std::vector<std::string>{"*** After The Long Line 01-01-26 10:00\n", "Q?\n", "  yes\n"}));

  ASSERT_EQ(std::remove(answerPath().c_str()), 0);
  ASSERT_EQ(mkfifo(answerPath().c_str(), 0644), 0);
  EXPECT_EQ(bbshost::WriteAnswerIndex(answerPath(), indexPath()), -1);
}

// A caller registers and the sysop presses "A" on the new record: the answers are there, even
// when two callers register within the same second.
TEST_F(AnswerHostTest, RegistrationKeepsTheIndexFresh) {
  const std::vector<bbshost::QuestionnaireReply> replies = {
      {"How did you hear of this BBS?", "A friend\r\n*** Fake User 01-01-26 10:00"},
      {"What modem do you use?", "28800 bps"},
  };
  const std::time_t when = 1798000000;  // 22-12-26
  ASSERT_TRUE(bbshost::AppendQuestionnaireAnswers(answerPath(), indexPath(), "Nina Newcomer", when, replies));
  ASSERT_TRUE(bbshost::AppendQuestionnaireAnswers(answerPath(), indexPath(), "Otto Other", when + 60, replies));
  expectModuleReads(ParseAnswers(readFile("demo/ANSWERS/NEWUSER.ASW")));

  mark();
  keys("Q");
  const UserRecord user = makeUser("Nina Newcomer");
  bool drawn = false;
  ASSERT_TRUE(run([&] { drawn = runAnswerViewer(user); }));
  ASSERT_TRUE(drawn);
  EXPECT_EQ(row(2).substr(3, 19), "FROM: Nina Newcomer");
  EXPECT_EQ(row(4), "  How did you hear of this BBS?");
  EXPECT_EQ(row(5), "    A friend  *** Fake User 01-01-26 10:00");
  EXPECT_EQ(row(6), "  What modem do you use?");
  EXPECT_EQ(row(7), "    28800 bps");

  // The reply's line break did not start a record of its own.
  mark();
  keys("\r");
  UserRecord fake = makeUser("Fake User");
  int found = 0;
  ASSERT_TRUE(run([&] { found = findUserAnswers(gAnswerStore, fake.name); }));
  EXPECT_EQ(found, -1);
}

}  // namespace
