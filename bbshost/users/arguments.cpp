/*
 * Turns typed arguments and settings files into checked values for the users commands. The Add
 * functions bind the caller's variables to a CLI::App, so these must outlive its parse, and
 * OneArgument and FormatNamed read them afterwards. LoadBoard must succeed before
 * EditorSearchSettings, which takes the system directory from the loaded configuration.
 */
#include "bbshost/users/arguments.h"

#include <strings.h>

#include <algorithm>

#include "bbshost/store/config_file.h"

namespace bbshost::users {

// The empty check is needed because all_of is true for an empty range.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ParseNumber(const std::string& s, long minimum, long maximum, long& out) {
  // Nine digits fit even a 32-bit long, so stol cannot throw.
  if (!AllDigits(s) || s.size() > 9) return false;
  out = std::stol(s);
  // An out-of-range number has already been stored in out here.
  return out >= minimum && out <= maximum;
}

void AddRecordArgument(CLI::App& command, std::vector<std::string>& records, bool required) {
  command.add_option("N|NAME", records,
                     std::string("the record number as the editor shows it (the first is 1), or a name or alias in any "
                                 "case") +
                         (required ? "" : "; without it, every record"));
}

bool OneArgument(const std::vector<std::string>& records) { return records.size() == 1 && !records[0].empty(); }

void AddFormatOption(CLI::App& command, std::string& format, const std::vector<std::string>& choices) {
  std::string words;
  // Three choices a, b, c read "a (default), b or c".
  for (size_t i = 0; i < choices.size(); ++i)
    words += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i] + (i == 0 ? " (default)" : "");
  format = choices.front();
  AddChoiceOption(command, "--format", format, choices, "F", words);
}

Format FormatNamed(const std::string& name) {
  return name == "csv" ? Format::csv : name == "json" ? Format::json : name == "text" ? Format::text : Format::table;
}

void AddRateOption(CLI::App& command, long& rate, const std::string& description) {
  // Outside 25 to 99, so it cannot be mistaken for a typed rate.
  rate = -1;
  AddNumberOption(command, "--rate", rate, 25, 99, "R", description);
}

bool LoadBoard(const std::string& dir, HostConfigFile& config, std::string& err, int& code) {
  if (dir.empty()) {
    err += "bbshost users: --dir DIR is required\n";
    code = kUsersBadUsage;
    return false;
  }
  if (!config.load(dir)) {
    err += "bbshost: " + (config.error.empty() ? dir + " holds no BBS (no BBSHOST.CFG)" : config.error) + "\n";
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
    // Through r, since ParseNumber stores 100 before refusing it; s.rate then stays 75.
    if (ParseNumber(*v, 25, 99, r)) s.rate = r;
  }
  const auto alias = settings.get("SearchAliasAlso");
  s.alias = alias && strcasecmp(alias->c_str(), "Yes") == 0;
  return s;
}

}  // namespace bbshost::users
