// What the user history adds to a record write. Two nodes on the same user file and index in a
// directory on disk: one keeps the history (UserHist.Log, rotated at the default HistoryMaxKB),
// the other keeps none. Each round reads a record and writes it back with its level changed,
// through Node::readUser and writeUser as a module's save and `bbshost users set` do; the two
// nodes take turns round by round, so a noisy machine slows both alike. Nothing is asserted.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "live_node.h"
#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/user_history.h"

namespace {

using bench::Clock;
using bench::Ms;

constexpr int kUsers = 2000;
constexpr int kRounds = 30;
constexpr int kWritesPerRound = 500;

struct BenchNode {
  bbshost::ScriptedLine line;
  bbshost::FakeClock clock{1798000000};
  bbshost::Node node{line, clock};
  BenchNode(const std::string& dir, bool history) {
    node.setUserFile(dir + "Users.Bbs");
    node.setUserIndex(dir + "UsersIdx.Bbs");
    node.setLogFile("/dev/null");
    node.setWriter("command line bench");
    if (history) node.setUserHistory(bbshost::UserHistory(dir + "UserHist.Log"), 0);
  }
  // One round: each write a record read and written back with another level. The milliseconds.
  double round(int first, int salt) {
    const auto start = Clock::now();
    for (int i = 0; i < kWritesPerRound; ++i) {
      const int n = (first + i * 7) % kUsers;
      UserRecord u;
      if (node.readUser(&u, n) != 0) std::abort();
      u.level = static_cast<uint16_t>(u.level + 1 + salt);
      node.writeUser(&u, n);
      if (node.lastWriteFailed()) std::abort();
    }
    return Ms(Clock::now() - start);
  }
};

}  // namespace

int main() {
  bench::TempDir dir;
  {
    std::vector<UserRecord> users(kUsers);
    for (int i = 0; i < kUsers; ++i) {
      std::memset(&users[i], 0, sizeof users[i]);
      std::snprintf(users[i].name, sizeof users[i].name, "Bench User %05d", i);
      std::snprintf(users[i].city, sizeof users[i].city, "Utrecht");
      users[i].level = 10;
    }
    std::FILE* f = std::fopen((dir.path + "Users.Bbs").c_str(), "wb");
    if (!f || std::fwrite(users.data(), sizeof(UserRecord), users.size(), f) != users.size()) std::abort();
    std::fclose(f);
    if (!bbshost::WriteUserIndex(dir.path + "Users.Bbs", dir.path + "UsersIdx.Bbs")) std::abort();
  }
  BenchNode with(dir.path, true), without(dir.path, false);
  std::vector<double> withMs, withoutMs;
  // A warm-up round each, not counted.
  with.round(0, 0);
  without.round(0, 1);
  for (int r = 0; r < kRounds; ++r) {
    // Which node goes first changes every round.
    if (r % 2) {
      withMs.push_back(with.round(r * 31, r));
      withoutMs.push_back(without.round(r * 31 + 3, r));
    } else {
      withoutMs.push_back(without.round(r * 31 + 3, r));
      withMs.push_back(with.round(r * 31, r));
    }
  }
  const double a = bench::Percentile(withMs, 0.5) / kWritesPerRound * 1000;
  const double b = bench::Percentile(withoutMs, 0.5) / kWritesPerRound * 1000;
  long long historyBytes = 0;
  for (const std::string& p : {dir.path + "UserHist.Log", dir.path + "UserHist.Old"})
    if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      historyBytes += std::ftell(f);
      std::fclose(f);
    }
  std::printf("record write through the node (read, change, merged write, index), %d users, median of %d rounds of %d:\n",
              kUsers, kRounds, kWritesPerRound);
  std::printf("  without the history %.1f us a write\n", b);
  std::printf("  with the history    %.1f us a write (%.1f MB of history lines, rotated at %d KB)\n", a,
              historyBytes / 1e6, bbshost::kDefaultHistoryMaxKb);
  // The history's two parts on their own: building a line, and appending it.
  {
    UserRecord before, after;
    bbshost::UserFile(dir.path + "Users.Bbs").read(1, before);
    after = before;
    after.level = static_cast<uint16_t>(after.level + 1);
    std::string line;
    const int n = 20000;
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) line = bbshost::UserHistoryLine(1798000000 + i, 0, "command line bench", 1, &before, after);
    const double buildUs = Ms(Clock::now() - start) * 1000 / n;
    const bbshost::UserHistory history(dir.path + "Parts.Log");
    start = Clock::now();
    for (int i = 0; i < n; ++i)
      if (!history.appendLine(line)) std::abort();
    const double appendUs = Ms(Clock::now() - start) * 1000 / n;
    std::printf("  parts (no target): building a line %.1f us, appending it %.1f us (%zu bytes)\n", buildUs, appendUs,
                line.size());
  }
  std::printf("  ratio %.3f: the history adds %.1f %% (target < 10 %%)\n", b > 0 ? a / b : 0.0, b > 0 ? (a / b - 1) * 100 : 0.0);
  return 0;
}
