// For the benchmarks that talk to the node as a caller does: a BBS directory with many users,
// written with the node's own code, and `bbshost run --dir DIR --module kalderus` on it with its
// standard input and output on pipes (no terminal: the node takes the caller from them), every
// byte it sends read back with the time it arrived.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bbshost/app/demo.h"
#include "bbshost/store/user_file.h"
#include "bbshost/store/user_index_file.h"
#include "host/user_record.h"

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The value at rank ceil(p * n) of the sorted values: p 0.5 the median, 0.99 the 99th percentile.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// The last user of every board: nobody else's name comes near it.
constexpr char kLastName[] = "Zebedee Quartermaine";
// Close to the last user's name, and to nobody else's, but not an exact name: the index pass
// misses it and the record pass runs to the last record.
constexpr char kCloseToLast[] = "Zebedee Quartermain";

// A directory of its own, removed with everything in it when the object goes: under
// $KALDERUS_BENCH_DIR when that is set (scripts/bench sets it to a folder it removes at the end,
// should a benchmark be stopped half-way), else under /tmp.
struct TempDir {
  std::string path;  // ends in '/'
  TempDir() {
    const char* base = std::getenv("KALDERUS_BENCH_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kalderus-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::perror(("mkdtemp " + tmpl).c_str());
      std::exit(1);
    }
    path = tmpl + "/";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Free bytes for an unprivileged writer on the file system that holds path.
inline long long FreeBytes(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

// What a board of that many users takes on disk: the user file and its index.
inline long long BoardBytes(int users) { return static_cast<long long>(users) * (USER_RECORD_SIZE + 8); }

// A demo BBS in dir (bbshost demo), its user file then grown to `users` records: the demo's
// own first, then callers made from them under names of their own, the last one kLastName;
// then UsersIdx.Bbs rebuilt from the file as bbshost reindex does. Records are appended through
// the node's UserFile, the index written by its WriteUserIndex. false with a message on stderr.
inline bool WriteBoard(const std::string& dir, int users) {
  std::string error;
  if (!bbshost::WriteDemoSystem(dir, error)) {
    std::fprintf(stderr, "cannot write the demo BBS in %s: %s\n", dir.c_str(), error.c_str());
    return false;
  }
  static const char* const kFirst[] = {"Anna",   "Bert",  "Carla", "Dirk",  "Els",     "Frank", "Greet", "Henk",
                                       "Ingrid", "Joost", "Karel", "Lotte", "Maarten", "Nel",   "Otto",  "Pim"};
  static const char* const kLast[] = {"Jansen", "de Vries", "van Dijk", "Bakker",   "Visser", "Smit",
                                      "Meijer", "de Boer",  "Mulder",   "de Groot", "Bos",    "Vos"};
  const bbshost::UserFile file(dir + "Users.Bbs");
  const int demoUsers = file.count();
  if (demoUsers < 3 || users < demoUsers + 1) {
    std::fprintf(stderr, "the demo BBS has %d users; a board of %d cannot be made from it\n", demoUsers, users);
    return false;
  }
  std::vector<UserRecord> models(static_cast<size_t>(demoUsers));
  for (int n = 0; n < demoUsers; ++n)
    if (!file.read(n, models[static_cast<size_t>(n)])) {
      std::fprintf(stderr, "cannot read record %d of the demo BBS\n", n);
      return false;
    }
  for (int n = demoUsers; n < users; ++n) {
    // The sysop's and the new caller's records (0 and 1) stay the only ones of their kind.
    UserRecord u = models[static_cast<size_t>(2 + n % (demoUsers - 2))];
    std::memset(u.name, 0, sizeof u.name);
    if (n == users - 1)
      std::snprintf(u.name, sizeof u.name, "%s", kLastName);
    else
      std::snprintf(u.name, sizeof u.name, "%s %s %d", kFirst[n % 16], kLast[(n / 16) % 12], n);
    if (!file.write(n, u)) {
      std::fprintf(stderr, "cannot write record %d of %sUsers.Bbs\n", n, dir.c_str());
      return false;
    }
  }
  if (!bbshost::WriteUserIndex(dir + "Users.Bbs", dir + "UsersIdx.Bbs")) {
    std::fprintf(stderr, "cannot write %sUsersIdx.Bbs\n", dir.c_str());
    return false;
  }
  return true;
}

// One read of the whole file from start to end with read(2) in 128 KiB blocks, into a buffer
// on a page: the kernel copies into one off a 32-byte boundary several times slower.
inline Clock::duration SequentialRead(const std::string& path, long long& bytes) {
  alignas(4096) static char buffer[128 * 1024];
  bytes = 0;
  const auto start = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Clock::duration::zero();
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes += got;
  close(fd);
  return Clock::now() - start;
}

// The best of a few reads of a file already in the page cache (one read first to make sure).
inline double BestSequentialReadMs(const std::string& path, int reads, long long& bytes) {
  SequentialRead(path, bytes);
  Clock::duration best = Clock::duration::max();
  for (int i = 0; i < reads; ++i) best = std::min(best, SequentialRead(path, bytes));
  return Ms(best);
}

// The end of what a line received, control bytes shown as \x1b and the like: for a failure.
inline std::string Tail(const std::string& text, size_t bytes = 400) {
  std::string out;
  for (unsigned char c : text.substr(text.size() > bytes ? text.size() - bytes : 0)) {
    char hex[8];
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// Bytes read from a descriptor, kept with the times they arrived. What a read brings goes
// through received(), which keeps it as it is; a line with a protocol of its own (telnet)
// keeps only its data bytes, and only those count as an arrival.
class TimedInput {
 public:
  struct Arrival {
    Clock::time_point at;
    size_t end;  // the size of text() after this read
  };

  TimedInput() = default;
  TimedInput(const TimedInput&) = delete;
  TimedInput& operator=(const TimedInput&) = delete;
  virtual ~TimedInput() = default;

  const std::string& text() const { return text_; }
  const std::vector<Arrival>& arrivals() const { return arrivals_; }
  bool ended() const { return eof_; }

  // Waits until something arrives, at the latest until `until`, and reads it all. false when
  // nothing came (or the input ended).
  bool readOnce(Clock::time_point until) {
    if (eof_ || in_ < 0) return false;
    const auto now = Clock::now();
    const int timeout =
        now >= until ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    struct pollfd p {};
    p.fd = in_;
    p.events = POLLIN;
    const int ready = poll(&p, 1, timeout);
    const auto at = Clock::now();
    if (ready <= 0) return false;
    const size_t before = text_.size();
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = read(in_, buffer, sizeof buffer);
      if (n > 0) {
        received(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) eof_ = true;
      break;
    }
    if (text_.size() == before) return false;
    arrivals_.push_back({at, text_.size()});
    return true;
  }

  // Reads until marker is in the text from offset `from` on; false at the deadline.
  bool waitFor(std::string_view marker, size_t from, Clock::time_point deadline) {
    while (text_.find(marker, std::min(from, text_.size())) == std::string::npos) {
      if (Clock::now() >= deadline || eof_) return false;
      readOnce(deadline);
    }
    return true;
  }

  // Reads until nothing has arrived for quietMs after the last arrival (or after now, when
  // nothing arrives at all); the time of the last arrival in that stretch, or now's when none.
  Clock::time_point waitQuiet(int quietMs, Clock::time_point deadline) {
    const auto quiet = std::chrono::milliseconds(quietMs);
    const size_t before = arrivals_.size();
    auto last = Clock::now();
    while (!eof_) {
      const auto until = std::min(last + quiet, deadline);
      if (!readOnce(until)) {
        // Only telnet commands came: the quiet has not yet been kept.
        if (Clock::now() < until) continue;
        break;
      }
      last = arrivals_.back().at;
      if (last >= deadline) break;
    }
    return arrivals_.size() > before ? arrivals_.back().at : last;
  }

  // Waits for the first byte after now, then for quietMs of silence: a screen the other side
  // sends on one input. false when nothing came before the deadline.
  bool waitResponse(int quietMs, Clock::time_point deadline) {
    const size_t before = text_.size();
    while (text_.size() == before) {
      if (Clock::now() >= deadline || eof_) return false;
      readOnce(deadline);
    }
    waitQuiet(quietMs, deadline);
    return true;
  }

 protected:
  // The descriptor read from, made non-blocking here.
  void readFrom(int fd) {
    in_ = fd;
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  void closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  int input() const { return in_; }
  virtual void received(const char* bytes, size_t size) { text_.append(bytes, size); }
  void keep(const char* bytes, size_t size) { text_.append(bytes, size); }

 private:
  int in_ = -1;
  bool eof_ = false;
  std::string text_;
  std::vector<Arrival> arrivals_;
};

// A child process with its standard input and output on pipes; what it writes is kept with
// the times it arrived.
class Child : public TimedInput {
 public:
  Child() = default;
  ~Child() override { stop(); }

  // errorPath takes the child's standard error (/dev/null when empty).
  bool start(const std::vector<std::string>& argv, const std::string& errorPath = "") {
    signal(SIGPIPE, SIG_IGN);  // a child that is gone shows as a failed write
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.empty() ? "/dev/null" : errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The environment as it is, without the screen dump that tests ask the node for.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "BBSHOST_SCREEN_DUMP=", 20) != 0) env.push_back(*e);
    env.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    readFrom(out[0]);
    if (spawned != 0) {
      pid_ = -1;
      std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), std::strerror(spawned));
      return false;
    }
    return true;
  }

  pid_t pid() const { return pid_; }

  bool send(std::string_view bytes) { return WriteAll(toChild_, bytes); }

  // Ends the child: its input closes (a caller who hangs up), what it still writes is read,
  // and it is waited for; SIGTERM to its pid when it takes longer than a few seconds.
  int stop() {
    if (pid_ <= 0) return -1;
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!ended() && Clock::now() < deadline) readOnce(deadline);
    if (!ended()) kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    closeInput();
    return status;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
};

// A number from /proc/<pid>/<file>: a field of "status" in kB ("VmHWM"), of "io" in calls or
// bytes ("syscw": write calls of every kind so far); -1 when it cannot be read.
inline long long ProcField(pid_t pid, const char* file, const char* field) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
  std::FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long long value = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      value = std::strtoll(line + length + 1, nullptr, 10);
      break;
    }
  std::fclose(f);
  return value;
}

// The resident kB of a process's mappings of shared libraries (paths with ".so" in them,
// the modules among them), from /proc/<pid>/smaps; -1 when it cannot be read.
inline long long SharedLibraryRssKb(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/smaps", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[512];
  long long kb = 0;
  bool library = false;
  while (std::fgets(line, sizeof line, f)) {
    long long value = 0;
    unsigned long long from = 0, to = 0;
    // A mapping's first line starts with its address range; its fields follow, one a line.
    if (std::sscanf(line, "%llx-%llx ", &from, &to) == 2)
      library = std::strstr(line, ".so") != nullptr;
    else if (library && std::sscanf(line, "Rss: %lld kB", &value) == 1)
      kb += value;
  }
  std::fclose(f);
  return kb;
}

// bbshost on a board, in the user editor, its title screen passed: the editor's main screen
// with the sysop's record is on the caller's side.
class LiveEditor {
 public:
  // node: the node number to run as (--node), 0 for BBSHOST.CFG's.
  bool start(const std::string& dir, int node = 0) {
    dir_ = dir;
    std::vector<std::string> argv = {BBSHOST_PROGRAM, "run", "--dir", dir, "--module", "kalderus"};
    if (node > 0) argv.insert(argv.end(), {"--node", std::to_string(node)});
    if (!node_.start(argv, dir + "bbshost.stderr")) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // The title screen, whole: it waits for Enter.
    if (!node_.waitFor("The Kalderus Remote User Editor.", 0, deadline)) return fail("the title screen never came");
    node_.waitQuiet(50, deadline);
    if (!node_.send("\r") || !node_.waitResponse(50, deadline)) return fail("the editor's main screen never came");
    return true;
  }

  Child& line() { return node_; }
  int stop() { return node_.stop(); }

  bool fail(const char* what) {
    std::fprintf(stderr, "bbshost on %s: %s\n", dir_.c_str(), what);
    std::string error;
    if (std::FILE* f = std::fopen((dir_ + "bbshost.stderr").c_str(), "r")) {
      char buffer[512];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) error.append(buffer, n);
      std::fclose(f);
    }
    if (!error.empty()) std::fprintf(stderr, "its standard error:\n%s\n", error.c_str());
    return false;
  }

 private:
  std::string dir_;
  Child node_;
};

// A TCP port on loopback that nobody listens on just now.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// A telnet caller without a terminal, from a loopback address of its own: it refuses every
// option, so the node's negotiation ends at once, and keeps the plain text it gets.
class RawTelnet {
 public:
  RawTelnet() = default;
  RawTelnet(const RawTelnet&) = delete;
  RawTelnet& operator=(const RawTelnet&) = delete;
  ~RawTelnet() { hangUp(); }
  bool connect(const std::string& from, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in source {
    }, to{};
    source.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || bind(fd_, reinterpret_cast<struct sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd_, reinterpret_cast<struct sockaddr*>(&to), sizeof to) != 0) {
      hangUp();
      return false;
    }
    int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return true;
  }
  void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until the text after what was found last holds one of the words (its index), the
  // line closes (-1) or the deadline passes (-2).
  int waitFor(std::initializer_list<const char*> words, Clock::time_point deadline) {
    int found = -1;
    const int read = readUntil(
        [&] {
          int i = 0;
          for (const char* w : words) {
            if (const size_t at = text_.find(w, seen_); at != std::string::npos) {
              seen_ = at + std::strlen(w);
              found = i;
              return true;
            }
            ++i;
          }
          return false;
        },
        deadline);
    return read == 0 ? found : read;
  }
  int waitFor(std::initializer_list<const char*> words, double seconds) {
    return waitFor(words, Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  }
  // Reads until the text holds at least size bytes (an echo awaited); false when the line
  // closes or the deadline passes first.
  bool waitForSize(size_t size, Clock::time_point deadline) {
    return readUntil([&] { return text_.size() >= size; }, deadline) == 0;
  }
  bool closed() {
    pollfd p{fd_, POLLIN, 0};
    while (!closed_ && fd_ >= 0 && poll(&p, 1, 0) > 0) take();
    return closed_;
  }
  const std::string& text() const { return text_; }
  void hangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  // Reads until done() holds (0), the line closes (-1) or the deadline passes (-2).
  template <class Done>
  int readUntil(Done done, Clock::time_point deadline) {
    for (;;) {
      if (done()) return 0;
      if (closed_ || fd_ < 0) return -1;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return -2;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) > 0) take();
    }
  }
  void take() {
    unsigned char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = buffer[i];
      if (iac_ == 1) {  // the verb after IAC
        verb_ = c;
        iac_ = (c >= 251 && c <= 254) ? 2 : c == 250 ? 3 : 0;
        continue;
      }
      if (iac_ == 2) {  // the option: refused
        const unsigned char answer[3] = {255, static_cast<unsigned char>(verb_ == 251 || verb_ == 252 ? 254 : 252), c};
        (void)!::send(fd_, answer, 3, MSG_NOSIGNAL);
        iac_ = 0;
        continue;
      }
      if (iac_ == 3) {  // a subnegotiation: skipped to IAC SE
        if (c == 255) iac_ = 4;
        continue;
      }
      if (iac_ == 4) {
        iac_ = c == 240 ? 0 : 3;
        continue;
      }
      if (c == 255) {
        iac_ = 1;
        continue;
      }
      text_ += static_cast<char>(c);
    }
  }
  int fd_ = -1;
  bool closed_ = false;
  int iac_ = 0;
  unsigned char verb_ = 0;
  std::string text_;
  size_t seen_ = 0;
};

// The user and system CPU time of a process in clock ticks (utime and stime of
// /proc/<pid>/stat); false when the process is gone.
inline bool CpuTicks(pid_t pid, long long& user, long long& system) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return false;
  std::istringstream fields(text.substr(paren + 1));
  std::string f;
  user = system = -1;
  // From field 3 (the state) on; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && (fields >> f); ++n) {
    if (n == 14) user = std::atoll(f.c_str());
    if (n == 15) system = std::atoll(f.c_str());
  }
  return user >= 0 && system >= 0;
}

// The processes whose parent is pid, from /proc.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (struct dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(text.substr(paren + 1));
    std::string state;
    long ppid = 0;
    if (fields >> state >> ppid && ppid == parent) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

// `bbshost listen` as a service on a board, a node process for each caller.
class Listener {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { stop(); }

  // bbshost listen --dir dir --port P [--ssh-port S] --nodes nodes, on ports that were free a
  // moment ago; started once it says it listens.
  bool start(const std::string& dir, const std::string& nodes, bool ssh) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      sshPort_ = ssh ? FreePort() : -1;
      if (port_ <= 0 || (ssh && (sshPort_ <= 0 || sshPort_ == port_))) continue;
      const std::string errors = dir + "listen.stderr";
      std::vector<std::string> argv = {BBSHOST_PROGRAM, "listen", "--dir", dir, "--port", std::to_string(port_)};
      if (ssh) argv.insert(argv.end(), {"--ssh-port", std::to_string(sshPort_)});
      argv.insert(argv.end(), {"--nodes", nodes});
      if (!service_.start(argv, errors)) return false;
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < deadline && !service_.ended()) {
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (said.find("listening on") != std::string::npos) return true;
        service_.readOnce(Clock::now() + std::chrono::milliseconds(20));
      }
      std::ifstream in(errors);
      std::fprintf(stderr, "bbshost listen did not start on port %d:\n%s\n", port_,
                   std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).c_str());
      stop();
    }
    return false;
  }
  int port() const { return port_; }
  int sshPort() const { return sshPort_; }
  pid_t pid() const { return service_.pid(); }
  std::vector<pid_t> nodes() const { return ChildrenOf(service_.pid()); }

  // The node process that is not among `before`, once there is one.
  pid_t newNode(const std::vector<pid_t>& before) const {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      for (pid_t p : nodes())
        if (std::find(before.begin(), before.end(), p) == before.end()) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // Waits until no node process is left; false after seconds.
  bool waitNoNodes(int seconds) const {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!nodes().empty())
      if (Clock::now() >= deadline)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }
  // SIGTERM, as a service manager stops it: its nodes end their sessions, then it ends.
  void stop() {
    if (service_.pid() > 0) kill(service_.pid(), SIGTERM);
    service_.stop();
  }

 private:
  Child service_;
  int port_ = -1, sshPort_ = -1;
};

}  // namespace bench
