// What ps shows of this build's bbshost processes: the command line (/proc/PID/cmdline, which
// is what ps prints as args) and the short name (/proc/PID/comm, top's default column) of every
// process running BBSHOST_PROGRAM that the test started, for tests of the process titles.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace process_titles {

inline std::string ReadProc(pid_t pid, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// As ps shows it: the zeros between arguments as blanks, those after the last one dropped.
inline std::string TitleOf(pid_t pid) {
  std::string text = ReadProc(pid, "cmdline");
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

inline std::string ShortNameOf(pid_t pid) {
  std::string name = ReadProc(pid, "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

inline pid_t ParentOf(pid_t pid) {
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so read after the last ')'.
  const std::string stat = ReadProc(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? static_cast<pid_t>(parent) : 0;
}

// True for the processes this test started, at any depth: other tests run at the same time
// (ctest -j) start listeners and nodes of the same titles.
inline bool StartedByThisTest(pid_t pid) {
  const pid_t self = getpid();
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    pid = ParentOf(pid);
    if (pid == self) return true;
  }
  return false;
}

// Every process of this build's program that this test started: its pid and title.
inline std::map<pid_t, std::string> BbshostTitles() {
  std::map<pid_t, std::string> titles;
  char program[PATH_MAX];
  if (!realpath(BBSHOST_PROGRAM, program)) return titles;
  DIR* proc = opendir("/proc");
  if (!proc) return titles;
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char exe[PATH_MAX];
    const std::string link = std::string("/proc/") + e->d_name + "/exe";
    const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = '\0';
    if (std::string(exe) == program && StartedByThisTest(static_cast<pid_t>(pid)))
      titles[static_cast<pid_t>(pid)] = TitleOf(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return titles;
}

// The process whose title is title, looked for (a hang guard, no timing) until one shows it;
// 0 when none does.
inline pid_t WaitForTitle(const std::string& title) {
  for (int i = 0; i < 200; ++i) {
    for (const auto& [pid, shown] : BbshostTitles())
      if (shown == title) return pid;
    usleep(50 * 1000);
  }
  return 0;
}

}  // namespace process_titles
