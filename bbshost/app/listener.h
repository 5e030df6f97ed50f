// `bbshost listen`: callers over telnet, SSH and from browsers. With a terminal, one node whose local console is that
// terminal, serving one caller after the other. Without one (a service), a node process of its
// own for each caller, with the first free node number of a range; a caller beyond the last
// free node is told the lines are busy.
#pragma once

#include <functional>
#include <string>

#include "bbshost/app/caller_brake.h"
#include "bbshost/line/web_request.h"
#include "bbshost/store/log_file.h"

namespace bbshost {

// What the desk is told of the connection a request of it came on.
struct WebConnection {
  std::string bbsDir;  // ends in '/'
  std::string origin;  // --http-origin; empty: the request's own host
  LogSink log;
  CallerBrake* brake = nullptr;  // the listener's, as the log-ins on every line ask it
  std::string address;           // the caller's address as the brake counts it
};
using DeskServer = std::function<WebResponse(const WebRequest&, const WebConnection&)>;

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
  DeskServer desk;         // the sysop's desk under /desk/ on the HTTP port; none: 404 there
};

// The program's exit status.
int Listen(const ListenOptions& options);

}  // namespace bbshost
