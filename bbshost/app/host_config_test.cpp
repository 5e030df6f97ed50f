/*
 * Checks how the node's configuration is read, how its mistakes are reported and how it is copied
 * into the modules' variable block. The reading tests write a small configuration file, load it
 * and compare the fields and the notes in problems: a value that cannot be used must leave the
 * default and one note. The tests of fill look at the block instead, since a text too long for its
 * field must be refused, not cut. The working directory belongs to the whole process, so the test
 * that changes it goes back to dir.
 */
#include "bbshost/app/host_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

class HostConfigTest : public ModuleTest {
 protected:
  // A BBS directory whose absolute path, closing '/' included, has `length` characters.
  std::string makeBbs(size_t length) {
    std::string bbs = dir;
    // length counts dir and the closing '/', so it must be more than dir.size() + 1; the
    // subtraction is unsigned and a smaller length would wrap to a huge count. With a dir of 20
    // characters, 91 leaves a name of 70.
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
  // writeFile takes names relative to dir, hence the substr. Only the 91-character BBS gets this
  // file, for the stat at the end of the loop.
  writeFile(bbs91.substr(dir.size()) + "KALDERUS.CFG", "WriteToLog No\n");
  // A path field takes 79 characters here. From NODE1 the 91-character directory is just "../";
  // from the root it only loses its leading '/', and 90 are still too many.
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
    // These directories hold no BBSHOST.CFG; load still sets the default directories, which is all
    // this test needs.
    config.load(c.bbs);
    ASSERT_EQ(config.systemDir, c.bbs);
    ASSERT_EQ(chdir(c.workIn.c_str()), 0);
    HostVars vars{};
    // A field that fill leaves alone keeps its X, which is how the refused case shows that nothing
    // was written.
    std::memset(&vars.config, 'X', sizeof vars.config);
    std::string error;
    const bool filled = config.fill(vars, error);
    // Back in dir before anything is asserted: an ASSERT that fails returns at once and would
    // leave later tests in the wrong directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(filled, c.fits) << error;
    if (!c.fits) {
      EXPECT_NE(error.find(c.bbs), std::string::npos) << error;
      EXPECT_NE(error.find(" 79"), std::string::npos) << error;
      EXPECT_EQ(vars.config.systemDir[0], 'X') << "filled in part";
      continue;
    }
    // strnlen keeps the read inside the field even if fill left no terminator among the X's.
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
  EXPECT_EQ(config.problems, (std::vector<bbshost::ConfigNote>{
                                 {2, "SysopLevl", "unknown key SysopLevl (SysopLevel?); the line is not used"},
                                 {5, "sysopname", "sysopname given again; line 1 wins"},
                             }));
}

// Each line that cannot be used, and each directory a line names that is not there, is said by
// its line before a command starts: on standard error (err here) and in the log, once each.
TEST_F(HostConfigTest, EachProblemIsSaidWithItsLineAndWhatIsAllowed) {
  // Something that exists but is a plain file, for the TextDir case.
  writeFile("Users.Bbs", "");
  // Each line makes exactly one mistake. 6O ends in a letter, so the value is refused whole and
  // not read as 6. For Area, NodeDir and LogFile the directory looked for is the one above the
  // last name: NOWHERE/SYSOP needs NOWHERE, as SYSOP is only the base name of the area's files.
  struct Case {
    const char* line;  // the file's second line
    std::string says;
  } kCases[] = {
      {"SysopLevle 50", "unknown key SysopLevle (SysopLevel?); the line is not used"},
      {"Nde 3", "unknown key Nde (Node?); the line is not used"},
      {"Frobnicate 1", "unknown key Frobnicate; the line is not used"},
      {"CallMinutes 6O", "CallMinutes must be a number from 1 to 1440, not \"6O\"; 60 is used"},
      {"SysopLevel -1", "SysopLevel must be a number from 0 to 65535, not \"-1\"; 100 is used"},
      {"DateOrder YMD", "DateOrder must be DMY or MDY, not \"YMD\"; DMY is used"},
      {"PasswordMask **", "PasswordMask must be one character, not \"**\"; * is used"},
      {"CharSet latin1", "CharSet must be UTF-8 or CP437, not \"latin1\"; UTF-8 is used"},
      {"SshNewUser new user",
       "SshNewUser must be one word of at most 32 printable characters, not \"new user\"; new is used"},
      {"Colour 0x11",
       "Colour needs a colour code and a PC attribute (0 to 0xFF each), not \"0x11\"; the line is not used"},
      {"Area 300 MSGS Far",
       "Area needs a number from 1 to 200, a JAM base and a name, not \"300 MSGS Far\"; the line is not used"},
      {"Area 1 NOWHERE/SYSOP Sysop", "Area 1: " + dir + "NOWHERE does not exist; no message can be posted in area 1"},
      {"UserFileDir USERS", "UserFileDir: " + dir + "USERS does not exist; no user can log in"},
      {"TextDir Users.Bbs", "TextDir: " + dir + "Users.Bbs is no directory; no text screen can be shown"},
      {"NodeDir NODES/NODE1", "NodeDir: " + dir + "NODES does not exist; no node directory can be made in it"},
      {"LogFile logs/bbs.log", "LogFile: " + dir + "logs does not exist; nothing can be logged"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Emptied for each case, or lines logged by earlier cases would be counted in this one.
    writeFile("bbshost.log", "");
    writeFile("BBSHOST.CFG", std::string("; one mistake\n") + c.line + "\n");
    bbshost::HostConfigFile config;
    ASSERT_TRUE(config.load(dir));
    std::string err;
    bbshost::SayConfigProblems(config, &err);
    const std::string said = dir + "BBSHOST.CFG:2: " + c.says;
    // The whole text is compared, so a second note, or the same one said twice, fails the case.
    EXPECT_EQ(err, "bbshost: " + said + "\n");
    if (config.logFile != dir + "bbshost.log") continue;  // the log is where the case moved it to
    std::vector<std::string> logged;
    for (const std::string& line : logLines())
      if (line.find("BBSHOST.CFG") != std::string::npos) logged.push_back(line);
    EXPECT_EQ(logged, std::vector<std::string>{said});
  }
}

// What the file does not name is not said at start: a BBS without text screens or answers
// still runs. The check names those too.
TEST_F(HostConfigTest, DefaultDirectoriesThatAreMissingAreLeftToTheCheck) {
  std::filesystem::remove_all(dir + "TEXT");
  std::filesystem::remove_all(dir + "ANSWERS");
  // DateOrder DMY is valid, so load has nothing to note and any text in err would come from the
  // missing directories.
  writeFile("BBSHOST.CFG", "; no directories named\nDateOrder DMY\n");
  bbshost::HostConfigFile config;
  ASSERT_TRUE(config.load(dir));
  std::string err;
  bbshost::SayConfigProblems(config, &err);
  EXPECT_EQ(err, "");
  std::vector<bbshost::ConfigNote> missing = config.missingDirectories(false);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0],
            (bbshost::ConfigNote{0, "TextDir",
                                 "TextDir (by default): " + dir + "TEXT does not exist; no text screen can be shown"}));
  EXPECT_EQ(missing[1].key, "AnswersDir");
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
    // Set after load, so that fill's own limit is tested: 35 characters go in whole, 36 are
    // refused.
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
  // 1 is the lowest value taken, and the key is known in any case; a refused value leaves the
  // default 4096 and one note.
  const struct {
    const char* line;
    int kb;
    bool problem;
  } cases[] = {{"", 4096, false},
               {"HistoryMaxKB 64\n", 64, false},
               {"historymaxkb 1\n", 1, false},
               {"HistoryMaxKB 0\n", 4096, true},
               {"HistoryMaxKB lots\n", 4096, true}};
  char pattern[] = "/tmp/histcfgXXXXXX";
  // mkdtemp writes the made name over the X's, so pattern must be a writable array and names the
  // directory from here on.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = std::string(pattern) + "/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FILE* f = std::fopen((dir + "BBSHOST.CFG").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.line, f);
    // USERS is not made, yet problems must count only the HistoryMaxKB line: load does not note
    // missing directories, missingDirectories does.
    std::fputs("UserFileDir USERS\n", f);
    std::fclose(f);
    bbshost::HostConfigFile config;
    ASSERT_TRUE(config.load(dir));
    EXPECT_EQ(config.historyMaxKb, c.kb);
    EXPECT_EQ(config.problems.size(), c.problem ? 1u : 0u);
    EXPECT_EQ(config.userHistoryPath(), config.userFileDir + "UserHist.Log");
  }
  // rmdir takes only an empty directory, so the file goes first.
  std::remove((dir + "BBSHOST.CFG").c_str());
  rmdir(pattern);
  // The newlines on both sides ask for a whole line, in force and not commented out, with the same
  // value as the default.
  EXPECT_NE(bbshost::DefaultHostConfigText("S").find("\nHistoryMaxKB  4096\n"), std::string::npos);
}

// IdleSeconds: how long a caller over the network may type nothing; the demo's file says it.
TEST_F(HostConfigTest, IdleSecondsIsTheCallersIdleTime) {
  // 86400 seconds are a day and the highest value taken, so 86401 is the first refused. 5m is
  // refused whole, not read as 5. The first case leaves the file empty, which still counts as
  // there: load returns true.
  const struct {
    const char* line;
    int seconds;
    bool problem;
  } cases[] = {{"", 300, false},
               {"IdleSeconds 600\n", 600, false},
               {"idleseconds 1\n", 1, false},
               {"IdleSeconds 0\n", 300, true},
               {"IdleSeconds 5m\n", 300, true},
               {"IdleSeconds 86401\n", 300, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeFile("BBSHOST.CFG", c.line);
    bbshost::HostConfigFile config;
    ASSERT_TRUE(config.load(dir));
    EXPECT_EQ(config.idleSeconds, c.seconds);
    // An ASSERT, because problems[0] is read next and must exist.
    ASSERT_EQ(config.problems.size(), c.problem ? 1u : 0u);
    if (c.problem) {
      EXPECT_NE(config.problems[0].text.find("IdleSeconds must be a number from 1 to 86400"), std::string::npos)
          << config.problems[0].text;
      EXPECT_EQ(config.problems[0].line, 1);
    }
  }
  EXPECT_NE(bbshost::DefaultHostConfigText("S").find("\nIdleSeconds   300\n"), std::string::npos);
}

}  // namespace
