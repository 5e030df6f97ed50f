/*
 * Reads a whole settings file into memory and splits it into entries kept in file order, which
 * lookups scan from the front. ReadConfigValue loads the file afresh on each call, so an edit
 * shows at the next lookup, and passes the result out through a C buffer.
 */
#include "config_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace bbshost {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

bool ConfigFile::load(const std::string& path) {
  entries_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  parse(text);
  return true;
}

void ConfigFile::parse(std::string_view text) {
  entries_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, std::min(end - pos, kMaxLine));
    // Steps past the uncut end, so the rest of an overlong line is dropped instead of being read
    // as another line.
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
    // For a key standing alone, i is already line.size(): the value is empty, but the key still
    // counts as found.
    std::string_view value = line.substr(i, valueEnd - i);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    entries_.push_back({std::string(key), std::string(value)});
  }
}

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

int ReadConfigValue(const char* basePath, const char* key, char* dest, int maxChars) {
  // Each return of 0 comes before dest is written, so a default the caller put there survives.
  if (!basePath || !key || !dest || maxChars < 0) return 0;
  ConfigFile file;
  if (!file.load(std::string(basePath) + ".CFG")) return 0;
  auto value = file.get(key);
  if (!value) return 0;
  // dest needs maxChars + 1 bytes: with maxChars 4, "A word of wisdom" becomes "A wo" and the
  // terminator lands in dest[4].
  size_t n = std::min(value->size(), static_cast<size_t>(maxChars));
  std::memcpy(dest, value->data(), n);
  dest[n] = '\0';
  return 1;
}

}  // namespace bbshost
