#include "bbshost/users/user_lines.h"

#include <algorithm>
#include <array>
#include <bit>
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

// A text field as a line sees it: its length up to the terminator (or the field's end), and
// whether every byte before it is plain, a printable ASCII letter that is its own glyph in one
// column whatever the locale, and for CSV also no comma or quote. Eight bytes at a time, each
// test exact for every byte (no carry crosses from one byte to the next): a list looks at
// three texts of every user.
static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
struct TextScan {
  size_t length;
  bool plain;
};
template <bool kForCsv, size_t N>
TextScan ScanText(const char* field) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull, kLow7 = ~kHigh;
  // low: seven bits a byte. The high bit of each byte whose seven bits are all zero.
  auto isZero = [](uint64_t low) { return ~((low + kLow7) | low) & kHigh; };
  bool plain = true;
  for (size_t at = 0; at < N; at += 8) {
    uint64_t word = 0;  // past the field's end: zeros, a terminator where the field ends
    std::memcpy(&word, field + at, std::min<size_t>(8, N - at));
    const uint64_t low = word & kLow7;
    uint64_t wrong = (word & kHigh)                              // 0x80-0xFF
                     | (~(low + 0x6060606060606060ull) & kHigh)  // low seven bits below 0x20
                     | ((low + kOnes) & kHigh);                  // low seven bits 0x7F
    if constexpr (kForCsv) wrong |= isZero(low ^ (kOnes * ',')) | isZero(low ^ (kOnes * '"'));
    if (const uint64_t zeros = isZero(low) & ~(word & kHigh)) {
      // The bytes before the first zero: their high bits lie below its high bit.
      const uint64_t before = (zeros & (~zeros + 1)) - 1;
      return {at + static_cast<size_t>(__builtin_ctzll(zeros)) / 8, plain && (wrong & before) == 0};
    }
    plain = plain && wrong == 0;
  }
  return {N, plain};
}

// A line is built in a buffer and appended to out at once: a list of every user writes one per
// record. A text that is plain ASCII (most names) is copied as it is and the place after it
// returned; any other is appended to out after what the buffer holds, through the general
// conversion, and the buffer starts again.
template <size_t N>
char* TableText(std::string& out, char* line, char* p, const char (&field)[N], size_t width, bool utf8) {
  const auto [n, plain] = ScanText<false, N>(field);
  if (plain) {
    const size_t shown = std::min(n, width);
    std::memcpy(p, field, shown);
    std::memset(p + shown, ' ', width - shown);
    return p + width;
  }
  out.append(line, static_cast<size_t>(p - line));
  out += Column(std::string(field, n), width, utf8);
  return line;
}

// The letters of the flags each value of each byte of the flags sets: flag k is bit 32 - k, so
// the highest byte holds A-H, the lowest Y, Z and 1-6. A list writes them for every user.
struct ByteLetters {
  char letters[8];
  unsigned char count;
};
constexpr auto kByteLetters = [] {
  std::array<std::array<ByteLetters, 256>, 4> table{};
  for (size_t byte = 0; byte < 4; ++byte)
    for (size_t value = 0; value < 256; ++value) {
      ByteLetters& e = table[byte][value];
      for (size_t bit = 0; bit < 8; ++bit)
        if (value & (0x80u >> bit)) e.letters[e.count++] = kFlagLetters[byte * 8 + bit];
    }
  return table;
}();

// The letters of the flags set, A first, at p; the place after them. Writes up to 32 bytes
// from p, whatever the flags: p needs that room.
char* FlagLettersAt(char* p, uint32_t bits) {
  for (size_t byte = 0; byte < 4; ++byte) {
    const ByteLetters& e = kByteLetters[byte][(bits >> (24 - 8 * byte)) & 0xFFu];
    std::memcpy(p, e.letters, sizeof e.letters);
    p += e.count;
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
    {"name", "name"},
    {"alias", "alias"},
    {"city", "city"},
    {"level", "level"},
    {"flags", "flags"},
    {"lastCallDate", "lastCall"},
    {"expirationDate", "expiration"},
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
  const auto [n, plain] = ScanText<true, N>(field);
  if (plain && (n == 0 || (field[0] != ' ' && field[n - 1] != ' '))) {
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
