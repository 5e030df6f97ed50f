// Configuration files of "Key Value" lines: ';' starts a comment line, keys are compared
// without regard to case, the first line of a key wins. A value runs to the end of its line
// (trailing blanks dropped); double quotes around it keep blanks at its ends. Files from DOS
// editors read the same: a UTF-8 byte-order mark is skipped and a Ctrl-Z ends the text.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbshost {

// Something said about one line of a configuration file (line 0: about the file as a whole).
struct ConfigNote {
  int line = 0;
  std::string key;  // the line's key, as written
  std::string text;
  bool operator==(const ConfigNote&) const = default;
};

class ConfigFile {
 public:
  // Longer lines are cut here; no setting needs a fraction of it.
  static constexpr size_t kMaxLine = 1024;
  // No configuration comes near it; a larger file is refused rather than read.
  static constexpr size_t kMaxFileSize = size_t{1024} * 1024;

  // false when the file cannot be opened (then the file has no keys). The file's name is
  // matched without regard to case when no file has it exactly.
  bool load(const std::string& path);
  // Why the last load failed, when it was more than a missing file: empty otherwise.
  const std::string& error() const { return error_; }
  void parse(std::string_view text);
  std::optional<std::string> get(std::string_view key) const;
  // Every line of a key, in file order (for keys that may be given more than once).
  std::vector<std::string> getAll(std::string_view key) const;
  // The line of the first line of a key; 0 when no line gives it.
  int lineOf(std::string_view key) const;
  // Every line of a key with its line number, in file order.
  std::vector<std::pair<int, std::string>> getAllLines(std::string_view key) const;

  // "line 9: WriteToLog given again; line 3 wins" for each line of a key that an earlier line
  // gave already, keys that may repeat aside.
  std::vector<std::string> repeatedKeys(const std::vector<std::string_view>& mayRepeat = {}) const;
  // "line 7: unknown key FuzySearchRate" for each line whose key is not among known.
  std::vector<std::string> unknownKeys(const std::vector<std::string_view>& known) const;
  // The same as notes: "WriteToLog given again; line 3 wins", "unknown key FuzySearchRate".
  std::vector<ConfigNote> repeatedKeyNotes(const std::vector<std::string_view>& mayRepeat = {}) const;
  std::vector<ConfigNote> unknownKeyNotes(const std::vector<std::string_view>& known) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
    int line;  // from 1
  };
  std::vector<Entry> entries_;
  std::string error_;
};

// The file a path names: the path itself when it is a regular file, otherwise a regular file
// in the same directory whose name differs only in case (the first in name order); empty
// when there is none.
std::string FindFileIgnoringCase(const std::string& path);

// The keys modules ask of each configuration file through the reader service. The host does
// not know a module's keys: a key in a file that nothing asked for is most likely misspelt.
class ConfigKeysAsked {
 public:
  void asked(const std::string& file, std::string_view key);
  // For each file asked since the last report: its repeated keys and the keys nothing asked
  // for this session, as "KALDERUS.CFG line 7: unknown key FuzySearchRate". A line is
  // reported once a session.
  std::vector<std::string> report();

 private:
  std::map<std::string, std::set<std::string>> keys_;  // upper case, by the file found
  std::set<std::string> sinceReport_;
  std::set<std::string> reported_;
};

// The host's configuration reader service: looks key up in "<basePath>.CFG" and copies at
// most maxChars characters of its value and a terminator to dest. Returns nonzero if found.
// With keys, the key is noted as asked of the file.
int ReadConfigValue(const char* basePath, const char* key, char* dest, int maxChars, ConfigKeysAsked* keys = nullptr);

}  // namespace bbshost
