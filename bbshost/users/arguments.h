// What the users commands' command lines share: the record argument, the output formats, the
// editor's rate, numbers as typed, the BBS of --dir and the editor's search settings.
#pragma once

#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/users/users_command.h"

namespace bbshost::users {

bool AllDigits(const std::string& s);
bool ParseNumber(const std::string& s, long minimum, long maximum, long& out);

// N|NAME: the record a command works on, by number or name (see FindOne), as every
// argument given: a command takes one, which OneArgument says.
void AddRecordArgument(CLI::App& command, std::vector<std::string>& records, bool required = true);
bool OneArgument(const std::vector<std::string>& records);

enum class Format { table, csv, json, text };
// --format F, one of choices: the first is the default.
void AddFormatOption(CLI::App& command, std::string& format, const std::vector<std::string>& choices);
Format FormatNamed(const std::string& name);

// --rate R, 25 to 99; rate stays -1 when it is not given.
void AddRateOption(CLI::App& command, long& rate, const std::string& description);

// The configuration of dir; false with the exit code and a reason in err.
bool LoadBoard(const std::string& dir, HostConfigFile& config, std::string& err, int& code);

// The user editor's search settings in KALDERUS.CFG of the system directory: FuzzySearchRate
// (25 to 99, else 75) and SearchAliasAlso.
struct SearchSettings {
  long rate = 75;
  bool alias = false;
};
SearchSettings EditorSearchSettings(const HostConfigFile& config);

}  // namespace bbshost::users
