/*
 * Tests the whole-BBS check by writing a good demo BBS into a temporary directory, breaking it in
 * one known way and comparing the problems found with those expected. The fixture owns the
 * directory and offers small helpers that read, rewrite and extend files, returning the line
 * number they touched so that the expectation can follow the edit. A table drives most of the
 * work: its lambdas do the damage, and one loop runs CheckBbs for the exact problems and then
 * RunCheck for the exit status and output. The untouched demo is tested as well, since the table
 * counts on it having no problems of its own.
 */
#include "bbshost/cli/check_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bbshost/app/demo.h"
#include "host/user_record.h"

namespace {

// A fresh demo BBS for each case, broken by the case.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal. root is set only after the call has succeeded.
    char pattern[] = "/tmp/bbshost-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // A new demo in root/NAME; its directory, ending in '/'.
  std::string demo(const std::string& name) {
    // The trailing slash lets the cases append a file name directly, and the expected paths are
    // built in the same way.
    const std::string dir = root + "/" + name + "/";
    std::string error;
    // EXPECT and not ASSERT: a fatal assertion does a bare return, which does not compile in a
    // function that returns a string.
    EXPECT_TRUE(bbshost::WriteDemoSystem(dir, error)) << error;
    return dir;
  }
  // Binary mode keeps the bytes as they are, which matters for the user file and the message base.
  // A file that cannot be opened reads as an empty string.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the check opens it. Truncating an existing file keeps its mode, so a rewrite does not
  // add a mode problem to the one a case is after.
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Replaces the line of path that starts with start by text; its line number from 1, or 0
  // (and a failure) when no line starts so.
  static int replaceLine(const std::string& path, const std::string& start, const std::string& text) {
    std::string content = read(path), result;
    int number = 0, found = 0;
    size_t pos = 0;
    while (pos < content.size()) {
      size_t end = content.find('\n', pos);
      // A last line without a newline ends at the end of the content; pos then becomes size + 1
      // and the loop stops.
      if (end == std::string::npos) end = content.size();
      std::string line = content.substr(pos, end - pos);
      ++number;
      // rfind with position 0 can match only at the start of the line, so it is a prefix test.
      // Once found is set, later lines with the same start are copied unchanged. Callers put a
      // blank after a key where a longer key could share its beginning.
      if (found == 0 && line.rfind(start, 0) == 0) {
        line = text;
        found = number;
      }
      // Each line gets a newline here, so the rewritten file ends in one even if the old one did
      // not.
      result += line + "\n";
      pos = end + 1;
    }
    EXPECT_NE(found, 0) << "no line of " << path << " starts with " << start;
    write(path, result);
    return found;
  }
  // The number of the first line of path that starts with start; 0 (and a failure) for none.
  static int lineStarting(const std::string& path, const std::string& start) {
    std::istringstream in(read(path));
    int number = 0;
    // The comma expression counts the line before testing it, so a match on the first line returns
    // 1.
    for (std::string line; std::getline(in, line);)
      if (++number, line.rfind(start, 0) == 0) return number;
    ADD_FAILURE() << "no line of " << path << " starts with " << start;
    return 0;
  }
  // A line added at the end of path; its number.
  static int appendLine(const std::string& path, const std::string& text) {
    std::string content = read(path);
    // Without this the new text would be joined to an unfinished last line. As the content then
    // ends in a newline, the count of newlines is the number of the added line: "a\nb" plus "c"
    // becomes "a\nb\nc\n", and 3 is returned.
    if (!content.empty() && content.back() != '\n') content += '\n';
    content += text + "\n";
    write(path, content);
    int lines = 0;
    for (char c : content) lines += c == '\n';
    return lines;
  }

  // The temporary directory of this test, without a trailing slash; each demo is a subdirectory,
  // so removing it cleans up after all of them.
  std::string root;
};

// The baseline for the table below: with no problems in an untouched demo, whatever a case finds
// comes from its own damage.
TEST_F(CheckTest, TheDemoBbsChecksClean) {
  const std::string dir = demo("clean");
  std::string out, err;
  EXPECT_EQ(bbshost::RunCheck(dir, out, err), 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "bbshost check: no problems in " + dir + "\n");
}

// Each mistake a sysop makes in a BBS, and the one line the check says of it: the file, the
// line (kChanged: the line the case wrote) and what it says.
TEST_F(CheckTest, EachMistakeIsNamedByFileAndLine) {
  // Negative, so it can be mistaken neither for a real line, which counts from 1, nor for 0, the
  // file as a whole.
  constexpr int kChanged = -1;
  struct Expected {
    const char* file;  // relative to the BBS directory
    int line;
    // Only a part of the text, looked for with find, so that paths and trailing advice need not be
    // spelled out.
    const char* says;
  };
  struct Case {
    const char* name;
    // A negative result means that the damage itself failed, as when chmod is refused; the loop
    // then stops the test.
    std::function<int(const std::string& dir)> breakIt;  // the line it changed, or 0
    std::vector<Expected> problems;
  } kCases[] = {
      {"a misspelt key",
       [](const std::string& d) { return replaceLine(d + "BBSHOST.CFG", "SysopLevel ", "SysopLevle 50"); },
       {{"BBSHOST.CFG", kChanged, "unknown key SysopLevle (SysopLevel?); the line is not used"}}},
      {"a letter O for a zero",
       [](const std::string& d) { return replaceLine(d + "BBSHOST.CFG", "CallMinutes ", "CallMinutes   6O"); },
       {{"BBSHOST.CFG", kChanged, "CallMinutes must be a number from 1 to 1440, not \"6O\"; 60 is used"}}},
      {"a date order there is not",
       [](const std::string& d) { return replaceLine(d + "BBSHOST.CFG", "DateOrder ", "DateOrder YMD"); },
       {{"BBSHOST.CFG", kChanged, "DateOrder must be DMY or MDY, not \"YMD\"; DMY is used"}}},
      {"an area in a directory that does not exist",
       [](const std::string& d) {
         return replaceLine(d + "BBSHOST.CFG", "Area 1 ", "Area 1 MESSAGES/SYSOP Sysop messages");
       },
       {{"BBSHOST.CFG", kChanged, "MESSAGES does not exist; no message can be posted in area 1"}}},
      {"a text directory that is gone",
       [](const std::string& d) {
         // The configuration stays as it was; only what it points to is gone. The problem belongs
         // to the line naming the directory, so that line is looked up and not edited.
         std::filesystem::remove_all(d + "TEXT");
         return lineStarting(d + "BBSHOST.CFG", "TextDir ");
       },
       {{"BBSHOST.CFG", kChanged, "TextDir: "}}},
      {"a key given twice",
       [](const std::string& d) { return appendLine(d + "BBSHOST.CFG", "sysopname Someone"); },
       {{"BBSHOST.CFG", kChanged, "sysopname given again; line 5 wins"}}},
      {"a resident module that is nowhere",
       [](const std::string& d) { return replaceLine(d + "BBSHOST.CFG", "Resident ", "Resident nosuch"); },
       {{"BBSHOST.CFG", kChanged, "Resident nosuch: there is no "}}},
      {"a sysop the user file does not know",
       [](const std::string& d) { return replaceLine(d + "BBSHOST.CFG", "SysopName ", "SysopName Nobody Here"); },
       {{"BBSHOST.CFG", kChanged, "no user is named \"Nobody Here\" (SysopName): bbshost run logs in as record 1"}}},
      {"no BBSHOST.CFG",
       [](const std::string& d) {
         std::remove((d + "BBSHOST.CFG").c_str());
         return 0;
       },
       {{"BBSHOST.CFG", 0, "there is none: no BBS is here"}}},
      {"a directory in BBSHOST.CFG's place",
       [](const std::string& d) {
         std::remove((d + "BBSHOST.CFG").c_str());
         std::filesystem::create_directory(d + "BBSHOST.CFG");
         return 0;
       },
       {{"BBSHOST.CFG", 0, "is not a regular file"}}},
      {"module settings larger than a configuration file may be",
       [](const std::string& d) {
         // Growing the file pads it with zero bytes to 2 MiB, past the 1 MiB limit. One problem is
         // expected, so the padding must not be reported line by line as well.
         std::filesystem::resize_file(d + "KALDERUS.CFG", 2 * 1024 * 1024);
         return 0;
       },
       {{"KALDERUS.CFG", 0, "is larger than 1 MiB; the modules use their defaults"}}},
      {"a user file others can read",
       [](const std::string& d) { return chmod((d + "Users.Bbs").c_str(), 0644) == 0 ? 0 : -2; },
       {{"Users.Bbs", 0, "has mode 0644, which lets others than its owner read it"}}},
      {"a user file behind a link",
       [](const std::string& d) {
         // The rename keeps the file's contents and mode, which leaves the link as the only thing
         // wrong.
         std::filesystem::rename(d + "Users.Bbs", d + "Real.Bbs");
         std::filesystem::create_symlink(d + "Real.Bbs", d + "Users.Bbs");
         return 0;
       },
       {{"Users.Bbs", 0, "is a symbolic link"}}},
      {"a user file with a cut record at its end",
       [](const std::string& d) {
         std::ofstream(d + "Users.Bbs", std::ios::binary | std::ios::app) << "cut";
         return 0;
       },
       {{"Users.Bbs", 0, "ends in 3 bytes that are no whole record"}}},
      {"a history others can read",
       [](const std::string& d) {
         // chmod sets the exact mode whatever the umask made of a new file, and the empty content
         // leaves nothing else to complain about.
         write(d + "UserHist.Log", "");
         return chmod((d + "UserHist.Log").c_str(), 0640) == 0 ? 0 : -2;
       },
       {{"UserHist.Log", 0, "has mode 0640"}}},
      {"a message base others can read",
       [](const std::string& d) { return chmod((d + "MSGS/SYSOP.JDT").c_str(), 0644) == 0 ? 0 : -2; },
       {{"MSGS/SYSOP.JDT", 0, "has mode 0644"}}},
      {"a message base whose header is damaged",
       [](const std::string& d) {
         // The first byte belongs to the JAM signature, so changing it is enough for the header
         // not to be recognised.
         std::string header = read(d + "MSGS/SYSOP.JHR");
         header[0] = 'X';
         write(d + "MSGS/SYSOP.JHR", header);
         return 0;
       },
       {{"MSGS/SYSOP.JHR", 0, "is no JAM message base"}}},
      {"a user renamed behind the index's back",
       [](const std::string& d) {
         std::string users = read(d + "Users.Bbs");
         // Records count from 1, so record 3 starts at 2 * USER_RECORD_SIZE and record 5 at 4 *
         // USER_RECORD_SIZE. Only record 5 is expected in the report: a change of case must not
         // count as a mismatch with the index.
         users[2 * USER_RECORD_SIZE] ^= 0x20;  // record 3's first letter in the other case
         users[4 * USER_RECORD_SIZE + 1] = 'Q';
         write(d + "Users.Bbs", users);
         return 0;
       },
       {{"UsersIdx.Bbs", 0, "the entries of 1 record (5) do not match"}}},
      {"no index",
       [](const std::string& d) {
         std::remove((d + "UsersIdx.Bbs").c_str());
         return 0;
       },
       {{"UsersIdx.Bbs", 0, "there is no user index"}}},
      {"an index cut short",
       [](const std::string& d) {
         // Eleven bytes take the last entry and part of the one before it. Of 324 entries 322 stay
         // whole and one is cut, hence two problems.
         std::filesystem::resize_file(d + "UsersIdx.Bbs", std::filesystem::file_size(d + "UsersIdx.Bbs") - 11);
         return 0;
       },
       {{"UsersIdx.Bbs", 0, "ends in a cut entry"}, {"UsersIdx.Bbs", 0, "holds 322 entries for the 324 users"}}},
      {"a misspelt module setting",
       [](const std::string& d) { return replaceLine(d + "KALDERUS.CFG", "FuzzySearchRate", "FuzySearchRate 80"); },
       {{"KALDERUS.CFG", kChanged, "unknown key FuzySearchRate (FuzzySearchRate?); the line is not used"}}},
      {"a rate out of its range",
       [](const std::string& d) { return replaceLine(d + "KALDERUS.CFG", "FuzzySearchRate", "FuzzySearchRate 120"); },
       {{"KALDERUS.CFG", kChanged, "FuzzySearchRate must be a number from 25 to 99, not \"120\"; 75 is used"}}},
      {"a number the modules read only in part",
       [](const std::string& d) { return replaceLine(d + "KALDERUS.CFG", "FuzzySearchRate", "FuzzySearchRate 80%"); },
       {{"KALDERUS.CFG", kChanged, "not \"80%\"; the modules read it as 80"}}},
      {"neither Yes nor No",
       [](const std::string& d) { return replaceLine(d + "KALDERUS.CFG", "WriteToLog", "WriteToLog Sometimes"); },
       {{"KALDERUS.CFG", kChanged, "WriteToLog must be Yes or No, not \"Sometimes\"; Yes is used"}}},
      {"a subject longer than a message takes",
       [](const std::string& d) {
         return replaceLine(d + "KALDERUS.CFG", "ValidateSubject", "ValidateSubject " + std::string(60, 's'));
       },
       {{"KALDERUS.CFG", kChanged, "ValidateSubject holds at most 50 characters"}}},
      {"messages to an area BBSHOST.CFG does not define",
       [](const std::string& d) { return replaceLine(d + "KALDERUS.CFG", "SysopMessageArea", "SysopMessageArea 7"); },
       {{"KALDERUS.CFG", kChanged, "SysopMessageArea is 7, which "}}},
      {"a template file cut short",
       [](const std::string& d) {
         // Ten whole templates of 39 bytes and 5 bytes of the next make 395; all 64 would take 64
         // * 39 = 2496. Template 11 is therefore the first that is missing.
         std::filesystem::resize_file(d + "KALDERUS.TPL", 39 * 10 + 5);
         return 0;
       },
       {{"KALDERUS.TPL", 0, "holds 395 bytes; the 64 templates take 2496, so templates 11 to 64"}}},
      {"a question that would begin an answer record",
       [](const std::string& d) { return appendLine(d + "NEWUSER.Q", "*** Who are you?"); },
       {{"NEWUSER.Q", kChanged, "a question may not begin with \"*** \"; left out"}}},
      {"a question file without questions",
       [](const std::string& d) {
         write(d + "NEWUSER.Q", "; nothing yet\n");
         return 0;
       },
       {{"NEWUSER.Q", 0, "holds no question; new users get no questionnaire"}}},
      {"a questionnaire named with a path",
       [](const std::string& d) { return replaceLine(d + "KALDERUS.CFG", "Questionnaire", "Questionnaire ../X"); },
       {{"KALDERUS.CFG", kChanged, "the Questionnaire setting \"../X\" is no file name"}}},
      {"the level help screen missing",
       [](const std::string& d) {
         std::remove((d + "TEXT/USEDLEVL.ANS").c_str());
         return lineStarting(d + "KALDERUS.CFG", "LevelTextFile");
       },
       {{"KALDERUS.CFG", kChanged, "there is no text screen USEDLEVL (.ANS, .AVT or .ASC) in "}}},
      {"the flag help screen missing where no setting names it",
       [](const std::string& d) {
         // With the setting commented out there is no line to blame, so the returned number is
         // dropped and the problem is expected at TEXT as a whole.
         replaceLine(d + "KALDERUS.CFG", "FlagTextFile", "; FlagTextFile by default");
         std::remove((d + "TEXT/USEDFLAG.ANS").c_str());
         return 0;
       },
       {{"TEXT", 0, "holds no text screen USEDFLAG (.ANS, .AVT or .ASC; FlagTextFile by default)"}}},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A demo of its own for each case, case1, case2 and so on, so that the damage does not add up.
    const std::string dir = demo("case" + std::to_string(++n));
    const int changed = c.breakIt(dir);
    ASSERT_GE(changed, 0) << "the case could not break the BBS";
    const std::vector<bbshost::CheckProblem> found = bbshost::CheckBbs(dir);
    std::string all;
    for (const auto& p : found) all += p.file + ":" + std::to_string(p.line) + ": " + p.text + "\n";
    // Fatal, because the loop below indexes both lists together. It also holds the check to
    // reporting one mistake without follow-on problems.
    ASSERT_EQ(found.size(), c.problems.size()) << all;
    for (size_t i = 0; i < found.size(); ++i) {
      const Expected& e = c.problems[i];
      EXPECT_EQ(found[i].file, dir + e.file) << all;
      EXPECT_EQ(found[i].line, e.line == kChanged ? changed : e.line) << all;
      EXPECT_NE(found[i].text.find(e.says), std::string::npos) << all;
    }
    std::string out, err;
    EXPECT_EQ(bbshost::RunCheck(dir, out, err), 1);
    // The first line printed must begin with the path of the first expected problem; the full
    // texts were compared above.
    EXPECT_EQ(out.rfind(dir + c.problems[0].file + ":", 0), 0u) << out;
  }
}

// Where the check cannot begin: no directory at all.
TEST_F(CheckTest, ADirectoryThatIsNotThere) {
  // The directory itself stands as the file of the problem, without a line number, and the summary
  // uses the singular.
  std::string out, err;
  EXPECT_EQ(bbshost::RunCheck(root + "/nothing", out, err), 1);
  EXPECT_EQ(out, root + "/nothing: does not exist\n");
  EXPECT_EQ(err, "bbshost check: 1 problem in " + root + "/nothing\n");
}

}  // namespace
