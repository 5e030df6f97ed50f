// Keystrokes through the node: bbshost run --dir DIR --module kalderus on pipes, on a board of
// 100,000 users, paged with "6" (next record) one key at a time. For each key: the time from its
// write to the last byte of the screen it brings, and how many bursts that screen came in. Beside
// it the same round trip through cat, the floor that the machine and the pipes set. Nothing is
// asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "live_node.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::Percentile;

constexpr int kBoard = 100000;
constexpr int kKeys = 1000;
// Bytes further apart than this are separate bursts, written separately by the node.
constexpr double kBurstGapMs = 2;

struct Figures {
  std::vector<double> keyMs, catMs, spreadMs;
  std::vector<int> bursts, reads;
  std::vector<long long> writeCalls;
};

// One cat round trip: a byte written, the time until it is read back.
bool CatTrip(bench::Child& cat, double& ms) {
  const size_t before = cat.text().size();
  const auto start = Clock::now();
  if (!cat.send("x")) return false;
  const auto deadline = start + std::chrono::seconds(5);
  while (cat.text().size() == before)
    if (!cat.readOnce(deadline) && Clock::now() >= deadline) return false;
  ms = Ms(cat.arrivals().back().at - start);
  return true;
}

// keys times "6", each once the line has been quiet for pauseMs: that silence ends a key's
// response, whose last byte is the one before it, and is the pause before the next key.
bool Page(bench::LiveEditor& editor, bench::Child& cat, int keys, int pauseMs, Figures& f) {
  bench::Child& line = editor.line();
  for (int k = 0; k < keys; ++k) {
    const size_t first = line.arrivals().size();
    const size_t bytesBefore = line.text().size();
    const long long callsBefore = bench::ProcField(line.pid(), "io", "syscw");
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(10);
    if (!line.send("6")) return editor.fail("the line closed");
    while (line.text().size() == bytesBefore)
      if (!line.readOnce(deadline) && Clock::now() >= deadline) return editor.fail("no answer to \"6\"");
    const auto last = line.waitQuiet(pauseMs, deadline);
    f.keyMs.push_back(Ms(last - start));
    const auto& a = line.arrivals();
    int bursts = 1;
    for (size_t i = first + 1; i < a.size(); ++i)
      if (Ms(a[i].at - a[i - 1].at) > kBurstGapMs) ++bursts;
    f.bursts.push_back(bursts);
    f.reads.push_back(static_cast<int>(a.size() - first));
    f.spreadMs.push_back(Ms(a.back().at - a[first].at));
    const long long callsAfter = bench::ProcField(line.pid(), "io", "syscw");
    f.writeCalls.push_back(callsBefore < 0 || callsAfter < 0 ? -1 : callsAfter - callsBefore);
    double catMs = 0;
    if (!CatTrip(cat, catMs)) {
      std::fprintf(stderr, "cat did not answer\n");
      return false;
    }
    f.catMs.push_back(catMs);
  }
  return true;
}

void Report(const char* title, const Figures& f) {
  std::printf("%s\n", title);
  std::printf("  keystroke to the last byte of its screen: median %.3f ms, p99 %.3f ms (target p99 < 0.3 ms)\n",
              Percentile(f.keyMs, 0.5), Percentile(f.keyMs, 0.99));
  std::printf("  cat round trip, one byte, after each key:  median %.3f ms, p99 %.3f ms (the floor)\n",
              Percentile(f.catMs, 0.5), Percentile(f.catMs, 0.99));
  double bursts = 0, reads = 0;
  int one = 0, two = 0, more = 0;
  for (size_t i = 0; i < f.bursts.size(); ++i) {
    bursts += f.bursts[i];
    reads += f.reads[i];
    (f.bursts[i] == 1 ? one : f.bursts[i] == 2 ? two : more)++;
  }
  const double n = f.bursts.empty() ? 1 : static_cast<double>(f.bursts.size());
  std::printf(
      "  writes on the line per key, as bursts %.0f ms apart: %.2f (target 1); keys with 1: %d, 2: %d, "
      "more: %d\n",
      kBurstGapMs, bursts / n, one, two, more);
  std::printf(
      "  reads of the pipe per key (writes that arrived apart): %.2f; first to last byte: median %.3f ms, "
      "max %.3f ms\n",
      reads / n, Percentile(f.spreadMs, 0.5), Percentile(f.spreadMs, 1.0));
  long long calls = 0;
  bool known = true;
  for (long long c : f.writeCalls) {
    known = known && c >= 0;
    calls += c;
  }
  if (known)
    std::printf("  write calls of bbshost per key (/proc/<pid>/io syscw): %.2f (target 1)\n", calls / n);
  else
    std::printf("  write calls of bbshost per key: /proc/<pid>/io cannot be read here\n");
}

}  // namespace

int main() {
  bench::TempDir dir;
  const auto start = Clock::now();
  if (!bench::WriteBoard(dir.path, kBoard)) return 1;
  std::printf("board of %d users written in %.1f s\n", kBoard, Ms(Clock::now() - start) / 1000);

  bench::LiveEditor editor;
  if (!editor.start(dir.path)) return 1;
  bench::Child cat;
  if (!cat.start({"cat"})) return 1;

  // After a pause longer than the node's 50 ms between unforced sends, as a person types.
  Figures paused;
  if (!Page(editor, cat, kKeys, 60, paused)) return 1;
  Report("1000 keys \"6\", each 60 ms after the last byte of the one before:", paused);
  // Keys as fast as the screens come, a short quiet ending each response.
  Figures quick;
  if (!Page(editor, cat, 200, 5, quick)) return 1;
  Report("200 keys \"6\" more, each 5 ms after the last byte of the one before:", quick);
  editor.stop();
  cat.stop();
  return 0;
}
