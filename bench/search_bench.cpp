// The name search on a large board. In-process: the index load and the index pass over 100,000
// entries. Through the node: the record pass as the sysop runs it, `bbshost run --dir DIR
// --module kalderus` on pipes, on 100,000 and on 1,000,000 users, timed from the Enter that
// ends the search text to the last byte of the screen that shows the found record, against one
// sequential read of the same user file; and the node's peak memory. Nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "live_node.h"
#include "bbshost/node/node.h"
#include "common/settings.h"
#include "editor/user_index.h"
#include "host/host.h"
#include "tests/scratch_bbs.h"

namespace {

using bench::Clock;
using bench::Ms;

constexpr int kSmallBoard = 100000;
constexpr int kLargeBoard = 1000000;
constexpr int kSearches = 3;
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
  std::printf("in-process, index load: %d entries, first %.2f ms, best %.2f ms (target < 100 ms)\n", loaded,
              firstLoad, bestLoad);

  int found = 0;
  const double missMs = MeanMs(200, [&] { found = findInIndex(gUserIndex, true, kNobody); });
  std::printf("in-process, index pass, name not in the index: %.3f ms -> %d (target < 0.1 ms)\n", missMs, found);
  const double lastMs = MeanMs(200, [&] { found = findInIndex(gUserIndex, false, bench::kLastName); });
  std::printf("in-process, index pass, last user:             %.3f ms -> %d (target < 0.1 ms)\n", lastMs, found);

  // Two parts of the record pass alone, to see where it goes: the host's record reads and its
  // comparison. Neither is the record pass; that is timed through the node below.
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
  std::printf("in-process parts (no target): %d HostReadUser %.1f ms, %d HostFuzzyMatch %.1f ms (%d matches)\n",
              v.numUsers, readsMs, v.numUsers, fuzzyMs, matches);
  gUserIndex.clear();
}

// "S", the text and Enter, kSearches times, each against a sequential read of the user file.
// Every search but the first starts from the first record ("7"), so that the found screen
// writes the last user's name over another's: its arrival marks the found screen.
bool ThroughTheNode(const std::string& dir, int users) {
  bench::LiveEditor editor;
  if (!editor.start(dir)) return false;
  bench::Child& line = editor.line();
  std::vector<double> searches;
  double sequentialMs = 1e300;
  long long bytes = 0;
  for (int run = 0; run < kSearches; ++run) {
    sequentialMs = std::min(sequentialMs, bench::BestSequentialReadMs(dir + "Users.Bbs", 3, bytes));
    const auto deadline = Clock::now() + std::chrono::seconds(300);
    if (run > 0 && (!line.send("7") || !line.waitResponse(50, deadline)))
      return editor.fail("no answer to \"7\"");
    const size_t prompt = line.text().size();
    if (!line.send("S") || !line.waitFor("Search for :", prompt, deadline)) return editor.fail("no search prompt");
    line.waitQuiet(50, deadline);
    if (!line.send(bench::kCloseToLast)) return editor.fail("the line closed");
    line.waitQuiet(50, deadline);
    const size_t from = line.text().size();
    const auto enter = Clock::now();
    if (!line.send("\r")) return editor.fail("the line closed");
    if (!line.waitFor(bench::kLastName, from, deadline)) return editor.fail("the found record never came");
    // The rest of the found screen: whatever follows the name without a pause of 20 ms.
    const auto last = line.waitQuiet(20, deadline);
    searches.push_back(Ms(last - enter));
  }
  const long long hwmKb = bench::ProcField(line.pid(), "status", "VmHWM");
  const long long anonKb = bench::ProcField(line.pid(), "status", "RssAnon");
  const long long fileKb = bench::ProcField(line.pid(), "status", "RssFile");
  const long long libraryKb = bench::SharedLibraryRssKb(line.pid());
  editor.stop();

  const double best = *std::min_element(searches.begin(), searches.end());
  std::printf("%d users: record pass through bbshost, Enter to the last byte of the found record's screen:\n",
              users);
  std::printf("  %.1f ms, best of %d (", best, kSearches);
  for (size_t i = 0; i < searches.size(); ++i) std::printf("%s%.1f", i ? " " : "", searches[i]);
  std::printf(" ms)\n");
  std::printf("  sequential read of Users.Bbs, %lld bytes in 128 KiB blocks, warm, best of %d: %.1f ms\n", bytes,
              3 * kSearches, sequentialMs);
  std::printf("  ratio to the read %.2f (target <= 1.5)\n", sequentialMs > 0 ? best / sequentialMs : 0.0);
  if (users == kSmallBoard)
    std::printf("  bbshost peak memory (VmHWM) after the searches: %.1f MB (target < 6 MB)\n", hwmKb / 1024.0);
  else
    std::printf("  bbshost peak memory (VmHWM) after the searches: %.1f MB (the 6 MB target is for 100,000 users)\n",
                hwmKb / 1024.0);
  std::printf("  resident then: %.1f MB anonymous (the index, the read-ahead blocks), %.1f MB of files, %.1f MB of them "
              "shared libraries\n",
              anonKb / 1024.0, fileKb / 1024.0, libraryKb / 1024.0);
  return true;
}

}  // namespace

int main() {
  int result = 0;
  {
    // The board in a directory of this benchmark's; the in-process node is pointed at it.
    bench::TempDir small;
    const std::string& dir = small.path;
    ScratchBbs bbs;
    HostVars& v = bbs.node.vars();
    std::snprintf(v.config.userFileDir, sizeof v.config.userFileDir, "%s", dir.c_str());
    std::snprintf(v.config.systemDir, sizeof v.config.systemDir, "%s", dir.c_str());
    std::snprintf(v.answersDir, sizeof v.answersDir, "%sANSWERS/", dir.c_str());
    bbs.node.setUserFile(dir + "Users.Bbs");
    auto start = Clock::now();
    if (!bench::WriteBoard(dir, kSmallBoard)) return 1;
    std::printf("board of %d users written in %.1f s: user file %.1f MB, index %.1f KB\n", kSmallBoard,
                Ms(Clock::now() - start) / 1000, kSmallBoard * double(USER_RECORD_SIZE) / 1e6,
                kSmallBoard * 8.0 / 1e3);
    InProcess(bbs);
    if (!ThroughTheNode(dir, kSmallBoard)) result = 1;
  }

  bench::TempDir large;
  const long long need = bench::BoardBytes(kLargeBoard) + (64LL << 20);
  const long long free = bench::FreeBytes(large.path);
  if (free < need) {
    std::printf("%d users: skipped: the board needs %.0f MB and %s has %.0f MB free\n", kLargeBoard, need / 1e6,
                large.path.c_str(), free / 1e6);
    return result;
  }
  const auto start = Clock::now();
  if (!bench::WriteBoard(large.path, kLargeBoard)) return 1;
  std::printf("board of %d users written in %.1f s in %s (%.0f MB free before), removed at the end\n", kLargeBoard,
              Ms(Clock::now() - start) / 1000, large.path.c_str(), free / 1e6);
  if (!ThroughTheNode(large.path, kLargeBoard)) result = 1;
  return result;
}
