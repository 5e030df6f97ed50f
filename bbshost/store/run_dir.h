// RUN in the BBS directory: where each node keeps its console socket and its status record.
// Only the BBS's owner may enter it (0700), so nobody else can reach a node's console or read
// who is on line; a RUN that is a symbolic link, or is another user's, is not used.
#pragma once

#include <string>

namespace bbshost {

// The run directory of the BBS in bbsDir (which ends in '/'), made when missing; its path,
// ending in '/', or empty with error set when it cannot be used.
std::string OpenRunDir(const std::string& bbsDir, std::string& error);
// Its path without making or checking it (for readers: who, kick, broadcast, console).
std::string RunDirOf(const std::string& bbsDir);

// Node n's console socket and status record in the run directory.
std::string ConsoleSocketPath(const std::string& runDir, int node);
std::string NodeStatusPath(const std::string& runDir, int node);

}  // namespace bbshost
