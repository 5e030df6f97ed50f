/*
 * Checks lookups against small files written by each test, through HostReadConfigValue inside
 * run() for the table of cases and through direct calls for the missing file and the overlong
 * line.
 */
#include "bbshost/config_file.h"

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

class ConfigFileTest : public ModuleTest {};

TEST_F(ConfigFileTest, ReadsValuesAsTheHostService) {
  // Mixes LF and CRLF endings, a line of blanks only, control bytes in a key, and a last line that
  // ends with the text instead of a newline.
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
    // Filled anew for each case, so "untouched" after a failed lookup proves that dest was not
    // written.
    char dest[64] = "untouched";
    int found = 0;
    ASSERT_TRUE(run([&] { found = HostReadConfigValue(base.c_str(), c.key, dest, c.maxChars); }));
    EXPECT_EQ(found, c.found) << c.key;
    EXPECT_STREQ(dest, c.value) << c.key;
  }
}

TEST_F(ConfigFileTest, MissingFileFindsNothing) {
  char dest[8] = "same";
  const std::string base = path("NOPE");
  EXPECT_EQ(bbshost::ReadConfigValue(base.c_str(), "Key", dest, 7), 0);
  EXPECT_STREQ(dest, "same");
}

TEST_F(ConfigFileTest, OverlongLineIsCutNotOverflowed) {
  // The cut at 1024 leaves "Key " and 1020 v's; finding Next shows that parsing resumes after the
  // real newline.
  writeFile("BIG.CFG", "Key " + std::string(100000, 'v') + "\nNext 1\n");
  // Exactly three characters and the terminator, the least that maxChars 3 allows.
  char dest[4];
  const std::string base = path("BIG");
  EXPECT_EQ(bbshost::ReadConfigValue(base.c_str(), "Key", dest, 3), 1);
  EXPECT_STREQ(dest, "vvv");
  EXPECT_EQ(bbshost::ReadConfigValue(base.c_str(), "Next", dest, 3), 1);
  EXPECT_STREQ(dest, "1");
}

}  // namespace
