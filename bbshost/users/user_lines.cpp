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

namespace {

// Bytes by what a line may do with them as they are: 1, a printable ASCII letter, its own
// glyph in one column whatever the locale; 2, one that a CSV field takes without quotes.
constexpr struct ByteKinds {
  unsigned char kind[256] = {};
  constexpr ByteKinds() {
    for (int c = 0x20; c < 0x7F; ++c) kind[c] = 1 | (c == ',' || c == '"' ? 0 : 2);
  }
} kByteKinds;

// Whether every one of the n bytes at text is of kind.
bool AllOfKind(const char* text, size_t n, unsigned char kind) {
  unsigned char all = kind;
  for (size_t i = 0; i < n; ++i) all &= kByteKinds.kind[static_cast<unsigned char>(text[i])];
  return all == kind;
}

// A line is built in a buffer and appended to out at once: a list of every user writes one per
// record. A text that is plain ASCII (most names) is copied as it is and the place after it
// returned; any other is appended to out after what the buffer holds, through the general
// conversion, and the buffer starts again.
template <size_t N>
char* TableText(std::string& out, char* line, char* p, const char (&field)[N], size_t width, bool utf8) {
  const size_t n = strnlen(field, N);
  if (AllOfKind(field, n, 1)) {
    const size_t shown = std::min(n, width);
    std::memcpy(p, field, shown);
    std::memset(p + shown, ' ', width - shown);
    return p + width;
  }
  out.append(line, static_cast<size_t>(p - line));
  out += Column(std::string(field, n), width, utf8);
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

// value right-aligned in width columns, as "%*u" writes it.
char* RightAligned(char* p, unsigned long value, int width) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) *p++ = ' ';
  std::memcpy(p, digits, static_cast<size_t>(end - digits));
  return p + (end - digits);
}

// Room in a table line for everything but the texts that are no plain ASCII.
constexpr size_t kTableLineRoom = 16 + 5 + kNameWidth + 1 + kCityWidth + 1 + 6 + kFlagsWidth + 1 + 16;

}  // namespace

void AppendTableLine(std::string& out, int number, const UserRecord& u, int similarity, bool dayFirst, bool utf8) {
  const size_t start = out.size();
  char line[kTableLineRoom];
  char* p = RightAligned(line, static_cast<unsigned long>(number) + 1, 5);
  *p++ = Deleted(u) ? 'D' : ' ';
  *p++ = ' ';
  if (similarity >= 0) {
    p = RightAligned(p, static_cast<unsigned long>(similarity), 4);
    *p++ = ' ';
  }
  p = TableText(out, line, p, u.name, kNameWidth, utf8);
  *p++ = ' ';
  p = TableText(out, line, p, u.city, similarity >= 0 ? kCityWidth - 5 : kCityWidth, utf8);
  *p++ = ' ';
  p = RightAligned(p, u.level, 5);
  *p++ = ' ';
  char flags[32];
  size_t letters = static_cast<size_t>(FlagLettersAt(flags, u.flags) - flags);
  if (letters > kFlagsWidth) {
    letters = kFlagsWidth;
    flags[kFlagsWidth - 1] = '+';
  }
  std::memcpy(p, flags, letters);
  std::memset(p + letters, ' ', kFlagsWidth - letters);
  p += kFlagsWidth;
  *p++ = ' ';
  p = DateTextAt(p, u.lastCallDate, dayFirst, true);
  out.append(line, static_cast<size_t>(p - line));
  // No blanks at the end of a line, however short its last columns.
  size_t end = out.size();
  while (end > start && out[end - 1] == ' ') --end;
  out.resize(end);
  out += '\n';
}

// similarity < 0: a list line.
std::string TableLine(const Record& r, int similarity, const HostConfigFile& c) {
  std::string line;
  AppendTableLine(line, r.number, r.user, similarity, c.dayFirst, LocaleIsUtf8());
  return line;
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

// A CSV field as TableText a column: plain ASCII needing no quotes is copied as it is.
template <size_t N>
char* CsvText(std::string& out, char* line, char* p, const char* field) {
  const size_t n = strnlen(field, N);
  if (AllOfKind(field, n, 2) && (n == 0 || (field[0] != ' ' && field[n - 1] != ' '))) {
    std::memcpy(p, field, N);  // the whole field, a copy of known size; n of it count
    return p + n;
  }
  out.append(line, static_cast<size_t>(p - line));
  out += CsvField(std::string(field, n));
  return line;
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
