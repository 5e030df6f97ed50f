// The command line of every bbshost command, on CLI11 in one style: help that begins with
// "Usage: bbshost COMMAND ..." and names each option's value as a word ("--dir DIR  the BBS
// directory (required)"), each mistake of the command line said in one line with the usage
// after it ("unknown command 'lisen'; did you mean 'listen'?"), and one scheme of exit codes.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bbshost {

// The exit status of every command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;   // the command could not do its work; the reason on err
inline constexpr int kExitBadUsage = 2;  // a command line it cannot use

// Gives a command line's root command its name ("bbshost", "bbshost users") and the house
// style, which every command added to it afterwards takes. descriptionFirst: its help opens
// with its description, as the program's own does, instead of with the usage line.
void UseHouseStyle(CLI::App& root, bool descriptionFirst = false);

// What follows the command's path on its usage line ("N|NAME --dir DIR [options]"). Without
// one it is made of the command's arguments, its required options and "[options]", or of its
// commands' names ("list|find|show ...").
void SetSynopsis(CLI::App& command, const std::string& synopsis);
// "bbshost users list": the names of the command and of those it is under.
std::string CommandPath(const CLI::App& command);

// --dir DIR, the BBS directory, which every command that reads a BBS requires.
CLI::Option* AddDirOption(CLI::App& command, std::string& dir);
// A whole number from low to high, else "--port takes a number from 1 to 65535, not \"x\"".
template <typename T>
CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, T& value, long long low, long long high,
                             const std::string& valueName, const std::string& description);
// One of choices, else "--format takes table, csv or json, not \"xml\"".
CLI::Option* AddChoiceOption(CLI::App& command, const std::string& name, std::string& value,
                             const std::vector<std::string>& choices, const std::string& valueName,
                             const std::string& description);
// A validator of values: check says "" for a good one, else what the option takes ("takes a
// range of node numbers"), to which ", not \"VALUE\"" is added.
CLI::Validator Checked(std::function<std::string(const std::string& value)> check);
CLI::Validator NumberIn(long long low, long long high);
// A whole number, for an option whose range the command checks itself.
CLI::Validator WholeNumber();

// "\nHEADING:\n" and a row a name ("  NAME   description"), the descriptions wrapped in one
// column: how the help lists options and commands, for a list of a command's own.
std::string HelpRows(const std::string& heading, const std::vector<std::pair<std::string, std::string>>& rows);

// Parses args (what follows the root's own name) into root. -1 when a command is to run;
// otherwise the exit status, with the help or version on out (0), or a mistake on err (2):
// "ROOT: reason", then the usage of the command it concerns and where its help is.
int ParseCommandLine(CLI::App& root, const std::vector<std::string>& args, std::string& out, std::string& err);
// The command the parse chose: the deepest one given; the root when none was.
CLI::App& ChosenCommand(CLI::App& root);
// A mistake of the command line that the command finds itself, said as the parser says its
// own; kExitBadUsage.
int UsageError(const CLI::App& command, const std::string& reason, std::string& err);

// The name at the smallest edit distance from typed, without regard to case, when it is at
// most two edits away; empty otherwise.
std::string Suggestion(const std::string& typed, const std::vector<std::string>& names);

template <typename T>
CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, T& value, long long low, long long high,
                             const std::string& valueName, const std::string& description) {
  return command.add_option(name, value, description)->type_name(valueName)->check(NumberIn(low, high));
}

}  // namespace bbshost
