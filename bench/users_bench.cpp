// The sysop's command line on large boards. `list --format csv`, `find` and `list` (the table)
// over 100,000 and 1,000,000 users through the program itself, each run timed from its spawn
// to its exit, against `cat` of the same user file timed the same way right before and after
// it. `duplicates` over 10,000 users of varied names, phones and birth dates, with lookalikes
// planted among them, run as `bbshost users` runs it (RunUsersCommand on the board's files, in
// this process). Nothing is asserted.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bbshost/users/users_command.h"
#include "live_node.h"
#include "tests/users_records.h"

namespace {

using bench::Clock;
using bench::Ms;

constexpr int kDuplicatesBoard = 10000;
constexpr int kPlanted = 100;
constexpr int kRuns = 3;

struct Run {
  double ms = 0;
  int code = 0;
  size_t bytes = 0;
  std::string out, err;
};

Run Users(const std::vector<std::string>& args) {
  Run r;
  const auto start = Clock::now();
  r.code = bbshost::RunUsersCommand(args, r.out, r.err, std::time(nullptr));
  r.ms = Ms(Clock::now() - start);
  r.bytes = r.out.size();
  return r;
}

// The best of kRuns. With a user file, each run comes after a sequential read of it, and
// readMs gets the best read.
Run Best(const std::vector<std::string>& args, const std::string& userFile = "", double* readMs = nullptr,
         long long* bytes = nullptr) {
  Run best;
  best.ms = 1e300;
  if (readMs) *readMs = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    if (readMs) *readMs = std::min(*readMs, bench::BestSequentialReadMs(userFile, 1, *bytes));
    Run r = Users(args);
    if (r.ms < best.ms) best = std::move(r);
  }
  return best;
}

// ---- list and find through the program, each against a cat of the same file

constexpr int kListBoards[] = {100000, 1000000};
constexpr int kPairs = 7;

// One run of argv as a sysop's shell runs it, its standard output and error on /dev/null (the
// floor's too, so that neither pays for a reader): from the spawn to the end of the process,
// in ms; -1 when it cannot be started or does not exit 0.
double RunMs(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double ms = Ms(Clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// kPairs runs of the command, each between two cats of the file (the cat after one run is the
// cat before the next): each run's ratio is to the mean of its two. The medians.
struct Paired {
  double ms = -1, floorMs = -1, ratio = -1;
};
Paired PairedWithCat(const std::vector<std::string>& command, const std::string& file) {
  const std::vector<std::string> cat = {"cat", file};
  // Both once first: the file in the page cache, the program's pages loaded.
  RunMs(cat);
  if (RunMs(command) < 0) return {};
  std::vector<double> runs, floors, ratios;
  double before = RunMs(cat);
  for (int i = 0; i < kPairs; ++i) {
    const double run = RunMs(command);
    const double after = RunMs(cat);
    if (run < 0 || before < 0 || after < 0) return {};
    runs.push_back(run);
    floors.push_back((before + after) / 2);
    ratios.push_back(run / floors.back());
    before = after;
  }
  return {bench::Percentile(runs, 0.5), bench::Percentile(floors, 0.5), bench::Percentile(ratios, 0.5)};
}

bool ListAndFind() {
  bool ok = true;
  for (const int users : kListBoards) {
    bench::TempDir board;
    const long long need = bench::BoardBytes(users) + (64LL << 20);
    if (const long long free = bench::FreeBytes(board.path); free < need) {
      std::printf("%d users: list and find skipped: the board needs %.0f MB and %s has %.0f MB free\n", users,
                  need / 1e6, board.path.c_str(), free / 1e6);
      continue;
    }
    const auto start = Clock::now();
    if (!bench::WriteBoard(board.path, users)) return false;
    std::printf("board of %d users written in %.1f s\n", users, Ms(Clock::now() - start) / 1000);
    const std::string file = board.path + "Users.Bbs";
    std::printf("%d users: bbshost users from its start to its exit, output to /dev/null, against `cat Users.Bbs "
                ">/dev/null` before and after each run; medians of %d pairs:\n",
                users, kPairs);
    const struct {
      const char* what;
      std::vector<std::string> args;
      double target;
    } kCommands[] = {
        {"users list --format csv", {"list", "--format", "csv"}, 2},
        {"users find (to the last record)", {"find", bench::kCloseToLast}, 2},
        {"users list (the table)", {"list"}, 3},
    };
    for (const auto& c : kCommands) {
      std::vector<std::string> command = {BBSHOST_PROGRAM, "users"};
      command.insert(command.end(), c.args.begin(), c.args.end());
      command.insert(command.end(), {"--dir", board.path});
      const Paired p = PairedWithCat(command, file);
      if (p.ratio < 0) {
        std::printf("  %-32s failed (it or cat did not exit 0)\n", c.what);
        ok = false;
        continue;
      }
      std::printf("  %-32s %8.1f ms, cat %6.1f ms: %.2f x cat (target <= %g)\n", c.what, p.ms, p.floorMs, p.ratio,
                  c.target);
    }
  }
  return ok;
}

// ---- a board of people, some of them twice

using users_test::Put;

const char* const kFirst[] = {
    "Anna",   "Bert",    "Carla",   "Dirk",    "Els",     "Frank",   "Greet",   "Henk",    "Ingrid",  "Joost",
    "Karel",  "Lotte",   "Maarten", "Nel",     "Otto",    "Pim",     "Quinten", "Ruud",    "Saskia",  "Theo",
    "Ursula", "Vincent", "Wim",     "Xander",  "Yara",    "Zoe",     "Mike",    "Linda",   "George",  "Helen",
    "Ricardo", "Fatima", "Kenji",   "Sven",    "Olga",    "Peter",   "Maria",   "Jan",     "Eva",     "Tom",
    "Nina",   "Sam",     "Laura",   "Daniel",  "Sofia",   "Lucas",   "Emma",    "Noah",    "Julia",   "Milan",
    "Sara",   "Thijs",   "Fleur",   "Bram",    "Iris",    "Daan",    "Lieke",   "Koen",    "Anouk",   "Ruben",
    "Marco",  "Giulia",  "Pierre",  "Claire",  "Hans",    "Ute",     "Jorge",   "Elena",   "Ahmed",   "Leila",
    "Yuki",   "Hiro",    "Piotr",   "Agnieszka", "Lars",  "Astrid",  "Mikko",   "Aino",    "Sean",    "Siobhan"};
const char* const kLastStem[] = {"Berg", "Lind", "Holm", "Dahl", "Sand", "Strand", "Fors", "Gran", "Wall", "Bjork",
                                 "Eke",  "Hag",  "Ny",   "Sjo",  "Ahl",  "Rosen", "Blom", "Lund", "Eng",  "Nord"};
const char* const kLastEnd[] = {"berg", "gren", "lund", "strom", "qvist", "man", "ander", "ing", "vall", "stedt",
                                "holm", "dal",  "sten", "by",    "mark",  "feldt"};
const char* const kLastWhole[] = {
    "Jansen", "de Vries", "van Dijk", "Bakker", "Visser", "Smit", "Meijer", "de Boer", "Mulder", "de Groot",
    "Bos", "Vos", "Peters", "Hendriks", "van Leeuwen", "Dekker", "Brouwer", "de Wit", "Dijkstra", "Smits",
    "Smith", "Miller", "Schmidt", "Dubois", "Rossi", "Novak", "Kowalski", "Andersen", "Keller", "Fischer",
    "Moreau", "Costa", "Horvath", "Ivanov", "Tanaka", "Olsen", "Brown", "Garcia", "Martin", "Bernard",
    "Nowak", "Wojcik", "Kaminski", "Lewandowski", "Zielinski", "Yamamoto", "Suzuki", "Watanabe", "Kim", "Park",
    "O'Brien", "Murphy", "Kelly", "Walsh", "Byrne", "Ferrari", "Esposito", "Romano", "Colombo", "Ricci"};
const char* const kCities[] = {"Utrecht", "Amsterdam", "Rotterdam", "Den Haag", "Eindhoven", "Groningen", "Tilburg",
                               "Almere", "Breda", "Nijmegen", "Leeds", "Hamburg", "Lyon", "Milano", "Brno",
                               "Krakow", "Bergen", "Aarhus", "Zurich", "Porto", "Boston", "Toronto", "Osaka",
                               "Gent", "Antwerpen", "Leuven", "Arnhem", "Zwolle", "Delft", "Haarlem"};

struct Board {
  std::vector<UserRecord> users;
  std::vector<std::pair<int, int>> planted;  // record numbers from 1: the user and the lookalike
};

Board People(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  Board b;
  std::set<std::string> phones;
  auto newPhone = [&] {
    for (;;) {
      std::string p = "0" + std::to_string(10 + pick(80)) + "-" + std::to_string(1000000 + pick(9000000));
      if (phones.insert(p).second) return p;
    }
  };
  for (int n = 0; n < kDuplicatesBoard - kPlanted; ++n) {
    UserRecord u;
    std::memset(&u, 0, sizeof u);
    std::string last = pick(2) ? kLastWhole[pick(std::size(kLastWhole))]
                               : std::string(kLastStem[pick(std::size(kLastStem))]) + kLastEnd[pick(std::size(kLastEnd))];
    std::string name = kFirst[pick(std::size(kFirst))];
    if (pick(2)) name += std::string(" ") + static_cast<char>('A' + pick(26)) + ".";
    name += " " + last;
    if (pick(40) == 0) name += " Jr.";
    Put(u.name, name);
    Put(u.password, "pw" + std::to_string(pick(100000)));
    Put(u.city, kCities[pick(std::size(kCities))]);
    Put(u.voicePhone, newPhone());
    if (pick(3) == 0) Put(u.dataPhone, newPhone());
    if (pick(8) == 0) Put(u.alias, std::string(kFirst[pick(std::size(kFirst))]) + "_" + std::to_string(pick(10000)));
    u.birthDate = {static_cast<uint8_t>(1 + pick(28)), static_cast<uint8_t>(1 + pick(12)), static_cast<uint8_t>(40 + pick(65))};
    u.level = static_cast<uint16_t>(5 + 5 * pick(4));
    u.attributes = USER_ATTR_ANSI | (pick(20) == 0 ? USER_ATTR_DELETED : 0);
    b.users.push_back(u);
  }
  // Lookalikes: a letter changed in the longest word, the first word moved to the end, or
  // another name with the same phone.
  for (int i = 0; i < kPlanted; ++i) {
    size_t source = pick(b.users.size());
    while (b.users[source].attributes & USER_ATTR_DELETED) source = pick(b.users.size());
    UserRecord u = b.users[source];
    std::string name(u.name, strnlen(u.name, sizeof u.name));
    Put(u.voicePhone, newPhone());
    Put(u.dataPhone, "");
    u.birthDate = {1, 1, 100};
    if (i % 3 == 0) {
      size_t at = 0, length = 0;
      for (size_t start = 0; start < name.size();) {
        size_t end = name.find(' ', start);
        if (end == std::string::npos) end = name.size();
        if (end - start > length) {
          at = start;
          length = end - start;
        }
        start = end + 1;
      }
      char& c = name[at + length / 2];
      c = c == 'e' ? 'a' : 'e';
    } else if (i % 3 == 1) {
      const size_t space = name.find(' ');
      name = name.substr(space + 1) + " " + name.substr(0, space);
    } else {
      name = std::string(kFirst[pick(std::size(kFirst))]) + " Lookalike" + std::to_string(i);
      std::memcpy(u.voicePhone, b.users[source].voicePhone, sizeof u.voicePhone);
    }
    Put(u.name, name);
    b.planted.push_back({static_cast<int>(source) + 1, static_cast<int>(b.users.size()) + 1});
    b.users.push_back(u);
  }
  return b;
}

std::set<std::pair<int, int>> PairsOf(const std::string& csv) {
  std::set<std::pair<int, int>> pairs;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    int a = 0, b = 0;
    // record1,name1,record2,...: the second number follows the second field, which may hold
    // commas in quotes; names here have none.
    const size_t first = line.find(','), second = line.find(',', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    a = std::atoi(line.c_str());
    b = std::atoi(line.c_str() + second + 1);
    pairs.insert({a, b});
  }
  return pairs;
}

bool Duplicates() {
  bench::TempDir board;
  std::string error;
  if (!bbshost::WriteDemoSystem(board.path, error)) {
    std::fprintf(stderr, "cannot write the demo BBS in %s: %s\n", board.path.c_str(), error.c_str());
    return false;
  }
  const Board people = People(2026);
  const std::string file = board.path + "Users.Bbs";
  std::ofstream(file, std::ios::binary | std::ios::trunc).close();
  const bbshost::UserFile users(file);
  for (size_t n = 0; n < people.users.size(); ++n)
    if (!users.write(static_cast<int>(n), people.users[n])) {
      std::fprintf(stderr, "cannot write record %zu of %s\n", n, file.c_str());
      return false;
    }
  if (!bbshost::WriteUserIndex(file, board.path + "UsersIdx.Bbs")) return false;

  std::printf("%d users of varied names, %d lookalikes among them, best of %d:\n", kDuplicatesBoard, kPlanted, kRuns);
  bool ok = true;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--alias", "--deleted"}, std::vector<std::string>{"--rate", "60"}}) {
    std::vector<std::string> args = {"duplicates", "--dir", board.path, "--format", "csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Run best = Best(args);
    const std::set<std::pair<int, int>> pairs = PairsOf(best.out);
    int found = 0;
    for (const auto& [a, b] : people.planted) found += pairs.count({std::min(a, b), std::max(a, b)}) > 0;
    std::string options;
    for (const auto& e : extra) options += " " + e;
    // The target is for the editor's rate and settings; the others show what options cost.
    std::printf("  users duplicates%-20s %8.1f ms %s, exit %d: %zu pairs, %d of %d lookalikes\n", options.c_str(),
                best.ms, extra.empty() ? "(target < 2000 ms)" : "(no target)", best.code, pairs.size(), found, kPlanted);
    ok = ok && best.code == 0;
  }
  return ok;
}

}  // namespace

int main() {
  const bool duplicates = Duplicates();
  const bool listAndFind = ListAndFind();
  return duplicates && listAndFind ? 0 : 1;
}
