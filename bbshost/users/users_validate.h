// `bbshost users validate N|NAME --template T`: a validate template applied to one user by the
// code the user editor's V and the online validator run (ApplyTemplate, SendValidationMessage),
// on a node without a caller: the module settings and the template file read as the module
// reads them, the record read and written once through the node, the message posted through
// the node's message service.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace bbshost {

// args as RunUsersCommand gets them ("validate", "2", "--template", ...). Exit codes of the
// users commands: 0 done, 1 refused (no such user or template, a template not in use, an
// expiration question without its answer, a record or message that could not be written),
// 2 bad usage (also a template number outside 1-64). The module side is left bound to this
// command's node, which is gone when it returns: code in the same process binds again.
int RunValidateCommand(const std::vector<std::string>& args, std::string& out, std::string& err, std::time_t now);

}  // namespace bbshost
