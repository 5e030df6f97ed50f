/*
 * Hands the arguments of `bbshost users` to the shared command code, adding validate as one extra
 * named command.
 */
#include "bbshost/cli/users_cli.h"

#include "bbshost/app/users_command.h"
#include "bbshost/cli/users_validate.h"

namespace bbshost {

int RunUsersCommandLine(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now) {
  return RunUsersCommand(args, out, err, now, {{"validate", RunValidateCommand}});
}

}  // namespace bbshost
