#include "fuzzy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace bbshost {

namespace {
constexpr size_t kMaxLength = 255;

struct FoldTable {
  unsigned char lower[256];
  constexpr FoldTable() : lower() {
    for (int i = 0; i < 256; ++i) lower[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
  }
};
constexpr FoldTable kFold;

unsigned char Fold(char c) { return kFold.lower[static_cast<unsigned char>(c)]; }

int Similarity(size_t m, unsigned best) {
  if (best >= m) return 0;
  return static_cast<int>((m - best) * 100 / m);
}

// Myers' bit-parallel edit distance, in its search form (a match may start anywhere in the
// text): one step per text character for patterns of up to 64 characters.
// A search compares one pattern with every name in turn: its match masks and letter counts
// are kept between calls.
struct PatternMasks {
  char pattern[kMaxLength + 1] = {};
  size_t length = 0;
  uint64_t peq[256] = {};
  uint8_t count[256] = {};
};
thread_local PatternMasks tMasks;

const PatternMasks& MasksFor(std::string_view pattern) {
  PatternMasks& p = tMasks;
  if (p.length == pattern.size() && std::memcmp(p.pattern, pattern.data(), pattern.size()) == 0) return p;
  for (size_t i = 0; i < p.length; ++i) {
    p.peq[Fold(p.pattern[i])] = 0;
    p.count[Fold(p.pattern[i])] = 0;
  }
  std::memcpy(p.pattern, pattern.data(), pattern.size());
  p.length = pattern.size();
  for (size_t i = 0; i < p.length; ++i) {
    if (i < 64) p.peq[Fold(pattern[i])] |= uint64_t{1} << i;
    ++p.count[Fold(pattern[i])];
  }
  return p;
}

unsigned BitParallelDistance(std::string_view text, std::string_view pattern) {
  const size_t m = pattern.size();
  const uint64_t* peq = MasksFor(pattern).peq;
  const uint64_t high = uint64_t{1} << (m - 1);
  uint64_t pv = ~uint64_t{0}, mv = 0;
  unsigned score = static_cast<unsigned>(m), best = score;
  for (char tc : text) {
    const uint64_t eq = peq[Fold(tc)];
    const uint64_t xv = eq | mv;
    const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    uint64_t ph = mv | ~(xh | pv);
    uint64_t mh = pv & xh;
    if (ph & high)
      ++score;
    else if (mh & high)
      --score;
    ph <<= 1;  // row 0 stays 0: the match may start here
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
    best = std::min(best, score);
  }
  return best;
}
}  // namespace

int FuzzySimilarityReference(std::string_view text, std::string_view pattern) {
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
    unsigned diagonal = column[0];
    column[0] = 0;
    for (size_t i = 1; i <= m; ++i) {
      unsigned above = column[i];
      unsigned cost = Fold(pattern[i - 1]) == Fold(tc) ? 0 : 1;
      column[i] = std::min({diagonal + cost, above + 1, column[i - 1] + 1});
      diagonal = above;
    }
    best = std::min(best, column[m]);
  }
  return Similarity(m, best);
}

int FuzzySimilarity(std::string_view text, std::string_view pattern) {
  text = text.substr(0, std::min(text.size(), kMaxLength));
  pattern = pattern.substr(0, std::min(pattern.size(), kMaxLength));
  if (pattern.empty()) return 100;
  if (pattern.size() > 64) return FuzzySimilarityReference(text, pattern);
  return Similarity(pattern.size(), BitParallelDistance(text, pattern));
}

namespace {
// A lower bound of the distance: pattern letters that the text does not have at all (counted
// with their repeats) must each be changed, added or left out.
unsigned MissingLetters(std::string_view text, std::string_view pattern) {
  const uint8_t* wanted = MasksFor(pattern).count;
  thread_local uint8_t taken[256] = {};
  unsigned found = 0;
  for (char c : text) {
    const unsigned char f = Fold(c);
    const unsigned more = taken[f] < wanted[f];  // branch-free: names are too varied to predict
    taken[f] = static_cast<uint8_t>(taken[f] + more);
    found += more;
  }
  for (char c : text) taken[Fold(c)] = 0;
  return static_cast<unsigned>(pattern.size()) - found;
}
}  // namespace

int FuzzyMatch(const char* text, const char* pattern, int rate) {
  if (!text || !pattern) return 0;
  std::string_view t(text, strnlen(text, kMaxLength)), p(pattern, strnlen(pattern, kMaxLength));
  // Most names of a search are far off: the cheap bound turns them away without the full
  // comparison. similarity >= rate exactly when distance <= m * (100 - rate) / 100.
  if (!p.empty() && rate > 0 && rate <= 100) {
    const unsigned allowed = static_cast<unsigned>(p.size() * static_cast<size_t>(100 - rate) / 100);
    if (MissingLetters(t, p) > allowed) return 0;
  }
  int similarity = FuzzySimilarity(t, p);
  return similarity >= rate ? std::max(similarity, 1) : 0;
}

}  // namespace bbshost
