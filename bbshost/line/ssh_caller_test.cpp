// The SSH line against a libssh client in a thread of the test, over a socket pair: the
// handshake and its refusals, terminal requests good and bad, keys, screen, and the end.
#include "bbshost/line/ssh_caller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/scratch_bbs.h"

namespace {

using bbshost::KeyWait;
using bbshost::SshCaller;
using bbshost::SshPasswordAnswer;
using bbshost::SshServer;

constexpr char kPassword[] = "open-sesame";

// What the client does once connected; false stops it. The session is connected and, where
// the steps log in, authenticated.
struct ClientScript {
  std::string user = "carla";
  std::vector<std::string> passwords = {kPassword};
  bool pty = true;
  std::string term = "xterm";
  int columns = 100, rows = 30;
  bool extraChannel = false;                           // opens a second session channel after the first
  std::function<void(ssh_session, ssh_channel)> then;  // after the shell started
};

struct ClientResult {
  bool connected = false;
  int authFailures = 0;
  bool loggedIn = false;
  bool shell = false;
  bool extraChannelOpened = false;
};

void RunClient(int fd, const ClientScript& script, ClientResult& result) {
  ssh_session c = ssh_new();
  bool no = false;
  ssh_options_set(c, SSH_OPTIONS_FD, &fd);
  ssh_options_set(c, SSH_OPTIONS_HOST, "bbs.test");
  ssh_options_set(c, SSH_OPTIONS_USER, script.user.c_str());
  ssh_options_set(c, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(c, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  // libssh's client waits this long on a connection the server closed during the log-in.
  int timeout = 3;
  ssh_options_set(c, SSH_OPTIONS_TIMEOUT, &timeout);
  if (ssh_connect(c) == SSH_OK) {
    result.connected = true;
    for (const std::string& password : script.passwords) {
      const int rc = ssh_userauth_password(c, nullptr, password.c_str());
      if (rc == SSH_AUTH_SUCCESS) {
        result.loggedIn = true;
        break;
      }
      ++result.authFailures;
      if (rc == SSH_AUTH_ERROR) break;
    }
  }
  // A client with no password to try stalls: it holds the connection until the server gives
  // up on it (or 5 s pass), so that the server's log-in time is what ends it, even when the
  // client's own connect gave up first on a loaded machine.
  if (script.passwords.empty()) {
    // Whatever the server still sends is read and dropped: only its close ends the wait.
    char sink[4096];
    for (int waited = 0; waited < 5000; waited += 50) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    }
  }
  if (result.loggedIn) {
    ssh_channel channel = ssh_channel_new(c);
    if (ssh_channel_open_session(channel) == SSH_OK &&
        (!script.pty ||
         ssh_channel_request_pty_size(channel, script.term.c_str(), script.columns, script.rows) == SSH_OK) &&
        ssh_channel_request_shell(channel) == SSH_OK) {
      result.shell = true;
      if (script.extraChannel) {
        ssh_channel second = ssh_channel_new(c);
        result.extraChannelOpened = ssh_channel_open_session(second) == SSH_OK;
        ssh_channel_free(second);
      }
      if (script.then) script.then(c, channel);
    }
    ssh_channel_free(channel);
  }
  ssh_disconnect(c);
  ssh_free(c);
}

class SshCallerTest : public ::testing::Test {
 protected:
  SshCallerTest() : dir("ssh-caller-test") {
    std::string error;
    server = SshServer::Open(dir.path + "/KEY", error);
    EXPECT_TRUE(server) << error;
  }
  ~SshCallerTest() override {
    if (client.joinable()) client.join();
  }

  // The line's handshake against the client's script; the line, or nullptr with why.
  std::unique_ptr<SshCaller> connect(ClientScript script, bbshost::SshHandshakeOptions handshake = {}) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    lastFd = fds[0];
    client = std::thread([this, fds, script] { RunClient(fds[1], script, result); });
    auto check = [this](const std::string& user, const char* password) {
      ++checks;
      users.push_back(user);
      if (user == "carla" && std::string(password) == kPassword)
        return SshPasswordAnswer{SshPasswordAnswer::accept, ""};
      if (checks >= 3) return SshPasswordAnswer{SshPasswordAnswer::end, "Three wrong passwords. Goodbye."};
      return SshPasswordAnswer{SshPasswordAnswer::deny, ""};
    };
    return SshCaller::Accept(
        *server, fds[0], [this](int, const std::string& text) { note(text); }, check, {}, handshake, &why);
  }
  void note(const std::string& text) {
    std::lock_guard<std::mutex> hold(logLock);
    log.push_back(text);
  }
  bool logged(const std::string& words) {
    std::lock_guard<std::mutex> hold(logLock);
    for (const std::string& line : log)
      if (line.find(words) != std::string::npos) return true;
    return false;
  }
  // Keys until count have come or the line is gone.
  static std::string keys(SshCaller& line, size_t count) {
    std::string got;
    for (int calls = 0; calls < 500 && got.size() < count; ++calls) {
      int key = 0;
      const KeyWait w = line.waitKey(key, 10);
      if (w == KeyWait::Key) got += static_cast<char>(key);
      if (w == KeyWait::Gone) break;
    }
    return got;
  }

  ScratchDir dir;
  std::unique_ptr<SshServer> server;
  std::thread client;
  ClientResult result;
  int checks = 0;
  int lastFd = -1;
  std::vector<std::string> users;
  std::string why;
  std::mutex logLock;
  std::vector<std::string> log;
};

TEST_F(SshCallerTest, TheHostKeyIsMadeOncePrivateAndKept) {
  const std::string path = dir.path + "/KEY";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(server->madeKey());
  EXPECT_EQ(server->fingerprint().rfind("SHA256:", 0), 0u) << server->fingerprint();
  std::string error;
  auto again = SshServer::Open(path, error);
  ASSERT_TRUE(again) << error;
  EXPECT_FALSE(again->madeKey());
  EXPECT_EQ(again->fingerprint(), server->fingerprint());
}

// Keys typed reach the node, Enter as one CR; the screen reaches the client; the window
// size follows the terminal's changes, and sizes no terminal has are ignored and logged.
TEST_F(SshCallerTest, KeysScreenAndTheWindowSize) {
  std::atomic<bool> typed{false}, resized{false}, done{false};
  std::string screenSeen;
  ClientScript script;
  script.extraChannel = true;
  script.then = [&](ssh_session session, ssh_channel channel) {
    ssh_channel_write(channel, "ab\r\nc", 5);
    typed = true;
    char buffer[4096];
    for (int i = 0; i < 100 && screenSeen.find("Hello over SSH") == std::string::npos; ++i) {
      const int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 50);
      if (n > 0) screenSeen.append(buffer, static_cast<size_t>(n));
    }
    ssh_channel_change_pty_size(channel, 120, 40);
    ssh_channel_change_pty_size(channel, 0, 0);
    ssh_blocking_flush(session, 1000);  // the requests want no reply: out before the client waits
    resized = true;
    while (!done) usleep(10 * 1000);
  };
  auto line = connect(script);
  ASSERT_TRUE(line) << why;
  EXPECT_EQ(line->user(), "carla");
  EXPECT_EQ(line->terminalType(), "xterm");
  EXPECT_TRUE(line->prefersUtf8());
  EXPECT_EQ(line->size().columns, 100);
  EXPECT_EQ(line->size().rows, 30);

  EXPECT_EQ(keys(*line, 4), "ab\rc");
  bbshost::ScreenModel screen;
  screen.gotoXY(1, 1);
  for (char ch : std::string("Hello over SSH")) screen.put(static_cast<uint8_t>(ch));
  line->flush(screen, 0, true);
  // The node waits for keys meanwhile, as it does.
  for (int i = 0; i < 500 && !(resized && logged("0 x 0")); ++i) {
    int key = 0;
    line->waitKey(key, 10);
  }
  EXPECT_EQ(line->size().columns, 120);
  EXPECT_EQ(line->size().rows, 40);
  EXPECT_TRUE(logged("says it is 0 x 0: ignored")) << (log.empty() ? "" : log.back());
  EXPECT_FALSE(result.extraChannelOpened);
  EXPECT_TRUE(logged("another session channel: refused"));
  done = true;
  client.join();
  EXPECT_NE(screenSeen.find("Hello over SSH"), std::string::npos) << screenSeen;
}

// The terminal request's TERM picks the character set, UTF-8 unless it names a BBS client;
// no request at all, or one of 0 x 0, is served at 80 x 24 and logged.
TEST_F(SshCallerTest, TheTerminalRequestGivesTheCharacterSetAndTheSize) {
  struct Case {
    bool pty;
    const char* term;
    int columns, rows;
    bool utf8;
    int wantColumns, wantRows;
    const char* logged;  // or nullptr: nothing logged
  } kCases[] = {
      {true, "xterm-256color", 132, 43, true, 132, 43, nullptr},
      {true, "screen", 80, 25, true, 80, 25, nullptr},
      {true, "syncterm", 80, 25, false, 80, 25, nullptr},
      {true, "ANSI-BBS", 80, 25, false, 80, 25, nullptr},
      {true, "xterm", 0, 0, true, 80, 24, "gives no size (0 x 0): 80 x 24 is used"},
      {true, "xterm", 5000, 3, true, 80, 24, "says it is 5000 x 3: ignored"},
      {false, "", 0, 0, true, 80, 24, "asked for no terminal: served as 80 x 24"},
  };
  for (const Case& c : kCases) {
    {
      std::lock_guard<std::mutex> hold(logLock);
      log.clear();
    }
    ClientScript script;
    script.pty = c.pty;
    script.term = c.term;
    script.columns = c.columns;
    script.rows = c.rows;
    auto line = connect(script);
    ASSERT_TRUE(line) << c.term << ": " << why;
    EXPECT_EQ(line->prefersUtf8(), c.utf8) << c.term;
    EXPECT_EQ(line->hadTerminal(), c.pty) << c.term;
    EXPECT_EQ(line->size().columns, c.wantColumns) << c.term;
    EXPECT_EQ(line->size().rows, c.wantRows) << c.term;
    if (c.logged) {
      EXPECT_TRUE(logged(c.logged)) << c.term;
    } else {
      EXPECT_TRUE(log.empty()) << c.term << ": " << log.front();
    }
    // The client has gone: the line says so.
    client.join();
    EXPECT_EQ(keys(*line, 1), "") << c.term;
    EXPECT_TRUE(line->gone()) << c.term;
  }
}

// Wrong passwords are answered as the log-in says; the third ends the handshake.
TEST_F(SshCallerTest, WrongPasswordsAreRefused) {
  ClientScript script;
  script.passwords = {"one", "two", "three", kPassword};
  auto line = connect(script);
  EXPECT_FALSE(line);
  EXPECT_EQ(fcntl(lastFd, F_GETFD), -1) << "the refused connection's socket is closed";
  client.join();
  EXPECT_TRUE(result.connected);
  EXPECT_FALSE(result.loggedIn) << "no try after the third counts";
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(users, (std::vector<std::string>{"carla", "carla", "carla"}));
}

// A client that stops in the handshake, before or after the key exchange, is given up on
// in time, with a reason.
TEST_F(SshCallerTest, AStalledHandshakeIsGivenUp) {
  {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::string reason;
    auto line = SshCaller::Accept(*server, fds[0], {}, {}, {}, {.keyExchangeMs = 300, .logInMs = 300}, &reason);
    EXPECT_FALSE(line);
    EXPECT_NE(reason.find("key exchange did not end in time"), std::string::npos) << reason;
    char buffer[256];
    EXPECT_GT(recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT), 0) << "the server's version line was sent";
    close(fds[1]);
  }
  ClientScript script;
  script.passwords = {};  // connects, never logs in
  auto line = connect(script, {.keyExchangeMs = 5000, .logInMs = 300});
  EXPECT_FALSE(line);
  EXPECT_NE(why.find("did not log in within"), std::string::npos) << why;
  EXPECT_EQ(checks, 0);
}

}  // namespace
