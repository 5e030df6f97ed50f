// A long message text composed as a module composes one: started, appended in lines of 80 bytes
// through the node's service table until it holds 2 MB, then posted into a JAM base on disk. The
// node's MsgTmp follows every append, so what an append costs decides how long the caller waits
// with nothing on the screen. Nothing is asserted.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/line/keys.h"
#include "bbshost/node/messages.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "live_node.h"

namespace {

using bench::Clock;
using bench::Ms;

constexpr size_t kTextBytes = 2u << 20;
constexpr size_t kLineBytes = 80;
constexpr int kRounds = 5;

}  // namespace

int main() {
  bench::TempDir dir;
  bbshost::ScriptedLine line;
  bbshost::FakeClock clock{1798000000};
  bbshost::Node node{line, clock};
  node.setLogFile(dir.path + "Bench.Log");
  bbshost::MessageAreas areas;
  areas.define(1, "Bench", dir.path + "BENCH");
  bbshost::MessageService messages(node, node.logSink(), node.clock(), dir.path, areas);
  node.setMessages(&messages);
  const HostApi* api = node.api();

  const std::string text = std::string(kLineBytes - 1, 'v') + "\r";
  const size_t lines = kTextBytes / kLineBytes;
  std::vector<double> appendMs, postMs, totalMs;
  unsigned long long written = 0;
  for (int r = 0; r < kRounds; ++r) {
    const unsigned long long before = messages.textBytesWritten();
    const auto start = Clock::now();
    api->messageTextStart("Hello Bench!\r\r");
    for (size_t i = 0; i < lines; ++i) api->messageTextAppend(text.c_str());
    const auto appended = Clock::now();
    const int number = api->postMessage("Sysop Sam", "Bench User", "A long text", 1, 1);
    const auto posted = Clock::now();
    if (number != r + 1) {
      std::fprintf(stderr, "posting round %d gave %d\n", r + 1, number);
      return 1;
    }
    written = messages.textBytesWritten() - before;
    appendMs.push_back(Ms(appended - start));
    postMs.push_back(Ms(posted - appended));
    totalMs.push_back(Ms(posted - start));
  }
  // What was posted is the whole text, each time: the base's text file holds them all. (Read
  // back through JamReader it could not be: the reader takes no text over JamReader::kMaxText.)
  const unsigned long long textBytes = 14 + lines * kLineBytes;
  std::error_code ec;
  if (std::filesystem::file_size(dir.path + "BENCH.JDT", ec) != textBytes * kRounds) {
    std::fprintf(stderr, "the base does not hold the %d texts whole\n", kRounds);
    return 1;
  }
  const double textMb = static_cast<double>(textBytes) / 1e6;
  std::printf(
      "a %.1f MB message text in %zu appends of %zu bytes through the service table, then posted, median of %d:\n",
      textMb, lines, kLineBytes, kRounds);
  std::printf("  appending %.0f ms (%.2f us an append), posting %.0f ms\n", bench::Percentile(appendMs, 0.5),
              bench::Percentile(appendMs, 0.5) * 1000 / static_cast<double>(lines), bench::Percentile(postMs, 0.5));
  std::printf("  MsgTmp bytes written %.1f MB for the %.1f MB text (target: the text's size)\n",
              static_cast<double>(written) / 1e6, textMb);
  std::printf("  start to posted %.0f ms, slowest round %.0f ms (target well under 1000 ms)\n",
              bench::Percentile(totalMs, 0.5), bench::Percentile(totalMs, 1.0));
  return 0;
}
