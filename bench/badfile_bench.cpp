// Bad files under the real program: each case puts one file of a demo BBS (`bbshost demo`, a
// fresh copy a case) into a shape a failing disk or a hostile local user leaves behind: cut
// mid-entry, a FIFO, a sparse file of gigabytes. Then the path that reads that file runs as a
// person would start it: a `bbshost users` command, `bbshost run --module kalderus` with piped
// keys, or a telnet caller against `bbshost listen`. Measured for each: the CPU time (user +
// system) of the process that read the file, from wait4's rusage of a command, or from
// /proc/<pid>/stat of a listener's node process sampled until it ends; and the wall time until
// it answered. Beside the target: a node never uses more than 1 s of CPU on any single bad file.
// Each path also runs once on the demo as it is, to show what the path costs without a bad file.
// A process that does not end by its deadline is killed, and where it was blocked is said.
// Nothing is asserted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "live_node.h"

namespace {

using bench::Clock;
using bench::FreePort;
using bench::Ms;
using bench::RawTelnet;

constexpr char kSysop[] = "Sam Sysop";
constexpr char kSysopPassword[] = "demo";
// Generous: the target is a second of CPU; a path that has not answered in this long hangs.
constexpr int kDeadlineSeconds = 30;
constexpr double kTargetCpuSeconds = 1.0;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first line of a text, control bytes shown as \xHH, cut to `width` characters.
std::string FirstLine(const std::string& text, size_t width = 90) {
  std::string out;
  for (unsigned char c : text.substr(0, text.find('\n'))) {
    if (out.size() >= width) {
      out += "...";
      break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// --- the bad files

enum class Shape { asIs, cut, fifo, sparse, sparseTail };

struct BadFile {
  Shape shape = Shape::asIs;
  long long bytes = 0;  // cut: the size left; sparse: the size of a file of zeros; sparseTail:
                        // the size the file's own bytes are followed by zeros up to
};

// 1 GiB, 4 GB, 200 MB: in binary units where the size is one.
std::string Size(long long bytes) {
  char text[32];
  if (bytes % (1LL << 30) == 0)
    std::snprintf(text, sizeof text, "%lld GiB", bytes >> 30);
  else if (bytes % 1000000000 == 0)
    std::snprintf(text, sizeof text, "%lld GB", bytes / 1000000000);
  else
    std::snprintf(text, sizeof text, "%lld MB", bytes / 1000000);
  return text;
}

std::string Describe(const BadFile& f) {
  char text[96];
  switch (f.shape) {
    case Shape::asIs: return "as the demo has it";
    case Shape::cut: std::snprintf(text, sizeof text, "cut to %lld bytes", f.bytes); return text;
    case Shape::fifo: return "a FIFO";
    case Shape::sparse: return Size(f.bytes) + " of zeros (sparse)";
    case Shape::sparseTail: return "its lines + zeros to " + Size(f.bytes);
  }
  return "?";
}

// The file at path made into the bad file; "" when done, else why the case cannot run here.
std::string MakeBad(const std::string& path, const BadFile& f) {
  switch (f.shape) {
    case Shape::asIs: return "";
    case Shape::cut:
      return truncate(path.c_str(), f.bytes) == 0 ? "" : std::string("truncate: ") + std::strerror(errno);
    case Shape::fifo:
      unlink(path.c_str());
      return mkfifo(path.c_str(), 0600) == 0 ? "" : std::string("mkfifo: ") + std::strerror(errno);
    case Shape::sparse:
    case Shape::sparseTail: {
      if (f.shape == Shape::sparse) unlink(path.c_str());
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) return std::string("open: ") + std::strerror(errno);
      const int grown = ftruncate(fd, f.bytes);
      const int why = errno;
      close(fd);
      if (grown != 0)
        return "the file system cannot hold a sparse file of that size (ftruncate: " + std::string(std::strerror(why)) +
               ")";
      struct stat st {};
      // A file system without holes would have written every byte: say so rather than wait.
      if (stat(path.c_str(), &st) == 0 && st.st_blocks * 512LL > (64LL << 20))
        return "the file system does not keep the file sparse";
      return "";
    }
  }
  return "unknown shape";
}

// --- CPU of processes, from /proc

struct Cpu {
  double user = -1, system = -1;
  double total() const { return user < 0 ? -1 : user + system; }
};

// utime and stime of /proc/<pid>/stat in seconds; -1 when the process is gone.
Cpu ProcCpu(pid_t pid) {
  long long utime = -1, stime = -1;
  if (!bench::CpuTicks(pid, utime, stime)) return {};
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / tick, static_cast<double>(stime) / tick};
}

// Where a process waits: its kernel wait channel and the system call it is in.
std::string WhereBlocked(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/";
  std::string wchan = ReadText(base + "wchan");
  std::string syscall = ReadText(base + "syscall");
  syscall = syscall.substr(0, syscall.find(' '));
  std::string state = ReadText(base + "stat");
  const size_t paren = state.rfind(')');
  state = paren == std::string::npos ? "?" : state.substr(paren + 2, 1);
  return "state " + state + ", wchan " + (wchan.empty() ? "?" : wchan) + ", system call " +
         (syscall.empty() ? "?" : syscall.substr(0, syscall.find('\n')));
}

// A process and the processes it starts, sampled every 10 ms until stopped: the last CPU
// figure seen of each, so that a node's time is kept after it has ended.
class CpuSampler {
 public:
  explicit CpuSampler(pid_t parent) : parent_(parent), thread_([this] { loop(); }) {}
  ~CpuSampler() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Cpu parent() {
    std::lock_guard<std::mutex> held(lock_);
    return parent_cpu_;
  }
  // The child that used the most, and how many there were.
  Cpu largestChild(int* children = nullptr) {
    std::lock_guard<std::mutex> held(lock_);
    Cpu most{0, 0};
    for (const auto& [pid, cpu] : children_)
      if (cpu.total() > most.total()) most = cpu;
    if (children) *children = static_cast<int>(children_.size());
    return most;
  }
  std::vector<pid_t> liveChildren() const { return bench::ChildrenOf(parent_); }

 private:
  void loop() {
    while (!stop_) {
      sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sample();
  }
  void sample() {
    const Cpu p = ProcCpu(parent_);
    std::vector<std::pair<pid_t, Cpu>> seen;
    for (pid_t c : bench::ChildrenOf(parent_)) {
      const Cpu s = ProcCpu(c);
      if (s.total() >= 0) seen.emplace_back(c, s);
    }
    std::lock_guard<std::mutex> held(lock_);
    if (p.total() >= 0) parent_cpu_ = p;
    for (const auto& [pid, s] : seen)
      if (s.total() >= children_[pid].total()) children_[pid] = s;
  }
  pid_t parent_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  Cpu parent_cpu_{0, 0};
  std::map<pid_t, Cpu> children_;
  std::thread thread_;
};

// --- what a case measured

struct Figure {
  bool ran = false;
  std::string skipped;  // why it could not run here
  Cpu cpu;
  double wallSeconds = -1;
  bool hung = false;   // killed at its deadline
  std::string answer;  // what it said, or where it hung
  std::string extra;   // more to say on a line of its own
};

// --- a command, started and waited for

// argv with standard input from `input` (a file's bytes fed on a pipe), standard output and
// error into outPath; waited for with wait4 until the deadline, then killed.
Figure RunCommand(const std::vector<std::string>& argv, const std::string& input, const std::string& outPath) {
  Figure f;
  f.ran = true;
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    f.skipped = "pipe failed";
    return f;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  if (spawned != 0) {
    close(in[1]);
    f.skipped = std::string("cannot start: ") + std::strerror(spawned);
    return f;
  }
  // Keys as a person pipes them: all at once, then the end of the input.
  bench::WriteAll(in[1], input);
  close(in[1]);
  int status = 0;
  struct rusage ru {};
  const auto deadline = start + std::chrono::seconds(kDeadlineSeconds);
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &ru);
    if (done == pid) break;
    if (Clock::now() >= deadline) {
      f.hung = true;
      f.answer = WhereBlocked(pid);
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &ru);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  f.wallSeconds = Ms(Clock::now() - start) / 1000;
  f.cpu.user = static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6;
  f.cpu.system = static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
  if (!f.hung) {
    char code[32];
    std::snprintf(code, sizeof code, WIFEXITED(status) ? "exit %d" : "signal %d",
                  WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    f.answer = code;
    // Its first line, and its last when there are more: a command says what it did, then what
    // it could not.
    const std::string out = ReadText(outPath);
    const std::string said = FirstLine(out, 200);
    if (!said.empty()) f.answer += ": " + said;
    size_t lastStart = out.find_last_of('\n', out.empty() ? 0 : out.size() - 2);
    lastStart = lastStart == std::string::npos ? 0 : lastStart + 1;
    if (lastStart > 0 && lastStart < out.size()) f.answer += " ... " + FirstLine(out.substr(lastStart), 200);
  }
  char peak[64];
  std::snprintf(peak, sizeof peak, "peak memory %.1f MB", static_cast<double>(ru.ru_maxrss) / 1024);
  f.extra = peak;
  return f;
}

// --- a telnet caller and the listener

// `bbshost listen --dir DIR --port P --nodes 1-2` with its output in DIR/listen.out.
class Listener {
 public:
  ~Listener() { stop(2); }
  bool start(const std::string& dir, std::string& why) {
    port_ = FreePort();
    const std::string out = dir + "listen.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string port = std::to_string(port_);
    std::vector<std::string> argv = {BBSHOST_PROGRAM, "listen", "--dir", dir, "--port", port, "--nodes", "1-2"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, BBSHOST_PROGRAM, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      why = std::string("cannot start bbshost listen: ") + std::strerror(spawned);
      return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      if (ReadText(out).find("listening on") != std::string::npos) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why = "bbshost listen ended: " + FirstLine(ReadText(out));
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "bbshost listen did not say it listens within 10 s: " + FirstLine(ReadText(out));
    return false;
  }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  // SIGTERM, as a service manager stops it; the seconds it took to end, or -1 when it did not
  // within `seconds` (then it is killed).
  double stop(int seconds) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const auto start = Clock::now();
    int status = 0;
    double took = -1;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        took = Ms(Clock::now() - start) / 1000;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (took < 0) {
      // The nodes too: they would be left without their listener.
      for (pid_t c : bench::ChildrenOf(pid_)) kill(c, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return took;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

enum class Walk {
  unknownName,   // an unknown name typed: the new-user question
  registration,  // a new user through the questionnaire to the main menu
  logIn,         // the sysop logs in; the listener stopped while the caller is on
};

// A telnet caller's walk against a listener on dir. The CPU figure is the node process's (the
// most any node used, sampled until it ended), the wall time until the walk's answer came.
Figure TelnetWalk(const std::string& dir, Walk walk) {
  Figure f;
  f.ran = true;
  Listener listener;
  std::string why;
  if (!listener.start(dir, why)) {
    f.answer = why;
    return f;
  }
  CpuSampler cpu(listener.pid());
  RawTelnet c;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(kDeadlineSeconds);
  bool answered = false;
  std::string step;
  auto expect = [&](const char* word, const std::string& reply) {
    step = word;
    if (c.waitFor({word}, deadline) != 0) return false;
    if (!reply.empty()) c.send(reply);
    return true;
  };
  // From an address of its own each walk: the listener's brake counts callers by address.
  static int next = 10;
  if (!c.connect("127.0.0." + std::to_string(next++), listener.port())) {
    f.answer = "cannot connect";
    return f;
  }
  switch (walk) {
    case Walk::unknownName: {
      if (!expect("Your name:", "Nobody Known Here\r\n")) break;
      const auto typed = Clock::now();
      answered = expect("Are you a new user?", "");
      f.wallSeconds = Ms(Clock::now() - typed) / 1000;
      if (answered) f.answer = "asked: Are you a new user?";
      break;
    }
    case Walk::registration: {
      const std::string enter = "\r\n";
      answered = expect("Your name:", "Fresh Caller" + enter) && expect("Are you a new user?", "y") &&
                 expect("Choose a password", "secret1" + enter) && expect("once more", "secret1" + enter) &&
                 expect("Your city", "Tromso" + enter) && expect("Your choice:", "a");
      for (const char* question : {"hear of this BBS", "modem", "areas interest", "run a BBS"})
        answered = answered && expect(question, std::string("About ") + question + enter);
      answered = answered && expect("Does it look right?", "y") && expect("Main menu", "");
      f.wallSeconds = Ms(Clock::now() - start) / 1000;
      if (answered) f.answer = "registered, at the main menu (wall: the whole walk)";
      break;
    }
    case Walk::logIn: {
      answered = expect("Your name:", std::string(kSysop) + "\r\n") &&
                 expect("Password:", std::string(kSysopPassword) + "\r\n") && expect("Does it look right?", "y") &&
                 expect("Your choice:", "");
      f.wallSeconds = Ms(Clock::now() - start) / 1000;
      if (answered) f.answer = "logged in, at the menu (wall: the whole log-in)";
      break;
    }
  }
  if (!answered) {
    f.hung = Clock::now() >= deadline;
    f.wallSeconds = Ms(Clock::now() - start) / 1000;
    for (pid_t node : cpu.liveChildren()) f.extra += "node " + std::to_string(node) + ": " + WhereBlocked(node) + "; ";
    f.answer = std::string(f.hung ? "no " : "the line closed before ") + "\"" + step +
               "\"; last bytes: " + FirstLine(c.text().substr(c.text().size() > 120 ? c.text().size() - 120 : 0), 200);
  }
  double stopped = -1;
  if (walk == Walk::logIn) {
    // With the caller still on: its node ends the session, then the listener ends.
    stopped = listener.stop(10);
    c.hangUp();
  } else {
    c.hangUp();
    // The node ends with its caller; its last CPU figure is what counts.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!cpu.liveChildren().empty() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!cpu.liveChildren().empty()) f.extra += "a node still ran 10 s after its caller hung up; ";
    stopped = listener.stop(10);
  }
  cpu.stop();
  int nodes = 0;
  f.cpu = cpu.largestChild(&nodes);
  char text[160];
  if (stopped >= 0)
    std::snprintf(text, sizeof text, "%d node process(es); the listener used %.2f s CPU and ended %.2f s after SIGTERM",
                  nodes, cpu.parent().total(), stopped);
  else
    std::snprintf(text, sizeof text,
                  "%d node process(es); the listener used %.2f s CPU and did NOT end within 10 s of SIGTERM", nodes,
                  cpu.parent().total());
  f.extra += text;
  // What the listener said besides that it listens: a file it cannot use is said there.
  std::istringstream said(ReadText(dir + "listen.out"));
  int lines = 0;
  for (std::string line; std::getline(said, line) && lines < 2;)
    if (line.find("listening on") == std::string::npos) {
      f.extra += "\n      listener said: " + FirstLine(line, 150);
      ++lines;
    }
  return f;
}

// --- the cases

enum class Path { loginName, history, revert, validate, editor, registration, logIn };

const char* PathName(Path p) {
  switch (p) {
    case Path::loginName: return "telnet: an unknown name at the log-in";
    case Path::history: return "bbshost users history 2";
    case Path::revert: return "bbshost users revert 2 --last";
    case Path::validate: return "bbshost users validate 2 --template 1";
    case Path::editor: return "bbshost run --module kalderus, keys \\r q";
    case Path::registration: return "telnet: a new user's registration";
    case Path::logIn: return "telnet: the sysop logs in, SIGTERM";
  }
  return "?";
}

struct Case {
  const char* file;  // relative to the BBS directory
  BadFile bad;
  Path path;
};

constexpr long long kGB = 1000LL * 1000 * 1000;
constexpr long long kGiB = 1LL << 30;

// A control run of each path on the demo as it is comes first; then the bad files.
const Case kCases[] = {
    {"UsersIdx.Bbs", {Shape::asIs, 0}, Path::loginName},
    {"UsersIdx.Bbs", {Shape::cut, 2001}, Path::loginName},

    {"UserHist.Log", {Shape::asIs, 0}, Path::history},
    {"UserHist.Log", {Shape::fifo, 0}, Path::history},
    {"UserHist.Log", {Shape::sparse, kGiB}, Path::history},
    {"UserHist.Log", {Shape::sparseTail, kGiB}, Path::history},
    {"UserHist.Log", {Shape::asIs, 0}, Path::revert},
    {"UserHist.Log", {Shape::fifo, 0}, Path::revert},
    {"UserHist.Log", {Shape::sparse, kGiB}, Path::revert},
    {"UserHist.Log", {Shape::sparseTail, kGiB}, Path::revert},

    {"VALIDATE.001", {Shape::asIs, 0}, Path::validate},
    {"VALIDATE.001", {Shape::fifo, 0}, Path::validate},
    {"VALIDATE.001", {Shape::sparse, 200 * 1000 * 1000}, Path::validate},
    {"VALIDATE.001", {Shape::sparseTail, 200 * 1000 * 1000}, Path::validate},

    {"KALDERUS.TPL", {Shape::asIs, 0}, Path::editor},
    {"KALDERUS.TPL", {Shape::fifo, 0}, Path::editor},

    {"ANSWERS/NEWUSER.ASW", {Shape::asIs, 0}, Path::registration},
    // Just under what the index's 32-bit offsets reach, and just over it.
    {"ANSWERS/NEWUSER.ASW", {Shape::sparseTail, 4 * kGB}, Path::registration},
    {"ANSWERS/NEWUSER.ASW", {Shape::sparseTail, 4 * kGiB}, Path::registration},
    {"ANSWERS/NEWUSER.ASW", {Shape::fifo, 0}, Path::registration},

    {"bbshost.log", {Shape::asIs, 0}, Path::logIn},
    {"bbshost.log", {Shape::fifo, 0}, Path::logIn},
};

Figure RunCase(const Case& c, const std::string& dir) {
  Figure f;
  const std::string file = dir + c.file;
  f.skipped = MakeBad(file, c.bad);
  if (!f.skipped.empty()) return f;
  if (std::string(c.file) == "ANSWERS/NEWUSER.ASW" && c.bad.shape != Shape::fifo) {
    // The index made from the answers as they are, and left newer than the answer file: a
    // registration may add to it instead of reading the answers again.
    const std::string index = dir + "ANSWERS/NEWUSER.IDX";
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 60;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, file.c_str(), times, 0);
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr);
    utimensat(AT_FDCWD, index.c_str(), times, 0);
  }
  const std::string out = dir + "command.out";
  switch (c.path) {
    case Path::history: return RunCommand({BBSHOST_PROGRAM, "users", "history", "2", "--dir", dir}, "", out);
    case Path::revert: return RunCommand({BBSHOST_PROGRAM, "users", "revert", "2", "--last", "--dir", dir}, "", out);
    case Path::validate:
      return RunCommand({BBSHOST_PROGRAM, "users", "validate", "2", "--template", "1", "--dir", dir}, "", out);
    case Path::editor: {
      Figure e = RunCommand({BBSHOST_PROGRAM, "run", "--dir", dir, "--module", "kalderus"}, "\rq", out);
      // The editor's screens are no answer to print: only how it ended.
      if (!e.hung) e.answer = e.answer.substr(0, e.answer.find(':'));
      return e;
    }
    case Path::loginName: return TelnetWalk(dir, Walk::unknownName);
    case Path::registration: return TelnetWalk(dir, Walk::registration);
    case Path::logIn: return TelnetWalk(dir, Walk::logIn);
  }
  return f;
}

// text with the case's BBS directory written as DIR/, so that a line says what it says in a line.
std::string Relative(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "DIR/");
  return text;
}

// The lines of the BBS's log that name the file (its base name), at most `most` of them; none
// when the log is not a regular file (reading a FIFO would wait for a writer).
std::vector<std::string> LogLinesNaming(const std::string& dir, const std::string& file, size_t most) {
  std::vector<std::string> found;
  struct stat st {};
  if (lstat((dir + "bbshost.log").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return found;
  const std::string base = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  std::istringstream log(ReadText(dir + "bbshost.log"));
  for (std::string line; std::getline(log, line);)
    if (line.find(base) != std::string::npos) {
      if (found.size() == most) found.erase(found.begin());
      found.push_back(FirstLine(Relative(line, dir), 150));
    }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  // A word of a case's line (a file name, "FIFO", "GiB") runs only the cases that hold it.
  const std::string only = argc > 1 ? argv[1] : "";
  signal(SIGPIPE, SIG_IGN);
  const auto benchStart = Clock::now();
  bench::TempDir root;
  // One demo, made once: a record-2 change gives the history a line to show and to revert;
  // every case then runs in a copy of its own.
  const std::string demo = root.path + "demo/";
  if (!Run(std::string(BBSHOST_PROGRAM) + " demo " + Quoted(demo) + " >/dev/null") ||
      !Run(std::string(BBSHOST_PROGRAM) + " users set 2 city=Leeds --dir " + Quoted(demo) + " >/dev/null")) {
    std::fprintf(stderr, "cannot make the demo BBS in %s\n", demo.c_str());
    return 1;
  }
  std::printf("bad files on the demo BBS, a fresh copy a case; target: <= %.0f s of CPU on any single bad file\n",
              kTargetCpuSeconds);
  std::printf(
      "(the first case of each path runs on the demo as it is; CPU of the process that read the file,\n"
      " user + system: a command's from wait4, a node's from /proc in clock ticks; a deadline of %d s)\n",
      kDeadlineSeconds);

  double largest = 0;
  std::string largestCase;
  int n = 0, over = 0, hung = 0;
  const char* lastPath = nullptr;
  for (const Case& c : kCases) {
    const std::string label = std::string(c.file) + " " + Describe(c.bad);
    if (!only.empty() && (label + " " + PathName(c.path)).find(only) == std::string::npos) continue;
    const std::string dir = root.path + "case" + std::to_string(++n) + "/";
    if (!Run("cp -a " + Quoted(demo) + " " + Quoted(dir))) {
      std::fprintf(stderr, "cannot copy the demo to %s\n", dir.c_str());
      return 1;
    }
    if (lastPath != PathName(c.path)) std::printf("\n%s\n", PathName(c.path));
    lastPath = PathName(c.path);
    std::fflush(stdout);
    Figure f = RunCase(c, dir);
    f.answer = Relative(f.answer, dir);
    f.extra = Relative(f.extra, dir);
    if (!f.skipped.empty()) {
      std::printf("  %-52s skipped: %s\n", label.c_str(), f.skipped.c_str());
    } else {
      char cpu[80], wall[48];
      if (f.cpu.total() < 0)
        std::snprintf(cpu, sizeof cpu, "CPU ?");
      else
        std::snprintf(cpu, sizeof cpu, "CPU %6.3f s (%.2f user %.2f sys)", f.cpu.total(), f.cpu.user, f.cpu.system);
      if (f.hung)
        std::snprintf(wall, sizeof wall, "did not end within %d s", kDeadlineSeconds);
      else
        std::snprintf(wall, sizeof wall, "wall %6.3f s", f.wallSeconds);
      const bool bad = c.bad.shape != Shape::asIs;
      const bool beyond = f.cpu.total() > kTargetCpuSeconds || f.hung;
      std::printf("  %-52s %s  %s  %s\n", label.c_str(), cpu, wall,
                  !bad     ? ""
                  : beyond ? "OVER the target of 1 s"
                           : "(target <= 1 s)");
      std::printf("      %s\n", f.answer.c_str());
      if (!f.extra.empty()) std::printf("      %s\n", f.extra.c_str());
      if (bad)
        for (const std::string& line : LogLinesNaming(dir, c.file, 2)) std::printf("      log: %s\n", line.c_str());
      if (bad) {
        if (f.hung) ++hung;
        if (f.cpu.total() > kTargetCpuSeconds) ++over;
        if (f.cpu.total() > largest) {
          largest = f.cpu.total();
          largestCase = label + ", " + PathName(c.path);
        }
      }
    }
    std::fflush(stdout);
    // The big files go as soon as their case is done.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::printf("\nlargest CPU on one bad file: %.3f s (%s)   target <= %.0f s; %d over it, %d did not end\n", largest,
              largestCase.c_str(), kTargetCpuSeconds, over, hung);
  std::printf("whole run: %.1f s\n", Ms(Clock::now() - benchStart) / 1000);
  return 0;
}
