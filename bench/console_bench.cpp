// The node's console socket, through the real program: `bbshost listen` nodes on boards of the
// node's own making, callers over loopback telnet logged in as the sysop and paging the user
// editor, `bbshost console` attached in a pseudo-terminal, every screen read back through
// libvterm (the tests' telnet client and pty terminal). Measured, each beside its target:
// 1. a key typed at the attached console until the caller's screen and the console's own screen
//    show what it did, against the same key typed at a node's own console (a one-node listen
//    started in a pseudo-terminal), in pairs;
// 2. from starting `bbshost console --node N` until its terminal shows the node's whole screen,
//    over repeated attaches, each ended with Alt-X;
// 3. a caller's key until the caller's screen shows it, on a node with the console socket and
//    nobody attached against the same node without it (RUN a regular file), in pairs.
// Nothing is asserted.
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "bbshost/store/user_file.h"
#include "live_node.h"
#include "tests/pty_terminal.h"
#include "tests/telnet_client.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::Percentile;

constexpr int kBoard = 2500;
// Paging starts past the demo's own users: from there on every name is one of the board's,
// "First Last N" with N the record, which no other record's screen holds.
constexpr int kFirstPaged = 400;
constexpr int kKeyPairs = 400;
constexpr int kAttaches = 60;
constexpr int kIdlePairs = 1000;
constexpr double kWaitSeconds = 10;  // a hang guard for every wait, never a measure
constexpr char kSysopName[] = "Sam Sysop";
constexpr char kSysopPassword[] = "demo";
constexpr char kDetachHint[] = "Alt-X detach";

std::mt19937 gRandom(20270101);

// A pause before a key, as a person's keys fall at any moment of what the node does: the node
// looks at its own console on a clock of its own, and keys sent at a fixed distance after each
// screen would all meet that clock at the same point.
void PauseMs(int from, int to) {
  std::uniform_int_distribution<int> ms(from, to - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms(gRandom)));
}

void PrintFigure(const char* what, const std::vector<double>& ms, const char* target) {
  std::printf("  %-64s median %7.3f ms, p99 %7.3f ms (%s)\n", what, Percentile(ms, 0.5), Percentile(ms, 0.99), target);
}

template <class Screen>
bool Fail(const Screen& screen, const std::string& what) {
  std::fprintf(stderr, "%s; the screen:\n%s\n", what.c_str(), screen.screen().c_str());
  return false;
}

// The name of every record, as the user editor shows it.
std::vector<std::string> Names(const std::string& dir) {
  const bbshost::UserFile file(dir + "Users.Bbs");
  std::vector<std::string> names;
  UserRecord u;
  for (int n = 0, count = file.count(); n < count && file.read(n, u); ++n)
    names.emplace_back(u.name, strnlen(u.name, sizeof u.name));
  return names;
}

// A node's board: the demo's users and the board's, written by the node's own code.
bool MakeBoard(const std::string& dir) {
  std::filesystem::create_directories(dir);
  return bench::WriteBoard(dir, kBoard);
}

// A caller on port, logged in as the sysop, in the user editor at record `record` (a multiple
// of ten: the editor's +10 key takes it there).
bool CallerToEditor(TelnetClient& c, int port, const std::vector<std::string>& names, int record) {
  if (!c.connect(port, kWaitSeconds)) {
    std::fprintf(stderr, "cannot connect to port %d\n", port);
    return false;
  }
  if (!c.waitFor("Your name:", kWaitSeconds)) return Fail(c, "no name prompt");
  c.send(std::string(kSysopName) + "\r");
  if (!c.waitFor("Password:", kWaitSeconds)) return Fail(c, "no password prompt");
  c.send(std::string(kSysopPassword) + "\r");
  if (!c.waitFor("Does it look right?", kWaitSeconds)) return Fail(c, "no terminal check");
  c.send("\r");
  if (!c.waitFor("Your choice:", kWaitSeconds)) return Fail(c, "no menu");
  c.send("K");
  if (!c.waitFor("The Kalderus Remote User Editor.", kWaitSeconds)) return Fail(c, "no title screen after K");
  c.send("\r");
  if (!c.waitFor("User Name", kWaitSeconds)) return Fail(c, "no editor screen after Enter");
  c.send(std::string(static_cast<size_t>(record / 10), '3'));
  if (!c.waitFor(names[static_cast<size_t>(record)], kWaitSeconds))
    return Fail(c, "the editor did not reach record " + std::to_string(record));
  return true;
}

// Waits until the console shows the caller's screen (rows 1-24) and its own status line with the
// hint to detach: the node's whole screen. ncurses paints a fresh terminal from the top, so the
// status line comes last; the rows are compared once it is there.
bool ShowsWholeScreen(PtyTerminal& console, const std::vector<std::string>& callerRows) {
  if (!console.waitFor(kDetachHint, kWaitSeconds)) return false;
  for (int r = 1; r <= 24; ++r) {
    const std::string& want = callerRows[static_cast<size_t>(r)];
    if (console.row(r) == want) continue;
    if (want.empty() || !console.waitFor(want, kWaitSeconds) || console.row(r) != want) return false;
  }
  return true;
}

std::vector<std::string> RowsOf(const TelnetClient& c) {
  std::vector<std::string> rows(25);
  for (int r = 1; r <= 24; ++r) rows[static_cast<size_t>(r)] = c.row(r);
  return rows;
}

// One key written into a console's terminal, timed until the caller's screen shows text and until
// the console's screen does. The console is read in a thread of its own, so that each screen is
// timed when its bytes arrive, not when the other's wait ends.
bool TimeConsoleKey(PtyTerminal& console, TelnetClient& caller, const std::string& key, const std::string& text,
                    std::vector<double>& toCaller, std::vector<double>& toConsole) {
  if (caller.contains(text) || console.contains(text))
    return Fail(caller, "\"" + text + "\" is on a screen before its key");
  std::atomic<bool> ready{false};
  bool consoleSaw = false;
  Clock::time_point consoleAt;
  std::thread watch([&] {
    ready = true;
    consoleSaw = console.waitFor(text, kWaitSeconds);
    consoleAt = Clock::now();
  });
  while (!ready.load()) std::this_thread::yield();
  const auto start = Clock::now();
  console.send(key);
  const bool callerSaw = caller.waitFor(text, kWaitSeconds);
  const auto callerAt = Clock::now();
  watch.join();
  if (!callerSaw) return Fail(caller, "the caller's screen never showed \"" + text + "\"");
  if (!consoleSaw) return Fail(console, "the console's screen never showed \"" + text + "\"");
  toCaller.push_back(Ms(callerAt - start));
  toConsole.push_back(Ms(consoleAt - start));
  return true;
}

// One key from the caller, timed until the caller's screen shows text.
bool TimeCallerKey(TelnetClient& caller, const std::string& key, const std::string& text, std::vector<double>& ms) {
  if (caller.contains(text)) return Fail(caller, "\"" + text + "\" is on the screen before its key");
  const auto start = Clock::now();
  caller.send(key);
  if (!caller.waitFor(text, kWaitSeconds)) return Fail(caller, "the screen never showed \"" + text + "\"");
  ms.push_back(Ms(Clock::now() - start));
  return true;
}

// `bbshost listen` as a service (its standard input a pipe, so no console of its own): a node
// process for each caller.
class Service {
 public:
  ~Service() { stop(); }
  bool start(const std::string& dir, int port) {
    return child_.start({BBSHOST_PROGRAM, "listen", "--dir", dir, "--port", std::to_string(port)},
                        dir + "listen.stderr");
  }
  void stop() {
    if (child_.pid() > 0) kill(child_.pid(), SIGTERM);
    child_.stop();
  }

 private:
  bench::Child child_;
};

// Reads a terminal in a thread of its own while the bench does something else, so that the
// program painting it never waits on a full pty.
class Draining {
 public:
  explicit Draining(PtyTerminal& terminal)
      : thread_([this, &terminal] {
          while (!done_) terminal.drain(0.02);
        }) {}
  ~Draining() {
    done_ = true;
    thread_.join();
  }
  Draining(const Draining&) = delete;
  Draining& operator=(const Draining&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A one-node `bbshost listen` in a pseudo-terminal, which is the node's own console; its
// telnet caller in the user editor.
struct ConsoleNode {
  PtyTerminal terminal{25, 80};
  TelnetClient caller;
  bool start(const std::string& dir, int node, const std::vector<std::string>& names) {
    const int port = FreePort();
    if (!terminal.start(
            {BBSHOST_PROGRAM, "listen", "--dir", dir, "--node", std::to_string(node), "--port", std::to_string(port)}))
      return false;
    if (!terminal.waitFor("waiting for a caller", kWaitSeconds)) return Fail(terminal, "listen did not start");
    const Draining painting(terminal);
    return CallerToEditor(caller, port, names, kFirstPaged);
  }
  void stop() {
    caller.close();
    terminal.signal(SIGTERM);
    terminal.wait(kWaitSeconds);
  }
};

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const auto benchStart = Clock::now();
  bench::TempDir root;
  // A: nodes 1 and 2, the console measures; B and C: one node each, with and without the socket.
  const std::string boardA = root.path + "A/", boardB = root.path + "B/", boardC = root.path + "C/";
  for (const std::string& dir : {boardA, boardB, boardC})
    if (!MakeBoard(dir)) return 1;
  {
    // A regular file where the run directory would be: the node runs without its socket.
    std::ofstream(boardC + "RUN") << "not a directory\n";
  }
  const std::vector<std::string> names = Names(boardA);
  if (names.size() < static_cast<size_t>(kFirstPaged + std::max(kKeyPairs, kIdlePairs) + 1) || Names(boardB) != names ||
      Names(boardC) != names) {
    std::fprintf(stderr, "the boards do not hold the users paged through\n");
    return 1;
  }
  std::printf("three boards of %d users written in %.1f s\n", kBoard, Ms(Clock::now() - benchStart) / 1000);

  // --- 1. keys at the console
  ConsoleNode own, remote;
  if (!own.start(boardA, 1, names) || !remote.start(boardA, 2, names)) return 1;
  PtyTerminal attached(25, 80);
  if (!attached.start({BBSHOST_PROGRAM, "console", "--dir", boardA, "--node", "2"})) return 1;
  if (!attached.waitFor(names[kFirstPaged], kWaitSeconds) || !attached.waitFor(kDetachHint, kWaitSeconds)) {
    Fail(attached, "bbshost console --node 2 did not show the node's screen");
    return 1;
  }
  std::vector<double> ownToCaller, ownToConsole, seatToCaller, seatToConsole;
  for (int k = 0; k < kKeyPairs; ++k) {
    const std::string& next = names[static_cast<size_t>(kFirstPaged + k + 1)];
    // Which goes first changes every pair.
    for (int side = 0; side < 2; ++side) {
      PauseMs(10, 70);
      const bool ownTurn = (k + side) % 2 == 0;
      const bool timed = ownTurn ? TimeConsoleKey(own.terminal, own.caller, "6", next, ownToCaller, ownToConsole)
                                 : TimeConsoleKey(attached, remote.caller, "6", next, seatToCaller, seatToConsole);
      if (!timed) return 1;
    }
  }
  std::printf(
      "1. a key at the console (\"6\", the editor's next record) until the caller's screen and the console's "
      "own show the next record, %d pairs, own console and attached console in turn, a pause of 10-70 ms "
      "before each key:\n",
      kKeyPairs);
  PrintFigure("own console (listen in a pty), to the caller's screen:", ownToCaller, "the floor");
  PrintFigure("own console, to the console's screen:", ownToConsole, "the floor");
  PrintFigure("attached (bbshost console in a pty), to the caller's screen:", seatToCaller,
              "target p99 <= 2 x the floor's");
  PrintFigure("attached, to the console's screen:", seatToConsole, "target p99 <= 2 x the floor's");
  std::printf("  %-64s %.3f (target <= 2)\n", "p99 attached / own, the caller's screen:",
              Percentile(seatToCaller, 0.99) / Percentile(ownToCaller, 0.99));
  std::printf("  %-64s %.3f (target <= 2)\n", "p99 attached / own, the console's screen:",
              Percentile(seatToConsole, 0.99) / Percentile(ownToConsole, 0.99));
  std::fflush(stdout);

  // --- 2. attaching
  attached.send("\x1bx");  // Alt-X
  if (attached.wait(kWaitSeconds) != 0) {
    Fail(attached, "bbshost console did not end after Alt-X");
    return 1;
  }
  remote.terminal.drain(0.1);
  const std::vector<std::string> callerRows = RowsOf(remote.caller);
  std::vector<double> attachMs, detachMs, startMs;
  for (int a = 0; a < kAttaches; ++a) {
    PauseMs(20, 60);
    PtyTerminal console(25, 80);
    const auto start = Clock::now();
    if (!console.start({BBSHOST_PROGRAM, "console", "--dir", boardA, "--node", "2"})) return 1;
    if (!ShowsWholeScreen(console, callerRows)) {
      Fail(console, "attach " + std::to_string(a + 1) + ": the console never showed the node's whole screen");
      std::fprintf(stderr, "the caller's screen:\n%s\n", remote.caller.screen().c_str());
      return 1;
    }
    attachMs.push_back(Ms(Clock::now() - start));
    const auto detach = Clock::now();
    console.send("\x1bx");
    if (console.wait(kWaitSeconds) != 0) {
      Fail(console, "attach " + std::to_string(a + 1) + ": bbshost console did not end after Alt-X");
      return 1;
    }
    detachMs.push_back(Ms(Clock::now() - detach));
    // Detached, node 2 paints its own terminal again.
    remote.terminal.drain(0.02);
    // The program started in a pty and showing something, nothing more: what starting it costs.
    PtyTerminal version(25, 80);
    const auto started = Clock::now();
    if (!version.start({BBSHOST_PROGRAM, "--version"}) || !version.waitFor("bbshost", kWaitSeconds)) {
      Fail(version, "bbshost --version showed nothing");
      return 1;
    }
    startMs.push_back(Ms(Clock::now() - started));
    version.wait(kWaitSeconds);
  }
  std::printf(
      "2. attaching: bbshost console --node 2 started in a pty until it shows the node's whole screen (the "
      "caller's 24 rows and the status line), %d attaches, each ended with Alt-X:\n",
      kAttaches);
  PrintFigure("start to the whole screen:", attachMs, "target < 50 ms");
  PrintFigure("Alt-X to the console's exit:", detachMs, "no target");
  PrintFigure("bbshost --version started in a pty until it shows its text:", startMs,
              "starting the program, the floor");
  std::fflush(stdout);
  own.stop();
  remote.stop();

  // --- 3. a node's key path with the socket and without
  const int portB = FreePort(), portC = FreePort();
  Service withSeat, withoutSeat;
  if (!withSeat.start(boardB, portB) || !withoutSeat.start(boardC, portC)) return 1;
  TelnetClient callerB, callerC;
  if (!CallerToEditor(callerB, portB, names, kFirstPaged) || !CallerToEditor(callerC, portC, names, kFirstPaged))
    return 1;
  // What is compared is there: B's node has its socket (a path too long for one, say, would
  // leave it without), C's has none.
  if (!Exists(boardB + "RUN/node1.sock") || Exists(boardC + "RUN/node1.sock")) {
    std::fprintf(stderr, "the node on %s should have its console socket and the one on %s none; see their logs\n",
                 boardB.c_str(), boardC.c_str());
    return 1;
  }
  std::vector<double> seatMs, noSeatMs;
  for (int k = 0; k < kIdlePairs; ++k) {
    const std::string& next = names[static_cast<size_t>(kFirstPaged + k + 1)];
    for (int side = 0; side < 2; ++side) {
      PauseMs(2, 12);
      const bool seatTurn = (k + side) % 2 == 0;
      if (!(seatTurn ? TimeCallerKey(callerB, "6", next, seatMs) : TimeCallerKey(callerC, "6", next, noSeatMs)))
        return 1;
    }
  }
  std::printf(
      "3. a caller's key (\"6\") over telnet until the caller's screen shows the next record, %d pairs, a "
      "node with its console socket and nobody attached and the same node without it (RUN a regular file) in "
      "turn, a pause of 2-12 ms before each key:\n",
      kIdlePairs);
  PrintFigure("with the console socket, nobody attached:", seatMs, "the measure");
  PrintFigure("without the console socket:", noSeatMs, "the floor");
  std::printf("  %-64s %.3f (target <= 1.05)\n",
              "median with / without:", Percentile(seatMs, 0.5) / Percentile(noSeatMs, 0.5));
  std::printf("  %-64s %.3f (within noise)\n",
              "p99 with / without:", Percentile(seatMs, 0.99) / Percentile(noSeatMs, 0.99));
  callerB.close();
  callerC.close();
  withSeat.stop();
  withoutSeat.stop();
  std::printf("whole run: %.1f s\n", Ms(Clock::now() - benchStart) / 1000);
  return 0;
}
