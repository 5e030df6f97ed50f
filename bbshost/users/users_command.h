// `bbshost users`: the user file for the sysop's shell. Records are read through UserFile,
// under its record locks, so the commands are safe while nodes run. Each command is a file of
// its own and a line of the table in users_command.cpp; the command line is CLI11's, in the
// house style of every bbshost command (bbshost/app/command_line.h).
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/app/command_line.h"

namespace bbshost {

// Exit codes of the users commands: those of every command.
inline constexpr int kUsersDone = kExitDone;
inline constexpr int kUsersNotFound = kExitRefused;  // not found or refused; a one-line reason in err
inline constexpr int kUsersBadUsage = kExitBadUsage;

// args: what follows "users" on the command line ("list", "--dir", "BBS", ...). What the
// command prints goes to out, reasons and usage to err. now fixes "today" for --expiring and
// two-digit years. emit, when given, takes what a command prints while it runs, in pieces:
// a list of every user on a large board is written as it is made rather than held whole
// (what is left in out at the end follows it). Without emit, everything is in out.
using UsersOutput = std::function<void(std::string_view text)>;
int RunUsersCommand(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now,
                    const UsersOutput& emit = {});

// The users commands' names, in the order `bbshost users --help` lists them.
std::vector<std::string> UsersCommandNames();

namespace users {

// What a command writes to, and the time it takes as now. A command whose output grows with
// the file hands out to emit now and then (see Emit).
struct Run {
  std::string& out;
  std::string& err;
  std::time_t now;
  const UsersOutput& emit;
};
// Hands what out holds to run.emit, once it holds at least kEmitBytes: a piece that stays in
// the processor's cache, written and cleared again, so that no output larger than that is
// ever held in memory. Without emit, out keeps growing.
inline constexpr size_t kEmitBytes = size_t{64} * 1024;
void Emit(Run& run, std::string& out);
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
