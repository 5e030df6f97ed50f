// bbshost listen --http-port: the page and its WebSocket as a browser uses them, through the
// tests' WebSocket client, and everything a hostile client can send instead.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/http_client.h"
#include "tests/listener_fixture.h"
#include "tests/ws_client.h"

namespace {

// A WebSocket upgrade's request line and headers, but Host's; origin "page": the page's own.
std::string Upgrade(const char* path, const std::string& origin, const char* protocol) {
  std::string request = std::string("GET ") + path +
                        " HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13";
  if (*protocol) request += std::string("\r\nSec-WebSocket-Protocol: ") + protocol;
  if (!origin.empty()) request += "\r\nOrigin: " + (origin == "page" ? std::string("{origin}") : origin);
  return request;
}

constexpr char kPolicy[] =
    "content-security-policy: default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
    "img-src 'self'; connect-src 'self' ws: wss:";

class WebE2eTest : public ListenerFixture {
 protected:
  void SetUp() override {
    makeBbs("bbshost-web");
    httpPort = FreePort();
    ASSERT_GT(httpPort, 0);
    // The page's files as the build lays them out, in small: the name's place, one asset.
    page = root + "/web";
    std::filesystem::create_directories(page + "/assets");
    std::ofstream(page + "/index.html") << "<!doctype html><title>{{BBS_NAME}}</title><h1>{{BBS_NAME}}</h1>\n";
    std::ofstream(page + "/assets/page.js") << "document.title;\n";
    // As big as the terminal's script: it leaves in many writes.
    std::ofstream(page + "/assets/big.js") << std::string(2'000'000, ' ') << "// the end of big.js\n";
    std::ofstream(root + "/secret.txt") << "not for callers\n";
  }
  // Whatever a test's browsers did, no process of the service crashed on it, and SIGTERM
  // ends the service cleanly with its browsers still on line.
  void TearDown() override {
    if (listener > 0) {
      EXPECT_EQ(stopListener(), 0);
    }
    if (!dir.empty()) {
      const std::string log = ReadAll(dir + "/bbshost.log");
      EXPECT_EQ(log.find("ended abnormally"), std::string::npos) << log;
      EXPECT_EQ(log.find("did not end within"), std::string::npos) << log;
    }
    ListenerFixture::TearDown();
  }
  // Keys of BBSHOST.CFG in front of the demo's: the first line of a key wins.
  void configure(const std::string& lines) {
    const std::string cfg = ReadAll(dir + "/BBSHOST.CFG");
    std::ofstream(dir + "/BBSHOST.CFG", std::ios::trunc) << lines << cfg;
  }
  void startWeb(const std::string& nodes = "1-2", std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--port", std::to_string(port), "--http-port", std::to_string(httpPort), "--http-page", page, "--nodes", nodes};
    args.insert(args.end(), more.begin(), more.end());
    startListener(args);
  }
  bool logSays(const std::string& text, double seconds = 10) const {
    for (int i = 0; i < seconds * 20; ++i) {
      if (ReadAll(dir + "/bbshost.log").find(text) != std::string::npos) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  size_t logCount(const std::string& text) const {
    const std::string log = ReadAll(dir + "/bbshost.log");
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // A browser at the name prompt, its window size told as the page tells it.
  std::unique_ptr<WsClient> caller() {
    auto c = std::make_unique<WsClient>();
    EXPECT_TRUE(c->connect(httpPort)) << "the WebSocket is not up: " << c->error();
    c->sendSize(80, 25);
    EXPECT_TRUE(c->waitFor("Your name:")) << c->screen();
    return c;
  }

  // The sysop from the name prompt into the user editor's first record.
  static void intoTheEditor(WsClient& c) {
    ASSERT_NO_FATAL_FAILURE(logIn(c, "Sam Sysop", "demo"));
    c.send("K");
    ASSERT_TRUE(c.waitFor("Press [ENTER] to continue.")) << c.screen();
    c.send("\r");
    ASSERT_TRUE(c.waitFor("[S-N] Search-Next")) << c.screen();
  }
  // A browser that calls again until a line is free for it: a line or a place with the brake
  // just freed takes a moment (until then the call is turned away or closed unanswered).
  std::unique_ptr<WsClient> callerWhenFree() {
    auto c = std::make_unique<WsClient>();
    for (int i = 0; i < 100 && !c->contains("Your name:"); ++i) {
      const bool up = c->connect(httpPort);
      if (up) c->sendSize(80, 25);
      if (!up || !c->waitFor("Your name:", 2)) usleep(100 * 1000);
    }
    return c;
  }

  int httpPort = 0;
  std::string page;
};

// A browser's caller logs in and reaches the menu, the screen in UTF-8 as an xterm shows it;
// the log names the line.
TEST_F(WebE2eTest, ACallerLogsInFromTheBrowser) {
  startWeb();
  std::unique_ptr<WsClient> c = caller();
  ASSERT_NO_FATAL_FAILURE(logIn(*c, "Sam Sysop", "demo"));
  EXPECT_TRUE(c->contains("Main menu")) << c->screen();
  EXPECT_NE(c->received().find("\u2554"), std::string::npos) << "the menu's frame, as UTF-8 box drawing";
  // bbshost who names the line.
  std::string who;
  if (FILE* p = popen((std::string(BBSHOST_PROGRAM) + " who --format json --dir " + dir).c_str(), "r")) {
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, p)) who += buffer;
    pclose(p);
  }
  EXPECT_NE(who.find("\"name\":\"Sam Sysop\",\"record\":1,\"level\":100,\"line\":\"web\",\"address\":\"127.0.0.1\""),
            std::string::npos)
      << who;
  c->send("g");
  EXPECT_TRUE(logSays("Logged off: Sam Sysop"));
  EXPECT_TRUE(logSays("web caller from 127.0.0.1"));
  EXPECT_TRUE(logSays("web caller: browser \"\", UTF-8, 80 x 25")) << "the size the page told";
}

// A new user registers from the browser with the questionnaire, as over telnet.
TEST_F(WebE2eTest, ANewUserRegistersFromTheBrowser) {
  startWeb();
  std::unique_ptr<WsClient> c = caller();
  c->send("Wendy Webb\r");
  ASSERT_TRUE(c->waitFor("Are you a new user?")) << c->screen();
  c->send("y");
  ASSERT_NO_FATAL_FAILURE(registerFromPassword(*c, "webby42", "Lisbon", "\r"));
  c->send("g");
  EXPECT_TRUE(logSays("Logged off: Wendy Webb"));
}

// What the HTTP port answers to each request: the page with the BBS's name escaped, its
// assets with their types, 404 for everything else, never a listing or a file outside the
// page's folder; and the same two headers on every answer.
TEST_F(WebE2eTest, EveryPathHasItsAnswer) {
  configure("BbsName Tom & <Jerry>'s \"Board\"\n");
  startWeb();
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* type;  // the content-type's start, for a 200
    const char* body;  // in the body, for a 200
  } kCases[] = {
      {"the page", "GET / HTTP/1.1", 200, "text/html",
       "<title>Tom &amp; &lt;Jerry&gt;&#39;s &quot;Board&quot;</title>"},
      {"the page with a query", "GET /?x=1 HTTP/1.1", 200, "text/html", "<h1>Tom &amp;"},
      {"an asset", "GET /assets/page.js HTTP/1.1", 200, "text/javascript", "document.title;"},
      {"a big asset, whole", "GET /assets/big.js HTTP/1.1", 200, "text/javascript", "// the end of big.js"},
      {"index.html by name", "GET /index.html HTTP/1.1", 404, "", ""},
      {"the assets folder", "GET /assets/ HTTP/1.1", 404, "", ""},
      {"an asset not there", "GET /assets/none.js HTTP/1.1", 404, "", ""},
      {"a kind not served", "GET /assets/page.exe HTTP/1.1", 404, "", ""},
      {"a hidden name", "GET /assets/.page.js HTTP/1.1", 404, "", ""},
      {"up and out", "GET /../secret.txt HTTP/1.1", 404, "", ""},
      {"up from the assets", "GET /assets/../../secret.txt HTTP/1.1", 404, "", ""},
      {"an encoded way up", "GET /assets/..%2f..%2fsecret.txt HTTP/1.1", 404, "", ""},
      {"encoded dots", "GET /%2e%2e/%2e%2e/secret.txt HTTP/1.1", 404, "", ""},
      {"an encoded slash in a name", "GET /assets/page.js%2f HTTP/1.1", 404, "", ""},
      // libwebsockets itself closes the connection on this one, unanswered.
      {"a NUL", "GET /assets/page.js%00.png HTTP/1.1", 0, "", ""},
      {"the BBS's files", "GET /BBSHOST.CFG HTTP/1.1", 404, "", ""},
      {"the WebSocket without an upgrade", "GET /ws HTTP/1.1", 404, "", ""},
      {"a POST", "POST / HTTP/1.1\r\nContent-Length: 0", 404, "", ""},
      {"an upgrade from another page", Upgrade("/ws", "http://evil.example", "bbshost"), 403, "", ""},
      {"an upgrade from no page", Upgrade("/ws", "", "bbshost"), 403, "", ""},
      {"an upgrade elsewhere", Upgrade("/socket", "page", "bbshost"), 404, "", ""},
      {"an upgrade without the subprotocol", Upgrade("/ws", "page", ""), 400, "", ""},
  };
  for (Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (const size_t at = c.request.find("{origin}"); at != std::string::npos)
      c.request.replace(at, 8, "http://127.0.0.1:" + std::to_string(httpPort));
    const HttpAnswer a =
        Http(httpPort, c.request + "\r\nHost: 127.0.0.1:" + std::to_string(httpPort) + "\r\nConnection: close\r\n\r\n");
    if (c.status == 0)
      EXPECT_TRUE(a.status == 0 || (a.status >= 400 && a.status < 500)) << a.head;
    else
      EXPECT_EQ(a.status, c.status) << a.head;
    if (c.status == 200) {
      EXPECT_NE(Lower(a.head).find(std::string("content-type: ") + c.type), std::string::npos) << a.head;
      EXPECT_NE(a.body.find(c.body), std::string::npos) << a.body;
    }
    EXPECT_EQ(a.body.find("not for callers"), std::string::npos);
    EXPECT_EQ(a.body.find("SysopName"), std::string::npos);
    if (a.status != 0) {
      EXPECT_NE(Lower(a.head).find(kPolicy), std::string::npos) << a.head;
      EXPECT_NE(Lower(a.head).find("x-content-type-options: nosniff"), std::string::npos) << a.head;
    }
  }
  // The listener is there for the next browser.
  EXPECT_EQ(Get(httpPort, "/").status, 200);
}

// An upgrade from another page, from none, to another path or without the subprotocol is
// refused before any node is given; the page's own gets in.
TEST_F(WebE2eTest, OnlyThePagesOwnUpgradeGetsIn) {
  startWeb();
  struct Case {
    const char* name;
    WsClient::Options options;
  } kCases[] = {
      {"no origin", {"", "/ws", "bbshost"}},
      {"a foreign origin", {"http://evil.example", "/ws", "bbshost"}},
      {"the right host on another port", {"http://127.0.0.1:1", "/ws", "bbshost"}},
      {"another path", {"page", "/socket", "bbshost"}},
      {"no subprotocol", {"page", "/ws", ""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WsClient ws;
    EXPECT_FALSE(ws.connect(httpPort, c.options));
    EXPECT_TRUE(ws.refused());
  }
  EXPECT_TRUE(logSays("the WebSocket was asked for from no origin"));
  EXPECT_TRUE(logSays("the WebSocket was asked for from the origin \"http://evil.example\""));
  EXPECT_EQ(ReadAll(dir + "/bbshost.log").find("web caller from"), std::string::npos) << "no node for any of them";
  std::unique_ptr<WsClient> good = caller();
  EXPECT_TRUE(good->contains("Your name:"));
}

// --http-origin names the one origin a page behind a proxy has.
TEST_F(WebE2eTest, TheConfiguredOriginIsTheOnlyOne) {
  startWeb("1-2", {"--http-origin", "https://bbs.example.org"});
  WsClient page;
  EXPECT_FALSE(page.connect(httpPort));
  EXPECT_TRUE(page.refused());
  WsClient proxied;
  EXPECT_TRUE(proxied.connect(httpPort, {"https://bbs.example.org", "/ws", "bbshost"}));
  EXPECT_TRUE(proxied.waitFor("Your name:")) << proxied.screen();
}

// Frames the page never sends end the line with the close code that says why, logged once;
// the service takes the next caller.
TEST_F(WebE2eTest, FramesThePageNeverSendsEndTheLine) {
  startWeb();
  struct Case {
    const char* name;
    std::string payload;
    bool binary;
    int code;
    const char* logged;
  } kCases[] = {
      {"a text frame", "abc", false, 1003, "the browser sent a text frame"},
      {"a kind not known", "\x07xyz", true, 1003, "the browser sent a frame of kind 0x07"},
      {"a size of three bytes", std::string("\x01\x00\x50", 3), true, 1003,
       "the browser sent a frame of kind 0x01, 3 bytes"},
      {"a frame over 4096 bytes", std::string(1, '\0') + std::string(5000, 'x'), true, 1009,
       "the browser sent a frame over 4096 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<WsClient> ws = caller();
    ws->sendFrame(c.payload, c.binary);
    EXPECT_TRUE(ws->waitForClose());
    EXPECT_EQ(ws->closeCode(), c.code);
    EXPECT_TRUE(logSays(c.logged));
    EXPECT_EQ(logCount(c.logged), 1u);
  }
  std::unique_ptr<WsClient> next = caller();
  EXPECT_TRUE(next->contains("Your name:"));
}

// A size no terminal has is brought into the sizes one can have and logged once; the call
// goes on.
TEST_F(WebE2eTest, ASizeOutOfRangeIsClampedAndLoggedOnce) {
  startWeb();
  std::unique_ptr<WsClient> c = caller();
  c->sendSize(0, 0);
  c->sendSize(10000, 10000);
  c->sendSize(80, 25);
  EXPECT_TRUE(logSays("the browser's terminal says it is 0 x 0: taken as 20 x 5"));
  ASSERT_NO_FATAL_FAILURE(logIn(*c, "Sam Sysop", "demo"));
  EXPECT_EQ(logCount("the browser's terminal says it is"), 1u);
}

// A connection closed at any step of the log-in is a lost line: the node ends the call, the
// log says so, nothing is written half, and the next caller is served.
TEST_F(WebE2eTest, AConnectionClosedAtEveryStepOfTheLogIn) {
  startWeb();
  struct Step {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;  // sent once the screen shows the first
  } kSteps[] = {
      {"at the name prompt", {}},
      {"at the password", {{"Your name:", "Sam Sysop\r"}}},
      {"at the terminal check", {{"Your name:", "Sam Sysop\r"}, {"Password:", "demo\r"}}},
      {"asked whether new", {{"Your name:", "Nobody New\r"}}},
      {"choosing a password", {{"Your name:", "Nobody New\r"}, {"new user?", "y"}}},
      {"in the questionnaire",
       {{"Your name:", "Nobody New\r"},
        {"new user?", "y"},
        {"Choose a password", "secret1\r"},
        {"once more", "secret1\r"},
        {"Your city", "Porto\r"},
        {"Your choice:", "a"}}},
  };
  const int64_t usersBefore = static_cast<int64_t>(std::filesystem::file_size(dir + "/Users.Bbs"));
  size_t lost = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    std::unique_ptr<WsClient> c = caller();
    for (const auto& [shown, keys] : step.keys) {
      ASSERT_TRUE(c->waitFor(shown)) << c->screen();
      c->send(keys);
    }
    c->close();
    ++lost;
    for (int i = 0; i < 200 && logCount("lost line: ") < lost; ++i) usleep(50 * 1000);
    EXPECT_EQ(logCount("lost line: "), lost);
  }
  // The registration was written whole before the questionnaire began, and stays.
  const int64_t usersAfter = static_cast<int64_t>(std::filesystem::file_size(dir + "/Users.Bbs"));
  ASSERT_EQ(usersAfter, usersBefore + USER_RECORD_SIZE);
  const UserRecord added = storedUser(static_cast<int>(usersBefore / USER_RECORD_SIZE));
  EXPECT_STREQ(added.name, "Nobody New");
  EXPECT_STREQ(added.city, "Porto");
  std::unique_ptr<WsClient> next = caller();
  ASSERT_NO_FATAL_FAILURE(logIn(*next, "Sam Sysop", "demo"));
}

// A tab closed in the middle of the user editor: the record is written back, the log says
// lost line.
TEST_F(WebE2eTest, ATabClosedInTheEditorWritesTheRecordBack) {
  startWeb();
  const int before = +storedUser(0).timesCalled;
  std::unique_ptr<WsClient> c = caller();
  ASSERT_NO_FATAL_FAILURE(intoTheEditor(*c));
  c->send("\x1B[C");  // the cursor key pages as the keypad's 6
  ASSERT_TRUE(c->waitFor("Record    2 /  324")) << c->screen();
  c->close();
  EXPECT_TRUE(logSays("lost line: the connection to the browser ended") ||
              logSays("lost line: the browser closed the connection"));
  EXPECT_TRUE(logSays("Logged off: Sam Sysop"));
  EXPECT_EQ(+storedUser(0).timesCalled, before + 1) << "the call, counted at the write-back of the lost line";
}

// The keys as the page's terminal sends them page through the user editor as the keypad's
// digits do: cursor keys one record, PgUp and PgDn ten, Home and End to the ends.
TEST_F(WebE2eTest, TheBrowsersKeysPageTheEditor) {
  startWeb();
  std::unique_ptr<WsClient> c = caller();
  ASSERT_NO_FATAL_FAILURE(intoTheEditor(*c));
  struct Case {
    const char* name;
    const char* keys;
    int record;
  } kCases[] = {
      {"right", "\x1b[C", 2},  {"down", "\x1b[B", 3},  {"left", "\x1b[D", 2},  {"up", "\x1b[A", 1},
      {"PgDn", "\x1b[6~", 11}, {"PgUp", "\x1b[5~", 1}, {"End", "\x1b[F", 324}, {"Home", "\x1b[H", 1},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    c->send(k.keys);
    char shown[40];
    std::snprintf(shown, sizeof shown, "Record %4d /  324", k.record);
    EXPECT_TRUE(c->waitFor(shown)) << c->screen();
  }
}

// Three browsers and a telnet caller on four nodes: a fifth browser is told the lines are
// busy on its page, and the WebSocket closes normally with the reason.
TEST_F(WebE2eTest, AFifthCallerIsToldTheLinesAreBusy) {
  configure("MaxPerAddress 8\n");
  startWeb("1-4");
  std::vector<std::unique_ptr<WsClient>> browsers;
  for (int i = 0; i < 3; ++i) browsers.push_back(caller());
  TelnetClient telnet;
  ASSERT_TRUE(telnet.connect(port));
  ASSERT_TRUE(telnet.waitFor("Your name:")) << telnet.screen();
  WsClient fifth;
  ASSERT_TRUE(fifth.connect(httpPort));
  EXPECT_TRUE(fifth.waitFor("All lines are busy. Please call again later.")) << fifth.screen();
  EXPECT_TRUE(fifth.waitForClose());
  EXPECT_EQ(fifth.closeCode(), 1000);
  EXPECT_EQ(fifth.closeReason(), "busy");
  EXPECT_TRUE(logSays("web caller from 127.0.0.1"));
  EXPECT_TRUE(logSays("turned away: all lines busy"));
  // A line freed is a line for the next browser.
  browsers[0]->close();
  EXPECT_TRUE(logSays("lost line: "));
  std::unique_ptr<WsClient> again = callerWhenFree();
  EXPECT_TRUE(again->contains("Your name:")) << again->screen();
}

// A flood of upgrades from one address: MaxPerAddress of them get a node, the others are
// told why on the page and closed; connections that ask for nothing are held only so many
// at once; the listener serves on.
TEST_F(WebE2eTest, AnUpgradeFloodFromOneAddress) {
  startWeb("1-4");
  std::vector<std::unique_ptr<WsClient>> in;
  for (int i = 0; i < 2; ++i) in.push_back(caller());
  for (int i = 0; i < 4; ++i) {
    WsClient more;
    ASSERT_TRUE(more.connect(httpPort));
    EXPECT_TRUE(more.waitFor("Your address has 2 calls open already")) << more.screen();
    EXPECT_TRUE(more.waitForClose());
    EXPECT_EQ(more.closeCode(), 1000);
  }
  // Connections that say nothing: beyond the address's share they are closed at once.
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(Connect(httpPort));
  int closedAtOnce = 0;
  for (int fd : silent) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    if (poll(&p, 1, 300) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0) ++closedAtOnce;
  }
  EXPECT_GE(closedAtOnce, 8) << "of 20 silent connections";
  for (int fd : silent) close(fd);
  in.clear();
  EXPECT_TRUE(logSays("turned away: 2 connections open from that address"));
  std::unique_ptr<WsClient> after = callerWhenFree();
  EXPECT_TRUE(after->contains("Your name:")) << after->screen();
}

// One node on a terminal, its console: the page is served there too, a browser's caller is
// shown on the console, Alt-V there opens the validator over the caller's screen, and the
// caller sees the notice in the page.
TEST_F(WebE2eTest, TheConsoleNodeServesABrowser) {
  PtyTerminal console(25, 80);
  ASSERT_TRUE(console.start({BBSHOST_PROGRAM, "listen", "--dir", dir, "--no-telnet", "--http-port",
                             std::to_string(httpPort), "--http-page", page}));
  ASSERT_TRUE(console.waitFor("Node is waiting for browser callers.")) << console.screen();
  EXPECT_TRUE(console.waitFor("http://127.0.0.1:" + std::to_string(httpPort) + "/")) << console.screen();
  EXPECT_EQ(Get(httpPort, "/").status, 200);
  // A connection opened ahead that never asks for anything holds the node only a moment.
  const int ahead = Connect(httpPort);
  EXPECT_EQ(Get(httpPort, "/").status, 200);
  close(ahead);
  std::unique_ptr<WsClient> c = caller();
  ASSERT_NO_FATAL_FAILURE(logIn(*c, "Sam Sysop", "demo"));
  ASSERT_TRUE(console.waitFor("Main menu")) << console.screen();
  console.send("\x1bv");
  ASSERT_TRUE(console.waitFor(" Templates ")) << console.screen();
  console.send("\x1b");
  EXPECT_TRUE(c->waitFor("The sysop is changing your level...")) << c->screen();
  c->send("g");
  ASSERT_TRUE(console.waitFor("waiting for browser callers")) << console.screen();
  console.send("q");
  EXPECT_EQ(console.wait(), 0) << console.screen();
  EXPECT_TRUE(logSays("Logged off: Sam Sysop"));
}

// A listener whose browser line or page cannot be had says in one line why and where it
// looked, and does not start: no port is open.
TEST_F(WebE2eTest, AListenerWithoutItsBrowserLineOrPageDoesNotStart) {
  const std::string copyRoot = root + "/copy";
  std::filesystem::create_directories(copyRoot + "/bin");
  std::filesystem::create_directories(copyRoot + "/lib/bbshost");
  const std::string copy = copyRoot + "/bin/bbshost";
  std::filesystem::copy_file(BBSHOST_PROGRAM, copy);
  const std::string program = BBSHOST_PROGRAM;
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> page;
    std::string said;
  } kCases[] = {
      {"no browser line",
       copy,
       {"--http-page", page},
       "bbshost: cannot serve browsers: the browser line web_line.so is missing (looked in " + copyRoot +
           "/lib/bbshost/, " + copyRoot + "/bin/)\n"},
      {"no page in the folder named",
       program,
       {"--http-page", root + "/nowhere"},
       "bbshost: cannot serve browsers: the page index.html is missing (looked in " + root + "/nowhere/)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {c.program, "listen", "--dir", dir, "--http-port", std::to_string(httpPort),
                                     "--nodes", "1-2"};
    args.insert(args.end(), c.page.begin(), c.page.end());
    std::string command;
    for (const std::string& a : args) command += "'" + a + "' ";
    FILE* p = popen((command + "2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) said += buffer;
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(said, c.said);
    const int probe = Connect(httpPort, 2);
    EXPECT_EQ(probe, -1) << "no port is open";
    if (probe >= 0) close(probe);
  }
}

}  // namespace
