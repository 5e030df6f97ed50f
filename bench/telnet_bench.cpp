// Callers over telnet and SSH: `bbshost listen --nodes 1-8 --ssh-port P` as a service on a board
// of 100,000 users, a node process for each caller, and clients of this program's own on
// loopback TCP that log in as the sysop, press K for the user editor and page with "6" (next
// record) one key at a time; for SSH, OpenSSH's own client (its password typed by sshpass) on
// pipes of this program. Measured:
// - one log-in over telnet, from the caller's node process seen to the last byte of the menu
//   (each answer sent whole, as a line); over SSH, from the client's start to the same;
// - K and Enter to the editor: from each key's write to the last byte of its screen, added
//   (the 50 ms of quiet that tells a screen has ended is not counted);
// - keystroke ("6") to the last byte of its screen for one caller, over telnet and over SSH in
//   turn, beside the same keys through `bbshost run --module kalderus` on pipes, a cat round
//   trip and a loopback TCP echo; the last byte is the last one before quietMs of quiet;
// - the same for 8 callers paging at once, with the wall time from the first key to the last
//   screen of every caller;
// - the CPU time a node process takes while its caller is idle, at the menu and in the editor.
// Nothing is asserted. The log-in typed key by key against whole lines, and 64 callers at once,
// are logins_bench's.
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <thread>

#include "live_node.h"
#include "telnet_line.h"

namespace {

using bench::Clock;
using bench::ConnectLoopback;
using bench::EnterEditor;
using bench::Fail;
using bench::FreePort;
using bench::kSysopName;
using bench::kSysopPassword;
using bench::Listener;
using bench::LogIn;
using bench::Ms;
using bench::Percentile;
using bench::SendAll;
using bench::TelnetLine;

constexpr int kBoard = 100000;
constexpr int kKeys = 1000;
constexpr int kCallers = 8;
// A key's screen has ended once the line has been quiet this long; then the next key goes. The
// node sends a key's screen in one write when it waits for the next key, so its bytes arrive
// together; the largest gap inside a screen is reported to show the quiet is long enough.
// 10 ms keeps the run under a minute; `telnet_bench --quiet 60` paces the keys as key_bench does.
int quietMs = 10;
// Bytes further apart than this are separate bursts, written separately by the node.
constexpr double kBurstGapMs = 2;
constexpr int kIdleSeconds = 3;

// An SSH caller is logged in by the client: from the terminal check to the host's menu.
// menuEnd, when given, gets the time the menu's last byte came.
bool LogInOverSsh(bench::Child& line, Clock::time_point* menuEnd = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  if (!line.waitFor("Does it look right?", 0, deadline)) return Fail(line, "no terminal check over SSH");
  const size_t from = line.text().size();
  if (!line.send("\r") || !line.waitFor("Your choice: ", from, deadline)) return Fail(line, "no main menu");
  const auto end = line.waitQuiet(50, deadline);
  if (menuEnd) *menuEnd = end;
  return true;
}

// --- timing keys

struct KeyFigures {
  std::vector<double> keyMs;
  int oneBurst = 0;     // screens that came in one burst
  double maxGapMs = 0;  // the largest gap between two reads of one screen
};

// One "6": the time from its write to the last byte of its screen, which has ended once the
// line has been quiet for quietMs.
template <class Line>
bool TimeKey(Line& line, KeyFigures& f) {
  const size_t first = line.arrivals().size();
  const size_t bytesBefore = line.text().size();
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(10);
  if (!line.send("6")) return false;
  while (line.text().size() == bytesBefore)
    if (!line.readOnce(deadline) && (Clock::now() >= deadline || line.ended())) return false;
  const auto last = line.waitQuiet(quietMs, deadline);
  f.keyMs.push_back(Ms(last - start));
  const auto& a = line.arrivals();
  int bursts = 1;
  for (size_t i = first + 1; i < a.size(); ++i) {
    const double gap = Ms(a[i].at - a[i - 1].at);
    f.maxGapMs = std::max(f.maxGapMs, gap);
    if (gap > kBurstGapMs) ++bursts;
  }
  if (bursts == 1) ++f.oneBurst;
  return true;
}

// One byte written, the time until it is read back.
bool CatTrip(bench::Child& cat, std::vector<double>& ms) {
  const size_t before = cat.text().size();
  const auto start = Clock::now();
  if (!cat.send("x")) return false;
  const auto deadline = start + std::chrono::seconds(5);
  while (cat.text().size() == before)
    if (!cat.readOnce(deadline) && Clock::now() >= deadline) return false;
  ms.push_back(Ms(cat.arrivals().back().at - start));
  return true;
}

// A loopback TCP connection to a thread that sends back every byte: the floor a telnet
// caller's key stands on, as cat is for the pipes.
class TcpEcho {
 public:
  bool start() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<struct sockaddr*>(&at), sizeof at) != 0 ||
        listen(listen_, 1) != 0 || getsockname(listen_, reinterpret_cast<struct sockaddr*>(&at), &size) != 0)
      return false;
    thread_ = std::thread([this] {
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      char buffer[4096];
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        if (!SendAll(fd, std::string_view(buffer, static_cast<size_t>(n)))) break;
      close(fd);
    });
    client_ = ConnectLoopback(ntohs(at.sin_port));
    return client_ >= 0;
  }
  bool trip(std::vector<double>& ms) {
    const auto start = Clock::now();
    if (!SendAll(client_, "x")) return false;
    char c;
    for (;;) {
      const ssize_t n = recv(client_, &c, 1, 0);
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    ms.push_back(Ms(Clock::now() - start));
    return true;
  }
  ~TcpEcho() {
    if (client_ >= 0) close(client_);
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
  }

 private:
  int listen_ = -1, client_ = -1;
  std::thread thread_;
};

// --- processes, from /proc

// What a process has used of the CPU so far: utime + stime of /proc/<pid>/stat in clock ticks,
// and, over its threads, the nanoseconds on a CPU and the times it was put on one
// (/proc/<pid>/task/*/schedstat): every wake-up is one.
struct CpuUse {
  long long ticks = -1;
  long long onCpuNs = -1;
  long long runs = -1;
};

CpuUse ReadCpu(pid_t pid) {
  CpuUse use;
  long long utime = -1, stime = -1;
  if (bench::CpuTicks(pid, utime, stime)) use.ticks = utime + stime;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    long long ns = 0, runs = 0;
    bool known = true;
    while (struct dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream s(tasks + "/" + e->d_name + "/schedstat");
      long long onCpu = 0, waited = 0, slices = 0;
      if (s >> onCpu >> waited >> slices) {
        ns += onCpu;
        runs += slices;
      } else {
        known = false;
      }
    }
    closedir(dir);
    if (known) {
      use.onCpuNs = ns;
      use.runs = runs;
    }
  }
  return use;
}

struct IdleFigure {
  CpuUse node, listener;
  double seconds = 0;
};

CpuUse Difference(const CpuUse& a, const CpuUse& b) {
  auto d = [](long long x, long long y) { return x < 0 || y < 0 ? -1 : y - x; };
  return {d(a.ticks, b.ticks), d(a.onCpuNs, b.onCpuNs), d(a.runs, b.runs)};
}

IdleFigure MeasureIdle(pid_t node, pid_t listener) {
  IdleFigure f;
  const CpuUse n0 = ReadCpu(node), l0 = ReadCpu(listener);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  const CpuUse n1 = ReadCpu(node), l1 = ReadCpu(listener);
  f.seconds = Ms(Clock::now() - start) / 1000;
  f.node = Difference(n0, n1);
  f.listener = Difference(l0, l1);
  return f;
}

// "0 clock ticks (utime + stime); 0.120 ms on a CPU, 3 times"
std::string Describe(const CpuUse& u) {
  if (u.ticks < 0) return "cannot be read from /proc here";
  std::string out = std::to_string(u.ticks) + " clock ticks (utime + stime)";
  if (u.onCpuNs >= 0) {
    char text[96];
    std::snprintf(text, sizeof text, "; %.3f ms on a CPU, %lld times", static_cast<double>(u.onCpuNs) / 1e6, u.runs);
    out += text;
  }
  return out;
}

void PrintKeys(const char* what, const std::vector<double>& ms, const char* target) {
  std::printf("  %-52s median %.3f ms, p99 %.3f ms (%s)\n", what, Percentile(ms, 0.5), Percentile(ms, 0.99), target);
}

void PrintBursts(const char* what, const KeyFigures& f) {
  std::printf(
      "  %s screens in one burst (reads < %.0f ms apart): %d of %zu; largest gap inside a screen %.3f ms "
      "(a screen ends after %d ms of quiet)\n",
      what, kBurstGapMs, f.oneBurst, f.keyMs.size(), f.maxGapMs, quietMs);
}

void PrintIdle(const char* where, const IdleFigure& f) {
  std::printf("  %s, %.1f s:\n", where, f.seconds);
  std::printf("    the node:     %s (target 0 ticks, a few at most)\n", Describe(f.node).c_str());
  std::printf("    the listener: %s\n", Describe(f.listener).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--quiet") == 0 && std::atoi(argv[2]) >= 1 && std::atoi(argv[2]) <= 1000) {
    quietMs = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr,
                 "usage: %s [--quiet MS]  (MS: the quiet that ends a key's screen, 1 to 1000; 10 unless given)\n",
                 argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const auto benchStart = Clock::now();
  bench::TempDir dir;
  if (!bench::WriteBoard(dir.path, kBoard)) return 1;
  std::printf("board of %d users written in %.1f s\n", kBoard, Ms(Clock::now() - benchStart) / 1000);

  Listener listener;
  if (!listener.start(dir.path, "1-" + std::to_string(kCallers), true)) return 1;
  std::printf("bbshost listen --nodes 1-%d on 127.0.0.1 port %d (telnet), port %d (SSH)\n", kCallers, listener.port(),
              listener.sshPort());

  // --- one caller: idle at the menu, then in the editor, paging beside the stdio caller
  IdleFigure idleMenu, idleEditor;
  {
    TelnetLine caller;
    const std::vector<pid_t> before = listener.nodes();
    if (!caller.connect(listener.port())) {
      std::fprintf(stderr, "cannot connect to port %d\n", listener.port());
      return 1;
    }
    const pid_t node = listener.newNode(before);
    if (node < 0) {
      std::fprintf(stderr, "no node process came for the caller\n");
      return 1;
    }
    const auto loginStart = Clock::now();
    Clock::time_point menuEnd;
    if (!LogIn(caller, &menuEnd)) return 1;
    const double loginMs = Ms(menuEnd - loginStart);
    // The screen and the node's log are written; the wait for a key has begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    idleMenu = MeasureIdle(node, listener.pid());
    double editorMs = 0;
    if (!EnterEditor(caller, &editorMs)) return 1;

    // The same sysop over SSH, on a node of its own: OpenSSH's client, asked for a terminal
    // (its input is a pipe), with no host key kept.
    bench::Child ssh;
    if (!ssh.start(
            {"sshpass", "-p", kSysopPassword, "ssh", "-F", "/dev/null", "-tt", "-p", std::to_string(listener.sshPort()),
             "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o",
             "PubkeyAuthentication=no", "Sam_Sysop@127.0.0.1"},
            dir.path + "ssh.stderr"))
      return 1;
    const auto sshStart = Clock::now();
    Clock::time_point sshMenuEnd;
    if (!LogInOverSsh(ssh, &sshMenuEnd)) return 1;
    const double sshLoginMs = Ms(sshMenuEnd - sshStart);
    if (!EnterEditor(ssh)) return 1;

    // The stdio caller on the same board, on a node number of its own.
    bench::LiveEditor stdio;
    if (!stdio.start(dir.path, kCallers + 1)) return 1;
    bench::Child cat;
    if (!cat.start({"cat"})) return 1;
    TcpEcho echo;
    if (!echo.start()) {
      std::fprintf(stderr, "cannot set up the loopback echo\n");
      return 1;
    }

    KeyFigures telnet, overSsh, pipes;
    std::vector<double> catMs, echoMs;
    for (int k = 0; k < kKeys; ++k) {
      if (!TimeKey(caller, telnet)) {
        Fail(caller, "no answer to \"6\" (key " + std::to_string(k + 1) + ")");
        return 1;
      }
      if (!TimeKey(ssh, overSsh)) {
        Fail(ssh, "no answer to \"6\" over SSH (key " + std::to_string(k + 1) + ")");
        return 1;
      }
      if (!TimeKey(stdio.line(), pipes)) {
        stdio.fail("no answer to \"6\"");
        return 1;
      }
      if (!CatTrip(cat, catMs) || !echo.trip(echoMs)) {
        std::fprintf(stderr, "cat or the echo did not answer\n");
        return 1;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    idleEditor = MeasureIdle(node, listener.pid());

    std::printf(
        "log-in over telnet (name, password, terminal check; each a line sent whole), node process seen "
        "to the menu's last byte: %.1f ms\n",
        loginMs);
    std::printf(
        "K and Enter to the editor's main screen, each key's write to the last byte of its screen, "
        "added: %.1f ms\n",
        editorMs);
    std::printf(
        "log-in over SSH (key exchange, password, terminal check), client started to the menu's last "
        "byte: %.1f ms\n",
        sshLoginMs);
    std::printf(
        "%d keys \"6\" (next record) by one caller, each %d ms after the last byte of the one before, "
        "telnet, SSH and stdio in turn:\n",
        kKeys, quietMs);
    PrintKeys("telnet, keystroke to the last byte of its screen:", telnet.keyMs, "target p99 < 5 ms");
    PrintKeys("SSH, the same, through OpenSSH's client on pipes:", overSsh.keyMs, "target p99 < 5 ms");
    std::printf("  %-52s median %.2f, p99 %.2f\n",
                "SSH / telnet:", Percentile(overSsh.keyMs, 0.5) / Percentile(telnet.keyMs, 0.5),
                Percentile(overSsh.keyMs, 0.99) / Percentile(telnet.keyMs, 0.99));
    PrintKeys("stdio (bbshost run on pipes), the same keys:", pipes.keyMs, "the same figure on pipes");
    PrintKeys("cat round trip, one byte, after each key:", catMs, "the floor on pipes");
    PrintKeys("loopback TCP echo, one byte, after each key:", echoMs, "the floor on loopback TCP");
    PrintBursts("telnet", telnet);
    PrintBursts("SSH   ", overSsh);
    PrintBursts("stdio ", pipes);
    std::fflush(stdout);

    ssh.stop();
    stdio.stop();
    cat.stop();
    caller.hangUp();  // the line closes: the node logs the caller off and ends
  }
  if (!listener.waitNoNodes(15)) {
    std::fprintf(stderr, "the first caller's node did not end\n");
    return 1;
  }

  // --- callers at once, each logged in as the sysop on a node of its own
  {
    std::vector<std::unique_ptr<TelnetLine>> callers;
    for (int c = 0; c < kCallers; ++c) {
      callers.push_back(std::make_unique<TelnetLine>());
      TelnetLine& line = *callers.back();
      if (!line.connect(listener.port())) {
        std::fprintf(stderr, "caller %d cannot connect\n", c + 1);
        return 1;
      }
      if (!LogIn(line) || !EnterEditor(line)) {
        std::fprintf(stderr, "caller %d did not reach the editor\n", c + 1);
        return 1;
      }
    }
    const size_t nodes = listener.nodes().size();
    std::vector<KeyFigures> figures(kCallers);
    std::vector<int> failed(kCallers, 0);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < kCallers; ++c)
      threads.emplace_back([&, c] {
        ++ready;
        while (!go.load()) std::this_thread::yield();
        for (int k = 0; k < kKeys && !failed[c]; ++k)
          if (!TimeKey(*callers[c], figures[c])) failed[c] = k + 1;
      });
    while (ready.load() < kCallers) std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double wallMs = Ms(Clock::now() - start);
    for (int c = 0; c < kCallers; ++c)
      if (failed[c]) {
        Fail(*callers[c], "caller " + std::to_string(c + 1) + ": no answer to key " + std::to_string(failed[c]));
        return 1;
      }

    KeyFigures all;
    for (const auto& f : figures) {
      all.keyMs.insert(all.keyMs.end(), f.keyMs.begin(), f.keyMs.end());
      all.oneBurst += f.oneBurst;
      all.maxGapMs = std::max(all.maxGapMs, f.maxGapMs);
    }
    std::printf(
        "%d callers at once (%zu node processes), each logged in as %s, each paging %d records with \"6\", "
        "%d ms after the last byte of the one before:\n",
        kCallers, nodes, kSysopName, kKeys, quietMs);
    PrintKeys("telnet, keystroke to the last byte, all keys:", all.keyMs, "target p99 < 5 ms");
    double worstP99 = 0;
    for (const auto& f : figures) worstP99 = std::max(worstP99, Percentile(f.keyMs, 0.99));
    std::printf("  %-52s %.3f ms\n", "the worst caller's own p99:", worstP99);
    std::printf("  wall time for the %d keys of every caller: %.2f s (the floor: %d quiet periods of %d ms, %.2f s)\n",
                kKeys, wallMs / 1000, kKeys, quietMs, kKeys * quietMs / 1000.0);
    PrintBursts("telnet", all);
    std::fflush(stdout);
    for (auto& line : callers) line->hangUp();
  }
  listener.waitNoNodes(15);
  listener.stop();

  std::printf("CPU time of the node process of one caller (%s), idle:\n", kSysopName);
  PrintIdle("at the host's menu", idleMenu);
  PrintIdle("in the user editor, waiting for a key", idleEditor);
  std::printf("whole run: %.1f s\n", Ms(Clock::now() - benchStart) / 1000);
  return 0;
}
