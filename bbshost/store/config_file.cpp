/*
 * Reads settings files made of a key and a value on each line, and answers lookups without regard
 * to the case of keys or file names. Loading finds the file, reads it whole and parses it into a
 * list in file order, which the lookups and the checks for repeated or unknown keys then search.
 * ReadConfigValue does all of this afresh on each call and can record the key it was asked for.
 * From those records a later report tells which keys in a file nobody has asked for.
 */
#include "bbshost/store/config_file.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kDosEndOfFile = '\x1A';

// The carriage return counts as blank, so lines ending in CR LF need no treatment of their own.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The lengths are compared first because a string_view has no terminator, and strncasecmp alone
// would accept a key that merely begins with the other.
bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Upper(std::string_view text) {
  std::string s(text);
  // toupper is undefined for negative values, which a plain char above 0x7F may be, hence the
  // cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// The exact path wins. Otherwise the file's own directory is searched for the name in any case;
// the directory part must be spelled correctly. Returns an empty string when nothing fits.
std::string FindFileIgnoringCase(const std::string& path) {
  if (IsRegularFile(path)) return path;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(dir.size());
  if (name.empty()) return "";
  std::vector<std::string> matches;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (strcasecmp(e->d_name, name.c_str()) == 0 && IsRegularFile(dir + e->d_name))
        matches.push_back(dir + e->d_name);
    closedir(d);
  }
  if (matches.empty()) return "";
  // readdir gives no fixed order, so the smallest name in byte order is taken to make the choice
  // repeatable: NODE.CFG comes before Node.cfg.
  return *std::min_element(matches.begin(), matches.end());
}

// Entries and error are cleared first, so a failed load leaves no old values behind. False with an
// empty error means there is no such file.
bool ConfigFile::load(const std::string& path) {
  entries_.clear();
  error_.clear();
  std::string found = FindFileIgnoringCase(path);
  if (found.empty()) {
    // Something of the exact name that is no regular file deserves a word; nothing at all is
    // just a missing file.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) error_ = path + " is not a regular file";
    return false;
  }
  std::string text;
  switch (ReadRegularFile(found, kMaxFileSize, text)) {
    case ReadResult::ok: break;
    case ReadResult::tooLarge: error_ = found + " is larger than 1 MiB"; return false;
    case ReadResult::notAFile: error_ = found + " is not a regular file"; return false;
    default: error_ = "cannot read " + found; return false;
  }
  parse(text);
  return true;
}

// Drops a byte order mark and everything from the first 0x1A on. A line such as NAME "My Board"
// gives the key NAME and the value My Board. A semicolon starts a comment only as the first
// non-blank character, and a key alone gets an empty value.
void ConfigFile::parse(std::string_view text) {
  entries_.clear();
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  text = text.substr(0, text.find(kDosEndOfFile));
  size_t pos = 0;
  int lineNumber = 0;
  while (pos < text.size()) {
    ++lineNumber;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Characters beyond kMaxLine are ignored; the next line still starts after the real line end.
    std::string_view line = text.substr(pos, std::min(end - pos, kMaxLine));
    pos = end + 1;

    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size() || line[i] == ';') continue;
    size_t keyStart = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    std::string_view key = line.substr(keyStart, i - keyStart);
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t valueEnd = line.size();
    while (valueEnd > i && IsBlank(line[valueEnd - 1])) --valueEnd;
    std::string_view value = line.substr(i, valueEnd - i);
    // Quotes keep blanks at either end of a value. The size check stops a lone quote from matching
    // itself as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    entries_.push_back({std::string(key), std::string(value), lineNumber});
  }
}

// The first entry wins. An empty optional means the key is absent, which differs from a key with
// an empty value.
std::optional<std::string> ConfigFile::get(std::string_view key) const {
  for (const auto& e : entries_)
    if (SameKey(e.key, key)) return e.value;
  return std::nullopt;
}

std::vector<std::string> ConfigFile::getAll(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& e : entries_)
    if (SameKey(e.key, key)) values.push_back(e.value);
  return values;
}

// Lines count from 1, so 0 stands for a key that is not there.
int ConfigFile::lineOf(std::string_view key) const {
  for (const auto& e : entries_)
    if (SameKey(e.key, key)) return e.line;
  return 0;
}

std::vector<std::pair<int, std::string>> ConfigFile::getAllLines(std::string_view key) const {
  std::vector<std::pair<int, std::string>> values;
  for (const auto& e : entries_)
    if (SameKey(e.key, key)) values.emplace_back(e.line, e.value);
  return values;
}

std::vector<ConfigNote> ConfigFile::repeatedKeyNotes(const std::vector<std::string_view>& mayRepeat) const {
  std::vector<ConfigNote> notes;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (std::any_of(mayRepeat.begin(), mayRepeat.end(), [&](std::string_view k) { return SameKey(k, e.key); }))
      continue;
    for (size_t j = 0; j < i; ++j) {
      if (!SameKey(entries_[j].key, e.key)) continue;
      notes.push_back({e.line, e.key, e.key + " given again; line " + std::to_string(entries_[j].line) + " wins"});
      break;
    }
  }
  return notes;
}

std::vector<ConfigNote> ConfigFile::unknownKeyNotes(const std::vector<std::string_view>& known) const {
  std::vector<ConfigNote> notes;
  for (const Entry& e : entries_)
    if (std::none_of(known.begin(), known.end(), [&](std::string_view k) { return SameKey(k, e.key); }))
      notes.push_back({e.line, e.key, "unknown key " + e.key});
  return notes;
}

namespace {
std::vector<std::string> LineTexts(const std::vector<ConfigNote>& notes) {
  std::vector<std::string> lines;
  lines.reserve(notes.size());
  for (const ConfigNote& n : notes) lines.push_back("line " + std::to_string(n.line) + ": " + n.text);
  return lines;
}
}  // namespace

std::vector<std::string> ConfigFile::repeatedKeys(const std::vector<std::string_view>& mayRepeat) const {
  return LineTexts(repeatedKeyNotes(mayRepeat));
}

std::vector<std::string> ConfigFile::unknownKeys(const std::vector<std::string_view>& known) const {
  return LineTexts(unknownKeyNotes(known));
}

void ConfigKeysAsked::asked(const std::string& file, std::string_view key) {
  keys_[file].insert(Upper(key));
  sinceReport_.insert(file);
}

// Loads each file asked about since the last report again and compares its keys with those asked
// for so far. A file that cannot be loaded is skipped until someone asks about it again.
std::vector<std::string> ConfigKeysAsked::report() {
  std::vector<std::string> lines;
  for (const std::string& path : sinceReport_) {
    ConfigFile file;
    if (!file.load(path)) continue;
    const std::set<std::string>& asked = keys_[path];
    // These views point into the strings held in keys_, which must not change while they are in
    // use.
    const std::vector<std::string_view> known(asked.begin(), asked.end());
    std::vector<std::string> notes = file.repeatedKeys();
    for (std::string& note : file.unknownKeys(known)) notes.push_back(std::move(note));
    for (const std::string& note : notes) {
      std::string line = BaseName(path) + " " + note;
      // A note is given once. The full path is part of what is remembered, so files of the same
      // name in two directories do not hide each other's notes.
      if (reported_.insert(path + '\n' + note).second) lines.push_back(std::move(line));
    }
  }
  sinceReport_.clear();
  return lines;
}

// dest needs room for maxChars + 1 bytes. With maxChars 3, HELLO is stored as HEL and a
// terminator. When 0 is returned, dest has not been touched.
int ReadConfigValue(const char* basePath, const char* key, char* dest, int maxChars, ConfigKeysAsked* keys) {
  if (!basePath || !key || !dest || maxChars < 0) return 0;
  const std::string path = FindFileIgnoringCase(std::string(basePath) + ".CFG");
  ConfigFile file;
  if (path.empty() || !file.load(path)) return 0;
  // Recorded before the lookup, so that a key missing from the file now is known if it is added
  // later.
  if (keys) keys->asked(path, key);
  auto value = file.get(key);
  if (!value) return 0;
  size_t n = std::min(value->size(), static_cast<size_t>(maxChars));
  std::memcpy(dest, value->data(), n);
  dest[n] = '\0';
  return 1;
}

}  // namespace bbshost
