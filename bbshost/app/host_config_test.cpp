#include "bbshost/app/host_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

class HostConfigTest : public ModuleTest {
 protected:
  // A BBS directory whose absolute path, closing '/' included, has `length` characters.
  std::string makeBbs(size_t length) {
    std::string bbs = dir;
    const size_t name = length - dir.size() - 1;
    for (size_t i = 0; i < name; ++i) bbs += static_cast<char>('a' + i % 26);
    bbs += '/';
    mkdir(bbs.c_str(), 0755);
    mkdir((bbs + "NODE1").c_str(), 0755);
    return bbs;
  }
};

TEST_F(HostConfigTest, LongDirectoriesAreNamedFromTheWorkingDirectoryOrRefused) {
  const std::string bbs91 = makeBbs(91);
  const std::string bbs71 = makeBbs(71);  // its ANSWERS/ has 79
  writeFile(bbs91.substr(dir.size()) + "KALDERUS.CFG", "WriteToLog No\n");
  struct Case {
    const char* name;
    std::string bbs;
    std::string workIn;
    bool fits;
    std::string systemDir;  // what the field holds, when it fits
  } kCases[] = {
      {"79 characters fit as they are", bbs71, "/", true, bbs71},
      {"91 characters, from the node's directory", bbs91, bbs91 + "NODE1", true, "../"},
      {"91 characters, from the directory above", bbs91, dir, true, bbs91.substr(dir.size())},
      {"91 characters, from the root", bbs91, "/", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bbshost::HostConfigFile config;
    config.load(c.bbs);
    ASSERT_EQ(config.systemDir, c.bbs);
    ASSERT_EQ(chdir(c.workIn.c_str()), 0);
    HostVars vars{};
    std::memset(&vars.config, 'X', sizeof vars.config);
    std::string error;
    const bool filled = config.fill(vars, error);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(filled, c.fits) << error;
    if (!c.fits) {
      EXPECT_NE(error.find(c.bbs), std::string::npos) << error;
      EXPECT_NE(error.find(" 79"), std::string::npos) << error;
      EXPECT_EQ(vars.config.systemDir[0], 'X') << "filled in part";
      continue;
    }
    const std::string system(vars.config.systemDir, strnlen(vars.config.systemDir, sizeof vars.config.systemDir));
    EXPECT_EQ(system, c.systemDir);
    EXPECT_EQ(std::string(vars.config.userFileDir), c.systemDir);
    EXPECT_EQ(std::string(vars.answersDir), c.systemDir + "ANSWERS/");
    EXPECT_EQ(std::string(vars.config.sysopName), "Sysop");
    if (c.bbs == bbs91) {
      // The module's own path, as it makes it, finds the file from where the node works.
      ASSERT_EQ(chdir(c.workIn.c_str()), 0);
      struct stat st {};
      EXPECT_EQ(stat((system + "KALDERUS.CFG").c_str(), &st), 0) << system;
      ASSERT_EQ(chdir(dir.c_str()), 0);
    }
  }
}

TEST_F(HostConfigTest, TheHostsOwnFileNamesUnknownAndRepeatedKeys) {
  writeFile("bbshost.cfg",
            "\xEF\xBB\xBFSysopName  Ann Admin\r\n"
            "SysopLevl  50\r\n"
            "Area 1 MSGS/ONE One\r\n"
            "Area 2 MSGS/TWO Two\r\n"
            "sysopname  Bob\r\n"
            "\x1A");
  bbshost::HostConfigFile config;
  ASSERT_TRUE(config.load(dir));
  EXPECT_EQ(config.sysopName, "Ann Admin");
  EXPECT_EQ(config.sysopLevel, 100);
  EXPECT_EQ(config.areas.all().size(), 2u);
  EXPECT_EQ(config.problems, (std::vector<std::string>{
                                 "line 5: sysopname given again; line 1 wins",
                                 "line 2: unknown key SysopLevl",
                             }));
}

TEST_F(HostConfigTest, ATooLongSysopNameIsRefused) {
  struct Case {
    std::string name;
    bool fits;
  } kCases[] = {
      {std::string(35, 'n'), true},
      {std::string(36, 'n'), false},
  };
  for (const auto& c : kCases) {
    bbshost::HostConfigFile config;
    config.load(dir);
    config.sysopName = c.name;
    HostVars vars{};
    std::string error;
    EXPECT_EQ(config.fill(vars, error), c.fits) << c.name.size();
    if (c.fits) {
      EXPECT_EQ(std::string(vars.config.sysopName), c.name);
    } else {
      EXPECT_NE(error.find("at most 35"), std::string::npos) << error;
    }
  }
}

}  // namespace

namespace {

// HistoryMaxKB: the size at which the user history is moved aside; the demo's file says it.
TEST(HostConfigHistoryTest, HistoryMaxKbAndThePathBesideTheUserFile) {
  const struct {
    const char* line;
    int kb;
    bool problem;
  } cases[] = {{"", 4096, false}, {"HistoryMaxKB 64\n", 64, false}, {"historymaxkb 1\n", 1, false},
               {"HistoryMaxKB 0\n", 4096, true}, {"HistoryMaxKB lots\n", 4096, true}};
  char pattern[] = "/tmp/histcfgXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = std::string(pattern) + "/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FILE* f = std::fopen((dir + "BBSHOST.CFG").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.line, f);
    std::fputs("UserFileDir USERS\n", f);
    std::fclose(f);
    bbshost::HostConfigFile config;
    ASSERT_TRUE(config.load(dir));
    EXPECT_EQ(config.historyMaxKb, c.kb);
    EXPECT_EQ(config.problems.size(), c.problem ? 1u : 0u);
    EXPECT_EQ(config.userHistoryPath(), config.userFileDir + "UserHist.Log");
  }
  std::remove((dir + "BBSHOST.CFG").c_str());
  rmdir(pattern);
  EXPECT_NE(bbshost::DefaultHostConfigText("S").find("\nHistoryMaxKB  4096\n"), std::string::npos);
}

// IdleSeconds: how long a caller over the network may type nothing; the demo's file says it.
TEST_F(HostConfigTest, IdleSecondsIsTheCallersIdleTime) {
  const struct {
    const char* line;
    int seconds;
    bool problem;
  } cases[] = {{"", 300, false},           {"IdleSeconds 600\n", 600, false}, {"idleseconds 1\n", 1, false},
               {"IdleSeconds 0\n", 300, true}, {"IdleSeconds 5m\n", 300, true},   {"IdleSeconds 86401\n", 300, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeFile("BBSHOST.CFG", c.line);
    bbshost::HostConfigFile config;
    ASSERT_TRUE(config.load(dir));
    EXPECT_EQ(config.idleSeconds, c.seconds);
    ASSERT_EQ(config.problems.size(), c.problem ? 1u : 0u);
    if (c.problem) {
      EXPECT_NE(config.problems[0].find("IdleSeconds must be a number from 1 to 86400"), std::string::npos)
          << config.problems[0];
    }
  }
  EXPECT_NE(bbshost::DefaultHostConfigText("S").find("\nIdleSeconds   300\n"), std::string::npos);
}

}  // namespace
