// The sysop's command line on large boards. `list --format csv`, `find` and `list` (the table)
// over 100,000 and 1,000,000 users through the program itself, each run timed from its spawn
// to its exit, against `cat` of the same user file timed the same way right before and after
// it. `duplicates` run as `bbshost users` runs it (RunUsersCommand on the board's files, in
// this process): over 10,000 users of varied names, phones and birth dates, with lookalikes
// planted among them, and the same kind of board at 100,000 users (against 10,000, in pairs)
// and at 1,000,000 (see DuplicatesGrowth). Nothing is asserted.
#include <sys/resource.h>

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
  // The clock stops before the output is measured, so the time covers the command alone.
  r.ms = Ms(Clock::now() - start);
  r.bytes = r.out.size();
  return r;
}

// The best of kRuns. With a user file, each run comes after a sequential read of it, and
// readMs gets the best read.
Run Best(const std::vector<std::string>& args, const std::string& userFile = "", double* readMs = nullptr,
         long long* bytes = nullptr) {
  Run best;
  // Higher than a real time, so the first run replaces it. A later run must be strictly faster to
  // take over, and it brings its own exit code and output along, so the fields of the result
  // belong to one run.
  best.ms = 1e300;
  if (readMs) *readMs = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    // Passing readMs requires bytes too, as it is dereferenced here. One read goes before each
    // run, so reads and runs alternate and meet similar conditions on the machine.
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
    std::printf(
        "%d users: bbshost users from its start to its exit, output to /dev/null, against `cat Users.Bbs "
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
    "Anna",    "Bert",    "Carla",   "Dirk",      "Els",   "Frank",  "Greet",   "Henk",  "Ingrid", "Joost",
    "Karel",   "Lotte",   "Maarten", "Nel",       "Otto",  "Pim",    "Quinten", "Ruud",  "Saskia", "Theo",
    "Ursula",  "Vincent", "Wim",     "Xander",    "Yara",  "Zoe",    "Mike",    "Linda", "George", "Helen",
    "Ricardo", "Fatima",  "Kenji",   "Sven",      "Olga",  "Peter",  "Maria",   "Jan",   "Eva",    "Tom",
    "Nina",    "Sam",     "Laura",   "Daniel",    "Sofia", "Lucas",  "Emma",    "Noah",  "Julia",  "Milan",
    "Sara",    "Thijs",   "Fleur",   "Bram",      "Iris",  "Daan",   "Lieke",   "Koen",  "Anouk",  "Ruben",
    "Marco",   "Giulia",  "Pierre",  "Claire",    "Hans",  "Ute",    "Jorge",   "Elena", "Ahmed",  "Leila",
    "Yuki",    "Hiro",    "Piotr",   "Agnieszka", "Lars",  "Astrid", "Mikko",   "Aino",  "Sean",   "Siobhan"};
const char* const kLastStem[] = {"Berg", "Lind", "Holm", "Dahl", "Sand", "Strand", "Fors", "Gran", "Wall", "Bjork",
                                 "Eke",  "Hag",  "Ny",   "Sjo",  "Ahl",  "Rosen",  "Blom", "Lund", "Eng",  "Nord"};
const char* const kLastEnd[] = {"berg", "gren",  "lund", "strom", "qvist", "man", "ander", "ing",
                                "vall", "stedt", "holm", "dal",   "sten",  "by",  "mark",  "feldt"};
const char* const kLastWhole[] = {
    "Jansen",   "de Vries", "van Dijk", "Bakker",  "Visser",   "Smit",        "Meijer",   "de Boer",     "Mulder",
    "de Groot", "Bos",      "Vos",      "Peters",  "Hendriks", "van Leeuwen", "Dekker",   "Brouwer",     "de Wit",
    "Dijkstra", "Smits",    "Smith",    "Miller",  "Schmidt",  "Dubois",      "Rossi",    "Novak",       "Kowalski",
    "Andersen", "Keller",   "Fischer",  "Moreau",  "Costa",    "Horvath",     "Ivanov",   "Tanaka",      "Olsen",
    "Brown",    "Garcia",   "Martin",   "Bernard", "Nowak",    "Wojcik",      "Kaminski", "Lewandowski", "Zielinski",
    "Yamamoto", "Suzuki",   "Watanabe", "Kim",     "Park",     "O'Brien",     "Murphy",   "Kelly",       "Walsh",
    "Byrne",    "Ferrari",  "Esposito", "Romano",  "Colombo",  "Ricci"};
const char* const kCities[] = {"Utrecht",   "Amsterdam", "Rotterdam", "Den Haag", "Eindhoven", "Groningen",
                               "Tilburg",   "Almere",    "Breda",     "Nijmegen", "Leeds",     "Hamburg",
                               "Lyon",      "Milano",    "Brno",      "Krakow",   "Bergen",    "Aarhus",
                               "Zurich",    "Porto",     "Boston",    "Toronto",  "Osaka",     "Gent",
                               "Antwerpen", "Leuven",    "Arnhem",    "Zwolle",   "Delft",     "Haarlem"};

struct Board {
  std::vector<UserRecord> users;
  std::vector<std::pair<int, int>> planted;  // record numbers from 1: the user and the lookalike
};

// Names as a board of many callers has them: the lists above and, made up once from the seed,
// kMadeFirst first names and kMadeLast surnames of letters in turn (Koriva, Belanthor), so that
// a name has about as many lookalikes however many users the board has.
constexpr int kMadeFirst = 2000, kMadeLast = 20000;

struct Vocabulary {
  std::vector<std::string> first, last;
};

Vocabulary MadeNames(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto word = [&](size_t shortest, size_t longest) {
    static const char kConsonants[] = "bcdfghjklmnprstvwxz", kVowels[] = "aeiouy";
    const size_t length = shortest + pick(longest - shortest + 1);
    std::string w;
    for (bool vowel = pick(3) == 0; w.size() < length; vowel = !vowel)
      w += vowel ? kVowels[pick(sizeof kVowels - 1)] : kConsonants[pick(sizeof kConsonants - 1)];
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  };
  Vocabulary v;
  v.first.assign(std::begin(kFirst), std::end(kFirst));
  while (v.first.size() < kMadeFirst) v.first.push_back(word(3, 7));
  v.last.assign(std::begin(kLastWhole), std::end(kLastWhole));
  while (v.last.size() < kMadeLast) v.last.push_back(word(4, 10));
  return v;
}

// `users` people, one in a hundred of them a lookalike of another: with the names of the lists
// above, or with made-up names as well (wide).
Board People(unsigned seed, int users, bool wide = false) {
  const int planted = users / 100;
  const Vocabulary made = wide ? MadeNames(seed) : Vocabulary{};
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
  b.users.reserve(static_cast<size_t>(users));
  for (int n = 0; n < users - planted; ++n) {
    UserRecord u;
    std::memset(&u, 0, sizeof u);
    std::string last, name;
    if (wide) {
      last = made.last[pick(made.last.size())];
      name = made.first[pick(made.first.size())];
    } else {
      last = pick(2) ? kLastWhole[pick(std::size(kLastWhole))]
                     : std::string(kLastStem[pick(std::size(kLastStem))]) + kLastEnd[pick(std::size(kLastEnd))];
      name = kFirst[pick(std::size(kFirst))];
    }
    if (pick(2)) name += std::string(" ") + static_cast<char>('A' + pick(26)) + ".";
    name += " " + last;
    if (pick(40) == 0) name += " Jr.";
    Put(u.name, name);
    Put(u.password, "pw" + std::to_string(pick(100000)));
    Put(u.city, kCities[pick(std::size(kCities))]);
    Put(u.voicePhone, newPhone());
    if (pick(3) == 0) Put(u.dataPhone, newPhone());
    if (pick(8) == 0) Put(u.alias, std::string(kFirst[pick(std::size(kFirst))]) + "_" + std::to_string(pick(10000)));
    u.birthDate = {static_cast<uint8_t>(1 + pick(28)), static_cast<uint8_t>(1 + pick(12)),
                   static_cast<uint8_t>(40 + pick(65))};
    u.level = static_cast<uint16_t>(5 + 5 * pick(4));
    u.attributes = USER_ATTR_ANSI | (pick(20) == 0 ? USER_ATTR_DELETED : 0);
    b.users.push_back(u);
  }
  // Lookalikes: a letter changed in the longest word, the first word moved to the end, or
  // another name with the same phone.
  for (int i = 0; i < planted; ++i) {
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
  // Drops the heading line.
  std::getline(in, line);
  while (std::getline(in, line)) {
    int a = 0, b = 0;
    // record1,name1,record2,...: the second number follows the second field, which may hold
    // commas in quotes; names here have none.
    const size_t first = line.find(','), second = line.find(',', first + 1);
    // Lines with fewer than two commas carry no pair and are skipped.
    if (first == std::string::npos || second == std::string::npos) continue;
    a = std::atoi(line.c_str());
    // atoi stops at the next comma, so a line starting 12,Anna Jansen,9901, gives the pair 12 and
    // 9901.
    b = std::atoi(line.c_str() + second + 1);
    pairs.insert({a, b});
  }
  return pairs;
}

// A demo BBS in dir with the board's people for its user file, and their index.
bool WritePeople(const std::string& dir, const Board& people) {
  std::string error;
  if (!bbshost::WriteDemoSystem(dir, error)) {
    std::fprintf(stderr, "cannot write the demo BBS in %s: %s\n", dir.c_str(), error.c_str());
    return false;
  }
  const std::string file = dir + "Users.Bbs";
  std::ofstream(file, std::ios::binary | std::ios::trunc).close();
  const bbshost::UserFile users(file);
  for (size_t n = 0; n < people.users.size(); ++n)
    if (!users.write(static_cast<int>(n), people.users[n])) {
      std::fprintf(stderr, "cannot write record %zu of %s\n", n, file.c_str());
      return false;
    }
  if (!bbshost::WriteUserIndex(file, dir + "UsersIdx.Bbs")) {
    std::fprintf(stderr, "cannot write %sUsersIdx.Bbs\n", dir.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> DuplicatesArgs(const std::string& dir, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"duplicates", "--dir", dir, "--format", "csv"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

int PlantedFound(const Board& people, const std::string& csv) {
  const std::set<std::pair<int, int>> pairs = PairsOf(csv);
  int found = 0;
  for (const auto& [a, b] : people.planted) found += pairs.count({std::min(a, b), std::max(a, b)}) > 0;
  return found;
}

bool Duplicates() {
  bench::TempDir board;
  const Board people = People(2026, kDuplicatesBoard);
  if (!WritePeople(board.path, people)) return false;

  std::printf("%d users of varied names, %zu lookalikes among them, best of %d:\n", kDuplicatesBoard,
              people.planted.size(), kRuns);
  bool ok = true;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--alias", "--deleted"},
        std::vector<std::string>{"--rate", "60"}}) {
    const Run best = Best(DuplicatesArgs(board.path, extra));
    std::string options;
    for (const auto& e : extra) options += " " + e;
    // The target is for the editor's rate and settings; the others show what options cost.
    std::printf("  users duplicates%-20s %8.1f ms %s, exit %d: %zu pairs, %d of %zu lookalikes\n", options.c_str(),
                best.ms, extra.empty() ? "(target < 2000 ms)" : "(no target)", best.code, PairsOf(best.out).size(),
                PlantedFound(people, best.out), people.planted.size());
    ok = ok && best.code == 0;
  }
  return ok;
}

// ---- duplicates as the board grows
//
// `users duplicates --format csv` at the editor's rate and settings, from the call of
// RunUsersCommand to its return (the user file read, every pair found, the CSV made), on boards
// of 10,000 and 100,000 users of one kind (People, one seed), and of 1,000,000 of the wide kind.
// The 100,000-user run is paired with the 10,000-user run right before and after it,
// kGrowthPairs times: each ratio is the larger run against the mean of its two neighbours, and
// the median ratio is printed beside its target. Two kinds: the names of the lists alone (the
// 10,000-user board above, where a name's lookalikes grow with the board), and wide names
// (MadeNames, where they do not). The 1,000,000-user run is made once, in a child process
// given kLargestSeconds, its wall and CPU time beside its target.

constexpr int kGrowthBoard = 100000;
constexpr int kLargestBoard = 1000000;
constexpr int kGrowthPairs = 5;
constexpr int kLargestSeconds = 300;

struct Grown {
  bench::TempDir dir;
  Board people;
};

bool Grow(Grown& board, int users, bool wide) {
  const auto start = Clock::now();
  board.people = People(2026, users, wide);
  if (!WritePeople(board.dir.path, board.people)) return false;
  // The records are in the file now: only the lookalikes are needed beside it.
  board.people.users = {};
  std::printf("  board of %d users written in %.1f s\n", users, Ms(Clock::now() - start) / 1000);
  return true;
}

std::string Found(const Grown& board, const Run& run) {
  char s[96];
  std::snprintf(s, sizeof s, "%zu pairs, %d of %zu lookalikes", PairsOf(run.out).size(),
                PlantedFound(board.people, run.out), board.people.planted.size());
  return s;
}

bool DuplicatesGrowth(bool wide) {
  std::printf("users duplicates as the board grows, %s names (the editor's rate and settings):\n",
              wide ? "wide" : "the lists'");
  Grown small, grown;
  if (!Grow(small, kDuplicatesBoard, wide) || !Grow(grown, kGrowthBoard, wide)) return false;
  std::vector<double> ratios;
  Run before = Users(DuplicatesArgs(small.dir.path)), large;
  bool ok = before.code == 0;
  for (int i = 0; i < kGrowthPairs; ++i) {
    large = Users(DuplicatesArgs(grown.dir.path));
    Run after = Users(DuplicatesArgs(small.dir.path));
    ratios.push_back(large.ms / ((before.ms + after.ms) / 2));
    std::printf("  pair %d: %d users %.1f ms, %d users %.1f ms, %d users %.1f ms: ratio %.2f\n", i + 1,
                kDuplicatesBoard, before.ms, kGrowthBoard, large.ms, kDuplicatesBoard, after.ms, ratios.back());
    ok = ok && large.code == 0 && after.code == 0;
    before = std::move(after);
  }
  std::printf("  %d users: %s; %d users: %s\n", kDuplicatesBoard, Found(small, before).c_str(), kGrowthBoard,
              Found(grown, large).c_str());
  std::printf("  %d users / %d users: median ratio %.2f of %d pairs (target <= 12)\n", kGrowthBoard, kDuplicatesBoard,
              bench::Percentile(ratios, 0.5), kGrowthPairs);
  return ok;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The 1,000,000-user run in a child, which reports its wall and CPU seconds and its output
// through a pipe, with its peak resident memory (the user file read whole, the names and
// their lists); stopped when it has not answered within kLargestSeconds.
bool DuplicatesLargest() {
  std::printf("users duplicates on %d users, wide names:\n", kLargestBoard);
  Grown largest;
  if (bench::FreeBytes(largest.dir.path) < 2 * bench::BoardBytes(kLargestBoard)) {
    std::printf("  skipped: too little free disk for the board\n");
    return true;
  }
  if (!Grow(largest, kLargestBoard, true)) return false;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(pipeFds[0]);
    const double cpu = CpuSeconds();
    const Run run = Users(DuplicatesArgs(largest.dir.path));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    char head[96];
    const int n = std::snprintf(head, sizeof head, "%.3f %.3f %d %ld\n", run.ms / 1000, CpuSeconds() - cpu, run.code,
                                usage.ru_maxrss);
    bench::WriteAll(pipeFds[1], std::string_view(head, static_cast<size_t>(n)));
    bench::WriteAll(pipeFds[1], run.out);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(kLargestSeconds);
  for (char buffer[65536];;) {
    const int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{pipeFds[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  const size_t line = got.find('\n');
  double wall = 0, cpu = 0;
  int code = -1;
  long peakKb = 0;
  if (line == std::string::npos || std::sscanf(got.c_str(), "%lf %lf %d %ld", &wall, &cpu, &code, &peakKb) != 4) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::printf("  not done in %d s (target < 60 s)\n", kLargestSeconds);
    return true;
  }
  waitpid(child, nullptr, 0);
  Run run;
  run.out = got.substr(line + 1);
  std::printf("  %.1f s, %.1f s of CPU (target < 60 s), exit %d: %s; peak memory (RSS) %.2f GB\n", wall, cpu, code,
              Found(largest, run).c_str(), static_cast<double>(peakKb) / (1024.0 * 1024.0));
  return code == 0;
}

}  // namespace

// Without arguments every part runs; with them, only the parts named (duplicates, growth,
// growth-wide, largest, list), in that order.
int main(int argc, char** argv) {
  const std::set<std::string> named(argv + 1, argv + argc);
  auto part = [&](const char* name) { return named.empty() || named.count(name) > 0; };
  const bool duplicates = (!part("duplicates") || Duplicates()) && (!part("growth") || DuplicatesGrowth(false)) &&
                          (!part("growth-wide") || DuplicatesGrowth(true)) && (!part("largest") || DuplicatesLargest());
  const bool listAndFind = !part("list") || ListAndFind();
  return duplicates && listAndFind ? 0 : 1;
}
