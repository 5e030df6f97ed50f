/*
 * Checks how configuration files are found, read and reported on, by writing small files and
 * looking keys up in them. Some lookups go through HostReadConfigValue inside run(), others call
 * bbshost::ReadConfigValue or ConfigFile directly. A lookup that must find nothing starts from a
 * buffer holding a known word, which has to survive. Where cases share one file name, the file is
 * removed between rounds, since a leftover would answer the next lookup.
 */
#include "bbshost/store/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/harness.h"

namespace {

class ConfigFileTest : public ModuleTest {};

TEST_F(ConfigFileTest, ReadsValuesAsTheHostService) {
  writeFile("NODE.CFG",
            "; a comment\n"
            "   \n"
            "junk\x01\x02 line with\tstuff\n"
            "Subject   A word of wisdom   \r\n"
            "QUOTED \"  padded  \"\n"
            "Empty\n"
            "rate 12abc\n"
            "Rate 99\n"
            "last no newline");
  // maxChars leaves out the terminator: SUBJECT with 4 gives "A wo" and fills five bytes. RATE
  // with 3 gives "12a" from "12abc", so a value is copied as text, not read as a number. The word
  // "a" stands only after the ';' and at the start of a value, neither of which may pass for a
  // key.
  struct Case {
    const char* key;
    int maxChars;
    int found;
    const char* value;
  } kCases[] = {
      {"subject", 50, 1, "A word of wisdom"},
      {"SUBJECT", 4, 1, "A wo"},
      {"quoted", 20, 1, "  padded  "},
      {"empty", 9, 1, ""},
      {"RATE", 3, 1, "12a"},  // the first line of a key wins
      {"last", 10, 1, "no newline"},
      {"missing", 9, 0, "untouched"},
      {"a", 9, 0, "untouched"},
  };
  const std::string base = path("NODE");
  for (const auto& c : kCases) {
    // Filled anew each round, so that an empty value must be seen to write its terminator over the
    // old word.
    char dest[64] = "untouched";
    int found = 0;
    ASSERT_TRUE(run([&] { found = HostReadConfigValue(base.c_str(), c.key, dest, c.maxChars); }));
    EXPECT_EQ(found, c.found) << c.key;
    EXPECT_STREQ(dest, c.value) << c.key;
  }
}

TEST_F(ConfigFileTest, FilesFromTheDosWorld) {
  struct Case {
    const char* name;
    const char* file;  // as it is on the disk
    std::string text;
    const char* key;
    int found;
    const char* value;
  } kCases[] = {
      {"byte-order mark before the first key", "DOS.CFG", "\xEF\xBB\xBFWriteToLog No\r\nRate 9\r\n", "WriteToLog", 1,
       "No"},
      {"byte-order mark before a comment", "DOS.CFG", "\xEF\xBB\xBF; set up\r\nWriteToLog No\r\n", "WriteToLog", 1,
       "No"},
      {"Ctrl-Z after the last value", "DOS.CFG", "WriteToLog No\x1A", "WriteToLog", 1, "No"},
      {"Ctrl-Z after the last line", "DOS.CFG", "WriteToLog No\r\n\x1A\x1A", "WriteToLog", 1, "No"},
      {"nothing after Ctrl-Z counts", "DOS.CFG", "A 1\r\n\x1A\r\nWriteToLog No\r\n", "WriteToLog", 0, "untouched"},
      {"a name in lower case", "dos.cfg", "WriteToLog No\n", "WriteToLog", 1, "No"},
      {"a name in mixed case", "Dos.Cfg", "WriteToLog No\n", "WriteToLog", 1, "No"},
  };
  const std::string base = path("DOS");
  for (const auto& c : kCases) {
    writeFile(c.file, c.text);
    char dest[64] = "untouched";
    int found = 0;
    ASSERT_TRUE(run([&] { found = HostReadConfigValue(base.c_str(), c.key, dest, 20); }));
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_STREQ(dest, c.value) << c.name;
    // The lookup asks for "DOS.CFG". Were that file still there when the "dos.cfg" case runs, the
    // exact name would win and the match without regard to case would go untested.
    std::remove(path(c.file).c_str());
  }
}

TEST_F(ConfigFileTest, TheExactNameWinsOverOtherCases) {
  writeFile("dos.cfg", "Which lower\n");
  writeFile("DOS.CFG", "Which upper\n");
  writeFile("Dos.cfg", "Which mixed\n");
  char dest[16] = "";
  const std::string base = path("DOS");
  EXPECT_EQ(bbshost::ReadConfigValue(base.c_str(), "Which", dest, 10), 1);
  EXPECT_STREQ(dest, "upper");
  // Upper-case letters sort before lower-case ones, so the order is DOS.CFG, Dos.cfg, dos.cfg and
  // the answer is "upper" again.
  const std::string lower = path("dos");  // "dos.CFG" is none of them: the first in name order
  EXPECT_EQ(bbshost::ReadConfigValue(lower.c_str(), "Which", dest, 10), 1);
  EXPECT_STREQ(dest, "upper");
  EXPECT_EQ(bbshost::FindFileIgnoringCase(path("nothing.cfg")), "");
  std::filesystem::create_directory(path("ADIR.CFG"));
  EXPECT_EQ(bbshost::FindFileIgnoringCase(path("adir.cfg")), "") << "a directory is no file";
}

TEST_F(ConfigFileTest, RepeatedAndUnknownKeysAreNamedWithTheirLines) {
  bbshost::ConfigFile file;
  file.parse(
      "; comment\n"
      "WriteToLog Yes\n"
      "Area 1 a\n"
      "\n"
      "writetolog No\n"
      "Area 2 b\n"
      "FuzySearchRate 80\n"
      "WRITETOLOG Maybe\n");
  EXPECT_EQ(file.get("WriteToLog"), "Yes");
  EXPECT_EQ(file.repeatedKeys({"area"}), (std::vector<std::string>{
                                             "line 5: writetolog given again; line 2 wins",
                                             "line 8: WRITETOLOG given again; line 2 wins",
                                         }));
  EXPECT_EQ(file.repeatedKeys().size(), 3u) << "Area repeats too";
  EXPECT_EQ(file.unknownKeys({"writeToLog", "AREA", "FuzzySearchRate"}),
            (std::vector<std::string>{"line 7: unknown key FuzySearchRate"}));
}

TEST_F(ConfigFileTest, MissingFileFindsNothing) {
  char dest[8] = "same";
  const std::string base = path("NOPE");
  EXPECT_EQ(bbshost::ReadConfigValue(base.c_str(), "Key", dest, 7), 0);
  EXPECT_STREQ(dest, "same");
}

TEST_F(ConfigFileTest, OverlongLineIsCutNotOverflowed) {
  writeFile("BIG.CFG", "Key " + std::string(100000, 'v') + "\nNext 1\n");
  // Exactly three characters and the terminator, so one character too many would be written past
  // the end.
  char dest[4];
  const std::string base = path("BIG");
  EXPECT_EQ(bbshost::ReadConfigValue(base.c_str(), "Key", dest, 3), 1);
  EXPECT_STREQ(dest, "vvv");
  // The part of the long line beyond the cut must be skipped up to its newline, or Next would not
  // be seen as a key.
  EXPECT_EQ(bbshost::ReadConfigValue(base.c_str(), "Next", dest, 3), 1);
  EXPECT_STREQ(dest, "1");
}

}  // namespace

namespace {

class OddConfigFileTest : public ModuleTest {};

// Only a regular file of a sane size is read: a directory, a device, a FIFO or a huge file of
// that name is refused with a reason, at once, and the service finds no keys in it.
TEST_F(OddConfigFileTest, OnlyARegularFileOfASaneSizeIsRead) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* error;  // the end of error()
  } kCases[] = {
      {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }, " is not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       " is not a regular file"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, " is not a regular file"},
      {"two megabytes",
       [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "wb");
         ASSERT_NE(f, nullptr);
         const std::string line = "Key Value\n";
         // Ten bytes a line, so the loop stops at 2097160 bytes, twice the limit. The lines are
         // valid, so only the size can be the reason that Key is not found.
         for (size_t n = 0; n < 2 * 1024 * 1024; n += line.size()) std::fputs(line.c_str(), f);
         std::fclose(f);
       },
       " is larger than 1 MiB"},
  };
  for (const auto& c : kCases) {
    const std::string file = path("ODD.CFG");
    // The round before left a directory, link or FIFO under this name, and mkfifo or symlink would
    // fail on it. remove_all takes away the link itself, not what it points to.
    std::filesystem::remove_all(file);
    c.make(file);
    bbshost::ConfigFile config;
    EXPECT_FALSE(config.load(file)) << c.name;
    const std::string error = config.error();
    // Checked first because the subtraction below is unsigned: a shorter error would wrap it round
    // and make substr throw.
    ASSERT_GE(error.size(), std::strlen(c.error)) << c.name;
    EXPECT_EQ(error.substr(error.size() - std::strlen(c.error)), c.error) << c.name;
    char value[16] = "untouched";
    EXPECT_EQ(bbshost::ReadConfigValue((dir + "ODD").c_str(), "Key", value, 15, nullptr), 0) << c.name;
    EXPECT_STREQ(value, "untouched") << c.name;
  }
}

}  // namespace
