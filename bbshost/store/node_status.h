// A node's status record, RUN/node<N>.status: who is on the node, on which line, since when,
// where in the BBS, whether a console is attached and whether the caller paged the sysop. The
// node rewrites it when any of that changes (and at most once a second for the last key);
// `bbshost who`, `bbshost console` and the web desk read it. Whether the node is alive is not
// the record's to say: a node whose number lock is free is free, whatever its record holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bbshost {

struct NodeStatus {
  int node = 0;
  int pid = 0;
  std::string state;    // "waiting", "log-in", "on line"
  std::string name;     // the caller's name once logged in
  int record = 0;       // the caller's record as the sysop counts (from 1); 0: none yet
  int level = 0;
  std::string line;     // "telnet", "SSH", "local"
  std::string address;  // the caller's address, without the port
  int64_t since = 0;    // the call began (seconds since the epoch)
  int64_t lastKey = 0;  // the caller's last key
  std::string where;    // "log-in", "menu", "messages", a module's name, "chat"
  std::string console;  // who holds the node's console; empty: nobody
  std::string page;     // the reason the caller paged the sysop; empty: no page open
  int64_t pagedAt = 0;
};

// Writes the record whole (a reader never sees half of it); false when it cannot be written.
bool WriteNodeStatus(const std::string& path, const NodeStatus& status);
// false when there is none or it cannot be read as one; unknown keys are passed over.
bool ReadNodeStatus(const std::string& path, NodeStatus& status);
// Whether node n's number is taken by a running process (its byte of NODES.LCK is locked).
bool NodeRunning(const std::string& bbsDir, int n);

}  // namespace bbshost
