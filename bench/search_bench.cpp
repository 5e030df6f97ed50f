// The name search on a large board.
// - In-process: the index load and the index pass over 100,000 entries, and, to see where a
//   pass goes, the host's parts alone (no target).
// - Through the node: the record pass as the sysop runs it, on 100,000 and on 1,000,000 users,
//   on two lines: `bbshost run --dir DIR --module kalderus` on pipes, and `bbshost listen` as a
//   service with a telnet caller on loopback logged in as the sysop, who presses K. Each pass is
//   timed from the write of the Enter that ends the search text to the last byte of the screen
//   that shows the found record (the last byte before 20 ms of quiet; the quiet not counted).
//   Its floor: one sequential read of the same user file with read(2) in 128 KiB into a
//   page-aligned buffer, the file in the page cache, taken right before and right after each
//   pass. A pass's ratio is its time over the mean of its two reads; printed is the median over
//   kPasses passes beside the target.
// - The node's memory once its passes are done, from /proc/PID/smaps_rollup: resident,
//   anonymous and proportional (a MB is 1,024 kB, as /proc counts them); the target is on the
//   anonymous memory, where the index and the read-ahead blocks live.
// Nothing is asserted. `search_bench 100000` runs only the boards named.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/node/node.h"
#include "common/settings.h"
#include "editor/user_index.h"
#include "host/host.h"
#include "live_node.h"
#include "telnet_line.h"
#include "tests/scratch_bbs.h"

namespace {

using bench::Clock;
using bench::Ms;

constexpr int kSmallBoard = 100000;
constexpr int kLargeBoard = 1000000;
constexpr int kPasses = 7;
constexpr char kNobody[] = "Nobody Of That Name";

template <typename F>
double MeanMs(int repetitions, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < repetitions; ++i) f();
  return Ms(Clock::now() - start) / repetitions;
}

// The index load and the index pass, module code run in this process against the node.
void InProcess(ScratchBbs& bbs) {
  bbshost::Node& node = bbs.node;
  HostVars& v = node.vars();
  node.userFile().read(0, v.user);
  v.userRecordNumber = 0;
  node.prepareModuleRun();
  HostBind(node.api());
  gSettings = Settings{};

  auto start = Clock::now();
  const int loaded = loadIndex(gUserIndex);
  const double firstLoad = Ms(Clock::now() - start);
  double bestLoad = firstLoad;
  for (int i = 0; i < 5; ++i) {
    start = Clock::now();
    loadIndex(gUserIndex);
    bestLoad = std::min(bestLoad, Ms(Clock::now() - start));
  }
  std::printf("in-process, index load: %d entries, first %.2f ms, best %.2f ms (target < 100 ms)\n", loaded, firstLoad,
              bestLoad);

  int found = 0;
  const double missMs = MeanMs(200, [&] { found = findInIndex(gUserIndex, true, kNobody); });
  std::printf("in-process, index pass, name not in the index: %.3f ms -> %d (target < 0.1 ms)\n", missMs, found);
  const double lastMs = MeanMs(200, [&] { found = findInIndex(gUserIndex, false, bench::kLastName); });
  std::printf("in-process, index pass, last user:             %.3f ms -> %d (target < 0.1 ms)\n", lastMs, found);

  // Parts of the record pass alone, to see where it goes: the host's record reads, its
  // comparison, and its comparison inside the read-ahead blocks. None is the record pass;
  // that is timed through the node below.
  UserRecord record;
  start = Clock::now();
  for (int n = 0; n < v.numUsers; ++n) HostReadUser(&record, n);
  const double readsMs = Ms(Clock::now() - start);
  std::vector<UserRecord> sample(1000);
  for (int n = 0; n < 1000; ++n) node.userFile().read(v.numUsers - 1000 + n, sample[static_cast<size_t>(n)]);
  start = Clock::now();
  int matches = 0;
  for (int n = 0; n < v.numUsers; ++n)
    matches += HostFuzzyMatch(sample[static_cast<size_t>(n) % sample.size()].name, bench::kCloseToLast,
                              gSettings.FuzzySearchRate) > 0;
  const double fuzzyMs = Ms(Clock::now() - start);
  // The comparison inside the blocks over the whole file, best of a few, beside the best of as
  // many sequential reads.
  double matchMs = 1e300, readMs = 1e300;
  int matched = -1;
  long long bytes = 0;
  for (int i = 0; i < 9; ++i) {
    start = Clock::now();
    matched = HostMatchUsers(0, v.numUsers, bench::kCloseToLast, gSettings.FuzzySearchRate, false);
    matchMs = std::min(matchMs, Ms(Clock::now() - start));
    readMs = std::min(readMs, Ms(bench::SequentialRead(node.userFile().path(), bytes)));
  }
  std::printf(
      "in-process parts (no target): %d HostReadUser %.1f ms, %d HostFuzzyMatch %.1f ms (%d matches); "
      "HostMatchUsers over all %.1f ms -> %d, best of 9, beside a sequential read's best %.1f ms\n",
      v.numUsers, readsMs, v.numUsers, fuzzyMs, matches, matchMs, matched, readMs);
  gUserIndex.clear();
}

double Median(std::vector<double> v) { return bench::Percentile(std::move(v), 0.5); }

struct Passes {
  std::vector<double> passMs, readMs, ratios;
  long long bytes = 0;
};

// "S", the text and Enter, kPasses times, each between two sequential reads of the user file.
// Every search but the first starts from the first record ("7"), so that the found screen
// writes the last user's name over another's: its arrival marks the found screen.
template <class Line>
bool Search(Line& line, const std::string& dir, Passes& p) {
  for (int run = 0; run < kPasses; ++run) {
    const auto deadline = Clock::now() + std::chrono::seconds(300);
    if (run > 0 && (!line.send("7") || !line.waitResponse(50, deadline)))
      return bench::Fail(line, "no answer to \"7\"");
    const size_t prompt = line.text().size();
    if (!line.send("S") || !line.waitFor("Search for :", prompt, deadline))
      return bench::Fail(line, "no search prompt");
    line.waitQuiet(50, deadline);
    if (!line.send(bench::kCloseToLast)) return bench::Fail(line, "the line closed");
    line.waitQuiet(50, deadline);
    const double before = Ms(bench::SequentialRead(dir + "Users.Bbs", p.bytes));
    const size_t from = line.text().size();
    const auto enter = Clock::now();
    if (!line.send("\r")) return bench::Fail(line, "the line closed");
    if (!line.waitFor(bench::kLastName, from, deadline)) return bench::Fail(line, "the found record never came");
    // The rest of the found screen: whatever follows the name without a pause of 20 ms.
    const double pass = Ms(line.waitQuiet(20, deadline) - enter);
    const double after = Ms(bench::SequentialRead(dir + "Users.Bbs", p.bytes));
    p.passMs.push_back(pass);
    p.readMs.push_back(before);
    p.readMs.push_back(after);
    p.ratios.push_back(pass / ((before + after) / 2));
  }
  return true;
}

void PrintList(const std::vector<double>& v, const char* format) {
  for (size_t i = 0; i < v.size(); ++i) {
    std::printf(i ? " " : "");
    std::printf(format, v[i]);
  }
}

void PrintPasses(int users, const char* line, const Passes& p) {
  std::printf("%d users, %s: record pass, Enter to the last byte of the found record's screen:\n", users, line);
  std::printf("  pass %.1f ms (median; ", Median(p.passMs));
  PrintList(p.passMs, "%.1f");
  std::printf("), sequential read of %lld bytes %.1f ms (median of the %zu around them)\n", p.bytes, Median(p.readMs),
              p.readMs.size());
  std::printf("  ratio to the reads around it %.2f, median of %zu (", Median(p.ratios), p.ratios.size());
  PrintList(p.ratios, "%.2f");
  std::printf(") (target <= 1.5)\n");
}

// What the node process holds once its passes are done.
void PrintMemory(int users, pid_t pid) {
  const auto field = [&](const char* name) { return bench::ProcField(pid, "smaps_rollup", name) / 1024.0; };
  const double rss = field("Rss"), anonymous = field("Anonymous"), pss = field("Pss");
  const double target = users == kSmallBoard ? 1.5 : users == kLargeBoard ? 9 : 0;
  std::printf(
      "  the node's memory then: resident %.2f MB (no target), proportional %.2f MB (no target), "
      "anonymous %.2f MB",
      rss, pss, anonymous);
  if (target > 0)
    std::printf(" (target <= %.1f MB)\n", target);
  else
    std::printf(" (the targets are for 100,000 and 1,000,000 users)\n");
  std::printf("  its peak resident memory (VmHWM) %.2f MB, shared libraries %.2f MB of the resident (no target)\n",
              bench::ProcField(pid, "status", "VmHWM") / 1024.0, bench::SharedLibraryRssKb(pid) / 1024.0);
}

bool OnPipes(const std::string& dir, int users) {
  bench::LiveEditor editor;
  if (!editor.start(dir)) return false;
  Passes p;
  if (!Search(editor.line(), dir, p)) return editor.fail("the search did not end");
  PrintPasses(users, "on pipes (bbshost run)", p);
  PrintMemory(users, editor.line().pid());
  editor.stop();
  return true;
}

bool OverTelnet(const std::string& dir, int users) {
  bench::Listener listener;
  if (!listener.start(dir, "1-1", false)) return false;
  bench::TelnetLine line;
  const std::vector<pid_t> before = listener.nodes();
  if (!line.connect(listener.port())) {
    std::fprintf(stderr, "cannot connect to the listener on port %d\n", listener.port());
    return false;
  }
  const pid_t node = listener.newNode(before);
  if (!bench::LogIn(line) || !bench::EnterEditor(line)) return false;
  Passes p;
  if (!Search(line, dir, p)) return false;
  PrintPasses(users, "over telnet (bbshost listen)", p);
  if (node > 0) PrintMemory(users, node);
  line.hangUp();
  listener.stop();
  return true;
}

bool Board(int users, ScratchBbs* inProcess) {
  bench::TempDir board;
  const long long need = bench::BoardBytes(users) + (64LL << 20);
  const long long free = bench::FreeBytes(board.path);
  if (free < need) {
    std::printf("%d users: skipped: the board needs %.0f MB and %s has %.0f MB free\n", users, need / 1e6,
                board.path.c_str(), free / 1e6);
    return true;
  }
  const auto start = Clock::now();
  if (!bench::WriteBoard(board.path, users)) return false;
  std::printf("board of %d users written in %.1f s: user file %.1f MB, index %.1f KB, in %s (removed at the end)\n",
              users, Ms(Clock::now() - start) / 1000, users * double(USER_RECORD_SIZE) / 1e6, users * 8.0 / 1e3,
              board.path.c_str());
  if (inProcess) {
    // The in-process node is pointed at the board.
    HostVars& v = inProcess->node.vars();
    std::snprintf(v.config.userFileDir, sizeof v.config.userFileDir, "%s", board.path.c_str());
    std::snprintf(v.config.systemDir, sizeof v.config.systemDir, "%s", board.path.c_str());
    std::snprintf(v.answersDir, sizeof v.answersDir, "%sANSWERS/", board.path.c_str());
    inProcess->node.setUserFile(board.path + "Users.Bbs");
    InProcess(*inProcess);
  }
  const bool pipes = OnPipes(board.path, users);
  const bool telnet = OverTelnet(board.path, users);
  return pipes && telnet;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> boards;
  for (int i = 1; i < argc; ++i) boards.push_back(std::atoi(argv[i]));
  if (boards.empty()) boards = {kSmallBoard, kLargeBoard};
  int result = 0;
  for (int users : boards) {
    if (users < 10) {
      std::fprintf(stderr, "usage: search_bench [USERS ...] (10 users or more a board)\n");
      return 2;
    }
    ScratchBbs bbs;
    if (!Board(users, users == kSmallBoard ? &bbs : nullptr)) result = 1;
  }
  return result;
}
