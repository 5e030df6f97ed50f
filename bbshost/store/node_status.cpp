/*
 * Turns a NodeStatus into escaped text and back, keeps that text in one file per node and finds
 * which nodes run. A write goes through NodeStatusText and Put into a temporary file that is
 * renamed into place; a read takes the bytes with ReadRecordBytes and hands them to
 * ParseNodeStatus, which undoes the escapes. Which nodes run is asked of the byte locks in
 * NODES.LCK, and which records exist of the file names alone, so neither answer depends on what a
 * record holds.
 */
#include "bbshost/store/node_status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "bbshost/store/file_write.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {
// Every field escaped at its longest is far below this; anything larger is no record of ours.
constexpr size_t kMaxStatusBytes = 8192;
constexpr int kMaxNode = 255;  // as NODES.LCK holds them
constexpr char kEnd[] = "end";

// The cut counts bytes before escaping, so it never falls inside an escape: 200 bytes of 0x1B
// become 800 characters. Seven text values of that length make 5600, which keeps a record under
// kMaxStatusBytes.
void Put(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += '=';
  const size_t length = value.size() < kMaxStatusValue ? value.size() : kMaxStatusValue;
  for (size_t i = 0; i < length; ++i) {
    // Where char is signed, a byte from 0x80 up would be negative, pass the test for control bytes
    // below and be escaped.
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '\n';
}
void Put(std::string& out, const char* key, int64_t value) { Put(out, key, std::to_string(value)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value's bytes; false for an escape that is none.
bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      // Steps over the second backslash, so that it cannot start an escape of its own: \\x41 reads
      // as a backslash and x41, not as a backslash and A.
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The whole text must be one number that fits T: from_chars stops at the x of "20x", short of end,
// and reports an error for an empty or too large one. out changes only on success.
template <typename T>
bool Number(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  T value{};
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return false;
  out = value;
  return true;
}

// The record's bytes: a regular file only, its name not followed when it is a link, a FIFO
// not waited on.
bool ReadRecordBytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return false;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ReadFull(fd.get(), buffer, sizeof buffer);
    if (n < 0) return false;
    bytes.append(buffer, static_cast<size_t>(n));
    // Tested after each block, so a huge file costs at most three reads: 4096 and 8192 bytes pass,
    // 12288 do not.
    if (bytes.size() > kMaxStatusBytes) return false;
    if (static_cast<size_t>(n) < sizeof buffer) return true;
  }
}
}  // namespace

// The parser goes by key, so the fields may stand in another order, but a new one needs its branch
// in ParseNodeStatus too or it is silently dropped on reading.
std::string NodeStatusText(const NodeStatus& s) {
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
  out += kEnd;
  out += '\n';
  return out;
}

bool WriteNodeStatus(const std::string& path, const NodeStatus& s, std::string* error) {
  const std::string out = NodeStatusText(s);
  // A name no other writer has (made new, never opened through a link), mode 0600.
  std::string temp = path + ".XXXXXX";
  // mkostemp puts the real name into temp, which the rename, the unlink and the messages below
  // then use. Being in the record's directory, the file can be renamed over it.
  Fd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.ok()) {
    if (error) *error = WriteErrorText(temp, errno);
    return false;
  }
  const bool written = WriteFull(fd.get(), out.data(), out.size());
  // Kept before the close, which may change errno.
  const int failed = errno;
  fd = Fd();
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    if (error)
      *error = written ? "cannot rename " + temp + " to " + path + ": " + std::strerror(errno)
                       : WriteErrorText(temp, failed);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ReadNodeStatus(const std::string& path, NodeStatus& status) {
  std::string bytes;
  return ReadRecordBytes(path, bytes) && ParseNodeStatus(bytes, status);
}

// Fields gather in a local s and reach status only once the end line was seen. A key that is
// missing keeps its default, and of a key given twice the last value counts.
bool ParseNodeStatus(std::string_view bytes, NodeStatus& status) {
  NodeStatus s;
  bool ended = false;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos || ended) return false;  // a line cut short, or lines after the end
    const std::string line(bytes.substr(start, end - start));
    start = end + 1;
    if (line == kEnd) {
      ended = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const std::string key = line.substr(0, eq);
    std::string value;
    if (!Unescape(line.substr(eq + 1), value)) return false;
    // Stays true for an unknown key, which is how such a line is passed over; its escapes must be
    // valid all the same.
    bool ok = true;
    if (key == "node")
      ok = Number(value, s.node);
    else if (key == "pid")
      ok = Number(value, s.pid);
    else if (key == "state")
      s.state = value;
    else if (key == "name")
      s.name = value;
    else if (key == "record")
      ok = Number(value, s.record);
    else if (key == "level")
      ok = Number(value, s.level);
    else if (key == "line")
      s.line = value;
    else if (key == "address")
      s.address = value;
    else if (key == "since")
      ok = Number(value, s.since);
    else if (key == "lastKey")
      ok = Number(value, s.lastKey);
    else if (key == "where")
      s.where = value;
    else if (key == "console")
      s.console = value;
    else if (key == "page")
      s.page = value;
    else if (key == "pagedAt")
      ok = Number(value, s.pagedAt);
    if (!ok) return false;
  }
  if (!ended) return false;
  status = s;
  return true;
}

namespace {
// Whether byte n of NODES.LCK is locked by anyone, this process's other descriptions
// included (an open file description's lock query sees them, so a test in one process can
// ask it).
bool ByteLocked(int fd, int n) {
  // The query takes no lock. It asks as if for a write lock, which a lock of either kind would
  // block, and the kernel sets l_type to F_UNLCK when nothing is in the way.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = n;
  range.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}
}  // namespace

bool NodeRunning(const std::string& bbsDir, int n) {
  if (n < 1 || n > kMaxNode) return false;
  Fd fd;
  return OpenRegularFile(bbsDir + "NODES.LCK", O_RDONLY, fd) == ReadResult::ok && ByteLocked(fd.get(), n);
}

std::vector<int> RunningNodes(const std::string& bbsDir) {
  std::vector<int> running;
  // Opened without waiting and only as a regular file: a FIFO in its place holds no node.
  Fd fd;
  if (OpenRegularFile(bbsDir + "NODES.LCK", O_RDONLY, fd) != ReadResult::ok) return running;
  // A lock may lie past the end of the file, so even an empty NODES.LCK can hold all of these
  // bytes.
  for (int n = 1; n <= kMaxNode; ++n)
    if (ByteLocked(fd.get(), n)) running.push_back(n);
  return running;
}

std::vector<int> NodesWithStatus(const std::string& runDir) {
  std::vector<bool> found(kMaxNode + 1, false);
  if (DIR* d = opendir(runDir.c_str())) {
    while (const struct dirent* e = readdir(d)) {
      // node<N>.status exactly: N from 1 to 255 without leading zeros; the temporary files
      // beside the records (node<N>.status.XXXXXX) are passed over.
      const std::string name = e->d_name;
      const std::string prefix = "node", suffix = ".status";
      // The name must be longer than both parts together, so "node.status" is refused here and
      // digits[0] below has a character to look at.
      if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      int n = 0;
      // Without the test for a leading zero, node01.status would count as node 1.
      if (digits[0] == '0' || !Number(digits, n) || n < 1 || n > kMaxNode) continue;
      found[static_cast<size_t>(n)] = true;
    }
    closedir(d);
  }
  std::vector<int> nodes;
  for (int n = 1; n <= kMaxNode; ++n)
    if (found[static_cast<size_t>(n)]) nodes.push_back(n);
  return nodes;
}

}  // namespace bbshost
