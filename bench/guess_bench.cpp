// A hostile caller against the real listener on loopback (`bbshost listen --nodes 1-4` with
// telnet and SSH): one address guesses the sysop's password on four connections at once, two
// over telnet and two over OpenSSH's client, for a minute, while real callers from other
// addresses log in now and then; then one address holds name prompts open with a Backspace a
// second (slowloris) on four connections. Measures the passwords the node really checked (its
// log), the real callers turned away, and how long a slow connection stays open, each beside
// its target. LogInSeconds is shortened to 5 s so that the slowloris phase is short; every
// other setting is the default. Asserts nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "live_node.h"

namespace {

using bench::Clock;
using bench::FreePort;
using bench::RawTelnet;

constexpr char kSysop[] = "Sam Sysop";
constexpr char kSysopSsh[] = "Sam_Sysop";
constexpr char kSysopPassword[] = "demo";
constexpr int kLogInSeconds = 5;
constexpr int kGuessSeconds = 60;
constexpr int kSlowSeconds = 20;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Listener {
  pid_t pid = -1;
  int port = 0, sshPort = 0;
  bool start(const std::string& dir) {
    port = FreePort();
    sshPort = FreePort();
    const std::string out = dir + "listen.out";
    pid = fork();
    if (pid == 0) {
      freopen(out.c_str(), "w", stdout);
      freopen(out.c_str(), "a", stderr);
      freopen("/dev/null", "r", stdin);
      execl(BBSHOST_PROGRAM, BBSHOST_PROGRAM, "listen", "--dir", dir.c_str(), "--port", std::to_string(port).c_str(),
            "--ssh-port", std::to_string(sshPort).c_str(), "--nodes", "1-4", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (ReadText(out).find("listening on") != std::string::npos) return true;
      usleep(50 * 1000);
    }
    std::fprintf(stderr, "bbshost listen did not start:\n%s\n", ReadText(out).c_str());
    return false;
  }
  ~Listener() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

// One telnet guesser connection after the other from address, until stop: the sysop's name,
// then a wrong password at every prompt. Counts the guesses typed and the connections turned
// away before a name prompt.
void TelnetGuesser(const std::string& address, int port, const std::atomic<bool>& stop, std::atomic<int>& typed,
                   std::atomic<int>& turnedAway) {
  int n = 0;
  while (!stop) {
    RawTelnet c;
    if (!c.connect(address, port)) {
      usleep(100 * 1000);
      continue;
    }
    if (c.waitFor({"Your name:"}, 5) != 0) {
      ++turnedAway;
      usleep(100 * 1000);
      continue;
    }
    c.send(std::string(kSysop) + "\r\n");
    while (!stop) {
      if (c.waitFor({"Password:"}, 10) != 0) break;
      c.send("guess" + std::to_string(++n) + "\r\n");
      ++typed;
    }
  }
}

// One OpenSSH client after the other from address, each with three wrong passwords.
void SshGuesser(const std::string& address, int sshPort, const std::atomic<bool>& stop, std::atomic<int>& runs) {
  int n = 0;
  while (!stop) {
    const std::string password = "sshguess" + std::to_string(++n);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("sshpass", "sshpass", "-p", password.c_str(), "ssh", "-F", "/dev/null", "-b", address.c_str(), "-o",
             "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-o",
             "NumberOfPasswordPrompts=3", "-o", "ConnectTimeout=10", "-p", std::to_string(sshPort).c_str(),
             (std::string(kSysopSsh) + "@127.0.0.1").c_str(), "true", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ++runs;
  }
}

// A real caller from an address of its own: name, password, the terminal check. true when served.
bool RealCaller(const std::string& address, int port, std::string& why) {
  RawTelnet c;
  if (!c.connect(address, port)) {
    why = "cannot connect";
    return false;
  }
  const int got = c.waitFor({"Your name:", "busy", "Too many", "calls open"}, 10);
  if (got != 0) {
    why = got == 1 ? "all lines busy" : got > 1 ? "braked" : got == -1 ? "closed" : "no name prompt";
    return false;
  }
  c.send(std::string(kSysop) + "\r\n");
  const int password = c.waitFor({"Password:"}, 10);
  if (password == 0) c.send(std::string(kSysopPassword) + "\r\n");
  if (password != 0 || c.waitFor({"Does it look right?"}, 15) != 0) {
    const std::string& t = c.text();
    why = "not logged in: " + t.substr(t.size() > 160 ? t.size() - 160 : 0);
    return false;
  }
  return true;
}

}  // namespace

int main() {
  bench::TempDir dir;
  std::string error;
  if (!bbshost::WriteDemoSystem(dir.path, error)) {
    std::fprintf(stderr, "cannot write the demo BBS: %s\n", error.c_str());
    return 1;
  }
  {
    std::string cfg = ReadText(dir.path + "BBSHOST.CFG");
    const size_t at = cfg.find("LogInSeconds  120");
    if (at == std::string::npos) {
      std::fprintf(stderr, "the demo's BBSHOST.CFG has no LogInSeconds line\n");
      return 1;
    }
    cfg.replace(at, 17, "LogInSeconds  " + std::to_string(kLogInSeconds));
    std::ofstream(dir.path + "BBSHOST.CFG", std::ios::trunc) << cfg;
  }
  Listener listener;
  if (!listener.start(dir.path)) return 1;
  std::printf("bbshost listen --nodes 1-4, telnet port %d, SSH port %d, LogInSeconds %d, MaxPerAddress 2\n",
              listener.port, listener.sshPort, kLogInSeconds);

  // --- one address guesses on four connections, real callers come meanwhile
  const std::string guesser = "127.0.0.66";
  std::atomic<bool> stop{false};
  std::atomic<int> typed{0}, telnetTurnedAway{0}, sshRuns{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < 2; ++i)
    threads.emplace_back(TelnetGuesser, guesser, listener.port, std::cref(stop), std::ref(typed),
                         std::ref(telnetTurnedAway));
  for (int i = 0; i < 2; ++i)
    threads.emplace_back(SshGuesser, guesser, listener.sshPort, std::cref(stop), std::ref(sshRuns));
  int served = 0, refused = 0;
  std::vector<std::string> whys;
  for (int i = 0; Clock::now() - start < std::chrono::seconds(kGuessSeconds); ++i) {
    std::string why;
    if (RealCaller("127.0.0." + std::to_string(100 + i % 100), listener.port, why))
      ++served;
    else
      ++refused, whys.push_back(why);
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  const double guessedSeconds = bench::Ms(Clock::now() - start) / 1000;
  const std::string logAfterGuessing = ReadText(dir.path + "bbshost.log");
  stop = true;
  for (std::thread& t : threads) t.join();
  threads.clear();

  const int checked =
      Count(logAfterGuessing, "Wrong password for " + std::string(kSysop)) + Count(logAfterGuessing, "no user called");
  const int awayDelayed = Count(logAfterGuessing, "turned away: its failed log-ins");
  const int awayTooMany = Count(logAfterGuessing, "connections open from that address");
  const int refusedOnNode = Count(logAfterGuessing, "refused: the address waits");
  std::printf("guessing from one address on 4 connections (2 telnet, 2 SSH) for %.0f s:\n", guessedSeconds);
  std::printf(
      "  passwords checked by the nodes: %d in %.0f s = %.1f a minute   (target <= 10 a minute; "
      "unbraked telnet: 116)\n",
      checked, guessedSeconds, checked * 60.0 / guessedSeconds);
  std::printf(
      "  guesses typed over telnet %d, SSH clients run %d; connections turned away by the listener: %d "
      "while the address waited, %d with 2 open; tries refused on a node while it waited: %d\n",
      typed.load(), sshRuns.load(), awayDelayed, awayTooMany, refusedOnNode);
  std::printf("  real callers from other addresses: %d served, %d turned away   (target: 0 turned away)\n", served,
              refused);
  for (const std::string& why : whys) std::printf("    turned away: %s\n", why.c_str());

  // --- slowloris: one address holds name prompts open with a Backspace a second
  const std::string slow = "127.0.0.77";
  std::atomic<int> open{0}, peak{0}, admitted{0}, away{0};
  std::mutex lock;
  double longest = 0;
  const auto slowStart = Clock::now();
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      while (Clock::now() - slowStart < std::chrono::seconds(kSlowSeconds)) {
        RawTelnet c;
        if (!c.connect(slow, listener.port)) continue;
        const auto began = Clock::now();
        if (c.waitFor({"Your name:"}, 5) != 0) {
          ++away;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          continue;
        }
        ++admitted;
        const int now = ++open;
        for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
        // A Backspace a second; the close is looked for every 20 ms, so that a connection
        // counts as open here hardly longer than at the listener.
        for (int tick = 0; !c.closed() && Clock::now() - began < std::chrono::seconds(kSlowSeconds + 30); ++tick) {
          if (tick % 50 == 0) c.send("x\b");
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        --open;
        std::lock_guard<std::mutex> held(lock);
        longest = std::max(longest, bench::Ms(Clock::now() - began) / 1000);
      }
    });
  int slowServed = 0, slowRefused = 0;
  for (int i = 0; Clock::now() - slowStart < std::chrono::seconds(kSlowSeconds); ++i) {
    std::string why;
    if (RealCaller("127.0.0." + std::to_string(200 + i % 50), listener.port, why))
      ++slowServed;
    else
      ++slowRefused;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  for (std::thread& t : threads) t.join();
  std::printf("slowloris from one address on 4 connections for %d s, a Backspace a second at the name prompt:\n",
              kSlowSeconds);
  std::printf(
      "  longest a name prompt stayed open: %.1f s   (target <= LogInSeconds %d s + 1; unbraked: 781 s "
      "and more)\n",
      longest, kLogInSeconds);
  std::printf(
      "  open at once at most, as the callers saw it: %d   (target <= MaxPerAddress 2); admitted %d, turned "
      "away %d\n",
      peak.load(), admitted.load(), away.load());
  std::printf("  real callers from other addresses meanwhile: %d served, %d turned away   (target: 0 turned away)\n",
              slowServed, slowRefused);
  return 0;
}
