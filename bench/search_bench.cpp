// The name search on a large board: 100,000 users with their index. Prints the times of the
// index load, the index pass and the record pass, the record pass against one sequential read of
// the user file, and the peak resident memory with the index loaded. Nothing is asserted.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "common/settings.h"
#include "editor/user_editor.h"
#include "editor/user_index.h"
#include "host/host.h"
#include "tests/scratch_bbs.h"

namespace {

constexpr int kUsers = 100000;
constexpr char kLastName[] = "Zebedee Quartermaine";
// Close to the last user's name, and to nobody else's, but not an exact name.
constexpr char kCloseToLast[] = "Zebedee Quartermain";
constexpr char kNobody[] = "Nobody Of That Name";

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const char* const kFirst[] = {"Anna", "Bert", "Carla", "Dirk", "Els", "Frank", "Greet", "Henk", "Ingrid", "Joost"};
const char* const kLast[] = {"Jansen", "de Vries", "van Dijk", "Bakker", "Visser", "Smit", "Meijer", "de Boer"};

UserRecord MakeUser(int n) {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  if (n == kUsers - 1)
    std::snprintf(u.name, sizeof u.name, "%s", kLastName);
  else
    std::snprintf(u.name, sizeof u.name, "%s %s %05d", kFirst[n % 10], kLast[(n / 10) % 8], n);
  if (n % 3 == 0) std::snprintf(u.alias, sizeof u.alias, "Handle%d", n);
  u.level = 10;
  u.attributes = USER_ATTR_ANSI;
  return u;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = write(fd, p, size);
    if (put <= 0) return false;
    p += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// The user file in chunks, so that building it does not raise the peak memory being measured.
bool WriteBoard(const std::string& dir) {
  int users = open((dir + "Users.Bbs").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int index = open((dir + "UsersIdx.Bbs").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (users < 0 || index < 0) return false;
  std::vector<UserRecord> records;
  std::vector<IndexEntry> entries;
  bool ok = true;
  for (int n = 0; n < kUsers && ok; ++n) {
    records.push_back(MakeUser(n));
    entries.push_back(IndexEntry{nameChecksum(records.back().name), nameChecksum(records.back().alias)});
    if (records.size() == 1000 || n == kUsers - 1) {
      ok = WriteAll(users, records.data(), records.size() * sizeof(UserRecord)) &&
           WriteAll(index, entries.data(), entries.size() * sizeof(IndexEntry));
      records.clear();
      entries.clear();
    }
  }
  close(users);
  close(index);
  return ok;
}

// One read of the whole file from start to end into a buffer.
Clock::duration SequentialRead(const std::string& path, long long& bytes) {
  static char buffer[1 << 20];
  bytes = 0;
  auto start = Clock::now();
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return Clock::duration::zero();
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes += got;
  close(fd);
  return Clock::now() - start;
}

template <typename F>
double MeanMs(int repetitions, F&& f) {
  auto start = Clock::now();
  for (int i = 0; i < repetitions; ++i) f();
  return Ms(Clock::now() - start) / repetitions;
}

}  // namespace

int main() {
  ScratchBbs bbs;
  const std::string& dir = bbs.dir;
  bbshost::ScriptedLine& keys = bbs.keys;
  bbshost::Node& node = bbs.node;
  HostVars& v = node.vars();

  if (!WriteBoard(dir)) {
    std::fprintf(stderr, "cannot write the board in %s\n", dir.c_str());
    return 1;
  }
  v.user = MakeUser(0);
  v.userRecordNumber = 0;
  node.prepareModuleRun();
  HostBind(node.api());
  gSettings = Settings{};
  std::printf("users %d, user file %.1f MB, index %.1f KB\n", v.numUsers,
              kUsers * double(sizeof(UserRecord)) / 1e6, kUsers * double(sizeof(IndexEntry)) / 1e3);

  // Index load: the first load, then the best of a few more.
  auto start = Clock::now();
  int loaded = loadIndex(gUserIndex);
  const double firstLoad = Ms(Clock::now() - start);
  const long rssLoaded = PeakRssKb();
  double bestLoad = firstLoad;
  for (int i = 0; i < 5; ++i) {
    start = Clock::now();
    loadIndex(gUserIndex);
    bestLoad = std::min(bestLoad, Ms(Clock::now() - start));
  }
  std::printf("index load: %d entries, first %.2f ms, best %.2f ms (target < 100 ms)\n", loaded, firstLoad,
              bestLoad);
  std::printf("peak RSS with the index loaded: %.1f MB (target < 32 MB)\n", rssLoaded / 1024.0);

  // (a) The index pass alone, and as the operator runs it.
  int found = 0;
  const double missMs = MeanMs(200, [&] { found = findInIndex(gUserIndex, true, kNobody); });
  std::printf("index pass, name not in the index: %.3f ms -> %d; ratio to 1 ms %.2f\n", missMs, found, missMs);
  const double lastMs = MeanMs(200, [&] { found = findInIndex(gUserIndex, false, kLastName); });
  std::printf("index pass, last user:             %.3f ms -> %d; ratio to 1 ms %.2f\n", lastMs, found, lastMs);

  UserEditor editor;
  keys.pushText(std::string(kLastName) + "\r");
  start = Clock::now();
  found = searchUsers(editor, true);
  std::printf("search \"S\" for the last user (prompt, input, index pass): %.3f ms -> %d\n",
              Ms(Clock::now() - start), found);

  // (b) The record pass to the last record, against one sequential read of the same file.
  // Alternated five times and the best of each taken: the machine's other work then weighs on
  // both alike.
  long long bytes = 0;
  Clock::duration sequential = Clock::duration::max();
  double recordMs = 0;
  for (int run = 0; run < 5; ++run) {
    sequential = std::min(sequential, SequentialRead(dir + "Users.Bbs", bytes));
    keys.pushText(std::string(kCloseToLast) + "\r");
    start = Clock::now();
    found = searchUsers(editor, true);
    const double ms = Ms(Clock::now() - start);
    recordMs = run == 0 ? ms : std::min(recordMs, ms);
  }
  const double sequentialMs = Ms(sequential);
  std::printf("sequential read: %lld bytes in %.1f ms\n", bytes, sequentialMs);
  std::printf("record pass to the last record: %.1f ms -> %d; ratio to the read %.2f (target <= 3)\n", recordMs,
              found, sequentialMs > 0 ? recordMs / sequentialMs : 0.0);

  // Where the record pass spends its time: the host's record reads and its comparison, alone.
  UserRecord record;
  start = Clock::now();
  for (int n = 0; n < kUsers; ++n) HostReadUser(&record, n);
  const double readsMs = Ms(Clock::now() - start);
  // Names made beforehand, so that only the comparison is timed.
  std::vector<UserRecord> sample;
  for (int n = kUsers - 1000; n < kUsers; ++n) sample.push_back(MakeUser(n));
  start = Clock::now();
  int matches = 0;
  for (int n = 0; n < kUsers; ++n)
    matches += HostFuzzyMatch(sample[static_cast<size_t>(n) % sample.size()].name, kCloseToLast,
                              gSettings.FuzzySearchRate) > 0;
  const double fuzzyMs = Ms(Clock::now() - start);
  std::printf("  of which, about: %d HostReadUser %.1f ms, %d HostFuzzyMatch on names %.1f ms (%d matches)\n",
              kUsers, readsMs, kUsers, fuzzyMs, matches);
  std::printf("peak RSS at the end: %.1f MB\n", PeakRssKb() / 1024.0);

  gUserIndex.clear();
  return 0;
}
