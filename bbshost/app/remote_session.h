// One telnet caller on a node: the line's negotiation, the log-in or the registration, the
// menu, and the caller's record written back however the call ends.
#pragma once

#include "bbshost/app/node_runner.h"
#include "bbshost/line/local_console.h"

namespace bbshost {

// Serves the caller on the connected socket (taken over and closed) until the call ends.
// With a console, the sysop sees the caller's screen there and has the operator keys.
void ServeCaller(NodeRunner& runner, int socketFd, LocalConsole* console);

}  // namespace bbshost
