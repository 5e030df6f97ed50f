// One remote caller on a node, over telnet, SSH or from a browser: the line's start, the log-in or the
// registration, the menu, and the caller's record written back however the call ends.
#pragma once

#include <functional>
#include <string>

#include "bbshost/app/caller_brake.h"
#include "bbshost/app/node_runner.h"
#include "bbshost/line/local_console.h"
#include "bbshost/line/ssh_caller.h"
#include "bbshost/line/web_caller.h"

namespace bbshost {

// Serves the telnet caller on the connected socket (taken over and closed) until the call
// ends; address: the caller's, without the port, for the node's status record and the brake
// (none: nullptr). With a console, the sysop sees the caller's screen there and has the
// operator keys.
void ServeCaller(NodeRunner& runner, int socketFd, const std::string& address, CallerBrake* brake,
                 LocalConsole* console);

// What an SSH connection is served with besides the node.
struct SshConnection {
  const SshLineEntries* line = nullptr;  // the loaded SSH line (bbshost/app/ssh_line_loader.h)
  const SshServer* server = nullptr;
  std::string address;           // the caller's address, for the log and the brake
  CallerBrake* brake = nullptr;  // asked before each password try, told of each failure
};

// Serves the SSH connection on the socket (taken over and closed): the handshake and log-in,
// then the session as a telnet caller's.
void ServeSshCaller(NodeRunner& runner, int socketFd, const SshConnection& connection, LocalConsole* console);

}  // namespace bbshost

namespace bbshost {

// Serves the browser's line, its WebSocket up, until the call ends: the session as a telnet
// caller's, in UTF-8 (the page's terminal is an xterm).
void ServeWebCaller(NodeRunner& runner, StreamCaller& line, const WebCallerFacts& facts, const std::string& address,
                    CallerBrake* brake, LocalConsole* console);

}  // namespace bbshost
