// `bbshost users` as the program runs it: the commands of bbshost/app and those of this floor,
// which run module code (the validate templates) in process.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace bbshost {

// As RunUsersCommand, with validate.
int RunUsersCommandLine(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now);

}  // namespace bbshost
