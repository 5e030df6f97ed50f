#include "bbshost/node/fuzzy.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(FuzzyTest, ApproximateSubstringWithoutRegardToCase) {
  struct Case {
    const char* text;
    const char* pattern;
    int similarity;
  } kCases[] = {
      {"John Smith", "smith", 100}, {"John Smith", "JOHN", 100},
      {"John Smith", "smyth", 80},  // one substitution in five
      {"John Smith", "jon", 66},    // "Jon" against "John": one letter missing
      {"John Smith", "xyz", 0},     {"", "abc", 0},
      {"anything", "", 100},        {"Bo", "Bobby", 40},  // the text is shorter than the pattern
  };
  for (const auto& c : kCases)
    EXPECT_EQ(bbshost::FuzzySimilarity(c.text, c.pattern), c.similarity) << c.text << " / " << c.pattern;
}

TEST(FuzzyTest, FastFormAgreesWithTheDynamicProgramme) {
  std::mt19937 rng(11);
  const char alphabet[] = "abcAB -";
  for (int i = 0; i < 20000; ++i) {
    // Every tenth pattern may reach 70 characters, past the 64 where the fast form hands over to
    // the reference.
    std::string text(rng() % 40, ' '), pattern(1 + rng() % (i % 10 == 0 ? 70 : 20), ' ');
    for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
    for (char& c : pattern) c = alphabet[rng() % (sizeof alphabet - 1)];
    ASSERT_EQ(bbshost::FuzzySimilarity(text, pattern), bbshost::FuzzySimilarityReference(text, pattern))
        << '"' << text << "\" / \"" << pattern << '"';
  }
}

// The quick rejection must never turn away a name the full comparison would take, and what it
// lets through has the full comparison's similarity.
TEST(FuzzyTest, MatchAgreesWithTheSimilarityAtEveryRate) {
  std::mt19937 rng(5);
  const char alphabet[] = "abcdeAB ";
  for (int i = 0; i < 20000; ++i) {
    std::string text(rng() % 30, ' '), pattern(1 + rng() % 12, ' ');
    for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
    for (char& c : pattern) c = alphabet[rng() % (sizeof alphabet - 1)];
    const int rate = 25 + static_cast<int>(rng() % 75);
    const int similarity = bbshost::FuzzySimilarityReference(text, pattern);
    const bool expected = similarity >= rate;
    ASSERT_EQ(bbshost::FuzzyMatch(text.c_str(), pattern.c_str(), rate) > 0, expected)
        << '"' << text << "\" / \"" << pattern << "\" at " << rate;
    ASSERT_EQ(bbshost::FuzzySimilarityAtLeast(text, pattern, rate), expected ? similarity : -1)
        << '"' << text << "\" / \"" << pattern << "\" at " << rate;
  }
}

// A pattern prepared once answers as FuzzyMatch does for every text, at every rate, the
// quick rejection by missing letters included; a text is taken up to its first NUL within
// its size, as a record's field.
TEST(FuzzyTest, PreparedPatternAgreesWithMatch) {
  std::mt19937 rng(7);
  const char alphabet[] = "abcdeAB 1-\x01";
  for (int i = 0; i < 20000; ++i) {
    std::string text(rng() % 40, ' '), pattern(i % 50 == 0 ? 0 : 1 + rng() % (i % 10 == 0 ? 70 : 12), ' ');
    for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
    for (char& c : pattern) c = alphabet[rng() % (sizeof alphabet - 1)];
    const int rate = i % 100 == 0 ? 0 : 25 + static_cast<int>(rng() % 75);
    const bbshost::FuzzyPattern prepared(pattern.c_str(), rate);
    const size_t size = text.empty() ? 0 : rng() % (text.size() + 1);
    const std::string field = text.substr(0, size);
    ASSERT_EQ(prepared.match(text.c_str(), size), bbshost::FuzzyMatch(field.c_str(), pattern.c_str(), rate))
        << '"' << field << "\" / \"" << pattern << "\" at " << rate;
    ASSERT_EQ(prepared.match(text.c_str(), text.size() + 1), bbshost::FuzzyMatch(text.c_str(), pattern.c_str(), rate))
        << "up to the terminator";
  }
  // The text ends at its NUL, whatever the size says.
  const char field[] = "Bo\0bby";
  EXPECT_EQ(bbshost::FuzzyPattern("Bobby", 75).match(field, sizeof field), 0);
  EXPECT_GT(bbshost::FuzzyPattern("Bobby", 75).match("Bobby Tables", 5), 0);
}

TEST(FuzzyTest, MatchAtTheRate) {
  EXPECT_GT(bbshost::FuzzyMatch("John Smith", "smyth", 80), 0);
  // At 81 the allowed distance is 5 * 19 / 100 = 0, and the text has no "y", so the quick bound
  // rejects it.
  EXPECT_EQ(bbshost::FuzzyMatch("John Smith", "smyth", 81), 0);
  EXPECT_EQ(bbshost::FuzzyMatch(nullptr, "a", 25), 0);
  // Both strings are cut to 255 characters and then match in full.
  std::string longText(1000, 'a');
  EXPECT_GT(bbshost::FuzzyMatch(longText.c_str(), std::string(300, 'a').c_str(), 99), 0);
}

}  // namespace
