// The sysop's seat at any running node, from any terminal or a script: `bbshost console`
// attaches this terminal to a node's console socket, `bbshost kick` ends a node's call and
// `bbshost broadcast` shows callers a line. Exit status 0 done, 1 refused or not possible
// (the reason on standard error), 2 bad usage.
#pragma once

#include <string>

namespace bbshost {

struct ConsoleOptions {
  std::string dir;
  int node = 0;         // 0: pick one from the list of nodes
  bool take = false;    // take the console from whoever holds it
  bool screen = false;  // print the node's screen once as text, attach nothing
};

int RunConsoleCommand(const ConsoleOptions& options);
int RunKickCommand(const std::string& dir, int node, const std::string& message);
int RunBroadcastCommand(const std::string& dir, const std::string& text, int node);

// kick and broadcast for a caller that is no terminal (the desk): the exit status, the lines
// the command prints (out) and the reasons it gives (err), each ending in a newline, as the
// node and the record said them (not made printable).
struct SeatAnswer {
  int status = 0;
  std::string out, err;
};
SeatAnswer KickNode(const std::string& dir, int node, const std::string& message);
SeatAnswer BroadcastLine(const std::string& dir, const std::string& text, int node);

// The detach key of an attached console: Alt-X.
inline constexpr int kDetachKey = 0x2D00;

}  // namespace bbshost
