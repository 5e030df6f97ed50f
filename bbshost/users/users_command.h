// `bbshost users`: the user file for the sysop's shell. Records are read through UserFile,
// under its record locks, so the commands are safe while nodes run. Each command is a file of
// its own and a line of the table in users_command.cpp; the command line is CLI11's, in the
// house style of every bbshost command (bbshost/app/command_line.h).
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bbshost/app/command_line.h"

namespace bbshost {

// Exit codes of the users commands: those of every command.
inline constexpr int kUsersDone = kExitDone;
inline constexpr int kUsersNotFound = kExitRefused;  // not found or refused; a one-line reason in err
inline constexpr int kUsersBadUsage = kExitBadUsage;

// args: what follows "users" on the command line ("list", "--dir", "BBS", ...). What the
// command prints goes to out, reasons and usage to err. now fixes "today" for --expiring and
// two-digit years.
int RunUsersCommand(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now);

// The users commands' names, in the order `bbshost users --help` lists them.
std::vector<std::string> UsersCommandNames();

namespace users {

// What a command writes to, and the time it takes as now.
struct Run {
  std::string& out;
  std::string& err;
  std::time_t now;
};
// What a command does once its command line is read: the exit status.
using Action = std::function<int(Run& run)>;

// A users command. description: its line in the list of commands, then (after a line break)
// what its own help says besides; synopsis: what follows "bbshost users NAME" on its usage
// line (null: made of its arguments and options); define: declares its arguments and options
// on its CLI11 command, bound to what the returned action reads.
struct UsersCommand {
  const char* name;
  const char* description;
  const char* synopsis;
  Action (*define)(CLI::App& command);
};

}  // namespace users
}  // namespace bbshost
