/*
 * Checks the questionnaire from the parser up to a whole run, and the answer file and index it
 * leaves behind. The fixture points the answers directory at the test directory, so that a record
 * written by a run can be read back through findUserAnswers and loadAnswerText. Tables of cases
 * cover parsing, loading and file names; the later tests cover the longest record, the choice
 * between adding to an index and rebuilding it, the 4 GiB limit and two processes appending at
 * once.
 */
#include "bbshost/app/questionnaire.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "answers/answer_store.h"
#include "bbshost/app/demo.h"
#include "common/settings.h"
#include "tests/harness.h"

namespace {

class QuestionnaireTest : public ModuleTest {
 protected:
  QuestionnaireTest() {
    config.load(dir);
    config.answersDir = dir;  // where the module looks in these tests
    // The settings and the answer store are globals of the process, so values from an earlier test
    // would otherwise carry over into this one.
    gSettings = Settings{};
    gAnswerStore = AnswerStore{};
  }
  std::string logText() const {
    std::string text;
    for (const std::string& line : logLines()) text += line + "\n";
    return text;
  }
  bbshost::HostConfigFile config;
};

TEST_F(QuestionnaireTest, TheQuestionFileIsReadLineByLine) {
  const std::string longest(bbshost::kMaxQuestionLength, 'q');
  std::string many;
  for (int i = 1; i <= 40; ++i) many += "Question " + std::to_string(i) + "?\n";
  std::vector<std::string> first31;
  for (int i = 1; i <= 31; ++i) first31.push_back("Question " + std::to_string(i) + "?");
  // The mark's last byte is written \277 because \xBFF would take the F of First as a hex digit.
  // In the control-byte case the ESC becomes a blank and "[2J" stays as text, while the BEL next
  // to a blank leaves two blanks.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> questions;
    std::vector<bbshost::ConfigNote> notes;
  } kCases[] = {
      {"comments and blank lines",
       "; the sysop's questions\n\nFirst?\n   \n  ; indented comment\nSecond?",
       {"First?", "Second?"},
       {}},
      {"DOS lines, a mark and the end of text",
       "\xEF\xBB\277First?\r\nSecond?\r\n\x1AThird?\r\n",
       {"First?", "Second?"},
       {}},
      {"control bytes become blanks", "\tWhat\x1B[2J do\x07 you do?  \n", {"What [2J do  you do?"}, {}},
      {"the longest line", longest + "\n", {longest}, {}},
      {"a longer line is cut", longest + "xyz\n", {longest}, {{1, "", "cut to 72 characters"}}},
      {"a line that would begin a record",
       "First?\n*** Fake 01-01-26 10:00\n***Stars?\n",
       {"First?", "***Stars?"},
       {{2, "", "a question may not begin with \"*** \"; left out"}}},
      {"more than the viewer loads",
       many,
       first31,
       {{32, "", "more than 31 questions; this one and those after it are left out"}}},
      {"nothing", "", {}, {}},
  };
  for (const Case& c : kCases) {
    const bbshost::QuestionFile file = bbshost::ParseQuestions(c.text);
    EXPECT_EQ(file.questions, c.questions) << c.name;
    EXPECT_EQ(file.notes, c.notes) << c.name;
  }
}

TEST_F(QuestionnaireTest, NoUsableQuestionFileMeansNoQuestionnaire) {
  // The size case is 16385 bytes, one past the limit. A missing file is the one failure here that
  // logs nothing.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool loaded;
    const char* logged;  // nullptr: nothing
  } kCases[] = {
      {"missing", [](const std::string&) {}, false, nullptr},
      {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }, false,
       "is no regular file: no questionnaire"},
      {"too large",
       [this](const std::string&) { writeFile("NEWUSER.Q", std::string(bbshost::kMaxQuestionFileSize + 1, 'x')); },
       false, "is larger than 16384 bytes: no questionnaire"},
      {"only comments", [this](const std::string&) { writeFile("NEWUSER.Q", "; none yet\n\n"); }, false,
       "holds no question: no questionnaire"},
      {"questions", [this](const std::string&) { writeFile("NEWUSER.Q", "First?\n"); }, true, nullptr},
  };
  for (const Case& c : kCases) {
    const std::string file = path("NEWUSER.Q");
    // The cases share one path, and the directory made by the second would stand in the way of the
    // files written after it.
    std::remove(file.c_str());
    rmdir(file.c_str());
    // Each case must see its own log lines alone; the last one expects an empty log.
    std::remove(path("bbshost.log").c_str());
    c.make(file);
    // A filled list shows whether a failed load clears it.
    std::vector<std::string> questions = {"left over"};
    EXPECT_EQ(bbshost::LoadQuestions(file, questions, node.logSink()), c.loaded) << c.name;
    EXPECT_EQ(questions.empty(), !c.loaded) << c.name;
    if (c.logged)
      EXPECT_NE(logText().find(c.logged), std::string::npos) << c.name << ": " << logText();
    else
      EXPECT_EQ(logText(), "") << c.name;
  }
}

TEST_F(QuestionnaireTest, AnUnreadableQuestionFileIsLogged) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission; the unreadable case cannot run";
  writeFile("NEWUSER.Q", "First?\n");
  // With no permission bits the file exists but cannot be opened, which has to be told apart from
  // a missing one, where nothing is logged.
  ASSERT_EQ(chmod(path("NEWUSER.Q").c_str(), 0), 0);
  std::vector<std::string> questions;
  EXPECT_FALSE(bbshost::LoadQuestions(path("NEWUSER.Q"), questions, node.logSink()));
  EXPECT_NE(logText().find("cannot read the question file"), std::string::npos) << logText();
}

// The question file has the base name the module reads its answer files by.
TEST_F(QuestionnaireTest, TheFilesFollowTheModulesSetting) {
  struct Case {
    const char* name;
    const char* settings;  // KALDERUS.CFG; nullptr: none
    const char* fileOnDisk;
    bool found;
    const char* base;
  } kCases[] = {
      {"no settings file", nullptr, nullptr, true, "NEWUSER"},
      {"the setting", "Questionnaire SURVEY\n", nullptr, true, "SURVEY"},
      {"the file in another case", "Questionnaire SURVEY\n", "survey.q", true, "SURVEY"},
      {"a path", "Questionnaire ../etc\n", nullptr, false, nullptr},
      {"empty", "Questionnaire \"\"\n", nullptr, false, nullptr},
  };
  for (const Case& c : kCases) {
    std::remove(path("KALDERUS.CFG").c_str());
    std::remove(path("survey.q").c_str());
    if (c.settings) writeFile("KALDERUS.CFG", c.settings);
    if (c.fileOnDisk) writeFile(c.fileOnDisk, "Why?\n");
    bbshost::QuestionnaireFiles files;
    std::string problem;
    ASSERT_EQ(bbshost::FindQuestionnaireFiles(config, files, problem), c.found) << c.name;
    if (!c.found) {
      EXPECT_NE(problem.find("is no file name"), std::string::npos) << c.name << ": " << problem;
      continue;
    }
    const std::string base = c.base;
    // The third case expects the path as the disk spells it, survey.q; with no file there the name
    // is built from the base.
    EXPECT_EQ(files.questions, config.bbsDir + (c.fileOnDisk ? c.fileOnDisk : base + ".Q")) << c.name;
    EXPECT_EQ(files.answers, config.answersDir + base + ".ASW") << c.name;
    EXPECT_EQ(files.index, config.answersDir + base + ".IDX") << c.name;
  }
}

// The demo asks new callers the questions its users' answers were given to.
TEST_F(QuestionnaireTest, TheDemoAsksWhatItsAnswersAnswer) {
  std::string error;
  ASSERT_TRUE(bbshost::WriteDemoSystem(dir + "demo", error)) << error;
  bbshost::HostConfigFile demo;
  ASSERT_TRUE(demo.load(dir + "demo"));
  bbshost::QuestionnaireFiles files;
  std::string problem;
  ASSERT_TRUE(bbshost::FindQuestionnaireFiles(demo, files, problem)) << problem;
  EXPECT_EQ(files.questions, demo.bbsDir + "NEWUSER.Q");
  std::vector<std::string> questions;
  ASSERT_TRUE(bbshost::LoadQuestions(files.questions, questions, node.logSink())) << logText();
  EXPECT_EQ(logText(), "");
  // The questions of the first answer record: its lines that are not indented replies.
  const std::string answers = readFile("demo/ANSWERS/NEWUSER.ASW");
  std::vector<std::string> asked;
  size_t at = answers.find('\n') + 1;
  while (at < answers.size() && answers.compare(at, 4, "*** ") != 0) {
    const size_t end = answers.find('\n', at);
    const std::string line = answers.substr(at, end - at);
    // A reply is stored with two blanks before it, which is what tells it from a question.
    if (line.rfind("  ", 0) != 0) asked.push_back(line);
    at = end + 1;
  }
  EXPECT_EQ(questions, asked);
  EXPECT_GE(questions.size(), 3u);
}

// The most the viewer shows of a record: 31 questions of 72 characters and replies of 70,
// each of them one line as the viewer reads lines.
TEST_F(QuestionnaireTest, TheLongestAnswersAreReadBackWhole) {
  std::string file;
  std::vector<std::string> expected = {""};  // the header, filled in below
  for (int i = 1; i <= bbshost::kMaxQuestions; ++i) {
    std::string question = "Question " + std::to_string(i) + " ";
    // "Question 1 " has 11 characters and takes 61 question marks to reach 72; with the line feed
    // that is 73, one full piece for the viewer.
    question += std::string(bbshost::kMaxQuestionLength - question.size(), '?');
    file += question + "\n";
    // 67 letters and "*** " make 71 characters, one more than the field holds, so the last blank
    // is lost and the stored reply ends in "***". Two blanks, 70 characters and the line feed
    // again make 73.
    const std::string reply = std::string(bbshost::kMaxReplyLength - 3, 'r') + "*** ";
    expected.push_back(question + "\n");
    expected.push_back("  " + reply.substr(0, bbshost::kMaxReplyLength) + "\n");
    // What is typed past the end must be dropped, not left over for the next question; the return
    // closes the field.
    keys(reply + "typed past the end\r");
  }
  writeFile("NEWUSER.Q", file);
  bool asked = false;
  ASSERT_TRUE(run([&] { asked = bbshost::RunQuestionnaire(config, node, "Lena Longanswer"); })) << screenDump();
  ASSERT_TRUE(asked) << logText();
  EXPECT_TRUE(script.empty());

  UserRecord lena = makeUser("Lena Longanswer");
  int found = -1;
  ASSERT_TRUE(run([&] {
    found = findUserAnswers(gAnswerStore, lena.name);
    if (found >= 0) loadAnswerText(gAnswerStore, 0);
  }));
  ASSERT_EQ(found, 0);
  std::vector<std::string> lines;
  for (int i = 0; i < gAnswerStore.lineCount; ++i) lines.emplace_back(gAnswerStore.lines[i]);
  // A header and two lines for each of 31 questions make 63, within the 64 that the viewer loads.
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines[0].rfind("*** Lena Longanswer ", 0), 0u) << lines[0];
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

// A registration adds its record to an index that is up to date, and reads the whole answer
// file (which may be large) only when the index is older than it: the ghost entry below, which
// the answer file does not hold, stays in the first case and goes in the second.
TEST_F(QuestionnaireTest, AnUpToDateIndexIsAddedToAndAStaleOneRebuilt) {
  const std::string answers = path("NEWUSER.ASW"), index = path("NEWUSER.IDX");
  const std::string held = "*** Real One 01-01-27 10:00\nWho?\n  me\n";
  struct Case {
    const char* name;
    int indexAge;  // seconds the index is newer than the answer file (negative: older)
    std::vector<std::string> users;
  } cases[] = {
      {"up to date", 10, {"Ghost", "Newbie"}},
      {"stale", -10, {"Real One", "Newbie"}},
  };
  for (const Case& c : cases) {
    writeFile("NEWUSER.ASW", held);
    // An index entry for a user the answer file lacks. Zeroed whole first, because the struct's
    // bytes are written to disk as they are.
    AnswerIndexRecord ghost;
    std::memset(&ghost, 0, sizeof ghost);
    std::snprintf(ghost.userName, sizeof ghost.userName, "Ghost");
    ghost.answerCount = 1;
    writeFile("NEWUSER.IDX", std::string(reinterpret_cast<const char*>(&ghost), sizeof ghost));
    // Set by hand, as both files were written a moment ago and their real times would not decide
    // the case. The index then stands at 1700000010 or 1699999990.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, answers.c_str(), times, 0), 0);
    times[0].tv_sec = times[1].tv_sec = 1700000000 + c.indexAge;
    ASSERT_EQ(utimensat(AT_FDCWD, index.c_str(), times, 0), 0);

    ASSERT_TRUE(bbshost::AppendQuestionnaireAnswers(answers, index, "Newbie", 1798000000, {{"Who?", "new"}})) << c.name;
    const std::string bytes = readFile("NEWUSER.IDX");
    ASSERT_EQ(bytes.size(), c.users.size() * sizeof(AnswerIndexRecord)) << c.name;
    for (size_t r = 0; r < c.users.size(); ++r) {
      AnswerIndexRecord record;
      std::memcpy(&record, bytes.data() + r * sizeof record, sizeof record);
      EXPECT_EQ(std::string(record.userName), c.users[r]) << c.name;
      if (c.users[r] == "Newbie") {
        const uint32_t offset = record.answerOffsets[0];
        // held is 38 bytes long, so the new record begins at offset 38 whichever way the index was
        // brought up to date.
        EXPECT_EQ(offset, held.size()) << c.name << ": where its record begins";
      }
    }
  }
}

// An answer file that has reached what the index's 32-bit offsets can point into takes no
// more answers, and is neither read nor written for them.
TEST_F(QuestionnaireTest, AnAnswerFileOfFourGibibytesTakesNoMore) {
  const std::string answers = path("NEWUSER.ASW");
  writeFile("NEWUSER.ASW", "*** Real One 01-01-27 10:00\nWho?\n  me\n");
  // Makes a sparse file of 4294967296 bytes, the first size whose end a 32-bit offset cannot name.
  // The cast comes before the addition, which in 32 bits would wrap to 0.
  if (truncate(answers.c_str(), static_cast<off_t>(UINT32_MAX) + 1) != 0)
    GTEST_SKIP() << "this file system cannot hold a sparse file of 4 GiB";
  std::string error;
  EXPECT_FALSE(bbshost::AppendQuestionnaireAnswers(answers, path("NEWUSER.IDX"), "Newbie", 1798000000,
                                                   {{"Who?", "new"}}, &error));
  EXPECT_NE(error.find("4 GiB"), std::string::npos) << error;
  struct stat st {};
  ASSERT_EQ(stat(answers.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(UINT32_MAX) + 1);
  unlink(answers.c_str());
}

// Two nodes registering at once: every answer record whole, each user in the index at the
// offset of his own record.
TEST_F(QuestionnaireTest, TwoNodesAppendingAnswersAtOnceDoNotInterleave) {
  constexpr int kEach = 100;
  const std::string answers = path("NEWUSER.ASW"), index = path("NEWUSER.IDX");
  // The pipe is a starting gate: each child waits on it until the parent closes it, so that both
  // begin to append together.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int k = 0; k < 2; ++k) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child that kept its own write end open would never see the end of the pipe and would
      // wait for ever.
      close(start[1]);
      char byte;
      while (read(start[0], &byte, 1) < 0 && errno == EINTR) {
      }
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "Node" + std::to_string(k) + " User" + std::to_string(i);
        const std::vector<bbshost::QuestionnaireReply> replies = {{"Who?", name}, {"Where?", name + " place"}};
        // _exit leaves without running the test program's exit handlers in the child, and the
        // status 2 tells the parent, since a failed EXPECT in a child would not reach it.
        if (!bbshost::AppendQuestionnaireAnswers(answers, index, name, 1798000000 + i, replies)) _exit(2);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const std::string text = readFile("NEWUSER.ASW");
  std::map<std::string, size_t> offsets;  // name -> where its record starts
  // Walks the file record by record with no gaps allowed: each has to begin exactly where the one
  // before ended.
  for (size_t at = 0; at < text.size();) {
    ASSERT_EQ(text.compare(at, 4, "*** "), 0) << "at " << at;
    const size_t headerEnd = text.find('\n', at);
    const std::string header = text.substr(at, headerEnd - at);
    // The name holds a blank, so it ends at the first blank after "User". In "*** Node0 User12
    // ..." "User" is at 10 and that blank at 16, and 16 - 4 gives the 12 characters of the name.
    const std::string name = header.substr(4, header.find(' ', header.find("User")) - 4);
    const std::string record = "Who?\n  " + name + "\nWhere?\n  " + name + " place\n";
    // Both replies carry the name from the header, so lines mixed in from the other process would
    // not match.
    ASSERT_EQ(text.compare(headerEnd + 1, record.size(), record), 0) << header;
    offsets[name] = at;
    at = headerEnd + 1 + record.size();
  }
  // 200 different names: a record lost or overwritten would leave fewer in the map.
  EXPECT_EQ(offsets.size(), 2u * kEach);
  const std::string indexBytes = readFile("NEWUSER.IDX");
  ASSERT_EQ(indexBytes.size(), offsets.size() * sizeof(AnswerIndexRecord));
  for (size_t r = 0; r < offsets.size(); ++r) {
    AnswerIndexRecord record;
    std::memcpy(&record, indexBytes.data() + r * sizeof record, sizeof record);
    ASSERT_EQ(+record.answerCount, 1);
    const uint32_t offset = record.answerOffsets[0];  // a packed field: copied, not referred to
    EXPECT_EQ(offset, offsets[record.userName]) << record.userName;
  }
}

}  // namespace
