// Users made from any bytes, one a line: the search for duplicates with its blocking must find
// exactly what comparing every pair finds, at any rate and with any options; a pair's name
// similarity lies between the rate and 100; the name comparison does not depend on order.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/users/records.h"
#include "bbshost/users/users_duplicates.h"
#include "tests/users_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bbshost::users;
  using users_test::Put;
  if (size < 2) return 0;
  DuplicateSettings settings;
  settings.rate = 25 + data[0] % 75;
  settings.aliases = data[1] & 1;
  settings.deleted = data[1] & 2;
  // A line: name|alias|voice phone|data phone|city|three bytes of birth date, a fourth deleted.
  std::vector<Record> records;
  std::vector<std::string> fields(1);
  auto user = [&] {
    UserRecord u;
    std::memset(&u, 0, sizeof u);
    fields.resize(6);
    Put(u.name, fields[0]);
    Put(u.alias, fields[1]);
    Put(u.voicePhone, fields[2]);
    Put(u.dataPhone, fields[3]);
    Put(u.city, fields[4]);
    const std::string& tail = fields[5];
    if (tail.size() >= 3)
      u.birthDate = {static_cast<uint8_t>(tail[0]), static_cast<uint8_t>(tail[1]), static_cast<uint8_t>(tail[2])};
    if (tail.size() >= 4 && (tail[3] & 1)) u.attributes = USER_ATTR_DELETED;
    records.push_back({static_cast<int>(records.size()), u});
    fields.assign(1, "");
  };
  for (size_t i = 2; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n')
      user();
    else if (c == '|' && fields.size() < 6)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  user();

  const DuplicateResult blocked = FindDuplicates(records, settings);
  const DuplicateResult all = FindDuplicatesByAllPairs(records, settings);
  if (!(blocked.pairs == all.pairs) || blocked.placeholders != all.placeholders || blocked.compared != all.compared)
    __builtin_trap();
  for (const DuplicatePair& pair : blocked.pairs) {
    if (pair.first >= pair.second || pair.second >= records.size() || pair.reasons.empty()) __builtin_trap();
    for (const DuplicateReason& reason : pair.reasons)
      if (reason.why <= DuplicateWhy::nameAndAlias && (reason.similarity < settings.rate || reason.similarity > 100))
        __builtin_trap();
  }
  if (records.size() >= 2) {
    const std::string a(records[0].user.name), b(records[1].user.name);
    bool swappedAb = false, swappedBa = false;
    if (NameSimilarity(a, b, settings.rate, swappedAb) != NameSimilarity(b, a, settings.rate, swappedBa) ||
        swappedAb != swappedBa)
      __builtin_trap();
  }
  return 0;
}
