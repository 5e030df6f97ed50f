#include "bbshost/store/node_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {
constexpr size_t kMaxStatusBytes = 4096;

// One line a field: a value keeps no line break.
void Put(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += '=';
  for (char c : value) out += (c == '\n' || c == '\r') ? ' ' : c;
  out += '\n';
}
void Put(std::string& out, const char* key, int64_t value) { Put(out, key, std::to_string(value)); }
}  // namespace

bool WriteNodeStatus(const std::string& path, const NodeStatus& s) {
  std::string out;
  Put(out, "node", s.node);
  Put(out, "pid", s.pid);
  Put(out, "state", s.state);
  Put(out, "name", s.name);
  Put(out, "record", s.record);
  Put(out, "level", s.level);
  Put(out, "line", s.line);
  Put(out, "address", s.address);
  Put(out, "since", s.since);
  Put(out, "lastKey", s.lastKey);
  Put(out, "where", s.where);
  Put(out, "console", s.console);
  Put(out, "page", s.page);
  Put(out, "pagedAt", s.pagedAt);
  const std::string temp = path + ".new";
  {
    Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.ok()) return false;
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = write(fd.get(), out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
  }
  return rename(temp.c_str(), path.c_str()) == 0;
}

bool ReadNodeStatus(const std::string& path, NodeStatus& s) {
  std::string bytes;
  if (ReadRegularFile(path, kMaxStatusBytes, bytes) != ReadResult::ok) return false;
  s = NodeStatus{};
  bool any = false;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    auto number = [&] { return static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10)); };
    any = true;
    if (key == "node") s.node = static_cast<int>(number());
    else if (key == "pid") s.pid = static_cast<int>(number());
    else if (key == "state") s.state = value;
    else if (key == "name") s.name = value;
    else if (key == "record") s.record = static_cast<int>(number());
    else if (key == "level") s.level = static_cast<int>(number());
    else if (key == "line") s.line = value;
    else if (key == "address") s.address = value;
    else if (key == "since") s.since = number();
    else if (key == "lastKey") s.lastKey = number();
    else if (key == "where") s.where = value;
    else if (key == "console") s.console = value;
    else if (key == "page") s.page = value;
    else if (key == "pagedAt") s.pagedAt = number();
  }
  return any;
}

bool NodeRunning(const std::string& bbsDir, int n) {
  if (n < 1 || n > 255) return false;
  Fd fd(open((bbsDir + "NODES.LCK").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = n;
  range.l_len = 1;
  // An open file description's lock query sees the locks of this process's other
  // descriptions too, so a test in one process can ask it.
  if (fcntl(fd.get(), F_OFD_GETLK, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

}  // namespace bbshost
