#include "bbshost/users/users_duplicates.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

#include "bbshost/app/sysop_text.h"
#include "bbshost/node/fuzzy.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/records.h"
#include "bbshost/users/user_lines.h"

namespace bbshost::users {

namespace {

static_assert(kMaxShared == 10, "the command's help names the number");

unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

std::string Folded(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return out;
}

// ---- names as words

// A name split into words at blanks, its generation words (Jr., Sr., II, ...) apart.
struct NameWords {
  std::vector<std::string> words;       // as typed
  std::vector<std::string> generation;  // folded, without dots, sorted
  std::string joined;                   // the words without blanks
};

bool GenerationWord(const std::string& folded) {
  return folded == "jr" || folded == "sr" || folded == "ii" || folded == "iii" || folded == "iv";
}

NameWords SplitName(const std::string& name) {
  NameWords n;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    std::string bare;
    for (char c : Folded(word))
      if (c != '.' && c != ',') bare += c;
    if (GenerationWord(bare)) {
      n.generation.push_back(bare);
    } else {
      n.words.push_back(word);
      n.joined += word;
    }
    word.clear();
  };
  for (unsigned char c : name) {
    if (c <= ' ')
      flush();
    else
      word += static_cast<char>(c);
  }
  flush();
  std::sort(n.generation.begin(), n.generation.end());
  return n;
}

// Two words alike both ways at rate: the lower of the two similarities, or -1. The
// similarity of a text in a shorter one is at most 100 * short / long (see Blocking below),
// which turns most pairs away before either comparison.
int WordsAlike(const std::string& a, const std::string& b, int rate) {
  const size_t shorter = std::min(a.size(), b.size()), longer = std::max(a.size(), b.size());
  if (100 * shorter < static_cast<size_t>(rate) * longer) return -1;
  if (SameText(a, b)) return 100;
  const int ab = FuzzySimilarity(a, b);
  if (ab < rate) return -1;
  const int ba = FuzzySimilarity(b, a);
  if (ba < rate) return -1;
  return std::min(ab, ba);
}

// The words of a paired with those of b, a's shifted by shift places (the last word of a
// first when shift is 1): the lowest similarity, or -1 when a pair is below rate.
int Pairing(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t shift, int rate) {
  const size_t n = a.size();
  int lowest = 100;
  for (size_t i = 0; i < n; ++i) {
    const int s = WordsAlike(a[(i + n - shift) % n], b[i], rate);
    if (s < 0) return -1;
    lowest = std::min(lowest, s);
  }
  return lowest;
}

int CompareNames(const NameWords& a, const NameWords& b, int rate, bool& swapped) {
  swapped = false;
  if (a.words.empty() || b.words.empty() || a.generation != b.generation) return -1;
  if (a.words.size() != b.words.size()) return WordsAlike(a.joined, b.joined, rate);
  int best = Pairing(a.words, b.words, 0, rate);
  if (a.words.size() >= 2 && best < 100) {
    // The last word moved to the front of either name; for two words both are the swap.
    int turned = Pairing(a.words, b.words, 1, rate);
    if (a.words.size() > 2) turned = std::max(turned, Pairing(b.words, a.words, 1, rate));
    if (turned > best) {
      best = turned;
      swapped = true;
    }
  }
  return best;
}

// ---- the people compared

// One name or alias of a user.
struct NameText {
  size_t person;
  bool alias;
  NameWords words;
  std::string text;  // as the record holds it
};

struct Person {
  size_t record;  // place in the records
  std::vector<std::pair<std::string, uint8_t>> phones;  // digits; bit 0 voice, bit 1 data
  std::string birthAndCity;                             // empty when either is missing
};

constexpr uint8_t kVoice = 1, kData = 2;

std::string PhoneDigits(const std::string& field) {
  std::string d;
  for (char c : field)
    if (c >= '0' && c <= '9') d += c;
  // Too short to name one line, or one digit over and over (000-000-0000): no number.
  if (d.size() < 7 || d.find_first_not_of(d[0]) == std::string::npos) return "";
  return d;
}

// Folded, blanks at the ends dropped and runs of them made one.
std::string NormalCity(const std::string& city) {
  std::string out;
  bool blank = false;
  for (unsigned char c : city) {
    if (c <= ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(Fold(c));
  }
  return out;
}

struct People {
  std::vector<Person> persons;
  std::vector<NameText> texts;  // by person
  // Phone numbers and birth-date-and-city keys given by more than kMaxShared users; names
  // (and aliases) too, by the first user's spelling.
  std::map<std::string, size_t> placeholderPhones, placeholderBirths, placeholderNames;
};

// A name as one text: its words folded, with single blanks, then its generation words.
std::string NameKey(const NameWords& n) {
  std::string key;
  for (const std::string& w : n.words) key += (key.empty() ? "" : " ") + Folded(w);
  for (const std::string& g : n.generation) key += " " + g;
  return key;
}

People Gather(const std::vector<Record>& records, const DuplicateSettings& settings) {
  People p;
  for (size_t i = 0; i < records.size(); ++i) {
    const UserRecord& u = records[i].user;
    if (Deleted(u) && !settings.deleted) continue;
    Person person{i, {}, {}};
    const size_t number = p.persons.size();
    const std::string name = FieldText(u.name);
    NameWords nameWords = SplitName(name);
    if (!nameWords.words.empty()) p.texts.push_back({number, false, nameWords, name});
    if (settings.aliases) {
      const std::string alias = FieldText(u.alias);
      NameWords aliasWords = SplitName(alias);
      // An alias that is the name again adds nothing.
      if (!aliasWords.words.empty() && !SameText(alias, name))
        p.texts.push_back({number, true, aliasWords, alias});
    }
    const std::string voice = PhoneDigits(FieldText(u.voicePhone)), data = PhoneDigits(FieldText(u.dataPhone));
    if (!voice.empty()) person.phones.push_back({voice, voice == data ? kVoice | kData : kVoice});
    if (!data.empty() && data != voice) person.phones.push_back({data, kData});
    const std::string city = NormalCity(FieldText(u.city));
    if (DateOf(u.birthDate) && !city.empty()) person.birthAndCity = IsoDate(u.birthDate) + " " + city;
    p.persons.push_back(std::move(person));
  }
  std::map<std::string, size_t> phones, births;
  for (const Person& person : p.persons) {
    for (const auto& phone : person.phones) ++phones[phone.first];
    if (!person.birthAndCity.empty()) ++births[person.birthAndCity];
  }
  for (const auto& [key, users] : phones)
    if (users > kMaxShared) p.placeholderPhones[key] = users;
  for (const auto& [key, users] : births)
    if (users > kMaxShared) p.placeholderBirths[key] = users;
  // One name given by a crowd (a guest account, a board copied together) would make pairs
  // by the thousand, and says nothing of who is who.
  struct Named {
    size_t users = 0, lastPerson = SIZE_MAX, firstText = 0;
  };
  std::map<std::string, Named> names;
  std::vector<std::string> keys;
  for (size_t t = 0; t < p.texts.size(); ++t) {
    keys.push_back(NameKey(p.texts[t].words));
    Named& n = names[keys.back()];
    if (n.users == 0) n.firstText = t;
    if (n.lastPerson != p.texts[t].person) ++n.users;
    n.lastPerson = p.texts[t].person;
  }
  for (const auto& [key, n] : names)
    if (n.users > kMaxShared) p.placeholderNames[p.texts[n.firstText].text] = n.users;
  std::vector<NameText> kept;
  for (size_t t = 0; t < p.texts.size(); ++t)
    if (names[keys[t]].users <= kMaxShared) kept.push_back(std::move(p.texts[t]));
  p.texts = std::move(kept);
  return p;
}

// ---- the pairs found

class Pairs {
 public:
  explicit Pairs(const People& people) : people_(people) {}

  void add(size_t personA, size_t personB, DuplicateReason reason) {
    size_t a = people_.persons[personA].record, b = people_.persons[personB].record;
    if (a > b) std::swap(a, b);
    auto [it, fresh] = index_.try_emplace((uint64_t{a} << 32) | b, pairs_.size());
    if (fresh) pairs_.push_back({a, b, {}});
    auto& reasons = pairs_[it->second].reasons;
    auto same = std::find_if(reasons.begin(), reasons.end(), [&](const DuplicateReason& r) { return r.why == reason.why; });
    // The best of one kind; at the same similarity, the pairing in order.
    if (same == reasons.end())
      reasons.push_back(reason);
    else if (reason.similarity > same->similarity || (reason.similarity == same->similarity && same->swapped && !reason.swapped))
      *same = reason;
  }

  void names(const NameText& x, const NameText& y, int similarity, bool swapped) {
    const DuplicateWhy why = x.alias != y.alias ? DuplicateWhy::nameAndAlias : x.alias ? DuplicateWhy::alias : DuplicateWhy::name;
    add(x.person, y.person, {why, similarity, swapped});
  }

  // The phone reasons of two users who both give one number, with what each gives it as.
  void phone(size_t personA, uint8_t a, size_t personB, uint8_t b) {
    if (a & b & kVoice) add(personA, personB, {DuplicateWhy::voicePhone});
    if (a & b & kData) add(personA, personB, {DuplicateWhy::dataPhone});
    if (!(a & b)) add(personA, personB, {DuplicateWhy::voiceAndDataPhone});
  }

  DuplicateResult result() {
    DuplicateResult r;
    for (auto& pair : pairs_)
      std::sort(pair.reasons.begin(), pair.reasons.end(),
                [](const DuplicateReason& x, const DuplicateReason& y) { return x.why < y.why; });
    std::sort(pairs_.begin(), pairs_.end(), [](const DuplicatePair& x, const DuplicatePair& y) {
      return x.first != y.first ? x.first < y.first : x.second < y.second;
    });
    r.pairs = std::move(pairs_);
    for (const auto& [number, users] : people_.placeholderPhones)
      r.placeholders.push_back("phone " + number + " (" + std::to_string(users) + " users)");
    for (const auto& [key, users] : people_.placeholderBirths)
      r.placeholders.push_back("birth date and city " + key + " (" + std::to_string(users) + " users)");
    for (const auto& [name, users] : people_.placeholderNames)
      r.placeholders.push_back("name " + name + " (" + std::to_string(users) + " users)");
    r.compared = people_.persons.size();
    return r;
  }

 private:
  const People& people_;
  std::vector<DuplicatePair> pairs_;
  std::unordered_map<uint64_t, size_t> index_;
};

// Phones and birth dates with cities: users grouped by the key, each pair of a group once.
void SharedKeys(const People& people, Pairs& pairs) {
  std::unordered_map<std::string, std::vector<std::pair<size_t, uint8_t>>> phones;
  std::unordered_map<std::string, std::vector<size_t>> births;
  for (size_t i = 0; i < people.persons.size(); ++i) {
    const Person& person = people.persons[i];
    for (const auto& [number, as] : person.phones)
      if (!people.placeholderPhones.count(number)) phones[number].push_back({i, as});
    if (!person.birthAndCity.empty() && !people.placeholderBirths.count(person.birthAndCity))
      births[person.birthAndCity].push_back(i);
  }
  for (const auto& [number, users] : phones)
    for (size_t a = 0; a < users.size(); ++a)
      for (size_t b = a + 1; b < users.size(); ++b) pairs.phone(users[a].first, users[a].second, users[b].first, users[b].second);
  for (const auto& [key, users] : births)
    for (size_t a = 0; a < users.size(); ++a)
      for (size_t b = a + 1; b < users.size(); ++b) pairs.add(users[a], users[b], {DuplicateWhy::birthDateAndCity});
}

// ---- blocking the name comparison
//
// Comparing every name with every other is 50 million comparisons for 10,000 users. Instead
// each name is looked up, by a few of its q-grams, among the names that could reach the rate
// at all, and only those are compared. Why no pair is missed:
//
// 1. Two names are alike only when each of their words is alike a word of the other (both
//    ways at the rate), or, for different word counts, their blank-free forms are. So a name
//    needs looking up only by one word of its own (any one: every word of it is paired) and by
//    its blank-free form; every word and blank-free form of every name is indexed. A key the
//    lookup reaches is followed only when it could be the looked-up key's partner (a word of a
//    name of as many words, a blank-free form of one of another count) within the length
//    bound below: the partner key itself is reached all the same.
// 2. FuzzySimilarity(text, pattern) is 100 * (m - d) / m, rounded down, with m the pattern's
//    length and d its edit distance to the closest substring of text. With the longer of two
//    keys (length M) as the pattern and the shorter (length n) as the text, d >= M - n, so
//    reaching rate R needs 100 * n >= R * M (the length bound) and d <= k(M) = M * (100 - R) / 100,
//    rounded down.
// 3. An edit touches at most q of the pattern's M - q + 1 q-grams, so two alike keys share
//    at least t(M) = M - q + 1 - q * k(M) q-grams, counted as multisets (each q-gram numbered
//    by its occurrence in the key, so that sets do the counting). A key of length L has
//    partners of lengths M up to 100 * L / R; tmin(L), the least t over L..that, is what it
//    can rely on.
// 4. Prefix filter: with every key's q-grams sorted by one order (rarest first), two sets
//    sharing at least t elements share one within the first |G| - t + 1 of either. Each key
//    is indexed by that prefix (with its own tmin, which is at most the pair's t); a lookup
//    goes through its own prefix.
// 5. A key whose tmin is 0 or less (one letter, or a low rate) promises no shared q-gram: it
//    is "loose", indexed by all its q-grams and by its length, and a loose key looks up every
//    loose key within the length bound as well. Two keys whose pair's t(M) is 0 or less are
//    both loose (M lies in both keys' ranges), so they meet that way.
// 6. Every alike pair is thus found from either of its two names; each name looks only at
//    users before its own, so each pair is compared once.
// FindDuplicatesByAllPairs compares every pair instead; the tests hold the two equal.
class NameBlocking {
 public:
  NameBlocking(const std::vector<NameText>& texts, int rate) : texts_(texts), rate_(rate), q_(rate >= 55 ? 2 : 1) {
    for (uint32_t t = 0; t < texts.size(); ++t) {
      const NameWords& n = texts[t].words;
      std::vector<std::string> words;
      for (const std::string& w : n.words) {
        const std::string f = Folded(w);
        if (std::find(words.begin(), words.end(), f) == words.end()) words.push_back(f);
      }
      const uint32_t count = static_cast<uint32_t>(n.words.size());
      firstWordKey_.push_back(static_cast<uint32_t>(keys_.size()));
      for (const std::string& w : words) addKey(t, w, count, true, count == 1);
      wordKeys_.push_back(static_cast<uint32_t>(words.size()));
      joinedKey_.push_back(count >= 2 ? static_cast<int>(addKey(t, Folded(n.joined), count, false, true)) : -1);
    }
    rankTokens();
    for (uint32_t k = 0; k < keys_.size(); ++k) {
      Key& key = keys_[k];
      const int least = leastShared(key.length);
      key.loose = least <= 0;
      key.prefixEnd = key.loose ? key.end : key.end - static_cast<uint32_t>(least) + 1;
      const Entry entry{key.text, static_cast<uint16_t>(key.length), static_cast<uint8_t>(key.words),
                        static_cast<uint8_t>((key.word ? kWord : 0) | (key.whole ? kWhole : 0))};
      for (uint32_t i = key.begin; i < key.prefixEnd; ++i) lists_[ranks_[i]].push_back(entry);
      if (key.loose) {
        if (looseByLength_.size() <= key.length) looseByLength_.resize(key.length + 1u);
        looseByLength_[key.length].push_back(entry);
      }
    }
  }

  // Calls found(x, y, similarity, swapped) for every pair of texts of different users that
  // reach the rate, once each, y's user before x's.
  template <typename Found>
  void pairs(Found&& found) {
    std::vector<uint32_t> seen(texts_.size(), 0);
    uint32_t before = 0;  // the first text of x's user: texts before it are earlier users'
    for (uint32_t x = 0; x < texts_.size(); ++x) {
      if (x > 0 && texts_[x].person != texts_[x - 1].person) before = x;
      const Key* probe = nullptr;
      auto visit = [&](const Entry& key) {
        const uint32_t y = key.text;
        if (seen[y] == x + 1) return;
        // A key that cannot be the probe's partner in the comparison: the names may still
        // meet through another key of y. Words pair with words of names of as many words;
        // blank-free forms with those of names of other word counts.
        const bool partner = probe->word ? ((key.flags & kWord) && key.words == probe->words) || (probe->words == 1 && (key.flags & kWhole))
                                         : (key.flags & kWhole) && key.words != probe->words;
        const uint32_t shorter = std::min<uint32_t>(key.length, probe->length), longer = std::max<uint32_t>(key.length, probe->length);
        if (!partner || 100 * shorter < static_cast<uint32_t>(rate_) * longer) return;
        seen[y] = x + 1;
        bool swapped = false;
        const int s = CompareNames(texts_[x].words, texts_[y].words, rate_, swapped);
        if (s >= 0) found(texts_[x], texts_[y], s, swapped);
      };
      probe = &keys_[probeWord(x)];
      lookUp(*probe, before, visit);
      if (joinedKey_[x] >= 0) {
        probe = &keys_[static_cast<uint32_t>(joinedKey_[x])];
        lookUp(*probe, before, visit);
      }
    }
  }

 private:
  struct Key {
    uint32_t text;
    uint32_t length;
    uint32_t begin, end, prefixEnd;  // its q-grams' ranks in ranks_, rarest first
    bool loose;
    uint32_t words;  // the text's word count
    bool word;       // one of its words
    bool whole;      // its blank-free form (for a name of one word, that word)
  };

  // A key as the lists hold it.
  static constexpr uint8_t kWord = 1, kWhole = 2;
  struct Entry {
    uint32_t text;
    uint16_t length;
    uint8_t words;
    uint8_t flags;
  };

  uint32_t addKey(uint32_t text, const std::string& s, uint32_t words, bool word, bool whole) {
    Key key{text, static_cast<uint32_t>(s.size()), static_cast<uint32_t>(tokens_.size()), 0, 0, false, words, word, whole};
    for (size_t i = 0; i + q_ <= s.size(); ++i) {
      uint32_t gram = static_cast<unsigned char>(s[i]);
      if (q_ == 2) gram = (gram << 8) | static_cast<unsigned char>(s[i + 1]);
      uint32_t occurrence = 0;
      for (size_t j = 0; j < i; ++j)
        if (s.compare(j, q_, s, i, q_) == 0) ++occurrence;
      tokens_.push_back(gram | (occurrence << 16));
    }
    key.end = static_cast<uint32_t>(tokens_.size());
    keys_.push_back(key);
    return static_cast<uint32_t>(keys_.size() - 1);
  }

  // Every q-gram's rank in one order, rarest first; each key's ranks sorted by it.
  void rankTokens() {
    std::vector<uint32_t> sorted(tokens_);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<uint32_t, uint32_t>> counted;  // token, keys holding it
    for (size_t i = 0; i < sorted.size();) {
      size_t j = i;
      while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
      counted.push_back({sorted[i], static_cast<uint32_t>(j - i)});
      i = j;
    }
    std::vector<uint32_t> order(counted.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return counted[a].second != counted[b].second ? counted[a].second < counted[b].second : counted[a].first < counted[b].first;
    });
    std::vector<uint32_t> rankOf(counted.size());
    for (uint32_t r = 0; r < order.size(); ++r) rankOf[order[r]] = r;
    ranks_.resize(tokens_.size());
    for (size_t i = 0; i < tokens_.size(); ++i) {
      auto at = std::lower_bound(counted.begin(), counted.end(), std::make_pair(tokens_[i], uint32_t{0}));
      ranks_[i] = rankOf[static_cast<size_t>(at - counted.begin())];
    }
    for (const Key& key : keys_) std::sort(ranks_.begin() + key.begin, ranks_.begin() + key.end);
    lists_.resize(counted.size());
  }

  int allowedEdits(uint32_t m) const { return static_cast<int>(m * static_cast<uint32_t>(100 - rate_) / 100); }
  int shared(uint32_t m) const { return static_cast<int>(m) - static_cast<int>(q_) + 1 - static_cast<int>(q_) * allowedEdits(m); }
  uint32_t longestPartner(uint32_t length) const { return length * 100 / static_cast<uint32_t>(rate_); }
  int leastShared(uint32_t length) {
    if (leastShared_.size() <= length) leastShared_.resize(length + 1u, INT32_MIN);
    int& least = leastShared_[length];
    if (least == INT32_MIN) {
      least = shared(length);
      for (uint32_t m = length + 1; m <= longestPartner(length); ++m) least = std::min(least, shared(m));
    }
    return least;
  }

  // The word of text x whose lookup visits the fewest keys.
  uint32_t probeWord(uint32_t x) const {
    uint32_t best = firstWordKey_[x];
    size_t bestCost = SIZE_MAX;
    for (uint32_t k = firstWordKey_[x]; k < firstWordKey_[x] + wordKeys_[x]; ++k) {
      const Key& key = keys_[k];
      size_t cost = key.loose ? texts_.size() : 0;
      for (uint32_t i = key.begin; i < key.prefixEnd; ++i) cost += lists_[ranks_[i]].size();
      if (cost < bestCost) {
        bestCost = cost;
        best = k;
      }
    }
    return best;
  }

  // The keys of texts before `before` that the key's lookup reaches. Lists hold keys in
  // the order of their texts, so a list is read only up to the first text of this user.
  template <typename Visit>
  void lookUp(const Key& key, uint32_t before, Visit& visit) const {
    auto each = [&](const std::vector<Entry>& list) {
      for (const Entry& other : list) {
        if (other.text >= before) break;
        visit(other);
      }
    };
    for (uint32_t i = key.begin; i < key.prefixEnd; ++i) each(lists_[ranks_[i]]);
    if (!key.loose) return;
    const uint32_t shortest = (key.length * static_cast<uint32_t>(rate_) + 99) / 100;
    for (uint32_t length = shortest; length <= longestPartner(key.length) && length < looseByLength_.size(); ++length)
      each(looseByLength_[length]);
  }

  const std::vector<NameText>& texts_;
  const int rate_;
  const size_t q_;  // bigrams; single letters at low rates, where bigrams promise nothing
  std::vector<Key> keys_;
  std::vector<uint32_t> firstWordKey_, wordKeys_;
  std::vector<int> joinedKey_;
  std::vector<uint32_t> tokens_, ranks_;
  std::vector<std::vector<Entry>> lists_;  // by rank: the keys with it in their prefix
  std::vector<std::vector<Entry>> looseByLength_;
  std::vector<int> leastShared_;  // by length
};

// ---- output

std::string PairNumber(const std::vector<Record>& records, size_t place) {
  char s[16];
  std::snprintf(s, sizeof s, "%5d%c", records[place].number + 1, Deleted(records[place].user) ? 'D' : ' ');
  return s;
}

constexpr size_t kPairNameWidth = 20;

std::string Table(const std::vector<Record>& records, const DuplicateResult& r, bool utf8) {
  char header[96];
  std::snprintf(header, sizeof header, "%6s %6s %-*s %-*s %s\n", "Rec", "Rec", static_cast<int>(kPairNameWidth), "Name",
                static_cast<int>(kPairNameWidth), "Name", "Why");
  std::string out = header;
  for (const DuplicatePair& p : r.pairs) {
    std::string line = PairNumber(records, p.first) + ' ' + PairNumber(records, p.second) + ' ' +
                       Column(FieldText(records[p.first].user.name), kPairNameWidth, utf8) + ' ' +
                       Column(FieldText(records[p.second].user.name), kPairNameWidth, utf8) + ' ';
    const std::string indent(6 + 1 + 6 + 1 + 2 * (kPairNameWidth + 1), ' ');
    // One reason a line, so that a line keeps within 80 columns.
    for (size_t i = 0; i < p.reasons.size(); ++i) out += (i ? indent : line) + ReasonText(p.reasons[i]) + "\n";
  }
  const std::string users = std::to_string(r.compared) + " users";
  out += r.pairs.empty() ? "no pairs among " + users : std::to_string(r.pairs.size()) + (r.pairs.size() == 1 ? " pair" : " pairs") + " among " + users;
  return out + "\n";
}

std::string Reasons(const DuplicatePair& p, const char* separator) {
  std::string s;
  for (const DuplicateReason& reason : p.reasons) s += (s.empty() ? "" : separator) + ReasonText(reason);
  return s;
}

int PairSimilarity(const DuplicatePair& p) {
  int best = -1;
  for (const DuplicateReason& reason : p.reasons) best = std::max(best, reason.similarity);
  return best;
}

const char* WhyKey(DuplicateWhy why) {
  switch (why) {
    case DuplicateWhy::name: return "name";
    case DuplicateWhy::alias: return "alias";
    case DuplicateWhy::nameAndAlias: return "nameAndAlias";
    case DuplicateWhy::voicePhone: return "voicePhone";
    case DuplicateWhy::dataPhone: return "dataPhone";
    case DuplicateWhy::voiceAndDataPhone: return "voiceAndDataPhone";
    case DuplicateWhy::birthDateAndCity: return "birthDateAndCity";
  }
  return "";
}

std::string Json(const std::vector<Record>& records, const DuplicateResult& r, const DuplicateSettings& s) {
  std::string out = "{\"rate\":" + std::to_string(s.rate) + ",\"alias\":" + (s.aliases ? "true" : "false") +
                    ",\"deleted\":" + (s.deleted ? "true" : "false") + ",\"users\":" + std::to_string(r.compared) +
                    ",\"placeholders\":[";
  for (size_t i = 0; i < r.placeholders.size(); ++i) out += (i ? "," : "") + JsonString(r.placeholders[i]);
  out += "],\"pairs\":[";
  for (size_t i = 0; i < r.pairs.size(); ++i) {
    const DuplicatePair& p = r.pairs[i];
    const int similarity = PairSimilarity(p);
    out += std::string(i ? ",\n{" : "\n{") + "\"records\":[" + std::to_string(records[p.first].number + 1) + "," +
           std::to_string(records[p.second].number + 1) + "],\"similarity\":" +
           (similarity < 0 ? "null" : std::to_string(similarity)) + ",\"reasons\":[";
    for (size_t j = 0; j < p.reasons.size(); ++j) {
      const DuplicateReason& reason = p.reasons[j];
      out += std::string(j ? "," : "") + "{\"why\":\"" + WhyKey(reason.why) + "\"";
      if (reason.similarity >= 0)
        out += ",\"similarity\":" + std::to_string(reason.similarity) + ",\"swapped\":" + (reason.swapped ? "true" : "false");
      out += ",\"text\":" + JsonString(ReasonText(reason)) + "}";
    }
    out += "],\"first\":{" + JsonUser(records[p.first]) + "},\"second\":{" + JsonUser(records[p.second]) + "}}";
  }
  return out + "\n]}\n";
}

}  // namespace

int NameSimilarity(const std::string& a, const std::string& b, int rate, bool& swapped) {
  return CompareNames(SplitName(a), SplitName(b), rate, swapped);
}

DuplicateResult FindDuplicates(const std::vector<Record>& records, const DuplicateSettings& settings) {
  const People people = Gather(records, settings);
  Pairs pairs(people);
  NameBlocking(people.texts, settings.rate).pairs([&](const NameText& x, const NameText& y, int s, bool swapped) {
    pairs.names(x, y, s, swapped);
  });
  SharedKeys(people, pairs);
  return pairs.result();
}

DuplicateResult FindDuplicatesByAllPairs(const std::vector<Record>& records, const DuplicateSettings& settings) {
  const People people = Gather(records, settings);
  Pairs pairs(people);
  for (size_t y = 0; y < people.texts.size(); ++y)
    for (size_t x = y + 1; x < people.texts.size(); ++x) {
      if (people.texts[x].person == people.texts[y].person) continue;
      bool swapped = false;
      const int s = CompareNames(people.texts[x].words, people.texts[y].words, settings.rate, swapped);
      if (s >= 0) pairs.names(people.texts[x], people.texts[y], s, swapped);
    }
  for (size_t a = 0; a < people.persons.size(); ++a)
    for (size_t b = a + 1; b < people.persons.size(); ++b) {
      const Person& pa = people.persons[a];
      const Person& pb = people.persons[b];
      for (const auto& [number, as] : pa.phones)
        for (const auto& [other, bs] : pb.phones)
          if (number == other && !people.placeholderPhones.count(number)) pairs.phone(a, as, b, bs);
      if (!pa.birthAndCity.empty() && pa.birthAndCity == pb.birthAndCity && !people.placeholderBirths.count(pa.birthAndCity))
        pairs.add(a, b, {DuplicateWhy::birthDateAndCity});
    }
  return pairs.result();
}

std::string ReasonText(const DuplicateReason& reason) {
  const std::string percent = " " + std::to_string(reason.similarity) + "%" + (reason.swapped ? " swapped" : "");
  switch (reason.why) {
    case DuplicateWhy::name: return "name" + percent;
    case DuplicateWhy::alias: return "alias" + percent;
    case DuplicateWhy::nameAndAlias: return "name and alias" + percent;
    case DuplicateWhy::voicePhone: return "same voice phone";
    case DuplicateWhy::dataPhone: return "same data phone";
    case DuplicateWhy::voiceAndDataPhone: return "same phone (voice and data)";
    case DuplicateWhy::birthDateAndCity: return "same birth date and city";
  }
  return "";
}

namespace {

struct DuplicatesOptions {
  std::string dir, format;
  long rate = -1;
  bool alias = false, deleted = false;
};

int Duplicates(const DuplicatesOptions& o, Run& run) {
  std::string &out = run.out, &err = run.err;
  const Format format = FormatNamed(o.format);
  const long rate = o.rate;
  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(o.dir, config, err, code)) return code;
  const SearchSettings editor = EditorSearchSettings(config);
  DuplicateSettings settings;
  settings.rate = static_cast<int>(rate < 0 ? editor.rate : rate);
  settings.aliases = editor.alias || o.alias;
  settings.deleted = o.deleted;

  UserFile users(config.userFilePath());
  std::vector<Record> all;
  if (!ReadAll(users, all, err)) return kUsersNotFound;
  const DuplicateResult result = FindDuplicates(all, settings);
  for (const std::string& what : result.placeholders)
    err += "bbshost users: " + GlyphText(what, LocaleIsUtf8()) + " taken for a placeholder: no pairs by it\n";

  if (format == Format::table) {
    out += Table(all, result, LocaleIsUtf8());
  } else if (format == Format::csv) {
    out += "record1,name1,record2,name2,similarity,reasons\n";
    for (const DuplicatePair& pair : result.pairs) {
      const int similarity = PairSimilarity(pair);
      out += std::to_string(all[pair.first].number + 1) + ',' + CsvField(FieldText(all[pair.first].user.name)) + ',' +
             std::to_string(all[pair.second].number + 1) + ',' + CsvField(FieldText(all[pair.second].user.name)) + ',' +
             (similarity < 0 ? "" : std::to_string(similarity)) + ',' + CsvField(Reasons(pair, "; ")) + "\n";
    }
  } else {
    out += Json(all, result, settings);
  }
  return kUsersDone;
}

Action Define(CLI::App& command) {
  auto o = std::make_shared<DuplicatesOptions>();
  AddDirOption(command, o->dir);
  AddRateOption(command, o->rate, "the rate for names");
  command.add_flag("--alias", o->alias, "compare aliases too (default: SearchAliasAlso of KALDERUS.CFG)");
  command.add_flag("--deleted", o->deleted, "deleted users take part too (default: left out)");
  AddFormatOption(command, o->format, {"table", "csv", "json"});
  return [o](Run& run) { return Duplicates(*o, run); };
}

}  // namespace

const UsersCommand& DuplicatesCommand() {
  static const UsersCommand c{
      "duplicates",
      "pairs of users that are probably one person\n"
      "Pairs of users that are probably one person: names alike word by word at R percent (R 25 to 99, default "
      "FuzzySearchRate of KALDERUS.CFG), also with first and last name swapped; the same voice or data phone (its "
      "digits, 7 or more); the same birth date and city. A phone, birth date and city, or name that more than 10 "
      "users give makes no pairs (standard error names it). Exit 0 with pairs or without: the table then says \"no "
      "pairs\", csv has only its header, json an empty \"pairs\".",
      "--dir DIR [--rate R] [--alias] [--deleted] [--format table|csv|json]", Define};
  return c;
}

}  // namespace bbshost::users
