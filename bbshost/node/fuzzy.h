// The tolerant name comparison: how closely pattern occurs anywhere in text.
#pragma once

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

}  // namespace bbshost
