// `bbshost who`: the nodes of a BBS and who is on each, from the node number locks and the
// nodes' status records. The locks say which nodes run: a node whose lock is free (ended, or
// killed) is free whatever its record still says.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "bbshost/store/node_status.h"

namespace bbshost {

struct WhoNode {
  int node = 0;
  bool running = false;  // its number lock is taken
  bool known = false;    // running, with a whole record of the process that runs it
  NodeStatus status;     // the record's fields when known
};

// Every node whose lock is taken and every node with a status record, by number.
std::vector<WhoNode> WhoNodes(const std::string& bbsDir);
// "free", "busy" (running, its record missing or not its own yet), or the record's state.
std::string WhoState(const WhoNode& n);

// A header and a line per node, columns aligned; every text of a record as glyphs (UTF-8 or
// the CP437 bytes, controls as '.'), never as a terminal's controls.
std::string WhoTable(const std::vector<WhoNode>& nodes, std::time_t now, bool utf8);
// {"nodes":[...]}: one object per node, on a line of its own.
std::string WhoJson(const std::vector<WhoNode>& nodes, std::time_t now);

// The command: the listing of the BBS in dir in out (format "table" or "json"), 0; a line in
// err and 1 when dir holds no BBS.
int RunWho(const std::string& dir, const std::string& format, std::time_t now, std::string& out, std::string& err);

}  // namespace bbshost
