#include "bbshost/users/user_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "bbshost/app/sysop_text.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/field_values.h"
#include "bbshost/users/record_words.h"
#include "bbshost/users/records.h"

namespace bbshost::users {

std::string TableHeader(bool withSimilarity) {
  char s[128];
  if (withSimilarity)
    std::snprintf(s, sizeof s, "%6s %4s %-*s %-*s %5s %-*s %s\n", "Rec", "Sim", static_cast<int>(kNameWidth), "Name",
                  static_cast<int>(kCityWidth - 5), "City", "Level", static_cast<int>(kFlagsWidth), "Flags",
                  "LastCall");
  else
    std::snprintf(s, sizeof s, "%6s %-*s %-*s %5s %-*s %s\n", "Rec", static_cast<int>(kNameWidth), "Name",
                  static_cast<int>(kCityWidth), "City", "Level", static_cast<int>(kFlagsWidth), "Flags", "LastCall");
  return s;
}

// similarity < 0: a list line.
std::string TableLine(const Record& r, int similarity, const HostConfigFile& c) {
  const UserRecord& u = r.user;
  std::string flags = SetFlagLetters(u.flags);
  if (flags.size() > kFlagsWidth) flags = flags.substr(0, kFlagsWidth - 1) + "+";
  char number[16];
  std::snprintf(number, sizeof number, "%5d%c", r.number + 1, Deleted(u) ? 'D' : ' ');
  std::string line = number;
  line += ' ';
  if (similarity >= 0) {
    char sim[8];
    std::snprintf(sim, sizeof sim, "%4d ", similarity);
    line += sim;
  }
  line += Column(FieldText(u.name), kNameWidth, LocaleIsUtf8()) + ' ';
  line += Column(FieldText(u.city), similarity >= 0 ? kCityWidth - 5 : kCityWidth, LocaleIsUtf8()) + ' ';
  char level[8];
  std::snprintf(level, sizeof level, "%5u ", unsigned{u.level});
  line += level;
  line += flags + std::string(kFlagsWidth - flags.size(), ' ') + ' ';
  line += DateText(u.lastCallDate, c.dayFirst, true);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}


namespace {

// The columns of a user's line after its record number: a field of the host's table each,
// under the key of its own that the list's CSV and JSON give it.
struct ListColumn {
  std::string_view field;
  const char* key;
};
constexpr ListColumn kListColumns[] = {
    {"name", "name"},   {"alias", "alias"}, {"city", "city"}, {"level", "level"}, {"flags", "flags"},
    {"lastCallDate", "lastCall"}, {"expirationDate", "expiration"},
};
constexpr size_t kColumns = std::size(kListColumns);
// Each column's field: found when this is compiled, so that a CSV line is written without
// looking anything up.
constexpr std::array<size_t, kColumns> kColumnField = [] {
  std::array<size_t, kColumns> at{};
  for (size_t c = 0; c < kColumns; ++c) at[c] = UserFieldIndex(kListColumns[c].field);
  return at;
}();
static_assert(std::all_of(kColumnField.begin(), kColumnField.end(),
                          [](size_t at) { return at < std::size(kUserFields); }),
              "a column of the list names no field of the table");

// A CSV line is built in a buffer and appended to out at once: a list of every user writes one
// per record. A text that is plain ASCII needing no quotes (most names) is copied as it is and
// the place after it returned; any other is appended to out through CsvField after what the
// buffer holds, and the buffer starts again.
template <size_t N>
char* CsvText(std::string& out, char* line, char* p, const char* field) {
  size_t n = 0;
  bool plain = true;
  for (; n < N && field[n]; ++n) {
    const unsigned char c = static_cast<unsigned char>(field[n]);
    plain &= c >= 0x20 && c < 0x7F && c != ',' && c != '"';
  }
  plain &= n == 0 || (field[0] != ' ' && field[n - 1] != ' ');
  if (plain) {
    std::memcpy(p, field, N);  // the whole field, a copy of known size; n of it count
    return p + n;
  }
  out.append(line, static_cast<size_t>(p - line));
  out += CsvField(std::string(field, n));
  return line;
}

char* FlagLettersAt(char* p, uint32_t bits) {
  // Flag k is bit 32 - k: from the highest bit down, A first.
  while (bits) {
    const int top = 31 - __builtin_clz(bits);
    *p++ = kFlagLetters[31 - top];
    bits &= ~(1u << top);
  }
  return p;
}

// ",VALUE" of column C at p, by what its field is.
template <size_t C>
char* CsvColumn(std::string& out, char* line, char* p, const UserRecord& u) {
  constexpr const UserField& f = kUserFields[kColumnField[C]];
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&u) + f.offset;
  *p++ = ',';
  if constexpr (f.type == UserField::kTextField || f.type == UserField::kPasswordField) {
    return CsvText<f.size>(out, line, p, reinterpret_cast<const char*>(bytes));
  } else if constexpr (f.type == UserField::kNumberField) {
    return std::to_chars(p, p + 24, NumberOf(f, bytes)).ptr;
  } else if constexpr (f.type == UserField::kFlagsField) {
    uint32_t bits;
    static_assert(f.size == sizeof bits);
    std::memcpy(&bits, bytes, sizeof bits);
    return FlagLettersAt(p, bits);
  } else if constexpr (f.type == UserField::kDateField || f.type == UserField::kExpirationField) {
    PackedDate d;
    static_assert(f.size == sizeof d);
    std::memcpy(&d, bytes, sizeof d);
    return NoDate(d) ? p : IsoDateAt(p, d);
  } else {
    // A value of another kind: its JSON, a string's quotes taken off.
    std::string v = FieldJson(f, bytes);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    out.append(line, static_cast<size_t>(p - line));
    out += CsvField(v);
    return line;
  }
}

template <size_t... C>
char* CsvColumns(std::string& out, char* line, char* p, const UserRecord& u, std::index_sequence<C...>) {
  ((p = CsvColumn<C>(out, line, p, u)), ...);
  return p;
}

// Room in a line for each column at its longest, the record number and the deleted mark.
constexpr size_t kCsvLineRoom = [] {
  size_t room = 32;
  for (size_t at : kColumnField) room += std::max<size_t>(kUserFields[at].size, 32) + 1;
  return room;
}();

}  // namespace

const std::string& CsvHeader() {
  static const std::string header = [] {
    std::string h = "record";
    for (const ListColumn& c : kListColumns) h += std::string(",") + c.key;
    return h + ",deleted";
  }();
  return header;
}

void AppendCsvLine(std::string& out, int number, const UserRecord& u) {
  char line[kCsvLineRoom];
  char* p = std::to_chars(line, line + 12, static_cast<unsigned long>(number) + 1).ptr;
  p = CsvColumns(out, line, p, u, std::make_index_sequence<kColumns>());
  std::memcpy(p, Deleted(u) ? ",yes\n" : ",no\n\0", 5);
  p += Deleted(u) ? 5 : 4;
  out.append(line, static_cast<size_t>(p - line));
}

std::string CsvLine(const Record& r) {
  std::string line;
  AppendCsvLine(line, r.number, r.user);
  line.pop_back();
  return line;
}

std::string JsonUser(const Record& r) {
  std::string json = "\"record\":" + std::to_string(r.number + 1);
  for (size_t c = 0; c < kColumns; ++c) {
    const UserField& f = kUserFields[kColumnField[c]];
    json += ",\"" + std::string(kListColumns[c].key) + "\":" + FieldJson(f, BytesOf(r.user, f));
  }
  return json + ",\"deleted\":" + (Deleted(r.user) ? "true" : "false");
}

}  // namespace bbshost::users
