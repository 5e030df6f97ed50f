/*
 * Checks the web page helpers against tables, then runs a browser line over loopback to see it
 * drop a browser that has gone quiet. BrowserLine joins the two ends: its constructor starts the
 * WebSocket client on a thread and accepts the connection on the test's own, which leaves a line,
 * or the reason for none in why. The threads share atomic flags, and hang() clears the one that
 * keeps the client reading. The last test then drives the line as a node would.
 */
#include "bbshost/line/web_caller.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/random_screens.h"
#include "tests/ws_client.h"

namespace {

using bbshost::KeyWait;
using bbshost::LineSize;

// The name put in is not searched again, so one that itself reads {{BBS_NAME}} comes out as it is.
// A place short of its last brace is plain text.
TEST(WebPageTest, TheNameGoesInEveryPlaceEscaped) {
  struct Case {
    const char* name;
    std::string html, bbs, page;
  } const kCases[] = {
      {"a plain name", "<title>{{BBS_NAME}}</title>", "Harbour Lights", "<title>Harbour Lights</title>"},
      {"every place", "{{BBS_NAME}}|{{BBS_NAME}}", "X", "X|X"},
      {"markup in the name", "<h1>{{BBS_NAME}}</h1>", "<script>&\"'", "<h1>&lt;script&gt;&amp;&quot;&#39;</h1>"},
      {"no place", "<p>hello</p>", "X", "<p>hello</p>"},
      {"a name that looks like the place", "{{BBS_NAME}}", "{{BBS_NAME}}", "{{BBS_NAME}}"},
      {"half a place", "{{BBS_NAME}", "X", "{{BBS_NAME}"},
  };
  for (const Case& c : kCases) EXPECT_EQ(bbshost::PageWithName(c.html, c.bbs), c.page) << c.name;
}

// Permission and type are answered apart: ../xterm.js is refused and still has the script type,
// while README is allowed and has none.
TEST(WebPageTest, TheAssetNamesAndTypesServed) {
  struct Case {
    const char* name;
    bool allowed;
    const char* type;
  } const kCases[] = {
      {"xterm.js", true, "text/javascript; charset=utf-8"},
      {"xterm.css", true, "text/css; charset=utf-8"},
      {"addon-fit.js", true, "text/javascript; charset=utf-8"},
      {"cp437_font.woff2", true, "font/woff2"},
      {"icon.png", true, "image/png"},
      {"logo.svg", true, "image/svg+xml"},
      {"xterm.js.map", true, "application/json"},
      {"README", true, ""},
      {".js", false, ""},
      {".hidden.js", false, "text/javascript; charset=utf-8"},
      {"../xterm.js", false, "text/javascript; charset=utf-8"},
      {"a/b.js", false, "text/javascript; charset=utf-8"},
      {"a%2fb.js", false, "text/javascript; charset=utf-8"},
      {"a b.js", false, "text/javascript; charset=utf-8"},
      {"", false, ""},
      {"page.html", true, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(bbshost::AssetNameAllowed(c.name), c.allowed) << c.name;
    EXPECT_STREQ(bbshost::AssetContentType(c.name), c.type) << c.name;
  }
}

// Columns and rows are bounded separately, to 20..1000 and 5..1000: 132 x 3 keeps its 132 columns
// and gets 5 rows.
TEST(WebPageTest, SizesAreBroughtIntoTheTerminalsRange) {
  struct Case {
    int columns, rows;
    LineSize clamped;
  } const kCases[] = {
      {80, 25, {80, 25}}, {0, 0, {20, 5}}, {10000, 10000, {1000, 1000}}, {132, 3, {132, 5}}, {65535, 40, {1000, 40}},
  };
  for (const Case& c : kCases) {
    const LineSize s = bbshost::ClampedSize(c.columns, c.rows);
    EXPECT_EQ(s.columns, c.clamped.columns) << c.columns << " x " << c.rows;
    EXPECT_EQ(s.rows, c.clamped.rows) << c.columns << " x " << c.rows;
  }
}

// A browser's line served on a loopback connection, the tests' WebSocket client on the other
// end in a thread of its own, which stops serving its side when told to (a tab that hangs).
class BrowserLine {
 public:
  // The socket listens before the client's thread starts, so the connect finds a listener. The
  // port is left 0 for the kernel to choose, and getsockname reads back which one it took.
  explicit BrowserLine(bbshost::StreamOptions options = {}, bbshost::WebOptions web = {}) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(bind(server, reinterpret_cast<struct sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(listen(server, 1), 0);
    getsockname(server, reinterpret_cast<struct sockaddr*>(&at), &size);
    const int port = ntohs(at.sin_port);
    client_ = std::thread([this, port] {
      up_ = browser_.connect(port);
      while (!stop_) {
        if (serving_)
          browser_.waitForRaw("\x01never", 0.05);
        else
          usleep(20 * 1000);
      }
    });
    const int fd = accept(server, nullptr, nullptr);
    close(server);
    bbshost::WebPage page;
    page.folder = "/nonexistent/";
    line = bbshost_web_line()->accept(
        fd, page, [this](int, const std::string& text) { log.push_back(text); }, options, web, facts, &why);
  }
  ~BrowserLine() {
    // The line goes first, while log still stands: its callback writes there, and the order of
    // declaration alone would destroy log before line.
    line.reset();
    stop_ = true;
    // The thread uses browser_ and the flags, and a std::thread destroyed unjoined ends the
    // program.
    client_.join();
  }
  // The browser stops reading and answering: its side of the connection is left alone.
  void hang() { serving_ = false; }
  bool up() const { return up_; }
  bool logged(const std::string& text) const {
    for (const std::string& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<bbshost::StreamCaller> line;
  bbshost::WebCallerFacts facts;
  std::vector<std::string> log;
  std::string why;

 private:
  WsClient browser_;
  std::thread client_;
  std::atomic<bool> up_{false}, stop_{false}, serving_{true};
};

// A browser that stops reading costs the node a bounded wait, as a telnet client does: the
// line gives up when too much waits for it, or when it answers no ping.
TEST(WebCallerTest, ABrowserThatReadsNothingLosesTheLine) {
  struct Case {
    const char* name;
    // The first case sets the write stall to 60 seconds, far past the test's 10, so that the bytes
    // waiting end the line and not the stall.
    bbshost::StreamOptions options;
    bbshost::WebOptions web;
    bool output;  // the node keeps painting screens
    const char* logged;
  } const kCases[] = {
      {"too much waits",
       {.maxPendingBytes = 16 * 1024, .writeStallMs = 60'000, .flushWaitMs = 20},
       {},
       true,
       "bytes wait"},
      {"no answer to the pings", {}, {.pingSeconds = 1}, false, "answered no ping"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bbshost::StreamOptions o = c.options;
    o.kind = bbshost::TerminalKind::Ansi;
    BrowserLine b(o, c.web);
    ASSERT_TRUE(b.line) << b.why;
    b.hang();
    const int64_t start = bbshost::PollPace::Tick();
    bbshost::ScreenModel model;
    uint32_t seed = 1;
    int key = 0;
    KeyWait w = KeyWait::Idle;
    // The kernel's socket buffers may take many screens before bytes wait in the line, hence the
    // high ceiling. The ping case paints none and goes straight to the wait below.
    for (int screens = 0; c.output && screens < 10'000 && !b.line->gone(); ++screens) {
      PaintRandomLetters(model, seed);
      b.line->flush(model, 0, true);
      w = b.line->waitKey(key, 10);
    }
    while (w != KeyWait::Gone && bbshost::PollPace::Tick() - start < 10'000) w = b.line->waitKey(key, 50);
    EXPECT_EQ(w, KeyWait::Gone);
    EXPECT_LT(bbshost::PollPace::Tick() - start, 10'000);
    // A line can be lost for other reasons too, so the log must name the one this case is about.
    EXPECT_TRUE(b.logged(c.logged)) << (b.log.empty() ? "(nothing logged)" : b.log.front());
  }
}

}  // namespace
