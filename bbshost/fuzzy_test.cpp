/*
 * Pins the match's exact percentages with a table for FuzzySimilarity, then checks how FuzzyMatch
 * turns a percentage and a rate into yes or no.
 */
#include "bbshost/fuzzy.h"

#include <gtest/gtest.h>

namespace {

TEST(FuzzyTest, ApproximateSubstringWithoutRegardToCase) {
  struct Case {
    const char* text;
    const char* pattern;
    int similarity;
  } kCases[] = {
      {"John Smith", "smith", 100},
      {"John Smith", "JOHN", 100},
      {"John Smith", "smyth", 80},   // one substitution in five
      {"John Smith", "jon", 66},     // "Jon" against "John": one letter missing
      {"John Smith", "xyz", 0},
      {"", "abc", 0},
      {"anything", "", 100},
      {"Bo", "Bobby", 40},           // the text is shorter than the pattern
  };
  for (const auto& c : kCases)
    EXPECT_EQ(bbshost::FuzzySimilarity(c.text, c.pattern), c.similarity) << c.text << " / " << c.pattern;
}

TEST(FuzzyTest, MatchAtTheRate) {
  // One edit in five letters gives (5 - 1) * 100 / 5 = 80, so 80 still matches and 81 does not.
  EXPECT_GT(bbshost::FuzzyMatch("John Smith", "smyth", 80), 0);
  EXPECT_EQ(bbshost::FuzzyMatch("John Smith", "smyth", 81), 0);
  EXPECT_EQ(bbshost::FuzzyMatch(nullptr, "a", 25), 0);
  // Both strings are cut to 255 characters before comparing.
  std::string longText(1000, 'a');
  EXPECT_GT(bbshost::FuzzyMatch(longText.c_str(), std::string(300, 'a').c_str(), 99), 0);
}

}  // namespace
