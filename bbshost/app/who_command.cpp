/*
 * Lists the nodes of a BBS with their state and caller, as a table for a terminal or as JSON.
 * RunWho loads the configuration, WhoNodes joins the numbers of running nodes with the status
 * records in the run directory, and WhoTable or WhoJson turns that list into text. A status record
 * counts only for a running node and after the checks in WhoNodes, and both writers leave call
 * details blank, zero or null unless OnCall holds. The current time is passed in, so all idle
 * times of one listing are measured from the same moment.
 */
#include "bbshost/app/who_command.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "bbshost/app/host_config.h"
#include "bbshost/app/sysop_text.h"
#include "bbshost/store/run_dir.h"

namespace bbshost {

namespace {
// A text cell of the table is cut here: a record's values may be long, a line should not be.
constexpr size_t kMaxCell = 36;

// Whether the process that wrote a record is still there: a record left by a node that was
// killed is not the word of the process that holds the lock now.
bool ProcessAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// known is tested first because WhoNodes fills status only from a record it accepted; a since of 0
// means the node has no call.
bool OnCall(const WhoNode& n) { return n.known && n.status.since > 0; }

// Gives an empty text when the time cannot be converted or the result does not fit the 32 bytes.
std::string LocalTime(int64_t when, const char* format) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "";
  char text[32];
  if (std::strftime(text, sizeof text, format, &tm) == 0) return "";
  return text;
}

// Seconds since the caller's last key (or since the call began, before any key).
long IdleSeconds(const NodeStatus& s, std::time_t now) {
  const int64_t last = s.lastKey > 0 ? s.lastKey : s.since;
  // A last key later than now, as after the clock was set back, counts as 0 and not as a negative
  // idle time.
  return now > last ? static_cast<long>(now - last) : 0;
}

struct Cell {
  std::string text;  // a record's bytes, or a text of ours (ASCII)
  bool right = false;
};
}  // namespace

std::vector<WhoNode> WhoNodes(const std::string& bbsDir) {
  const std::vector<int> running = RunningNodes(bbsDir);
  std::vector<int> numbers = NodesWithStatus(RunDirOf(bbsDir));
  // Nodes that run without a record and records without a running node are both listed, once each:
  // records of 1 and 2 with nodes 2 and 5 running give 1, 2, 5, and node 1 shows as free.
  numbers.insert(numbers.end(), running.begin(), running.end());
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<WhoNode> nodes;
  for (int number : numbers) {
    WhoNode n;
    n.node = number;
    // The binary search needs RunningNodes to return its numbers in ascending order.
    n.running = std::binary_search(running.begin(), running.end(), number);
    if (n.running) {
      NodeStatus s;
      // The record must be readable, name this same node and come from a live process; otherwise
      // the node still counts as running, but nothing from the record is shown.
      n.known = ReadNodeStatus(NodeStatusPath(RunDirOf(bbsDir), number), s) && s.node == number && ProcessAlive(s.pid);
      if (n.known) n.status = s;
    }
    nodes.push_back(n);
  }
  return nodes;
}

std::string WhoState(const WhoNode& n) {
  if (!n.running) return "free";
  // A running node without an accepted record, or with an empty state in it, can only be called
  // busy.
  if (!n.known || n.status.state.empty()) return "busy";
  return n.status.state;
}

std::string WhoTable(const std::vector<WhoNode>& nodes, std::time_t now, bool utf8) {
  std::vector<std::vector<Cell>> rows;
  rows.push_back({{"Node", true},
                  {"State"},
                  {"Caller"},
                  {"Record", true},
                  {"Level", true},
                  {"Line"},
                  {"Address"},
                  {"Since"},
                  {"Idle", true},
                  {"Where"},
                  {"Console"}});
  for (const WhoNode& n : nodes) {
    const NodeStatus& s = n.status;
    std::vector<Cell> row = {{std::to_string(n.node), true}, {WhoState(n)}};
    const bool call = OnCall(n);
    // A call without a record number still shows its line, address and times, but leaves Caller,
    // Record and Level blank.
    const bool caller = call && s.record > 0;
    std::string idle;
    if (call) {
      const long seconds = IdleSeconds(s, now);
      char text[32];
      // Minutes are not carried into hours: 125 seconds give 2:05 and 3725 give 62:05.
      std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
      idle = text;
    }
    row.push_back({caller ? s.name : ""});
    row.push_back({caller ? std::to_string(s.record) : "", true});
    row.push_back({caller ? std::to_string(s.level) : "", true});
    row.push_back({call ? s.line : ""});
    row.push_back({call ? s.address : ""});
    row.push_back({call ? LocalTime(s.since, "%H:%M") : ""});
    row.push_back({idle, true});
    row.push_back({call ? s.where : ""});
    row.push_back({n.known ? s.console : ""});
    // The last column, who holds the console, ends the line: it is not cut.
    for (size_t i = 0; i + 1 < row.size(); ++i)
      if (row[i].text.size() > kMaxCell) row[i].text.resize(kMaxCell);
    rows.push_back(std::move(row));
  }
  // Each byte is one glyph, one column, or an escape of four outside UTF-8.
  std::vector<size_t> widths(rows[0].size(), 0);
  // Measured after the cut and with the header row included, so no cell is wider than its column.
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], users::GlyphWidth(row[i].text, utf8));
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      const Cell& c = row[i];
      // Numbers are padded on the left here, while Column pads the other cells on the right. The
      // subtraction cannot wrap below zero, as widths holds the largest width of the column.
      if (c.right) line.append(widths[i] - users::GlyphWidth(c.text, utf8), ' ');
      line += c.right ? users::GlyphText(c.text, utf8) : users::Column(c.text, widths[i], utf8);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string WhoJson(const std::vector<WhoNode>& nodes, std::time_t now) {
  using users::JsonString;
  std::string out = "{\"nodes\":[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const WhoNode& n = nodes[i];
    const NodeStatus& s = n.status;
    const bool call = OnCall(n);
    const bool caller = call && s.record > 0;
    out += i ? ",\n{" : "\n{";
    out += "\"node\":" + std::to_string(n.node);
    out += ",\"state\":" + JsonString(WhoState(n));
    out += ",\"name\":" + JsonString(caller ? s.name : "");
    out += ",\"record\":" + std::to_string(caller ? s.record : 0);
    out += ",\"level\":" + std::to_string(caller ? s.level : 0);
    out += ",\"line\":" + JsonString(call ? s.line : "");
    out += ",\"address\":" + JsonString(call ? s.address : "");
    // Without a call, since and idleSeconds are null, which keeps them apart from a real idle time
    // of 0. The time is local and carries no zone offset.
    out += ",\"since\":" + (call ? JsonString(LocalTime(s.since, "%Y-%m-%dT%H:%M:%S")) : std::string("null"));
    out += ",\"idleSeconds\":" + (call ? std::to_string(IdleSeconds(s, now)) : std::string("null"));
    out += ",\"where\":" + JsonString(call ? s.where : "");
    out += ",\"console\":" + JsonString(n.known ? s.console : "");
    out += ",\"page\":" + JsonString(n.known ? s.page : "");
    out += ",\"pid\":" + std::to_string(n.known ? s.pid : 0);
    out += "}";
  }
  out += nodes.empty() ? "]}\n" : "\n]}\n";
  return out;
}

int RunWho(const std::string& dir, const std::string& format, std::time_t now, std::string& out, std::string& err) {
  HostConfigFile config;
  if (!config.load(dir)) {
    err += "bbshost: " + (config.error.empty() ? dir + " holds no BBS (no BBSHOST.CFG)" : config.error) + "\n";
    return 1;
  }
  SayConfigProblems(config, &err);
  const std::vector<WhoNode> nodes = WhoNodes(config.bbsDir);
  // Any format other than json gives the table; only the table depends on the locale.
  out += format == "json" ? WhoJson(nodes, now) : WhoTable(nodes, now, users::LocaleIsUtf8());
  return 0;
}

}  // namespace bbshost
