#include "bbshost/node/fuzzy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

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
// Letters fall into 64 classes (a-z, digits, blank, the rest shared): a pattern letter whose
// class the text lacks altogether cannot be matched, which bounds the distance from below.
constexpr int ClassOf(unsigned char folded) {
  if (folded >= 'a' && folded <= 'z') return folded - 'a';
  if (folded >= '0' && folded <= '9') return 26 + folded - '0';
  if (folded == ' ') return 36;
  return 37 + folded % 27;
}

struct ClassTable {
  uint64_t bit[256];
  constexpr ClassTable() : bit() {
    for (int i = 0; i < 256; ++i) {
      const unsigned char folded =
          i >= 'A' && i <= 'Z' ? static_cast<unsigned char>(i - 'A' + 'a') : static_cast<unsigned char>(i);
      bit[i] = uint64_t{1} << ClassOf(folded);
    }
  }
};
constexpr ClassTable kClassBit;

struct PatternMasks {
  char pattern[kMaxLength + 1] = {};
  size_t length = 0;
  uint64_t peq[256] = {};
  uint64_t classes = 0;         // the classes the pattern has
  uint8_t classCount[64] = {};  // how many of its letters are in each
};
thread_local PatternMasks tMasks;

void Prepare(PatternMasks& p, std::string_view pattern) {
  for (size_t i = 0; i < p.length; ++i) p.peq[Fold(p.pattern[i])] = 0;
  std::memcpy(p.pattern, pattern.data(), pattern.size());
  p.length = pattern.size();
  p.classes = 0;
  std::memset(p.classCount, 0, sizeof p.classCount);
  for (size_t i = 0; i < p.length; ++i) {
    if (i < 64) p.peq[Fold(pattern[i])] |= uint64_t{1} << i;
    const int c = ClassOf(Fold(pattern[i]));
    p.classes |= uint64_t{1} << c;
    if (p.classCount[c] < 255) ++p.classCount[c];
  }
}

const PatternMasks& MasksFor(std::string_view pattern) {
  PatternMasks& p = tMasks;
  if (p.length != pattern.size() || std::memcmp(p.pattern, pattern.data(), pattern.size()) != 0) Prepare(p, pattern);
  return p;
}

// For a pattern of 1 to 64 letters.
unsigned BitParallelDistance(std::string_view text, const PatternMasks& masks) {
  const size_t m = masks.length;
  const uint64_t* peq = masks.peq;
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
// Most names of a search are far off: a cheap bound turns them away before the comparison.
// similarity >= rate exactly when distance <= m * (100 - rate) / 100, and every letter of the
// pattern whose class the text lacks is one edit at least.
bool TooFar(const PatternMasks& masks, uint64_t present, int rate) {
  const uint64_t absent = masks.classes & ~present;
  const unsigned allowed = static_cast<unsigned>(masks.length * static_cast<size_t>(100 - rate) / 100);
  // Each class missing is a letter at least: most names are turned away by the count alone.
  if (static_cast<unsigned>(__builtin_popcountll(absent)) > allowed) return true;
  unsigned missing = 0;
  for (uint64_t a = absent; a; a &= a - 1)
    if ((missing += masks.classCount[__builtin_ctzll(a)]) > allowed) return true;
  return false;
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
  return Similarity(pattern.size(), BitParallelDistance(text, MasksFor(pattern)));
}

namespace {}  // namespace

int FuzzySimilarityAtLeast(std::string_view t, std::string_view p, int rate) {
  t = t.substr(0, std::min(t.size(), kMaxLength));
  p = p.substr(0, std::min(p.size(), kMaxLength));
  // similarity >= rate exactly when distance <= m * (100 - rate) / 100.
  if (!p.empty() && rate > 0 && rate <= 100) {
    uint64_t present = 0;
    for (unsigned char c : t) present |= kClassBit.bit[c];
    if (TooFar(MasksFor(p), present, rate)) return -1;
  }
  const int similarity = FuzzySimilarity(t, p);
  return similarity >= rate ? similarity : -1;
}

int FuzzyMatch(const char* text, const char* pattern, int rate) {
  if (!text || !pattern) return 0;
  return FuzzyMatch(std::string_view(text, strnlen(text, kMaxLength)), pattern, rate);
}

int FuzzyMatch(std::string_view t, const char* pattern, int rate) {
  if (!pattern) return 0;
  const int similarity = FuzzySimilarityAtLeast(t, std::string_view(pattern, strnlen(pattern, kMaxLength)), rate);
  return similarity < 0 ? 0 : std::max(similarity, 1);
}

struct FuzzyPattern::Masks : PatternMasks {};

FuzzyPattern::FuzzyPattern(const char* pattern, int rate) : masks_(std::make_unique<Masks>()), rate_(rate) {
  if (pattern) pattern_.assign(pattern, strnlen(pattern, kMaxLength));
  Prepare(*masks_, pattern_);
}

FuzzyPattern::~FuzzyPattern() = default;

int FuzzyPattern::match(const char* text, size_t size) const {
  // The text's length and its letter classes in one sweep.
  size_t length = 0;
  uint64_t present = 0;
  for (const size_t limit = std::min(size, kMaxLength); length < limit && text[length]; ++length)
    present |= kClassBit.bit[static_cast<unsigned char>(text[length])];
  const std::string_view t(text, length);
  int similarity = 100;
  if (!pattern_.empty()) {
    if (rate_ > 0 && rate_ <= 100 && TooFar(*masks_, present, rate_)) return 0;
    similarity = pattern_.size() > 64 ? FuzzySimilarityReference(t, pattern_)
                                      : Similarity(pattern_.size(), BitParallelDistance(t, *masks_));
  }
  return similarity >= rate_ ? std::max(similarity, 1) : 0;
}

}  // namespace bbshost
