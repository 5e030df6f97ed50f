// Log-ins over telnet: `bbshost listen --nodes 1-64` as a service on the demo BBS (bbshost demo),
// a node process for each caller, and telnet callers of bench::RawTelnet on loopback TCP, each
// from a loopback address of its own (the listener counts callers by address). Measured:
// - the sysop's log-in (name, password, the terminal check answered with Enter) two ways, in
//   pairs, one right after the other: typed, one key at a time, each key sent once the echo of
//   the one before has come (Enter once the next prompt has come); and whole, each answer sent
//   as one line with its Enter, as a paste or a scripted client sends it. Each is timed from
//   the first key's write (the name prompt is on the screen) to the arrival of the menu's
//   "Your choice: "; the ratio whole / typed of each pair, its median beside the target;
// - 64 callers connecting at once, each from a thread of its own: the time from the moment
//   they are let go to each one's "Your name:", and how many saw it within a second.
// Nothing is asserted.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live_node.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::Percentile;

constexpr int kPairs = 7;
constexpr int kBurstCallers = 64;
constexpr double kBurstLimitMs = 1000;
constexpr double kTargetRatio = 3;
constexpr char kSysopName[] = "Sam Sysop";
constexpr char kSysopPassword[] = "demo";

// A loopback address of its own for every caller of the run: 127.0.<1..>.<1..250>.
std::string NextAddress() {
  static int next = 0;
  const int n = next++;
  return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
}

bool Fail(const bench::RawTelnet& line, const char* what) {
  std::fprintf(stderr, "caller: %s; the last bytes it received:\n%s\n", what, bench::Tail(line.text(), 300).c_str());
  return false;
}

// An answer typed key by key: each key once the echo of the one before has come, Enter last
// once the echo of the last key has come; then the next prompt is waited for.
bool Type(bench::RawTelnet& line, const std::string& answer, const char* next, Clock::time_point deadline) {
  for (char c : answer) {
    const size_t before = line.text().size();
    line.send(std::string(1, c));
    if (!line.waitForSize(before + 1, deadline)) return Fail(line, "no echo of a typed key");
  }
  line.send("\r");
  return line.waitFor({next}, deadline) == 0 || Fail(line, next);
}

// An answer sent as one line with its Enter; then the next prompt is waited for.
bool SendWhole(bench::RawTelnet& line, const std::string& answer, const char* next, Clock::time_point deadline) {
  line.send(answer + "\r");
  return line.waitFor({next}, deadline) == 0 || Fail(line, next);
}

// One log-in on a new connection: the milliseconds from the first key's write to the menu's
// prompt, -1 when it did not get there.
double LogIn(int port, bool typed) {
  bench::RawTelnet line;
  if (!line.connect(NextAddress(), port)) {
    std::fprintf(stderr, "cannot connect to port %d\n", port);
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  if (line.waitFor({"Your name: "}, deadline) != 0) {
    Fail(line, "no name prompt");
    return -1;
  }
  const auto answer = typed ? Type : SendWhole;
  const auto start = Clock::now();
  if (!answer(line, kSysopName, "Password: ", deadline) ||
      !answer(line, kSysopPassword, "Does it look right?", deadline) || !answer(line, "", "Your choice: ", deadline))
    return -1;
  const double ms = Ms(Clock::now() - start);
  line.hangUp();  // the node logs the sysop off and ends
  return ms;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const auto benchStart = Clock::now();
  bench::TempDir dir;
  std::string error;
  if (!bbshost::WriteDemoSystem(dir.path, error)) {
    std::fprintf(stderr, "cannot write the demo BBS in %s: %s\n", dir.path.c_str(), error.c_str());
    return 1;
  }
  bench::Listener listener;
  if (!listener.start(dir.path, "1-" + std::to_string(kBurstCallers), false)) return 1;
  std::printf("bbshost listen --nodes 1-%d on 127.0.0.1 port %d, on the demo BBS\n", kBurstCallers, listener.port());

  // --- the log-in, typed and whole, in pairs; which goes first changes from pair to pair
  std::vector<double> typedMs, wholeMs, ratios;
  for (int pair = 0; pair < kPairs; ++pair) {
    double ms[2] = {0, 0};  // typed, whole
    for (int turn = 0; turn < 2; ++turn) {
      const bool typed = (turn == 0) == (pair % 2 == 0);
      ms[typed ? 0 : 1] = LogIn(listener.port(), typed);
      if (ms[typed ? 0 : 1] < 0) return 1;
    }
    typedMs.push_back(ms[0]);
    wholeMs.push_back(ms[1]);
    ratios.push_back(ms[1] / ms[0]);
  }
  std::printf("log-in as %s over telnet, first key's write to the menu's \"Your choice: \", %d pairs:\n", kSysopName,
              kPairs);
  std::printf("  %-44s median %.2f ms (%.2f to %.2f)\n",
              "typed key by key, each echo awaited:", Percentile(typedMs, 0.5), Percentile(typedMs, 0),
              Percentile(typedMs, 1));
  std::printf("  %-44s median %.2f ms (%.2f to %.2f)\n", "each answer sent whole as a line:", Percentile(wholeMs, 0.5),
              Percentile(wholeMs, 0), Percentile(wholeMs, 1));
  std::printf("  %-44s median %.2f x (%.2f to %.2f; target <= %.0f x)\n",
              "whole / typed, pair by pair:", Percentile(ratios, 0.5), Percentile(ratios, 0), Percentile(ratios, 1),
              kTargetRatio);
  std::fflush(stdout);
  if (!listener.waitNoNodes(30)) {
    std::fprintf(stderr, "the log-ins' nodes did not end\n");
    return 1;
  }

  // --- callers at once
  std::vector<std::unique_ptr<bench::RawTelnet>> callers;
  std::vector<std::string> addresses;
  for (int c = 0; c < kBurstCallers; ++c) {
    callers.push_back(std::make_unique<bench::RawTelnet>());
    addresses.push_back(NextAddress());
  }
  std::vector<double> promptMs(kBurstCallers, -1);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point start;
  std::vector<std::thread> threads;
  for (int c = 0; c < kBurstCallers; ++c)
    threads.emplace_back([&, c] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      bench::RawTelnet& line = *callers[static_cast<size_t>(c)];
      if (line.connect(addresses[static_cast<size_t>(c)], listener.port()) &&
          line.waitFor({"Your name:"}, start + std::chrono::seconds(20)) == 0)
        promptMs[static_cast<size_t>(c)] = Ms(Clock::now() - start);
    });
  while (ready.load() < kBurstCallers) std::this_thread::yield();
  start = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  int inTime = 0, never = 0;
  std::vector<double> came;
  for (double ms : promptMs) {
    if (ms < 0) {
      ++never;
      continue;
    }
    came.push_back(ms);
    if (ms <= kBurstLimitMs) ++inTime;
  }
  std::printf("%d callers connecting at once, each from an address of its own, let go to \"Your name:\":\n",
              kBurstCallers);
  std::printf("  within %.0f ms: %d of %d (target all %d); later: %d; never (20 s): %d\n", kBurstLimitMs, inTime,
              kBurstCallers, kBurstCallers, kBurstCallers - inTime - never, never);
  if (!came.empty())
    std::printf("  median %.1f ms, 90th percentile %.1f ms, the last %.1f ms\n", Percentile(came, 0.5),
                Percentile(came, 0.9), Percentile(came, 1));
  for (auto& line : callers) line->hangUp();
  listener.waitNoNodes(30);
  listener.stop();
  std::printf("whole run: %.1f s\n", Ms(Clock::now() - benchStart) / 1000);
  return 0;
}
