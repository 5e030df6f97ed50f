#include "bbshost/users/users_command.h"

#include <string>
#include <vector>

namespace bbshost {

namespace users {

// Every users command, one line each, in the order `bbshost users --help` lists them. The file
// of a command NAME defines `const UsersCommand& NAMECommand()`.
#define BBSHOST_USERS_COMMANDS(X) \
  X(List)                         \
  X(Find)                         \
  X(Show)                         \
  X(Duplicates)                   \
  X(Validate)                     \
  X(Set)                          \
  X(Delete)                       \
  X(Undelete)                     \
  X(History)                      \
  X(Revert)

#define BBSHOST_DECLARE(name) const UsersCommand& name##Command();
BBSHOST_USERS_COMMANDS(BBSHOST_DECLARE)
#undef BBSHOST_DECLARE

namespace {

#define BBSHOST_ENTRY(name) name##Command,
const UsersCommand& (*const kCommands[])() = {BBSHOST_USERS_COMMANDS(BBSHOST_ENTRY)};
#undef BBSHOST_ENTRY

}  // namespace
}  // namespace users

std::vector<std::string> UsersCommandNames() {
  std::vector<std::string> names;
  for (const auto& command : users::kCommands) names.push_back(command().name);
  return names;
}

namespace users {

void Emit(Run& run, std::string& out) {
  if (!run.emit || out.size() < kEmitBytes) return;
  run.emit(out);
  out.clear();
}

}  // namespace users

int RunUsersCommand(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now,
                    const UsersOutput& emit) {
  CLI::App root("The user file, safe while nodes run (record locks as a node takes them).", "bbshost users");
  UseHouseStyle(root);
  root.require_subcommand(1);
  std::string names;
  for (const std::string& name : UsersCommandNames()) names += (names.empty() ? "" : "|") + name;
  SetSynopsis(root, names + " --dir DIR ...");
  std::vector<std::pair<const CLI::App*, users::Action>> actions;
  for (const auto& entry : users::kCommands) {
    const users::UsersCommand& c = entry();
    CLI::App* command = root.add_subcommand(c.name, c.description);
    if (c.synopsis) SetSynopsis(*command, c.synopsis);
    actions.emplace_back(command, c.define(*command));
  }
  // After the commands, which would take it for their own.
  root.footer(
      "Every change is one merged write of the record, kept in the history.\n"
      "Each takes --help. Exit codes: 0 done, 1 not found or refused, 2 bad usage.");
  if (const int code = ParseCommandLine(root, args, out, err); code >= 0) return code;
  const CLI::App* chosen = &ChosenCommand(root);
  users::Run run{out, err, now, emit};
  for (auto& [command, action] : actions)
    if (command == chosen) return action(run);
  return kUsersBadUsage;  // a parse that chose no command has said so already
}

}  // namespace bbshost
