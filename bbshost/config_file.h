// Configuration files of "Key Value" lines: ';' starts a comment line, keys are compared
// without regard to case, the first line of a key wins. A value runs to the end of its line
// (trailing blanks dropped); double quotes around it keep blanks at its ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

class ConfigFile {
 public:
  // Longer lines are cut here; no setting needs a fraction of it.
  static constexpr size_t kMaxLine = 1024;

  // false when the file cannot be opened (then the file has no keys).
  bool load(const std::string& path);
  void parse(std::string_view text);
  std::optional<std::string> get(std::string_view key) const;
  // Every line of a key, in file order (for keys that may be given more than once).
  std::vector<std::string> getAll(std::string_view key) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  std::vector<Entry> entries_;
};

// The host's configuration reader service: looks key up in "<basePath>.CFG" and copies at
// most maxChars characters of its value and a terminator to dest. Returns nonzero if found.
int ReadConfigValue(const char* basePath, const char* key, char* dest, int maxChars);

}  // namespace bbshost
