// What `ps` and `top` show of a bbshost process: its title, written over the memory of its
// command line and of the environment behind it (the environment is copied elsewhere first),
// and the kernel's short name of the process (15 bytes), which top shows unless asked for the
// command line. A node shows its number and who is on it; the listener, the nodes it serves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bbshost/node/node.h"
#include "bbshost/store/node_status.h"

namespace bbshost {

// Takes the memory of argv's texts, and of the environment's that follow them, for the
// title. Once, at the start of main, before any thread: the environment's texts are copied
// (getenv and setenv go on working), and so is the program's name glibc's messages use.
void InitProcessTitle(int argc, char** argv);
// What ps shows of the process from now on, cut to the memory there is. Without
// InitProcessTitle nothing (a test's process keeps its own).
void SetProcessTitle(const std::string& title);
// The short name, cut to 15 bytes; without InitProcessTitle nothing.
void SetProcessName(const std::string& name);

// Node number's title for its status: "bbshost: node 3 waiting" while no caller is on line,
// "bbshost: node 3 log-in" from the call until the log-in (a registration included),
// "bbshost: node 3 Nina Newcomer" once logged in. The name is shown as the PC's glyphs in
// UTF-8, so that none of its bytes is a control on the terminal ps writes to.
std::string NodeTitle(int number, const NodeStatus& status);
// "bbshost node3": the short name, which the name of a caller would not fit.
std::string NodeProcessName(int number);
// "bbshost: listener nodes 1-4", or "... node 3" for one.
std::string ListenerTitle(int first, int last);
// The node's title from now on follows its status: set now, and each time it is published.
void ShowNodeInProcessTitle(Node& node, int number);

// Zeros over the value of every password=VALUE argument in the process's own command line,
// so that from now on ps and /proc show it as "password=" alone. The moment before is still
// the command line's: --password-stdin never shows it.
void HidePasswordArguments(int argc, char** argv);

// The memory a title is written into. For InitProcessTitle, and for its tests.
struct TitleMemory {
  char* begin = nullptr;
  size_t size = 0;
};
// The memory of argv's texts, and of the environment's that follow them without a gap; each
// environment text so taken is copied and env's pointer set to the copy.
TitleMemory ClaimTitleMemory(int argc, char** argv, char** env);
// title into memory, cut to size - 1 bytes (not within a UTF-8 character), zeros after it.
void WriteTitle(const TitleMemory& memory, std::string_view title);

}  // namespace bbshost
