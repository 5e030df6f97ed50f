// `bbshost users duplicates`: pairs of accounts that are probably one person: names or aliases
// alike by the tolerant comparison, the same phone number, or the same birth date and city.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bbshost/users/records.h"

namespace bbshost::users {

struct DuplicateSettings {
  int rate = 75;         // the tolerant comparison's rate, 25 to 99
  bool aliases = false;  // aliases are compared too: with each other and with names
  bool deleted = false;  // deleted users take part
};

// Why two accounts look like one person, in the order the reasons of a pair are given.
enum class DuplicateWhy { name, alias, nameAndAlias, voicePhone, dataPhone, voiceAndDataPhone, birthDateAndCity };

struct DuplicateReason {
  DuplicateWhy why;
  int similarity = -1;   // the name reasons: the lowest similarity of the words paired
  bool swapped = false;  // the names' words paired with the last one moved to the front
  bool operator==(const DuplicateReason&) const = default;
};

struct DuplicatePair {
  size_t first, second;  // places in the records given, first < second
  std::vector<DuplicateReason> reasons;
  bool operator==(const DuplicatePair&) const = default;
};

struct DuplicateResult {
  std::vector<DuplicatePair> pairs;  // by first, then second
  // A phone number, a birth date and city, or a name (the same letters in any case) that
  // more than kMaxShared users give is a placeholder rather than a person's: it makes no
  // pairs, and is named here.
  std::vector<std::string> placeholders;
  size_t compared = 0;  // the users that took part
};
inline constexpr size_t kMaxShared = 10;

// The similarity of two names (or aliases) by their words, at least rate, or -1: the words
// paired in order, or with the last word of one moved to the front ("Newcomer Nina" and "Nina
// Newcomer"), each pair alike both ways (FuzzySimilarity of each in the other) at rate, the
// lowest of them the result; names of different word counts compared without their blanks.
// Names with different generation words (Jr., Sr., II, III, IV) are not alike: those are
// relatives of one name. swapped tells which pairing won.
int NameSimilarity(const std::string& a, const std::string& b, int rate, bool& swapped);

// The pairs among records, with candidates found by blocking (see the .cpp).
DuplicateResult FindDuplicates(const std::vector<Record>& records, const DuplicateSettings& settings);
// The same by comparing every pair of users: what the blocking must agree with.
DuplicateResult FindDuplicatesByAllPairs(const std::vector<Record>& records, const DuplicateSettings& settings);

// "name 92%", "name 100% swapped", "same voice phone", ...
std::string ReasonText(const DuplicateReason& reason);

}  // namespace bbshost::users
