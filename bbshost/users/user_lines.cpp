#include "bbshost/users/user_lines.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "bbshost/app/sysop_text.h"
#include "bbshost/users/dates.h"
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
// A CSV line is built in a buffer and appended to out at once: a list of every user writes one
// per record. A text that is plain ASCII needing no quotes (most names) is copied as it is and
// the place after it returned; any other is appended to out through CsvField after what the
// buffer holds, and the buffer starts again.
template <size_t N>
char* CsvText(std::string& out, char* line, char* p, const char (&field)[N]) {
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
}  // namespace

void AppendCsvLine(std::string& out, int number, const UserRecord& u) {
  // Room for the three texts, 10 + 5 digits, 32 flags, two dates and the rest.
  char line[sizeof u.name + sizeof u.alias + sizeof u.city + 160];
  char* p = std::to_chars(line, line + 12, static_cast<unsigned long>(number) + 1).ptr;
  *p++ = ',';
  p = CsvText(out, line, p, u.name);
  *p++ = ',';
  p = CsvText(out, line, p, u.alias);
  *p++ = ',';
  p = CsvText(out, line, p, u.city);
  *p++ = ',';
  p = std::to_chars(p, p + 6, unsigned{u.level}).ptr;
  *p++ = ',';
  p = FlagLettersAt(p, u.flags);
  *p++ = ',';
  if (!NoDate(u.lastCallDate)) p = IsoDateAt(p, u.lastCallDate);
  *p++ = ',';
  if (!NoDate(u.expirationDate)) p = IsoDateAt(p, u.expirationDate);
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
  const UserRecord& u = r.user;
  return "\"record\":" + std::to_string(r.number + 1) + ",\"name\":" + JsonString(FieldText(u.name)) +
         ",\"alias\":" + JsonString(FieldText(u.alias)) + ",\"city\":" + JsonString(FieldText(u.city)) +
         ",\"level\":" + std::to_string(u.level) + ",\"flags\":" + JsonString(SetFlagLetters(u.flags)) +
         ",\"lastCall\":" + JsonDate(u.lastCallDate) + ",\"expiration\":" + JsonDate(u.expirationDate) +
         ",\"deleted\":" + (Deleted(u) ? "true" : "false");
}

}  // namespace bbshost::users
