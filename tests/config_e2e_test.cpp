// Mistakes in BBSHOST.CFG as a sysop meets them: said by every command before it starts, on
// standard error and in the log, and listed by bbshost check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ConfigE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bbshost-config-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    dir = root + "/bbs";
    ASSERT_EQ(std::system((std::string(BBSHOST_PROGRAM) + " demo " + dir + " >/dev/null").c_str()), 0);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The demo's BBSHOST.CFG with the lines that start with each key replaced, as a sysop edits
  // them; the line numbers of the replaced lines, in order.
  std::vector<int> edit(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::istringstream in(read(dir + "/BBSHOST.CFG"));
    std::string out;
    std::vector<int> numbers;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      for (const auto& [start, replacement] : lines)
        if (line.rfind(start, 0) == 0) {
          line = replacement;
          numbers.push_back(number);
        }
      out += line + "\n";
    }
    std::ofstream(dir + "/BBSHOST.CFG", std::ios::trunc) << out;
    EXPECT_EQ(numbers.size(), lines.size());
    return numbers;
  }
  struct Ran {
    int status;
    std::string out, err;
  };
  Ran run(const std::string& arguments) {
    const std::string out = root + "/out", err = root + "/err";
    const int status =
        std::system((std::string(BBSHOST_PROGRAM) + " " + arguments + " </dev/null >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
  }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string root, dir;
};

// The four mistakes of a sysop's first edit: each is said by its line, with what is allowed,
// before the command does its work, once on standard error and once in the log; the command
// still runs on the defaults.
TEST_F(ConfigE2eTest, EveryCommandSaysTheMistakesBeforeItStarts) {
  const std::vector<int> lines = edit({{"DateOrder ", "DateOrder YMD"},
                                       {"SysopLevel ", "SysopLevle 50"},
                                       {"CallMinutes ", "CallMinutes 6O"},
                                       {"Area 1 ", "Area 1 MESSAGES/SYSOP Sysop messages"}});
  ASSERT_EQ(lines.size(), 4u);
  const std::string file = "bbshost: " + std::filesystem::canonical(dir).string() + "/BBSHOST.CFG:";
  const std::string said =
      file + std::to_string(lines[0]) + ": DateOrder must be DMY or MDY, not \"YMD\"; DMY is used\n" + file +
      std::to_string(lines[1]) + ": unknown key SysopLevle (SysopLevel?); the line is not used\n" + file +
      std::to_string(lines[2]) + ": CallMinutes must be a number from 1 to 1440, not \"6O\"; 60 is used\n" + file +
      std::to_string(lines[3]) + ": Area 1: " + std::filesystem::canonical(dir).string() +
      "/MESSAGES does not exist; no message can be posted in area 1\n";
  struct Case {
    const char* name;
    std::string arguments;
    const char* out;  // what standard output holds: the command did its work
  } kCases[] = {
      {"users", "users list --dir " + dir + " --level 100", "Sam Sysop"},
      {"run", "run --dir " + dir + " --module kalderus", "\x1b["},
      {"reindex", "reindex --dir " + dir, "user index: 324 users"},
      {"who", "who --dir " + dir, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir + "/bbshost.log");
    const Ran r = run(c.arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    EXPECT_EQ(count(r.err, "BBSHOST.CFG:"), 4) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    const std::string log = read(dir + "/bbshost.log");
    for (int line : lines) EXPECT_EQ(count(log, "/BBSHOST.CFG:" + std::to_string(line) + ": "), 1) << log;
  }
  EXPECT_EQ(run("check --dir " + dir).status, 1);
}

// The check's exit status, for a script and the service's start: 0 clean, 1 problems, 2 a
// command line it cannot use.
TEST_F(ConfigE2eTest, CheckExitStatus) {
  struct Case {
    std::string arguments;
    int status;
    const char* out;
    const char* err;
  } kCases[] = {
      {"check --dir " + dir, 0, "", "bbshost check: no problems in "},
      {"check", 2, "", "--dir DIR is required"},
      {"check --dir " + dir + " --verbose", 2, "", "--verbose"},
      {"check --dir " + root + "/none", 1, "/none: does not exist", "bbshost check: 1 problem in "},
      {"check --help", 0, "FILE:LINE: text", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Ran r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (!*c.out) {
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
