// The tolerant name comparison: how closely pattern occurs anywhere in text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace bbshost {

// Similarity in percent of pattern to the substring of text it is closest to, without regard
// to case: 100 * (pattern length - edit distance) / pattern length, at least 0. Texts are
// compared up to their first 255 characters. An empty pattern is 100.
int FuzzySimilarity(std::string_view text, std::string_view pattern);

// The same by the plain dynamic programme, for any length; the fast form must agree with it.
int FuzzySimilarityReference(std::string_view text, std::string_view pattern);

// FuzzySimilarity when it reaches rate, else -1: most names of a search are far off, and a
// cheap bound turns them away before the comparison.
int FuzzySimilarityAtLeast(std::string_view text, std::string_view pattern, int rate);

// The host service: the similarity when it reaches rate, else 0.
int FuzzyMatch(const char* text, const char* pattern, int rate);
// The same for a text of that length, which need not end in a terminator (a record's field).
int FuzzyMatch(std::string_view text, const char* pattern, int rate);

// One pattern compared with many texts in turn (the record pass over every name): its masks
// are made once, and each text is measured and classified in one sweep.
class FuzzyPattern {
 public:
  FuzzyPattern(const char* pattern, int rate);
  ~FuzzyPattern();
  FuzzyPattern(const FuzzyPattern&) = delete;
  FuzzyPattern& operator=(const FuzzyPattern&) = delete;
  // FuzzyMatch(text, pattern, rate) for the text up to its first NUL within size bytes.
  int match(const char* text, size_t size) const;

 private:
  struct Masks;
  std::unique_ptr<Masks> masks_;
  std::string pattern_;
  int rate_;
};

}  // namespace bbshost
