// The SSH line, ssh_line.so, loaded by a listener given an SSH port and by no other bbshost
// process. It is a part of the program, installed with it: found where the program's own
// modules are (ModuleDirectories without a configured folder: lib/bbshost beside the
// program's bin directory, then the program's own directory), never in a BBS's ModuleDir.
#pragma once

#include <string>
#include <vector>

#include "bbshost/line/ssh_caller.h"

namespace bbshost {

inline constexpr char kSshLineFile[] = "ssh_line.so";

// Loads the SSH line from the first folder that holds it and returns its entry points, which
// stay valid for the life of the process and of the processes it forks. nullptr, with error
// set to one line saying why (the folders looked in when none holds it), when it cannot be
// loaded or is not this program's.
const SshLineEntries* LoadSshLine(std::string& error);
const SshLineEntries* LoadSshLine(const std::vector<std::string>& folders, std::string& error);

}  // namespace bbshost
