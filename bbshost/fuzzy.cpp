#include "fuzzy.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace bbshost {

namespace {
constexpr size_t kMaxLength = 255;

unsigned char Fold(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

int FuzzySimilarity(std::string_view text, std::string_view pattern) {
  text = text.substr(0, std::min(text.size(), kMaxLength));
  pattern = pattern.substr(0, std::min(pattern.size(), kMaxLength));
  const size_t m = pattern.size();
  if (m == 0) return 100;

  // Column by column over the text: column[i] is the edit distance of pattern[0..i) against
  // the best substring ending here. A match may start anywhere, so row 0 is always 0.
  unsigned column[kMaxLength + 1];
  for (size_t i = 0; i <= m; ++i) column[i] = static_cast<unsigned>(i);
  unsigned best = column[m];
  for (char tc : text) {
    unsigned diagonal = column[0];  // value of the previous column at row i - 1
    column[0] = 0;
    for (size_t i = 1; i <= m; ++i) {
      unsigned above = column[i];
      unsigned cost = Fold(pattern[i - 1]) == Fold(tc) ? 0 : 1;
      column[i] = std::min({diagonal + cost, above + 1, column[i - 1] + 1});
      diagonal = above;
    }
    best = std::min(best, column[m]);
  }
  if (best >= m) return 0;
  return static_cast<int>((m - best) * 100 / m);
}

int FuzzyMatch(const char* text, const char* pattern, int rate) {
  if (!text || !pattern) return 0;
  int similarity = FuzzySimilarity(std::string_view(text, strnlen(text, kMaxLength)),
                                   std::string_view(pattern, strnlen(pattern, kMaxLength)));
  return similarity >= rate ? std::max(similarity, 1) : 0;
}

}  // namespace bbshost
