/*
 * Turns the process's own argument and environment block into a title that follows the node's
 * status. InitProcessTitle has to come first, since the setters and ShowNodeInProcessTitle do
 * nothing while gTitle is empty. From then on a published status passes through NodeTitle to
 * SetProcessTitle, which drops an unchanged title and has WriteTitle cut and store a new one.
 */
#include "bbshost/app/process_title.h"

#include <errno.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bbshost/term/cp437.h"

extern char** environ;

namespace bbshost {

namespace {
TitleMemory gTitle;  // nothing until InitProcessTitle claims it
std::string gShown;  // the title written last: a status published again costs nothing
}  // namespace

TitleMemory ClaimTitleMemory(int argc, char** argv, char** env) {
  TitleMemory memory;
  if (argc < 1 || !argv || !argv[0]) return memory;
  char* end = argv[0];
  // A pointer equal to end starts right after the previous text's zero, so the block has no gap:
  // "bbshost" and "listen" give 8 + 7 = 15 bytes.
  for (int i = 0; i < argc && argv[i] == end; ++i) end += std::strlen(argv[i]) + 1;
  for (int i = 0; env && env[i] && env[i] == end; ++i) {
    char* copy = strdup(env[i]);
    // Without a copy the claim stops before this text, which stays in place for getenv.
    if (!copy) break;
    end += std::strlen(env[i]) + 1;
    env[i] = copy;
  }
  memory.begin = argv[0];
  memory.size = static_cast<size_t>(end - argv[0]);
  return memory;
}

void WriteTitle(const TitleMemory& memory, std::string_view title) {
  if (memory.size == 0) return;
  // The last byte stays zero, and the check above keeps size - 1 from wrapping. title[n] is the
  // first byte dropped: while it continues a UTF-8 character, the cut moves back to that
  // character's start.
  size_t n = std::min(title.size(), memory.size - 1);
  while (n > 0 && n < title.size() && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
  std::memcpy(memory.begin, title.data(), n);
  // Zeros to the end: the kernel then shows the title alone, without what stood behind it.
  std::memset(memory.begin + n, 0, memory.size - n);
}

void InitProcessTitle(int argc, char** argv) {
  // A second claim would find environ pointing at the copies, no longer behind argv.
  if (gTitle.size > 0) return;
  // glibc names the program in its messages through these, which point into argv[0].
  if (char* name = strdup(program_invocation_name)) {
    const char* slash = std::strrchr(name, '/');
    program_invocation_name = name;
    program_invocation_short_name = const_cast<char*>(slash ? slash + 1 : name);
  }
  gTitle = ClaimTitleMemory(argc, argv, environ);
}

void SetProcessTitle(const std::string& title) {
  if (gTitle.size == 0 || title == gShown) return;
  gShown = title;
  WriteTitle(gTitle, title);
}

void SetProcessName(const std::string& name) {
  if (gTitle.size == 0) return;
  prctl(PR_SET_NAME, name.substr(0, 15).c_str(), 0, 0, 0);
}

void HidePasswordArguments(int argc, char** argv) {
  constexpr char kKey[] = "password=";
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strncmp(argv[i], kKey, sizeof kKey - 1) == 0)
      explicit_bzero(argv[i] + sizeof kKey - 1, std::strlen(argv[i] + sizeof kKey - 1));
}

std::string NodeTitle(int number, const NodeStatus& status) {
  std::string title = "bbshost: node " + std::to_string(number) + " ";
  if (status.state == "on line" && !status.name.empty()) {
    for (unsigned char c : status.name) AppendCp437Utf8(title, c);
    return title;
  }
  // An empty or unknown state also reads as waiting.
  return title + (status.state == "log-in" || status.state == "on line" ? status.state : "waiting");
}

std::string NodeProcessName(int number) { return "bbshost node" + std::to_string(number); }

std::string ListenerTitle(int first, int last) {
  return first == last ? "bbshost: listener node " + std::to_string(first)
                       : "bbshost: listener nodes " + std::to_string(first) + "-" + std::to_string(last);
}

void ShowNodeInProcessTitle(Node& node, int number) {
  if (gTitle.size == 0) return;
  SetProcessName(NodeProcessName(number));
  SetProcessTitle(NodeTitle(number, node.status()));
  // The number is captured by value because the callback outlives this call.
  node.watchStatus([number](const NodeStatus& status) { SetProcessTitle(NodeTitle(number, status)); });
}

}  // namespace bbshost
