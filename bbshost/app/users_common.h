// What the `bbshost users` commands share: the record's fields as a sysop reads and types them
// (flags as letters, dates in the configured order, log levels as words), the command line's
// options, and finding records by number or name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/app/users_command.h"
#include "bbshost/store/user_file.h"
#include "host/file_formats.h"
#include "host/user_record.h"

namespace bbshost::users {

// ---- flags, words and texts

// Flag k (1 to 32) is named by the k-th character and is bit 32 - k, as the editor shows them.
inline constexpr char kFlagLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
inline constexpr int kFlagCount = 32;
uint32_t FlagBit(int k);
// The letters of the set flags ("ACZ1").
std::string SetFlagLetters(uint32_t flags);
// All 32 places, "-" for a flag not set, as the editor's flag line.
std::string FlagLine(uint32_t flags);
// The bits named by letters (A-Z in either case, 1-6); nullopt for any other character.
std::optional<uint32_t> FlagsOfLetters(const std::string& letters);

// FRIEND, NORMAL, SUSPICIOUS, DANGEROUS; nullptr above 3.
const char* LogLevelWord(uint16_t logLevel);
std::string LogLevelText(uint16_t logLevel);
// The words of the attribute bits; the AVATAR mode as one word; bits without a name as "bit n".
std::vector<std::string> AttributeWords(uint32_t attributes);

// A text field's bytes up to its terminator or the end of the field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
// Whether the locale the command runs in (LC_ALL, else LC_CTYPE, else LANG) names UTF-8: the
// text the users commands and who write is for that terminal, whatever CharSet the BBS has.
bool LocaleIsUtf8();
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);
// Each byte as the PC's glyph, so that no byte of a name acts as a control on a terminal:
// utf8, the glyph's letter in UTF-8; otherwise the byte itself, controls below 0x20 as '.',
// and 0x80-0x9F (controls to an 8-bit terminal) written as "\x9b" and the like.
std::string GlyphText(const std::string& bytes, bool utf8);
// The columns GlyphText(bytes, utf8) takes.
size_t GlyphWidth(const std::string& bytes, bool utf8);
// Exactly width columns: cut or padded with blanks (a glyph one column, an escape four).
std::string Column(const std::string& bytes, size_t width, bool utf8);
std::string JsonString(const std::string& bytes);
// A CSV field: the glyphs of the bytes, quoted when it must be.
std::string CsvField(const std::string& bytes);
// Equal without regard to the case of a-z (whatever the locale: other bytes are CP437).
bool SameText(const std::string& a, const std::string& b);

// ---- dates

struct Ymd {
  int year = 0, month = 0, day = 0;
};
bool IsLeap(int y);
int DaysIn(int month, int year);
bool ValidYmd(const Ymd& d);
// Days since 1970-01-01 of a civil date.
long DayNumber(const Ymd& d);
// nullopt for no date (all zero) and for bytes that are no date.
std::optional<Ymd> DateOf(const PackedDate& p);
bool NoDate(const PackedDate& p);
// In the configured order; four-digit years, or the editor's two when short.
std::string DateText(const PackedDate& p, bool dayFirst, bool shortYear);
// YYYY-MM-DD; the bytes as they are when they are no date.
std::string IsoDate(const PackedDate& p);
std::string JsonDate(const PackedDate& p);
// YYYY-MM-DD, or three numbers in the configured order split by '-', '/' or '.', with a year
// of four digits or two (never after this year).
std::optional<Ymd> ParseDate(const std::string& text, bool dayFirst, int thisYear);
Ymd Today(std::time_t now);

// ---- the command line

struct Parsed {
  std::map<std::string, std::string> options;  // "--level" -> "10-20"; flags -> ""
  std::vector<std::string> positionals;
  bool help = false;
  std::string error;
};
// valued: options that take a value; flags: options that do not.
Parsed ParseArgs(const std::vector<std::string>& args, size_t from, const std::set<std::string>& valued,
                 const std::set<std::string>& flags);
bool AllDigits(const std::string& s);
bool ParseNumber(const std::string& s, long minimum, long maximum, long& out);

enum class Format { table, csv, json, text };
std::optional<Format> FormatOf(const Parsed& p, std::initializer_list<Format> allowed, Format fallback);

// The reason and the command's help on err; kUsersBadUsage.
int Usage(std::string& err, const std::string& reason, const char* help);
// The configuration of --dir; false with the exit code and a reason in err.
bool LoadBoard(const Parsed& p, HostConfigFile& config, std::string& err, int& code);

// The user editor's search settings in KALDERUS.CFG of the system directory: FuzzySearchRate
// (25 to 99, else 75) and SearchAliasAlso.
struct SearchSettings {
  long rate = 75;
  bool alias = false;
};
SearchSettings EditorSearchSettings(const HostConfigFile& config);
// --rate R (25 to 99) into rate, -1 when it is not given; false when it is no such number.
bool RateOption(const Parsed& p, long& rate);
inline constexpr char kRateError[] = "--rate takes a number from 25 to 99";

// ---- records

struct Record {
  int number;  // from 0
  UserRecord user;
};
bool Deleted(const UserRecord& u);
bool NotTooLarge(const UserFile& users, std::string& err);
std::string CannotRead(const UserFile& users, int number);
// Every record of the file in order, handed to each(number, record) from a buffer of
// kEachRecords records read under one shared lock: a scan holds no copy of the file, and
// each record is whole, as the node's reads are. false when the file claims more than record
// numbers reach or a record cannot be read.
inline constexpr int kEachRecords = 1024;
template <typename Each>
bool EachRecord(const UserFile& users, std::string& err, Each&& each) {
  if (!NotTooLarge(users, err)) return false;
  const int n = users.count();
  std::vector<unsigned char> bytes;
  for (int first = 0; first < n; first += kEachRecords) {
    const int want = std::min(kEachRecords, n - first);
    const int got = users.readRecords(first, want, bytes);
    if (got < want) {
      err = CannotRead(users, first + std::max(got, 0));
      return false;
    }
    for (int i = 0; i < got; ++i)
      each(first + i, *reinterpret_cast<const UserRecord*>(bytes.data() + static_cast<size_t>(i) * USER_RECORD_SIZE));
  }
  return true;
}
// Every record of the file in order, as EachRecord.
bool ReadAll(const UserFile& users, std::vector<Record>& out, std::string& err);
// The index entries, no more than the user file has records: none when there is no index;
// false, with one line in err, when it is there but cannot be read.
bool ReadIndex(const std::string& path, int records, std::vector<UserIndexEntry>& entries, std::string& err);
// The record that what names: a record number as the editor shows it (the first is 1), or a
// name or alias in any case. false with a reason in err when no record, or more than one
// (listed, never a guess), answers to it.
bool FindOne(const UserFile& users, const std::string& what, Record& found, std::string& err);

// ---- one line per user

inline constexpr size_t kNameWidth = 22, kCityWidth = 14, kFlagsWidth = 19;
inline constexpr char kCsvHeader[] = "record,name,alias,city,level,flags,lastCall,expiration,deleted";
std::string TableHeader(bool withSimilarity);
// similarity < 0: a list line.
std::string TableLine(const Record& r, int similarity, const HostConfigFile& c);
std::string CsvLine(const Record& r);
// The same line and a line break at the end of out.
void AppendCsvLine(std::string& out, int number, const UserRecord& u);
// The members of a user's json object, without the braces.
std::string JsonUser(const Record& r);

// ---- every field

struct ShownField {
  std::string key;    // as in the json output and --field
  std::string label;  // as the text output names it
  std::string text;   // the value as the sysop reads it (raw bytes for texts: made safe when printed)
  std::string json;   // the value in json
};
std::vector<ShownField> ShowFields(const UserRecord& u, const HostConfigFile& c, bool hidePassword);

}  // namespace bbshost::users
