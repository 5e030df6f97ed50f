#include "bbshost/app/users_common.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbshost/store/config_file.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/store/user_index_file.h"
#include "bbshost/term/cp437.h"

namespace bbshost::users {

// ---- the record's texts, dates, flags and words, as the sysop reads them

// Flag k (1 to 32) is named by the k-th character and is bit 32 - k, as the editor shows them.

uint32_t FlagBit(int k) { return 1u << (kFlagCount - k); }

namespace {
void AppendFlagLetters(std::string& out, uint32_t flags) {
  for (int k = 1; k <= kFlagCount; ++k)
    if (flags & FlagBit(k)) out += kFlagLetters[k - 1];
}
}  // namespace

// The letters of the set flags ("ACZ1").
std::string SetFlagLetters(uint32_t flags) {
  std::string s;
  AppendFlagLetters(s, flags);
  return s;
}

// All 32 places, "-" for a flag not set, as the editor's flag line.
std::string FlagLine(uint32_t flags) {
  std::string s;
  for (int k = 1; k <= kFlagCount; ++k) s += (flags & FlagBit(k)) ? kFlagLetters[k - 1] : '-';
  return s;
}

// The bits named by letters (A-Z in either case, 1-6); nullopt for any other character.
std::optional<uint32_t> FlagsOfLetters(const std::string& letters) {
  uint32_t bits = 0;
  for (char c : letters) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    const char* at = u ? std::strchr(kFlagLetters, u) : nullptr;
    if (!at) return std::nullopt;
    bits |= FlagBit(static_cast<int>(at - kFlagLetters) + 1);
  }
  return bits;
}

const char* LogLevelWord(uint16_t logLevel) {
  static const char* const kWords[] = {"FRIEND", "NORMAL", "SUSPICIOUS", "DANGEROUS"};
  return logLevel < 4 ? kWords[logLevel] : nullptr;
}

std::string LogLevelText(uint16_t logLevel) {
  const char* word = LogLevelWord(logLevel);
  return word ? word : "level " + std::to_string(logLevel);
}

// The words of the attribute bits; the AVATAR mode as one word; bits without a name as "bit n".
std::vector<std::string> AttributeWords(uint32_t attributes) {
  static const struct {
    uint32_t bit;
    const char* word;
  } kBits[] = {
      {USER_ATTR_DELETED, "Deleted"},        {USER_ATTR_ANSI, "ANSI"},
      {USER_ATTR_MORE_PROMPT, "MorePrompt"}, {USER_ATTR_CLEAR_SCREEN, "ClearScreen"},
      {USER_ATTR_STACKING, "Stacking"},      {USER_ATTR_NO_IBM, "NoIBM"},
      {USER_ATTR_EDITOR, "FullScreenEditor"}, {USER_ATTR_NO_KILL, "NoKill"},
      {USER_ATTR_IGNORE_DL, "IgnoreDL"},     {USER_ATTR_ATTENTION, "Attention"},
      {USER_ATTR_NOT_IN_TOPS, "NotInTops"},  {USER_ATTR_HIDDEN, "Hidden"},
  };
  std::vector<std::string> words;
  uint32_t known = USER_ATTR_AVATAR_MODE;
  for (const auto& b : kBits) {
    known |= b.bit;
    if (attributes & b.bit) words.push_back(b.word);
  }
  switch (attributes & USER_ATTR_AVATAR_MODE) {
    case USER_AVATAR_AVT0: words.push_back("Avatar"); break;
    case USER_AVATAR_AVT0PLUS: words.push_back("Avt/0+"); break;
    case USER_AVATAR_UNKNOWN: words.push_back("AvatarUnknown"); break;
    default: break;
  }
  for (int bit = 0; bit < 32; ++bit)
    if ((attributes & ~known) & (1u << bit)) words.push_back("bit" + std::to_string(bit));
  return words;
}


// Each byte as the PC's glyph, so that no byte of a name acts as a control on a terminal.
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  // The first one set decides, as for the C library's LC_CTYPE.
  const char* name = lcAll && *lcAll ? lcAll : lcCtype && *lcCtype ? lcCtype : lang && *lang ? lang : "";
  const char* dot = std::strchr(name, '.');
  if (!dot) return false;
  std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "utf8") == 0;
}

bool LocaleIsUtf8() { return LocaleNamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")); }

namespace {
// 0x80-0x9F are letters in CP437 but controls (CSI, OSC, DCS...) to a terminal that reads
// eight bits: outside UTF-8 they are written as the log writes them.
bool EscapedOutsideUtf8(unsigned char c) { return c >= 0x80 && c <= 0x9F; }
}  // namespace

std::string GlyphText(const std::string& bytes, bool utf8) {
  std::string out;
  for (unsigned char c : bytes) {
    if (utf8) {
      AppendCp437Utf8(out, c);
    } else if (EscapedOutsideUtf8(c)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(Cp437RawByte(c));
    }
  }
  return out;
}

size_t GlyphWidth(const std::string& bytes, bool utf8) {
  size_t columns = 0;
  for (unsigned char c : bytes) columns += !utf8 && EscapedOutsideUtf8(c) ? 4 : 1;
  return columns;
}

// Exactly width columns: cut or padded with blanks (each glyph one column, an escaped byte
// as many as its escape).
std::string Column(const std::string& bytes, size_t width, bool utf8) {
  size_t used = 0, taken = 0;
  for (; taken < bytes.size(); ++taken) {
    const size_t w = !utf8 && EscapedOutsideUtf8(static_cast<unsigned char>(bytes[taken])) ? 4 : 1;
    if (used + w > width) break;
    used += w;
  }
  std::string out = GlyphText(bytes.substr(0, taken), utf8);
  out.append(width - used, ' ');
  return out;
}

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      out += e;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      AppendCp437Utf8(out, c);
    }
  }
  return out + "\"";
}

// A CSV field: the glyphs of the bytes (no controls, no line breaks), in double quotes when it
// holds a comma, a quote or blanks at its ends, quotes doubled.
std::string CsvField(const std::string& bytes) {
  const std::string text = GlyphText(bytes, true);
  const bool quote = text.find_first_of(",\"") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// ---- dates


bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}
bool ValidYmd(const Ymd& d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= DaysIn(d.month, d.year);
}

// Days since 1970-01-01 of a civil date.
long DayNumber(const Ymd& d) {
  const int y = d.year - (d.month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long>(era) * 146097 + doe - 719468;
}

// nullopt for no date (all zero) and for bytes that are no date.
std::optional<Ymd> DateOf(const PackedDate& p) {
  if (p.day == 0 && p.month == 0 && p.year == 0) return std::nullopt;
  Ymd d{1900 + p.year, p.month, p.day};
  if (!ValidYmd(d)) return std::nullopt;
  return d;
}

bool NoDate(const PackedDate& p) { return p.day == 0 && p.month == 0 && p.year == 0; }

// In the configured order; four-digit years, or the editor's two when short.
std::string DateText(const PackedDate& p, bool dayFirst, bool shortYear) {
  if (NoDate(p)) return "";
  char s[24];
  const unsigned first = dayFirst ? p.day : p.month, second = dayFirst ? p.month : p.day;
  if (shortYear)
    std::snprintf(s, sizeof s, "%02u-%02u-%02u", first, second, (1900u + p.year) % 100u);
  else
    std::snprintf(s, sizeof s, "%02u-%02u-%04u", first, second, 1900u + p.year);
  return s;
}

namespace {
// n in decimal, at least two digits, as "%02u" writes it.
char* TwoDigits(char* p, unsigned n) {
  if (n >= 100) *p++ = static_cast<char>('0' + n / 100);
  *p++ = static_cast<char>('0' + n / 10 % 10);
  *p++ = static_cast<char>('0' + n % 10);
  return p;
}
char* IsoDateAt(char* p, const PackedDate& d) {
  const unsigned year = 1900u + d.year;
  p = TwoDigits(p, year / 100);
  p = TwoDigits(p, year % 100);
  *p++ = '-';
  p = TwoDigits(p, d.month);
  *p++ = '-';
  return TwoDigits(p, d.day);
}
}  // namespace

// YYYY-MM-DD; the bytes as they are when they are no date ("0-13-126" cannot be read as one).
std::string IsoDate(const PackedDate& p) {
  char s[16];
  return std::string(s, IsoDateAt(s, p));
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// YYYY-MM-DD, or three numbers in the configured order split by '-', '/' or '.', with a year
// of four digits or two (never after this year).
std::optional<Ymd> ParseDate(const std::string& text, bool dayFirst, int thisYear) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '-' || c == '/' || c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() != 3) return std::nullopt;
  for (const auto& p : parts)
    if (!AllDigits(p) || p.size() > 4) return std::nullopt;
  Ymd d;
  if (parts[0].size() == 4) {
    d = {std::stoi(parts[0]), std::stoi(parts[1]), std::stoi(parts[2])};
  } else {
    const int a = std::stoi(parts[0]), b = std::stoi(parts[1]);
    d.day = dayFirst ? a : b;
    d.month = dayFirst ? b : a;
    if (parts[2].size() == 4) {
      d.year = std::stoi(parts[2]);
    } else if (parts[2].size() == 2) {
      const int yy = std::stoi(parts[2]);
      d.year = thisYear - ((thisYear - yy) % 100 + 100) % 100;
    } else {
      return std::nullopt;
    }
  }
  if (d.year < 1900 || d.year > 2155 || !ValidYmd(d)) return std::nullopt;
  return d;
}

// ---- the command line


// valued: options that take a value; flags: options that do not.
Parsed ParseArgs(const std::vector<std::string>& args, size_t from, const std::set<std::string>& valued,
                 const std::set<std::string>& flags) {
  Parsed p;
  for (size_t i = from; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--help" || a == "-h") {
      p.help = true;
      continue;
    }
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string value;
      bool inline_value = false;
      if (auto eq = a.find('='); eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        inline_value = true;
      }
      if (valued.count(a)) {
        if (!inline_value) {
          if (i + 1 >= args.size()) {
            p.error = a + " needs a value";
            return p;
          }
          value = args[++i];
        }
      } else if (flags.count(a) && !inline_value) {
        value.clear();
      } else {
        p.error = "unknown option " + a;
        return p;
      }
      if (p.options.count(a)) {
        p.error = a + " given twice";
        return p;
      }
      p.options[a] = value;
    } else {
      p.positionals.push_back(a);
    }
  }
  return p;
}

bool ParseNumber(const std::string& s, long minimum, long maximum, long& out) {
  if (!AllDigits(s) || s.size() > 9) return false;
  out = std::stol(s);
  return out >= minimum && out <= maximum;
}

// ---- the BBS



bool Deleted(const UserRecord& u) { return (u.attributes & USER_ATTR_DELETED) != 0; }

bool NotTooLarge(const UserFile& users, std::string& err) {
  if (!users.tooLarge()) return true;
  err += "bbshost: " + users.path() + " claims " + std::to_string(users.records()) +
         " user records, more than record numbers reach (" + std::to_string(UserFile::kMaxRecords) + ")\n";
  return false;
}

// Every record of the file in order; false when the file claims more than record numbers
// reach or a record cannot be read.
bool ReadAll(const UserFile& users, std::vector<Record>& out, std::string& err) {
  if (!NotTooLarge(users, err)) return false;
  const int n = users.count();
  out.reserve(static_cast<size_t>(n));
  return EachRecord(users, err, [&](int number, const UserRecord& u) { out.push_back({number, u}); });
}

std::string CannotRead(const UserFile& users, int number) {
  return "bbshost: cannot read record " + std::to_string(number + 1) + " of " + users.path() + "\n";
}

// The index entries, no more than the user file has records.
bool ReadIndex(const std::string& path, int records, std::vector<UserIndexEntry>& entries, std::string& err) {
  entries.clear();
  entries.reserve(static_cast<size_t>(std::max(records, 0)));
  const int problem = ReadUserIndex(path, records, entries);
  if (problem == 0 || problem == ENOENT) return true;
  entries.clear();
  err += "bbshost: cannot read " + path + " (" +
         (problem == EINVAL ? std::string("not a regular file") : std::string(std::strerror(problem))) + ")\n";
  return false;
}

// Equal without regard to the case of a-z (whatever the locale: other bytes are CP437).
bool SameText(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}


std::optional<Format> FormatOf(const Parsed& p, std::initializer_list<Format> allowed, Format fallback) {
  auto it = p.options.find("--format");
  if (it == p.options.end()) return fallback;
  static const std::map<std::string, Format> kNames = {
      {"table", Format::table}, {"csv", Format::csv}, {"json", Format::json}, {"text", Format::text}};
  auto f = kNames.find(it->second);
  if (f == kNames.end() || std::find(allowed.begin(), allowed.end(), f->second) == allowed.end())
    return std::nullopt;
  return f->second;
}

// ---- list and find: one line per user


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

std::string JsonDate(const PackedDate& p) { return NoDate(p) ? "null" : JsonString(IsoDate(p)); }

std::string JsonUser(const Record& r) {
  const UserRecord& u = r.user;
  return "\"record\":" + std::to_string(r.number + 1) + ",\"name\":" + JsonString(FieldText(u.name)) +
         ",\"alias\":" + JsonString(FieldText(u.alias)) + ",\"city\":" + JsonString(FieldText(u.city)) +
         ",\"level\":" + std::to_string(u.level) + ",\"flags\":" + JsonString(SetFlagLetters(u.flags)) +
         ",\"lastCall\":" + JsonDate(u.lastCallDate) + ",\"expiration\":" + JsonDate(u.expirationDate) +
         ",\"deleted\":" + (Deleted(u) ? "true" : "false");
}

Ymd Today(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

bool LoadBoard(const Parsed& p, HostConfigFile& config, std::string& err, int& code) {
  auto dir = p.options.find("--dir");
  if (dir == p.options.end() || dir->second.empty()) {
    err += "bbshost users: --dir DIR is required\n";
    code = kUsersBadUsage;
    return false;
  }
  if (!config.load(dir->second)) {
    err += "bbshost: " + (config.error.empty() ? dir->second + " holds no BBS (no BBSHOST.CFG)" : config.error) + "\n";
    code = kUsersNotFound;
    return false;
  }
  SayConfigProblems(config, &err);
  return true;
}

SearchSettings EditorSearchSettings(const HostConfigFile& config) {
  ConfigFile settings;
  settings.load(config.systemDir + "KALDERUS.CFG");
  SearchSettings s;
  if (auto v = settings.get("FuzzySearchRate")) {
    long r = 0;
    if (ParseNumber(*v, 25, 99, r)) s.rate = r;
  }
  const auto alias = settings.get("SearchAliasAlso");
  s.alias = alias && strcasecmp(alias->c_str(), "Yes") == 0;
  return s;
}

bool RateOption(const Parsed& p, long& rate) {
  rate = -1;
  auto it = p.options.find("--rate");
  return it == p.options.end() || ParseNumber(it->second, 25, 99, rate);
}

int Usage(std::string& err, const std::string& reason, const char* help) {
  err += "bbshost users: " + reason + "\n" + help;
  return kUsersBadUsage;
}


// ---- show: every field


namespace {

template <size_t N>
ShownField TextField(const char* key, const char* label, const char (&field)[N]) {
  const std::string t = FieldText(field);
  return {key, label, t, JsonString(t)};
}

ShownField NumberField(const char* key, const char* label, long long value) {
  return {key, label, std::to_string(value), std::to_string(value)};
}

ShownField DateField(const char* key, const char* label, const PackedDate& d, bool dayFirst) {
  if (NoDate(d)) return {key, label, "none", "null"};
  std::string text = DateText(d, dayFirst, false);
  if (!DateOf(d)) text += " (no valid date)";
  return {key, label, text, JsonString(IsoDate(d))};
}

template <size_t N>
ShownField BytesField(const char* key, const char* label, const uint8_t (&bytes)[N]) {
  std::string hex;
  size_t nonZero = 0;
  for (uint8_t b : bytes) {
    char h[4];
    std::snprintf(h, sizeof h, "%02x", b);
    hex += h;
    if (b) ++nonZero;
  }
  std::string text = std::to_string(N) + " bytes, " + (nonZero ? std::to_string(nonZero) + " not zero: " + hex : "all zero");
  return {key, label, text, JsonString(hex)};
}

}  // namespace

std::vector<ShownField> ShowFields(const UserRecord& u, const HostConfigFile& c, bool hidePassword) {
  std::vector<ShownField> f;
  f.push_back(TextField("name", "Name", u.name));
  ShownField password = TextField("password", "Password", u.password);
  if (hidePassword) {
    password.text = std::string(password.text.size(), c.passwordMask);
    password.json = JsonString(password.text);
  }
  f.push_back(password);
  f.push_back(NumberField("level", "Level", u.level));
  f.push_back(TextField("country", "Country", u.country));
  f.push_back(DateField("birthDate", "Birth date", u.birthDate, c.dayFirst));
  f.push_back(TextField("voicePhone", "Voice phone", u.voicePhone));
  f.push_back(NumberField("timesCalled", "Times called", u.timesCalled));
  f.push_back(NumberField("minutesToday", "Minutes today", u.minutesToday));
  f.push_back(NumberField("downloads", "Downloads", u.downloads));
  f.push_back(NumberField("downloadKb", "Download KB", u.downloadKb));
  f.push_back(NumberField("uploads", "Uploads", u.uploads));
  f.push_back(NumberField("uploadKb", "Upload KB", u.uploadKb));
  f.push_back(NumberField("messagesPosted", "Messages posted", u.messagesPosted));
  f.push_back(DateField("lastCallDate", "Last call", u.lastCallDate, c.dayFirst));
  {
    char t[16];
    std::snprintf(t, sizeof t, "%02u:%02u:%02u", unsigned{u.lastCallTime.hour}, unsigned{u.lastCallTime.minute},
                  unsigned{u.lastCallTime.second});
    f.push_back({"lastCallTime", "Last call time", t, JsonString(t)});
  }
  f.push_back({"flags", "Flags", FlagLine(u.flags), JsonString(SetFlagLetters(u.flags))});
  f.push_back(BytesField("reserved078", "Reserved 0x078", u.reserved078));
  f.push_back(NumberField("screenLength", "Screen length", u.screenLength));
  {
    std::string text, json = "[";
    for (const auto& w : AttributeWords(u.attributes)) {
      text += (text.empty() ? "" : " ") + w;
      json += (json.size() > 1 ? "," : "") + JsonString(w);
    }
    f.push_back({"attributes", "Attributes", text.empty() ? "none" : text, json + "]"});
  }
  {
    const char* word = LogLevelWord(u.logLevel);
    f.push_back({"logLevel", "Log level", LogLevelText(u.logLevel), word ? JsonString(word) : std::to_string(u.logLevel)});
  }
  f.push_back(BytesField("reserved099", "Reserved 0x099", u.reserved099));
  f.push_back(NumberField("minutesOnline", "Minutes online", u.minutesOnline));
  f.push_back(DateField("expirationDate", "Expiration", u.expirationDate, c.dayFirst));
  f.push_back(NumberField("expirationLevel", "Expiration level", u.expirationLevel));
  f.push_back(TextField("dataPhone", "Data phone", u.dataPhone));
  f.push_back(TextField("alias", "Alias", u.alias));
  f.push_back(TextField("city", "City", u.city));
  f.push_back(DateField("firstCallDate", "First call", u.firstCallDate, c.dayFirst));
  f.push_back(NumberField("downloadKbToday", "Download KB today", u.downloadKbToday));
  f.push_back(NumberField("netmailCredit", "Netmail credit", u.netmailCredit));
  f.push_back(BytesField("reserved284", "Reserved 0x284", u.reserved284));
  f.push_back(TextField("comment", "Comment", u.comment));
  f.push_back(BytesField("reserved2CC", "Reserved 0x2CC", u.reserved2CC));
  return f;
}


// The record that what names: a record number as the editor shows it (the first is 1), or a
// name or alias in any case. false with a reason in err when no record, or more than one,
// answers to it.
bool FindOne(const UserFile& users, const std::string& what, Record& found, std::string& err) {
  found = Record{-1, {}};
  if (!NotTooLarge(users, err)) return false;
  if (AllDigits(what)) {
    long n = 0;
    if (!ParseNumber(what, 1, UserFile::kMaxRecords, n) || n > users.count()) {
      err += "bbshost users: no record " + what + " (the file holds " + std::to_string(users.count()) + ")\n";
      return false;
    }
    found.number = static_cast<int>(n - 1);
    if (!users.read(found.number, found.user)) {
      err += "bbshost: cannot read record " + what + "\n";
      return false;
    }
  } else {
    std::vector<Record> all;
    if (!ReadAll(users, all, err)) return false;
    std::vector<const Record*> hits;
    for (const Record& r : all)
      if (SameText(FieldText(r.user.name), what) || SameText(FieldText(r.user.alias), what)) hits.push_back(&r);
    if (hits.empty()) {
      err += "bbshost users: no user or alias \"" + GlyphText(what, LocaleIsUtf8()) + "\"\n";
      return false;
    }
    if (hits.size() > 1) {
      err += "bbshost users: \"" + GlyphText(what, LocaleIsUtf8()) + "\" names " + std::to_string(hits.size()) +
             " users; name one by its number:\n";
      for (const Record* r : hits)
        err += "  " + std::to_string(r->number + 1) + "  " + GlyphText(FieldText(r->user.name), LocaleIsUtf8()) + " (alias " +
               GlyphText(FieldText(r->user.alias), LocaleIsUtf8()) + ")\n";
      return false;
    }
    found = *hits[0];
  }
  return true;
}

}  // namespace bbshost::users
