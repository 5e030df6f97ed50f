// The users commands' command line: options and positionals, numbers as typed, the output
// formats, the BBS of --dir and the editor's search settings.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/users/users_command.h"

namespace bbshost::users {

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

}  // namespace bbshost::users
