// `bbshost users`: the user file for the sysop's shell. Records
// are read through UserFile, under its record locks, so the commands are safe while nodes run.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace bbshost {

// Exit codes of the users commands.
inline constexpr int kUsersDone = 0;
inline constexpr int kUsersNotFound = 1;  // not found or refused; a one-line reason in err
inline constexpr int kUsersBadUsage = 2;

// args: what follows "users" on the command line ("list", "--dir", "BBS", ...). What the
// command prints goes to out, reasons and usage to err. now fixes "today" for --expiring and
// two-digit years.
int RunUsersCommand(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now);

}  // namespace bbshost
