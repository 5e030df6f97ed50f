// `bbshost listen`: callers over telnet, SSH and from browsers. With a terminal, one node whose local console is that
// terminal, serving one caller after the other. Without one (a service), a node process of its
// own for each caller, with the first free node number of a range; a caller beyond the last
// free node is told the lines are busy.
#pragma once

#include <string>

namespace bbshost {

struct ListenOptions {
  std::string dir;
  std::string bind = "127.0.0.1";
  int port = 2323;
  bool telnet = true;      // false: no telnet port, SSH only
  int sshPort = 0;         // 0: no SSH port
  int httpPort = 0;        // 0: no HTTP port (the page and the browsers' WebSocket)
  std::string httpOrigin;  // the origin the page's WebSocket must come from; empty: the page's host
  std::string httpPage;    // the page's folder; empty: the program's own
  int firstNode = 0;       // 0: the configuration's Node
  int lastNode = 0;        // 0: firstNode; above it: a service of several nodes at once
  bool console = true;     // use this terminal as the local console, when it is one
};

// The program's exit status.
int Listen(const ListenOptions& options);

}  // namespace bbshost
