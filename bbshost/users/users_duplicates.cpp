#include "bbshost/users/users_duplicates.h"

#include <algorithm>
#include <bit>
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
  // b in a first: a is the name being looked up, the same for every name it is compared with,
  // so the comparison keeps its pattern's masks from one to the next.
  const int ba = FuzzySimilarity(b, a);
  if (ba < rate) return -1;
  const int ab = FuzzySimilarity(a, b);
  if (ab < rate) return -1;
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
  size_t record;                                        // place in the records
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
    if (!nameWords.words.empty()) p.texts.push_back({number, false, std::move(nameWords), name});
    if (settings.aliases) {
      const std::string alias = FieldText(u.alias);
      NameWords aliasWords = SplitName(alias);
      // An alias that is the name again adds nothing.
      if (!aliasWords.words.empty() && !SameText(alias, name))
        p.texts.push_back({number, true, std::move(aliasWords), alias});
    }
    const std::string voice = PhoneDigits(FieldText(u.voicePhone)), data = PhoneDigits(FieldText(u.dataPhone));
    if (!voice.empty()) person.phones.push_back({voice, voice == data ? kVoice | kData : kVoice});
    if (!data.empty() && data != voice) person.phones.push_back({data, kData});
    const std::string city = NormalCity(FieldText(u.city));
    if (DateOf(u.birthDate) && !city.empty()) person.birthAndCity = IsoDate(u.birthDate) + " " + city;
    p.persons.push_back(std::move(person));
  }
  // Counted in hash tables: only the few keys that are placeholders need an order.
  std::unordered_map<std::string, size_t> phones, births;
  phones.reserve(2 * p.persons.size());
  births.reserve(p.persons.size());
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
  std::unordered_map<std::string, Named> names;
  names.reserve(p.texts.size());
  std::vector<std::string> keys;
  keys.reserve(p.texts.size());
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
  kept.reserve(p.texts.size());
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
    auto same =
        std::find_if(reasons.begin(), reasons.end(), [&](const DuplicateReason& r) { return r.why == reason.why; });
    // The best of one kind; at the same similarity, the pairing in order.
    if (same == reasons.end())
      reasons.push_back(reason);
    else if (reason.similarity > same->similarity ||
             (reason.similarity == same->similarity && same->swapped && !reason.swapped))
      *same = reason;
  }

  void names(const NameText& x, const NameText& y, int similarity, bool swapped) {
    const DuplicateWhy why = x.alias != y.alias ? DuplicateWhy::nameAndAlias
                             : x.alias          ? DuplicateWhy::alias
                                                : DuplicateWhy::name;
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
      for (size_t b = a + 1; b < users.size(); ++b)
        pairs.phone(users[a].first, users[a].second, users[b].first, users[b].second);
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
// 7. Names of as many words: a list of q-grams is shared by every name that holds a common
//    first or last name, so on a large board that lookup is a block of thousands. Instead,
//    the distinct words of all names are paired first (by the lookup above, among words
//    alone: a few thousand words where there are millions of names), which gives each word
//    the words alike it, itself among them. By 1, a name of n words is alike one of as many
//    words only when that name's words, in one of the pairings CompareNames tries, are each
//    among the words alike the matching word. So the names to compare are those whose words
//    (as word numbers) are one of the combinations of those sets, looked up by their whole
//    combination: what the lookup finds are nearly all pairs. A name whose sets give too
//    many combinations (very short words at a low rate) is looked up by its word as in 1.
// 8. Blank-free forms meet other names through the same common names. They are kept in the
//    lists of two q-grams of their prefixes (see pairsEnd), by word count, and a lookup reads
//    only the counts other than its own. Before a comparison, two bounds that cost no edit
//    distance turn most of them away: the letters of one the other lacks (each an edit, both
//    ways, 2) and the q-grams they share (3).
// FindDuplicatesByAllPairs compares every pair instead; the tests hold the two equal.
class NameBlocking {
 public:
  // byWords: names of as many words are found through their words' alike sets (7); without
  // it, by their q-grams alone (1 to 6), as the words themselves are paired.
  NameBlocking(const std::vector<NameText>& texts, int rate, bool byWords = true)
      : texts_(texts), rate_(rate), q_(rate >= 55 ? 2 : 1), byWords_(byWords) {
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
    bool wordLists = !byWords_;
    if (byWords_) {
      pairWords();
      for (uint32_t t = 0; t < texts.size(); ++t) {
        byLetters_.push_back(combinations(t) > kMostCombinations);
        wordLists = wordLists || (byLetters_.back() && texts[t].words.words.size() >= 2);
      }
    }
    wholeLists_.resize(lists_.size());
    if (!wordLists) lists_.clear();
    for (uint32_t k = 0; k < keys_.size(); ++k) {
      Key& key = keys_[k];
      const int least = leastShared(key.length);
      key.loose = least <= 0;
      key.prefixEnd = key.loose ? key.end : key.end - static_cast<uint32_t>(least) + 1;
      for (uint32_t i = key.begin; i < key.end; ++i)
        key.bits[RankBit(ranks_[i]) >> 6] |= uint64_t{1} << (RankBit(ranks_[i]) & 63);
      const Entry entry = EntryOf(key);
      // Words of names of two words or more go to the word lists, which only a lookup by a
      // word reads (and only when some name is looked up so); blank-free forms, and the one
      // word of a name of one word, to the lists of whole forms (1).
      key.least = least;
      const bool words = inWordLists(key);
      if (words && !wordLists) continue;
      if (!words && least >= 2) {
        eachTwoAtOnce(key, [&](uint64_t two) { byTwo_.count(two); });
        if (std::find(twoCounts_.begin(), twoCounts_.end(), entry.words) == twoCounts_.end())
          twoCounts_.push_back(entry.words);
        continue;
      }
      for (uint32_t i = key.begin; i < key.prefixEnd; ++i) (words ? lists_ : wholeLists_)[ranks_[i]].push_back(entry);
      if (key.loose) {
        auto& byLength = words ? looseByLength_ : wholeLooseByLength_;
        if (byLength.size() <= key.length) byLength.resize(key.length + 1u);
        byLength[key.length].push_back(entry);
      }
    }
    byTwo_.endCounting();
    for (const Key& key : keys_)
      if (!inWordLists(key) && key.least >= 2) {
        eachTwoAtOnce(key, [&](uint64_t two) { byTwo_.place(two, EntryOf(key)); });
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
      auto compare = [&](uint32_t y) {
        if (seen[y] == x + 1) return;
        seen[y] = x + 1;
        bool swapped = false;
        const int s = CompareNames(texts_[x].words, texts_[y].words, rate_, swapped);
        if (s >= 0) found(texts_[x], texts_[y], s, swapped);
      };
      const Key* probe = nullptr;
      ProbeBits probeBits;
      bool otherCounts = false;  // only names of other word counts are the probe's partners
      auto visit = [&](const Entry& key) {
        // A key that cannot be the probe's partner in the comparison: the names may still
        // meet through another key of y. Words pair with words of names of as many words;
        // blank-free forms with those of names of other word counts.
        const bool partner = probe->word && !otherCounts ? ((key.flags & kWord) && key.words == probe->words) ||
                                                               (probe->words == 1 && (key.flags & kWhole))
                                                         : (key.flags & kWhole) && key.words != probe->words;
        const uint32_t shorter = std::min<uint32_t>(key.length, probe->length),
                       longer = std::max<uint32_t>(key.length, probe->length);
        if (!partner || 100 * shorter < static_cast<uint32_t>(rate_) * longer) return;
        // Two blank-free forms (a name of one word: that word) are compared as they are: the
        // bounds of 8 hold for them, the first two from what the entry holds, without a look
        // elsewhere in memory. The probe is its name's last lookup, so a name turned away by
        // its q-grams needs no second look.
        const bool wholes = probe->whole && (key.flags & kWhole);
        if (wholes && (!sharesEnoughBits(probeBits, *probe, key) ||
                       !lettersCanMatch(probe->letters, probe->length, key.letters) ||
                       !lettersCanMatch(key.letters, key.length, probe->letters)))
          return;
        if (seen[key.text] == x + 1) return;
        if (wholes && !shareEnough(*probe, key)) {
          seen[key.text] = x + 1;
          return;
        }
        compare(key.text);
      };
      const uint32_t words = static_cast<uint32_t>(texts_[x].words.words.size());
      if (!byWords_ || byLetters_[x]) {
        probe = &keys_[probeWord(x)];
        probeBits = BitsOf(*probe);
        lookUp(*probe, before, visit);
      } else {
        byCombinations(x, compare);
        if (words == 1) {
          // Its one word is its blank-free form, for names of more words.
          probe = &keys_[firstWordKey_[x]];
          probeBits = BitsOf(*probe);
          otherCounts = true;
          lookUp(*probe, before, visit, true);
        }
      }
      if (joinedKey_[x] >= 0) {
        probe = &keys_[static_cast<uint32_t>(joinedKey_[x])];
        probeBits = BitsOf(*probe);
        otherCounts = true;
        lookUp(*probe, before, visit, true);
      }
      if (byWords_) remember(x);
    }
  }

 private:
  struct Key {
    uint32_t text;
    uint32_t length;
    uint32_t begin, end, prefixEnd;  // its q-grams' ranks in ranks_, rarest first
    bool loose;
    int least;         // tmin (3)
    uint32_t words;    // the text's word count
    bool word;         // one of its words
    bool whole;        // its blank-free form (for a name of one word, that word)
    uint32_t letters;  // LetterBit of each of its letters
    uint64_t bits[2];  // RankBit of each of its q-grams
  };

  // A key as the lists hold it.
  static constexpr uint8_t kWord = 1, kWhole = 2;
  // The lists are read entry by entry, most of them turned away: an entry holds what that
  // takes, so that a lookup reads its lists in order and nothing else.
  struct Entry {
    uint32_t text;
    uint16_t length;
    uint8_t words;
    uint8_t flags;
    uint32_t letters;
    uint32_t begin;  // its q-grams' ranks in ranks_
    uint64_t bits[2];
  };
  static Entry EntryOf(const Key& key) {
    return {key.text,
            static_cast<uint16_t>(key.length),
            static_cast<uint8_t>(key.words),
            static_cast<uint8_t>((key.word ? kWord : 0) | (key.whole ? kWhole : 0)),
            key.letters,
            key.begin,
            {key.bits[0], key.bits[1]}};
  }

  // A q-gram of the probe whose bit an entry lacks is a q-gram the two do not share: an
  // entry that holds the bits of fewer of the probe's q-grams than the two must share (3)
  // shares fewer q-grams.
  static uint32_t RankBit(uint32_t rank) { return static_cast<uint32_t>((rank * 0x9e3779b1u) >> 25); }
  // The bits set in a and b together, without a call for each (the build may not assume an
  // instruction for it).
  static int BitsIn(uint64_t a, uint64_t b) {
    constexpr uint64_t k1 = 0x5555555555555555ull, k2 = 0x3333333333333333ull, k4 = 0x0f0f0f0f0f0f0f0full;
    a -= (a >> 1) & k1;
    b -= (b >> 1) & k1;
    a = (a & k2) + ((a >> 2) & k2);
    b = (b & k2) + ((b >> 2) & k2);
    a = (a + (a >> 4)) & k4;
    b = (b + (b >> 4)) & k4;
    return static_cast<int>(((a + b) * 0x0101010101010101ull) >> 56);
  }
  // A q-gram of the probe on the bit of another of its q-grams is counted as held, whether
  // it is or not: the count may be more than are held, never fewer.
  struct ProbeBits {
    uint64_t bits[2] = {0, 0};
    int twice = 0;  // q-grams of the probe whose bit an earlier one has
  };
  ProbeBits BitsOf(const Key& key) const {
    ProbeBits p;
    for (uint32_t i = key.begin; i < key.end; ++i) {
      const uint32_t bit = RankBit(ranks_[i]);
      uint64_t& word = p.bits[bit >> 6];
      if (word & (uint64_t{1} << (bit & 63))) ++p.twice;
      word |= uint64_t{1} << (bit & 63);
    }
    return p;
  }
  bool sharesEnoughBits(const ProbeBits& p, const Key& probe, const Entry& entry) const {
    const int held = BitsIn(entry.bits[0] & p.bits[0], entry.bits[1] & p.bits[1]) + p.twice;
    return held >= shared(std::max<uint32_t>(probe.length, entry.length));
  }

  static constexpr size_t kBatch = 32;

  // More combinations than this, and a name is looked up by its word instead (7).
  static constexpr size_t kMostCombinations = 4096;

  uint32_t addKey(uint32_t text, const std::string& s, uint32_t words, bool word, bool whole) {
    Key key{text,
            static_cast<uint32_t>(s.size()),
            static_cast<uint32_t>(tokens_.size()),
            0,
            0,
            false,
            0,
            words,
            word,
            whole,
            0,
            {0, 0}};
    for (unsigned char c : s) key.letters |= LetterBit(c);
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

  // ---- names of as many words, by their words (7)

  // Each text's words as numbers, in order (wordOf_ from textWords_[t]), and each number's
  // alike words (alike_ from alikeBegin_[w] to alikeBegin_[w + 1]), itself first.
  void pairWords() {
    std::unordered_map<std::string, uint32_t> numbers;
    std::vector<NameText> distinct;
    for (uint32_t t = 0; t < texts_.size(); ++t) {
      textWords_.push_back(static_cast<uint32_t>(wordOf_.size()));
      for (const std::string& w : texts_[t].words.words) {
        const std::string f = Folded(w);
        auto [it, fresh] = numbers.try_emplace(f, static_cast<uint32_t>(distinct.size()));
        // Each distinct word a user of its own, of one word that is not a generation word.
        if (fresh) distinct.push_back({distinct.size(), false, NameWords{{f}, {}, f}, f});
        wordOf_.push_back(it->second);
      }
    }
    textWords_.push_back(static_cast<uint32_t>(wordOf_.size()));
    std::vector<std::vector<uint32_t>> alike(distinct.size());
    for (uint32_t w = 0; w < distinct.size(); ++w) alike[w].push_back(w);
    NameBlocking(distinct, rate_, false).pairs([&](const NameText& a, const NameText& b, int, bool) {
      alike[a.person].push_back(static_cast<uint32_t>(b.person));
      alike[b.person].push_back(static_cast<uint32_t>(a.person));
    });
    for (const auto& set : alike) {
      alikeBegin_.push_back(static_cast<uint32_t>(alike_.size()));
      alike_.insert(alike_.end(), set.begin(), set.end());
    }
    alikeBegin_.push_back(static_cast<uint32_t>(alike_.size()));
  }

  size_t alikeCount(uint32_t word) const { return alikeBegin_[word + 1] - alikeBegin_[word]; }

  // The word numbers of text t in the order of one pairing: 0 in order, 1 its last word
  // first, 2 its first word last (the pairings of CompareNames, seen from the other name).
  void turned(uint32_t t, int pairing, std::vector<uint32_t>& out) const {
    const uint32_t* w = &wordOf_[textWords_[t]];
    const size_t n = textWords_[t + 1] - textWords_[t];
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = w[pairing == 0 ? i : pairing == 1 ? (i + n - 1) % n : (i + 1) % n];
  }
  int pairingsOf(uint32_t t) const {
    const size_t n = textWords_[t + 1] - textWords_[t];
    return n >= 3 ? 3 : n == 2 ? 2 : 1;
  }

  size_t combinations(uint32_t t) const {
    size_t all = 0;
    std::vector<uint32_t> order;
    for (int pairing = 0; pairing < pairingsOf(t); ++pairing) {
      turned(t, pairing, order);
      size_t product = 1;
      for (uint32_t w : order) product = std::min(product * alikeCount(w), kMostCombinations + 1);
      all += product;
    }
    return all;
  }

  static uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xbf58476d1ce4e5b9ull;
  }
  // Never 0, which marks a free place; two combinations that share a hash are compared all
  // the same.
  static uint64_t HashOf(const uint32_t* words, size_t n) {
    uint64_t h = n;
    for (size_t i = 0; i < n; ++i) h = Mix(h, words[i]);
    return h ? h : 1;
  }

  // The place of hash h in byCombination_: its own, or the empty one where it would go.
  struct Remembered {
    uint64_t hash = 0;
    uint32_t last = UINT32_MAX;
  };
  template <typename Self>
  static auto& RememberedAt(Self& self, uint64_t h) {
    const size_t mask = self.byCombination_.size() - 1;
    size_t i = static_cast<size_t>(h ^ (h >> 29)) & mask;
    while (self.byCombination_[i].hash != 0 && self.byCombination_[i].hash != h) i = (i + 1) & mask;
    return self.byCombination_[i];
  }
  Remembered& rememberedAt(uint64_t h) { return RememberedAt(*this, h); }
  const Remembered& rememberedAt(uint64_t h) const { return RememberedAt(*this, h); }

  // Text t among the names later texts look up by their combinations.
  void remember(uint32_t t) {
    const uint64_t h = HashOf(&wordOf_[textWords_[t]], textWords_[t + 1] - textWords_[t]);
    if (byCombination_.empty()) byCombination_.assign(std::bit_ceil(2 * texts_.size()), Remembered{});
    Remembered& r = rememberedAt(h);
    chain_.push_back(r.hash == h ? r.last : UINT32_MAX);
    r = {h, t};
  }

  // Every text remembered (those before x) whose words are a combination of the alike sets of
  // x's words in one of its pairings, and not x's user's. A text whose combination only
  // shares its hash is compared too, and turned away by the comparison.
  template <typename Compare>
  void byCombinations(uint32_t x, Compare& compare) const {
    if (byCombination_.empty()) return;  // nothing remembered yet
    std::vector<uint32_t> order, at, combination;
    for (int pairing = 0; pairing < pairingsOf(x); ++pairing) {
      turned(x, pairing, order);
      const size_t n = order.size();
      at.assign(n, 0);
      combination.resize(n);
      for (;;) {
        for (size_t i = 0; i < n; ++i) combination[i] = alike_[alikeBegin_[order[i]] + at[i]];
        const uint64_t h = HashOf(combination.data(), n);
        const Remembered& found = rememberedAt(h);
        if (found.hash == h)
          for (uint32_t y = found.last; y != UINT32_MAX; y = chain_[y])
            if (texts_[y].person != texts_[x].person) compare(y);
        size_t i = 0;
        while (i < n && ++at[i] == alikeCount(order[i])) at[i++] = 0;
        if (i == n) break;
      }
    }
  }

  // ---- the q-gram lookup (1 to 6)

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
      return counted[a].second != counted[b].second ? counted[a].second < counted[b].second
                                                    : counted[a].first < counted[b].first;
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
  int shared(uint32_t m) const {
    return static_cast<int>(m) - static_cast<int>(q_) + 1 - static_cast<int>(q_) * allowedEdits(m);
  }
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
      for (uint32_t i = key.begin; i < key.prefixEnd; ++i) cost += listsOf(key)[ranks_[i]].size();
      if (cost < bestCost) {
        bestCost = cost;
        best = k;
      }
    }
    return best;
  }

  // The lists that hold a key's partners: a word of a name of more words pairs only with
  // such words, everything else with blank-free forms.
  bool inWordLists(const Key& key) const { return key.word && key.words >= 2; }
  // A blank-free form that shares tmin >= 2 q-grams with each partner shares the first two of
  // them within the first |G| - tmin + 2 of either (4, by one more): it is kept in the lists
  // of each two q-grams there, so that the lists of a common first or last name are split by
  // a second q-gram. Its lookup goes through the same twos; a key of tmin 1 or less, kept in
  // the lists of single q-grams, looks through every two of its few q-grams too, and every
  // key also through the single q-grams of its prefix, which such keys fill.
  uint32_t pairsEnd(const Key& key) const {
    return key.least >= 2 ? key.end - static_cast<uint32_t>(key.least) + 2 : key.end;
  }
  // Ranks are below 2^24 (a q-gram and its occurrence); the lists are kept by the word count
  // of their names too, since a blank-free form pairs only with those of other counts.
  static uint64_t TwoRanks(uint32_t a, uint32_t b, uint8_t words) {
    return (uint64_t{a} << 32) | (uint64_t{b} << 8) | words;
  }
  template <typename Each>
  void eachTwo(const Key& key, Each&& each) const {
    for (uint32_t i = key.begin; i < pairsEnd(key); ++i)
      for (uint32_t j = i + 1; j < pairsEnd(key); ++j)
        each(TwoRanks(ranks_[i], ranks_[j], static_cast<uint8_t>(key.words)));
  }

  // The same, each two's place in byTwo_ asked for before any is used, so that the waits
  // for memory overlap.
  template <typename Each>
  void eachTwoAtOnce(const Key& key, Each&& each) {
    twos_.clear();
    eachTwo(key, [&](uint64_t two) { twos_.push_back(two); });
    for (uint64_t two : twos_) byTwo_.prefetch(two);
    for (uint64_t two : twos_) each(two);
  }

  // Lists of entries by a key (never 0), filled in two rounds over the same keys, counted and
  // then placed, and only read after: one array of every entry, and an open-addressed table
  // of where each list begins in it. A list keeps the order its entries were placed in.
  class KeyedLists {
   public:
    void count(uint64_t key) { ++slot(key).size; }
    void endCounting() {
      uint32_t begin = 0;
      for (Slot& s : slots_) {
        s.begin = begin;
        begin += s.size;
        s.size = 0;
      }
      entries_.resize(begin);
    }
    void place(uint64_t key, const Entry& entry) {
      Slot& s = slot(key);
      entries_[s.begin + s.size++] = entry;
    }
    void prefetch(uint64_t key) const {
      if (!slots_.empty()) __builtin_prefetch(&slots_[Spread(key) & (slots_.size() - 1)]);
    }
    std::pair<const Entry*, const Entry*> find(uint64_t key) const {
      if (slots_.empty()) return {nullptr, nullptr};
      for (size_t i = Spread(key) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& s = slots_[i];
        if (s.key == key) return {entries_.data() + s.begin, entries_.data() + s.begin + s.size};
        if (s.key == 0) return {nullptr, nullptr};
      }
    }

   private:
    struct Slot {
      uint64_t key = 0;
      uint32_t begin = 0, size = 0;
    };
    static size_t Spread(uint64_t k) {
      k ^= k >> 33;
      k *= 0xff51afd7ed558ccdull;
      return static_cast<size_t>(k ^ (k >> 33));
    }
    Slot& slot(uint64_t key) {
      if (2 * (used_ + 1) > slots_.size()) grow();
      for (size_t i = Spread(key) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i].key == key) return slots_[i];
        if (slots_[i].key == 0) {
          ++used_;
          slots_[i].key = key;
          return slots_[i];
        }
      }
    }
    void grow() {
      std::vector<Slot> old = std::move(slots_);
      slots_.assign(std::max<size_t>(1024, 2 * old.size()), Slot{});
      for (const Slot& s : old) {
        if (s.key == 0) continue;
        size_t i = Spread(s.key) & (slots_.size() - 1);
        while (slots_[i].key != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = s;
      }
    }
    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    size_t used_ = 0;
  };
  // A letter of a pattern that the text lacks is an edit: each letter class (a to z, digits,
  // the rest in five) a pattern has and the text lacks costs at least one.
  static uint32_t LetterBit(unsigned char folded) {
    return uint32_t{1} << (folded >= 'a' && folded <= 'z'   ? folded - 'a'
                           : folded >= '0' && folded <= '9' ? 26
                                                            : 27 + folded % 5);
  }
  bool lettersCanMatch(uint32_t pattern, uint32_t patternLength, uint32_t text) const {
    return __builtin_popcount(pattern & ~text) <= allowedEdits(patternLength);
  }
  bool shareEnough(const Key& a, const Entry& b) const {
    const int needed = shared(std::max<uint32_t>(a.length, b.length));
    int common = 0;
    const uint32_t bEnd = b.begin + (b.length >= q_ ? b.length - static_cast<uint32_t>(q_) + 1 : 0);
    for (uint32_t i = a.begin, j = b.begin; i < a.end && j < bEnd;) {
      if (ranks_[i] == ranks_[j]) {
        ++common;
        ++i;
        ++j;
      } else if (ranks_[i] < ranks_[j]) {
        ++i;
      } else {
        ++j;
      }
    }
    return common >= needed;
  }
  const std::vector<std::vector<Entry>>& listsOf(const Key& key) const {
    return inWordLists(key) ? lists_ : wholeLists_;
  }

  // The keys of texts before `before` that the key's lookup reaches. Lists hold keys in
  // the order of their texts, so a list is read only up to the first text of this user.
  template <typename Visit>
  void lookUp(const Key& key, uint32_t before, Visit& visit, bool otherCounts = false) const {
    auto span = [&](const Entry* begin, const Entry* end) {
      for (const Entry* other = begin; other != end && other->text < before; ++other) visit(*other);
    };
    auto each = [&](const std::vector<Entry>& list) { span(list.data(), list.data() + list.size()); };
    const auto& lists = listsOf(key);
    for (uint32_t i = key.begin; i < key.prefixEnd; ++i) each(lists[ranks_[i]]);
    if (!inWordLists(key)) {
      // The lists of a large board lie far apart in memory, and so do their places in the
      // table: each batch of them is asked for before any is read, so that the waits overlap.
      uint64_t twos[kBatch];
      std::pair<const Entry*, const Entry*> spans[kBatch];
      size_t batch = 0;
      auto flush = [&] {
        for (size_t b = 0; b < batch; ++b) byTwo_.prefetch(twos[b]);
        for (size_t b = 0; b < batch; ++b) {
          spans[b] = byTwo_.find(twos[b]);
          if (spans[b].first != spans[b].second) __builtin_prefetch(spans[b].first);
        }
        for (size_t b = 0; b < batch; ++b) span(spans[b].first, spans[b].second);
        batch = 0;
      };
      for (uint32_t i = key.begin; i < pairsEnd(key); ++i)
        for (uint32_t j = i + 1; j < pairsEnd(key); ++j)
          for (uint8_t words : twoCounts_) {
            if ((otherCounts || !key.word) && words == key.words) continue;
            twos[batch++] = TwoRanks(ranks_[i], ranks_[j], words);
            if (batch == kBatch) flush();
          }
      flush();
    }
    if (!key.loose) return;
    const auto& byLength = inWordLists(key) ? looseByLength_ : wholeLooseByLength_;
    const uint32_t shortest = (key.length * static_cast<uint32_t>(rate_) + 99) / 100;
    for (uint32_t length = shortest; length <= longestPartner(key.length) && length < byLength.size(); ++length)
      each(byLength[length]);
  }

  const std::vector<NameText>& texts_;
  const int rate_;
  const size_t q_;  // bigrams; single letters at low rates, where bigrams promise nothing
  std::vector<Key> keys_;
  std::vector<uint32_t> firstWordKey_, wordKeys_;
  std::vector<int> joinedKey_;
  std::vector<uint32_t> tokens_, ranks_;
  const bool byWords_;
  // By rank: the keys with it in their prefix, words of names of more words (only when some
  // name is looked up by its word) and the others.
  std::vector<std::vector<Entry>> lists_, wholeLists_;
  std::vector<std::vector<Entry>> looseByLength_, wholeLooseByLength_;
  KeyedLists byTwo_;                // blank-free forms by two of their q-grams
  std::vector<uint64_t> twos_;      // one key's, while byTwo_ is filled
  std::vector<uint8_t> twoCounts_;  // the word counts among them
  std::vector<bool> byLetters_;     // looked up by its word's q-grams, not by combinations
  std::vector<uint32_t> textWords_, wordOf_, alikeBegin_, alike_;
  std::vector<Remembered> byCombination_;  // by hash of a combination: the last text remembered
  std::vector<uint32_t> chain_;            // the text remembered before it
  std::vector<int> leastShared_;           // by length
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
  out += r.pairs.empty()
             ? "no pairs among " + users
             : std::to_string(r.pairs.size()) + (r.pairs.size() == 1 ? " pair" : " pairs") + " among " + users;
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
           std::to_string(records[p.second].number + 1) +
           "],\"similarity\":" + (similarity < 0 ? "null" : std::to_string(similarity)) + ",\"reasons\":[";
    for (size_t j = 0; j < p.reasons.size(); ++j) {
      const DuplicateReason& reason = p.reasons[j];
      out += std::string(j ? "," : "") + "{\"why\":\"" + WhyKey(reason.why) + "\"";
      if (reason.similarity >= 0)
        out += ",\"similarity\":" + std::to_string(reason.similarity) +
               ",\"swapped\":" + (reason.swapped ? "true" : "false");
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
      if (!pa.birthAndCity.empty() && pa.birthAndCity == pb.birthAndCity &&
          !people.placeholderBirths.count(pa.birthAndCity))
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
