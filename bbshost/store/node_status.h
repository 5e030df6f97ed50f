// A node's status record, RUN/node<N>.status: who is on the node, on which line, since when,
// where in the BBS, whether a console is attached and whether the caller paged the sysop. The
// node rewrites it when any of that changes (and at most once a second for the last key);
// `bbshost who`, `bbshost console` and the web desk read it. Whether the node is alive is not
// the record's to say: a node whose number lock is free is free, whatever its record holds.
//
// The record is text, one `key=value` line a field and `end` as its last line, so that a
// record cut short (a crash before the data reached the disk, a hand-made copy) is told from a
// whole one. In a value a backslash is written `\\` and every byte below 0x20 and 0x7F as
// `\xHH`, so that no value ends its line or forges another field; other bytes (a name's
// CP437 letters) are written as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

struct NodeStatus {
  int node = 0;
  int pid = 0;
  std::string state;  // "waiting", "log-in", "on line"
  std::string name;   // the caller's name once logged in
  int record = 0;     // the caller's record as the sysop counts (from 1); 0: none yet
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

// A text value longer than this is cut when written: the record stays small enough to be
// read whole by every reader.
inline constexpr size_t kMaxStatusValue = 200;

// The record's text, and the record read from text (the rules of ReadNodeStatus below); a
// record not read leaves status as it was.
std::string NodeStatusText(const NodeStatus& status);
bool ParseNodeStatus(std::string_view text, NodeStatus& status);

// Writes the record whole through a temporary file of its own beside it, renamed over the
// record: a reader never sees half of it, two writers never share a temporary file, and
// whatever stands at the record's name (a link, a FIFO) is replaced, never written through.
// false when it cannot be written, with why in *error when given.
bool WriteNodeStatus(const std::string& path, const NodeStatus& status, std::string* error = nullptr);
// false when there is none, when it is no regular file (a link to elsewhere is not followed,
// a FIFO not waited on), or when it cannot be read as one: cut short, a line that is no
// `key=value`, a number that is no number, an escape that is none. Unknown keys are passed
// over (a newer node's fields).
bool ReadNodeStatus(const std::string& path, NodeStatus& status);
// Whether node n's number is taken by a running process (its byte of NODES.LCK is locked).
bool NodeRunning(const std::string& bbsDir, int n);
// The numbers of every node running, in order: one look at NODES.LCK for all of them.
std::vector<int> RunningNodes(const std::string& bbsDir);
// The node numbers that have a status record in the run directory (which ends in '/'), in
// order; none when the directory is missing.
std::vector<int> NodesWithStatus(const std::string& runDir);

}  // namespace bbshost
