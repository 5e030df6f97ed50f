#include "bbshost/line/telnet_caller.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/random_screens.h"

namespace {

using bbshost::KeyWait;
using bbshost::TelnetCaller;
using bbshost::TelnetOptions;
using bbshost::TerminalKind;

constexpr char kIac = '\xFF', kDont = '\xFE', kDo = '\xFD', kWont = '\xFC', kWill = '\xFB', kSb = '\xFA', kSe = '\xF0';
constexpr char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

std::string Bytes(std::initializer_list<char> bytes) { return std::string(bytes); }

std::string Naws(int columns, int rows) {
  std::string sb = Bytes({kIac, kSb, kNaws});
  for (int v : {columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF}) {
    sb += static_cast<char>(v);
    if (v == 0xFF) sb += kIac;  // doubled inside a subnegotiation too
  }
  return sb + Bytes({kIac, kSe});
}

std::string TtypeIs(const std::string& name) { return Bytes({kIac, kSb, kTtype, 0}) + name + Bytes({kIac, kSe}); }

// What the line sends first: it will echo and suppress go-ahead, asks the client to suppress
// go-ahead, offers and asks for binary, asks for the window size and the terminal type.
const std::string kOffers = Bytes({kIac,    kWill, kEcho, kIac,    kWill, kSga, kIac,  kDo,  kSga, kIac,  kWill,
                                   kBinary, kIac,  kDo,   kBinary, kIac,  kDo,  kNaws, kIac, kDo,  kTtype});

// A caller's socket and the client's end of it, the line over the first.
struct Connection {
  explicit Connection(TelnetOptions options = {}, int sendBuffer = 0) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    if (sendBuffer > 0) {
      setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
      setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &sendBuffer, sizeof sendBuffer);
    }
    peer = fds[1];
    line = std::make_unique<TelnetCaller>(
        fds[0], [this](int, const std::string& text) { log.push_back(text); }, options);
  }
  ~Connection() {
    line.reset();
    close(peer);
  }

  // The client sends; all of it fits in the socket's buffer.
  void type(const std::string& bytes) const {
    ASSERT_EQ(send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void endInput() const { shutdown(peer, SHUT_WR); }
  // What the line sent that the client has not read yet.
  std::string received() const {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }
  // Keys until the line has read what was typed and stays quiet.
  std::string pump() const {
    std::string keys;
    for (int quiet = 0; quiet < 3;) {
      int key = 0;
      const KeyWait w = line->waitKey(key, 10);
      if (w == KeyWait::Key) {
        keys += static_cast<char>(key);
        quiet = 0;
      } else {
        ++quiet;
        if (w == KeyWait::Gone) break;
      }
    }
    return keys;
  }
  // Every key until the line is gone, which has to come soon after the end of the input.
  std::string keysUntilGone() const {
    std::string keys;
    for (int calls = 0; calls < 10'000; ++calls) {
      int key = 0;
      switch (line->waitKey(key, 10)) {
        case KeyWait::Key: keys += static_cast<char>(key); break;
        case KeyWait::Idle: break;
        case KeyWait::Gone: return keys;
      }
    }
    ADD_FAILURE() << "the line did not end";
    return keys;
  }
  bool logged(const std::string& words) const {
    for (const std::string& line : log)
      if (line.find(words) != std::string::npos) return true;
    return false;
  }

  int peer = -1;
  std::vector<std::string> log;
  std::unique_ptr<TelnetCaller> line;
};

// The line's bytes as a telnet client reads them: the data, and whether the protocol was broken.
struct ClientView {
  std::string data;
  std::vector<std::string> problems;
  std::vector<int> negotiations;  // command * 256 + option
};

// What the encoder makes of the model for a terminal that shows nothing known, as telnet data:
// outside binary mode a CR not before a LF is CR NUL.
std::string Painted(const bbshost::ScreenModel& model, TerminalKind kind, bool binary) {
  bbshost::Encoder encoder(kind, false);
  bbshost::TerminalState shown;
  std::string bytes;
  encoder.encode(model, shown, bytes);
  if (binary) return bytes;
  std::string nvt;
  for (size_t i = 0; i < bytes.size(); ++i) {
    nvt += bytes[i];
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) nvt += '\0';
  }
  return nvt;
}

ClientView AsClient(const std::string& bytes) {
  static const telnet_telopt_t kNone[] = {{-1, 0, 0}};
  ClientView view;
  auto handler = [](telnet_t*, telnet_event_t* ev, void* user) {
    auto& v = *static_cast<ClientView*>(user);
    switch (ev->type) {
      case TELNET_EV_DATA: v.data.append(ev->data.buffer, ev->data.size); break;
      case TELNET_EV_WILL: v.negotiations.push_back(TELNET_WILL * 256 + ev->neg.telopt); break;
      case TELNET_EV_DO: v.negotiations.push_back(TELNET_DO * 256 + ev->neg.telopt); break;
      case TELNET_EV_WARNING:
      case TELNET_EV_ERROR: v.problems.push_back(ev->error.msg ? ev->error.msg : "?"); break;
      default: break;
    }
  };
  telnet_t* t = telnet_init(kNone, handler, 0, &view);
  telnet_recv(t, bytes.data(), bytes.size());
  telnet_free(t);
  return view;
}

// What the line sends to start with, and what it says to the client's answers: nothing to an
// answer that agrees or refuses, the request for the terminal type once the client agrees to
// tell it, a refusal of what it was not asked for.
TEST(TelnetCallerTest, NegotiatesAtStartAndAnswersTheClient) {
  struct Case {
    const char* name;
    std::string client;
    std::string reply;  // what the line says to it
    bool answered;      // terminal type and size both told or refused
  } const kCases[] = {
      {"agrees to all", Bytes({kIac,    kDo,  kEcho, kIac,    kDo,  kSga,  kIac,  kWill, kSga,  kIac,  kDo,
                               kBinary, kIac, kWill, kBinary, kIac, kWill, kNaws, kIac,  kWill, kTtype}),
       Bytes({kIac, kSb, kTtype, 1, kIac, kSe}), false},
      {"agrees, then tells", Bytes({kIac, kWill, kTtype, kIac, kWill, kNaws}) + Naws(100, 30) + TtypeIs("xterm"),
       Bytes({kIac, kSb, kTtype, 1, kIac, kSe}), true},
      {"refuses all", Bytes({kIac,    kDont, kEcho, kIac,    kDont, kSga,  kIac,  kWont, kSga,  kIac,  kDont,
                             kBinary, kIac,  kWont, kBinary, kIac,  kWont, kNaws, kIac,  kWont, kTtype}),
       "", true},
      {"offers what was not asked for", Bytes({kIac, kWill, 39, kIac, kDo, 6}),
       Bytes({kIac, kDont, 39, kIac, kWont, 6}), false},
      {"says nothing (netcat)", "hello", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Connection conn;
    EXPECT_EQ(conn.received(), kOffers);
    EXPECT_EQ(conn.line->sendCalls(), 1u) << "the offers leave in one write";
    conn.type(c.client);
    EXPECT_EQ(conn.line->waitForNegotiation(c.answered ? 2000 : 100), c.answered);
    EXPECT_EQ(conn.received(), c.reply);
    EXPECT_TRUE(conn.log.empty()) << conn.log.front();
  }
}

// Enter is exactly one CR whichever way the client sends it: telnet's CR LF and CR NUL, a raw
// terminal's CR, netcat's LF; with the client in binary mode or not, and with the pair cut
// between two reads.
TEST(TelnetCallerTest, EnterIsOneCarriageReturnFromEveryClient) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // each read by the line before the next is sent
    std::string keys;
  } const kCases[] = {
      {"CR NUL (telnet, char mode)", {std::string("a\r\0b", 4)}, "a\rb"},
      {"CR LF (PuTTY, telnet in line mode)", {"a\r\nb"}, "a\rb"},
      {"CR alone (raw terminal)", {"a\rb"}, "a\rb"},
      {"LF alone (netcat)", {"a\nb"}, "a\rb"},
      {"CR LF cut between reads", {"a\r", "\nb"}, "a\rb"},
      {"CR NUL cut between reads", {"a\r", std::string("\0b", 2)}, "a\rb"},
      {"CR, a command, LF", {"a\r" + Bytes({kIac, '\xF1'}) + "\nb"}, "a\rb"},
      {"two Enters, CR LF", {"\r\n\r\n"}, "\r\r"},
      {"two Enters, CR NUL", {std::string("\r\0\r\0", 4)}, "\r\r"},
      {"two Enters, CR", {"\r\r"}, "\r\r"},
      {"two Enters, LF", {"\n\n"}, "\r\r"},
      {"line mode: a line, then Enter on an empty line", {"name\r\n", "\r\n"}, "name\r\r"},
  };
  for (bool binary : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (binary ? ", binary" : ", not binary"));
      Connection conn;
      if (binary) conn.type(Bytes({kIac, kWill, kBinary, kIac, kDo, kBinary}));
      std::string keys;
      for (const std::string& piece : c.pieces) {
        conn.type(piece);
        keys += conn.pump();
      }
      conn.endInput();
      keys += conn.keysUntilGone();
      EXPECT_EQ(keys, c.keys);
    }
  }
}

// Telnet commands in the data are answered or dropped, never keys; broken and hostile input
// ends cleanly at the end of the input, with the keys around it.
TEST(TelnetCallerTest, CommandsInTheDataAreNeverKeys) {
  const std::string longSb = Bytes({kIac, kSb, kTtype, 0}) + std::string(40'000, 'x') + Bytes({kIac, kSe});
  struct Case {
    const char* name;
    std::string input;  // then the end of the input
    std::string keys;
    const char* logged;  // words in the log, or nullptr for an empty log
  } const kCases[] = {
      {"IAC IAC is the byte 0xFF", Bytes({'x', kIac, kIac, 'y'}), "x\xFFy", nullptr},
      {"commands between keys", Bytes({'a', kIac, '\xF1', kIac, '\xF6', kIac, '\xF3', kIac, '\xF4', 'b'}), "ab",
       nullptr},
      {"negotiation between keys", Bytes({'a', kIac, kWill, kEcho, kIac, kWont, kTtype, 'b'}), "ab", nullptr},
      {"a subnegotiation between keys", "a" + Naws(90, 30) + "b", "ab", nullptr},
      {"an unknown subnegotiation", "a" + Bytes({kIac, kSb, 42, 'z', 'z', kIac, kSe}) + "b", "ab", nullptr},
      {"a lone Esc at the end", "a\x1b", "a\x1b", nullptr},
      {"IAC cut off at the end", Bytes({'a', kIac}), "a", nullptr},
      {"negotiation cut off at the end", Bytes({'a', kIac, kWill}), "a", nullptr},
      {"subnegotiation cut off at the end", Bytes({'a', kIac, kSb, kNaws, 0, 80}), "a", nullptr},
      {"subnegotiation cut off after its IAC", Bytes({'a', kIac, kSb, kNaws, 0, 80, kIac}), "a", nullptr},
      {"an overlong subnegotiation, then keys", "a" + longSb + "ok", "aok", "overlong subnegotiation"},
      {"an endless subnegotiation", "a" + Bytes({kIac, kSb, kTtype, 0}) + std::string(100'000, 'y'), "a",
       "overlong subnegotiation"},
      {"compression started by the client", "a" + Bytes({kIac, kSb, 86, kIac, kSe}) + "zzzz", "a", "compressed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Connection conn;
    conn.received();
    // Long input is written as the line reads it.
    std::string keys;
    for (size_t at = 0; at < c.input.size();) {
      const ssize_t n = send(conn.peer, c.input.data() + at, c.input.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0)
        at += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN)
        break;
      int key = 0;
      if (conn.line->waitKey(key, 0) == KeyWait::Key) keys += static_cast<char>(key);
    }
    conn.endInput();
    keys += conn.keysUntilGone();
    EXPECT_EQ(keys, c.keys);
    if (c.logged) {
      EXPECT_TRUE(conn.logged(c.logged)) << (conn.log.empty() ? "(nothing logged)" : conn.log.front());
    } else {
      EXPECT_TRUE(conn.log.empty()) << conn.log.front();
    }
    int key = 0;
    EXPECT_EQ(conn.line->waitKey(key, 0), KeyWait::Gone) << "gone stays gone";
  }
}

// The window size as NAWS reports it, columns then rows; what no terminal can be is ignored
// and said once.
TEST(TelnetCallerTest, WindowSizeFromNaws) {
  struct Case {
    const char* name;
    std::string reports;
    int columns, rows;
    size_t logged;
  } const kCases[] = {
      {"80 x 24", Naws(80, 24), 80, 24, 0},
      {"132 x 43", Naws(132, 43), 132, 43, 0},
      {"255 columns: IAC doubled", Naws(255, 60), 255, 60, 0},
      {"a later report wins", Naws(100, 30) + Naws(120, 40), 120, 40, 0},
      {"0 x 0", Naws(0, 0), 80, 24, 1},
      {"65535 x 65535", Naws(65535, 65535), 80, 24, 1},
      {"too few rows", Naws(80, 2), 80, 24, 1},
      {"too many columns", Naws(1001, 24), 80, 24, 1},
      {"garbage twice, said once", Naws(0, 0) + Naws(65535, 65535), 80, 24, 1},
      {"garbage, then a size", Naws(0, 0) + Naws(100, 37), 100, 37, 1},
      {"three bytes", Bytes({kIac, kSb, kNaws, 0, 80, 0, kIac, kSe}), 80, 24, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Connection conn;
    EXPECT_EQ(conn.line->size().columns, 80);
    EXPECT_EQ(conn.line->size().rows, 24);
    conn.type(Bytes({kIac, kWill, kNaws}) + c.reports + Bytes({kIac, kWont, kTtype}));
    EXPECT_TRUE(conn.line->waitForNegotiation(2000));
    conn.pump();  // a later report may come after the first answer
    EXPECT_EQ(conn.line->size().columns, c.columns);
    EXPECT_EQ(conn.line->size().rows, c.rows);
    EXPECT_EQ(conn.log.size(), c.logged);
  }
}

// The terminal type the client names, cleaned, and what it suggests of the character set.
TEST(TelnetCallerTest, TerminalTypeAndTheCharacterSetItSuggests) {
  struct Case {
    std::string told;  // empty: the client refuses to tell
    std::string type;
    bool utf8;
  } const kCases[] = {
      {"xterm", "xterm", true},
      {"XTERM-256COLOR", "XTERM-256COLOR", true},
      {"linux", "linux", true},
      {"screen.xterm-256color", "screen.xterm-256color", true},
      {"tmux-256color", "tmux-256color", true},
      {"VT100", "VT100", true},
      {"vt220", "vt220", true},
      {"rxvt-unicode-256color", "rxvt-unicode-256color", true},
      {"PuTTY", "PuTTY", true},
      {"konsole", "konsole", true},
      {"gnome-256color", "gnome-256color", true},
      {"alacritty", "alacritty", true},
      {"xterm-kitty", "xterm-kitty", true},
      {"ANSI", "ANSI", false},
      {"ansi-bbs", "ansi-bbs", false},
      {"PCANSI", "PCANSI", false},
      {"syncterm", "syncterm", false},
      {"NetRunner", "NetRunner", false},
      {"CP437", "CP437", false},
      {"dumb", "dumb", false},
      {"vt52", "vt52", false},
      {"", "", false},
      {"x\x1b[2Jterm\x7f", "x[2Jterm", false},
      {std::string(60, 'l'), std::string(40, 'l'), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.told);
    Connection conn;
    conn.type(c.told.empty() ? Bytes({kIac, kWont, kTtype}) : Bytes({kIac, kWill, kTtype}) + TtypeIs(c.told));
    conn.type(Bytes({kIac, kWont, kNaws}));
    EXPECT_TRUE(conn.line->waitForNegotiation(2000));
    EXPECT_EQ(conn.line->terminalType(), c.type);
    EXPECT_EQ(conn.line->prefersUtf8(), c.utf8);
  }
  // The first name is the client's choice; one it sends unasked later changes nothing.
  Connection conn;
  conn.type(Bytes({kIac, kWill, kTtype, kIac, kWont, kNaws}) + TtypeIs("xterm") + TtypeIs("ANSI"));
  EXPECT_TRUE(conn.line->waitForNegotiation(2000));
  conn.pump();
  EXPECT_EQ(conn.line->terminalType(), "xterm");
  EXPECT_TRUE(TelnetCaller::TerminalTypePrefersUtf8("linux-16color"));
  EXPECT_FALSE(TelnetCaller::TerminalTypePrefersUtf8("ansi"));
}

// A screen goes out as its encoder makes it, IAC doubled (glyph 0xFF in CP437), a lone CR as
// CR NUL unless the client reads our output as binary; one flush in one write.
TEST(TelnetCallerTest, ScreenOutputIsTelnetData) {
  struct Case {
    TerminalKind kind;
    bool binary;
  } const kCases[] = {
      {TerminalKind::Ansi, false},
      {TerminalKind::Ansi, true},
      {TerminalKind::Avt0, true},
      {TerminalKind::Plain, false},
  };
  bbshost::ScreenModel model;
  model.gotoXY(10, 5);
  const uint8_t glyphs[] = {'A', 0xFF, 0xFF, 'B', 0xDA, 0xC4, 0xBF, 0xFF};
  model.putRun(glyphs, sizeof glyphs);
  model.gotoXY(1, 7);
  model.putRun(glyphs, sizeof glyphs);
  model.gotoXY(1, 9);
  model.putRun(glyphs, 4);
  model.gotoXY(1, 9);  // back to column 1 on the row: a lone CR is the cheapest way
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 2 + c.binary);
    Connection conn(TelnetOptions{.kind = c.kind});
    conn.received();
    if (c.binary) {
      conn.type(Bytes({kIac, kDo, kBinary}));
      conn.pump();
    }
    const uint64_t before = conn.line->sendCalls();
    conn.line->flush(model, 0, true);
    EXPECT_EQ(conn.line->sendCalls(), before + 1);
    const std::string raw = conn.received();
    EXPECT_NE(raw.find("\xFF\xFF\xFF\xFF"), std::string::npos) << "two 0xFF glyphs, each doubled";

    if (c.kind == TerminalKind::Ansi && !c.binary) {
      const std::string bytes = Painted(model, c.kind, true);
      ASSERT_NE(bytes.find('\r'), std::string::npos) << "a lone CR to send as CR NUL";
      ASSERT_EQ(bytes.find("\r\n"), std::string::npos);
    }
    const ClientView view = AsClient(raw);
    EXPECT_TRUE(view.problems.empty()) << view.problems.front();
    EXPECT_EQ(view.data, Painted(model, c.kind, c.binary));

    conn.line->flush(model, 0, true);
    EXPECT_EQ(conn.received(), "") << "nothing changed";
    conn.line->flush(model, 2, true);
    EXPECT_EQ(AsClient(conn.received()).data, "\x07\x07") << "the bells";
  }
}

// The terminal the record asks for, set after login: the whole screen again in it, and the
// keys read in its character set.
TEST(TelnetCallerTest, SettingTheTerminalRepaintsAndChangesTheCharacterSet) {
  Connection conn;
  conn.received();
  bbshost::ScreenModel model;
  const uint8_t box[] = {0xDA, 0xC4, 0xBF};
  model.putRun(box, sizeof box);
  conn.line->flush(model, 0, true);
  const std::string plain = AsClient(conn.received()).data;
  EXPECT_NE(plain.find("\xDA\xC4\xBF"), std::string::npos) << "CP437 at first";
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << "no control sequences before the record is known";
  conn.type("\x82");
  EXPECT_EQ(conn.pump(), "\x82");

  conn.line->setTerminal(TerminalKind::Ansi, false);
  conn.line->setTerminal(TerminalKind::Ansi, false);
  conn.line->flush(model, 0, true);
  const std::string ansi = AsClient(conn.received()).data;
  EXPECT_NE(ansi.find('\x1b'), std::string::npos);
  EXPECT_NE(ansi.find("\xDA\xC4\xBF"), std::string::npos) << "repainted in ANSI";
  conn.line->flush(model, 0, true);
  EXPECT_EQ(conn.received(), "") << "painted once";

  conn.line->setTerminal(TerminalKind::Ansi, true);
  EXPECT_TRUE(conn.line->utf8());
  conn.line->flush(model, 0, true);
  const std::string utf8 = AsClient(conn.received()).data;
  EXPECT_NE(utf8.find("┌─┐"), std::string::npos) << "repainted in UTF-8";
  conn.type("\xC3\xA9");  // é
  EXPECT_EQ(conn.pump(), "\x82");
}

// Keys typed while a module polls in a long loop come out of the polls.
// REP goes only to clients whose terminal type is known to carry it out; for any other ANSI
// client a run is sent glyph by glyph.
TEST(TelnetCallerTest, RunsGoAsRepeatsOnlyToClientsKnownToTakeThem) {
  const struct {
    const char* type;
    bool repeats;
  } kTypes[] = {{"syncterm", true}, {"NetRunner", true}, {"ansi-bbs", false}, {"xterm", false}};
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.type);
    Connection conn;
    conn.type(Bytes({kIac, kWill, kTtype, kIac, kWont, kNaws}) + TtypeIs(t.type));
    ASSERT_TRUE(conn.line->waitForNegotiation(2000));
    conn.received();
    conn.line->setTerminal(TerminalKind::Ansi, false);
    bbshost::ScreenModel model;
    model.gotoXY(1, 5);
    for (int i = 0; i < 40; ++i) model.put('=');
    conn.line->flush(model, 0, true);
    const std::string data = AsClient(conn.received()).data;
    EXPECT_EQ(data.find("=\x1b[39b") != std::string::npos, t.repeats);
    EXPECT_EQ(data.find(std::string(40, '=')) != std::string::npos, !t.repeats);
  }
}

TEST(TelnetCallerTest, PollsSeeTheKeys) {
  Connection conn;
  conn.type("abc");
  std::string got;
  for (int spins = 0; spins < 10'000'000 && got.size() < 3; ++spins) {
    if (int key = conn.line->pollKey()) got += static_cast<char>(key);
    if (spins % 1000 == 999) usleep(100);
  }
  EXPECT_EQ(got, "abc");
}

// Before a key wait the whole screen goes out, even when the socket takes it in pieces: the
// caller sees all of it while the node waits.
TEST(TelnetCallerTest, AWaitingFlushGetsTheWholeScreenOut) {
  Connection conn(TelnetOptions{.kind = TerminalKind::Ansi, .utf8 = true}, 4096);
  conn.received();
  std::atomic<bool> done{false};
  std::atomic<size_t> read{0};
  std::thread client([&] {
    char buffer[512];
    while (!done) {
      const ssize_t n = recv(conn.peer, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0)
        read += static_cast<size_t>(n);
      else
        usleep(1000);
    }
  });
  bbshost::ScreenModel model;
  uint32_t seed = 7;
  for (int i = 0; i < 80 * 23; ++i) {
    seed = seed * 1103515245 + 12345;
    model.setAttr(static_cast<uint8_t>(seed >> 24));
    model.put(static_cast<uint8_t>(0xB0 + (seed >> 16) % 48));  // box and shade glyphs: 3 bytes each
  }
  const uint64_t before = conn.line->sendCalls();
  conn.line->flush(model, 0, true);
  const uint64_t calls = conn.line->sendCalls() - before;
  const size_t left = conn.line->pendingBytes();
  done = true;
  client.join();
  ASSERT_GT(calls, 1u) << "the socket took the screen in one piece: nothing to wait for";
  EXPECT_EQ(left, 0u);
  EXPECT_FALSE(conn.line->gone());
}

// A client flooding the line loses the keys beyond the decoder's queue, said once, while the
// screen still goes out whole.
TEST(TelnetCallerTest, AFloodOfInputCostsKeysNotTheScreen) {
  Connection conn(TelnetOptions{.kind = TerminalKind::Ansi});
  conn.received();
  const std::string flood(64 * 1024, 'x');
  conn.type(flood);
  bbshost::ScreenModel model;
  const uint8_t text[] = {'F', 'l', 'o', 'o', 'd', 0xFF};
  for (int row = 1; row <= 24; ++row) {
    model.gotoXY(row, row);
    model.putRun(text, sizeof text);
  }
  conn.line->flush(model, 0, true);
  size_t keys = 0;
  int key = 0;
  for (int calls = 0; calls < 100'000; ++calls) {
    const KeyWait w = conn.line->waitKey(key, 0);
    if (w == KeyWait::Key) ++keys;
    if (w == KeyWait::Idle && conn.line->pendingBytes() == 0 && calls > 1000) break;
  }
  EXPECT_GE(keys, bbshost::InputDecoder::kMaxQueuedKeys);
  EXPECT_LT(keys, flood.size());
  size_t said = 0;
  for (const std::string& line : conn.log) said += line.find("faster than the node reads") != std::string::npos;
  EXPECT_EQ(said, 1u);
  EXPECT_EQ(AsClient(conn.received()).data, Painted(model, TerminalKind::Ansi, false));
}

// A client that reads nothing costs the node a bounded wait: the line gives up when too much
// waits for it, or when nothing of it left for the stall time.
TEST(TelnetCallerTest, AClientThatReadsNothingLosesTheLine) {
  struct Case {
    const char* name;
    TelnetOptions options;
    const char* logged;
  } const kCases[] = {
      {"too much waits", {.maxPendingBytes = 16 * 1024, .writeStallMs = 60'000, .flushWaitMs = 20}, "bytes wait"},
      {"nothing leaves", {.maxPendingBytes = 1 << 20, .writeStallMs = 300, .flushWaitMs = 20}, "read nothing"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TelnetOptions o = c.options;
    o.kind = TerminalKind::Ansi;
    Connection ansi(o, 4096);
    const int64_t start = bbshost::PollPace::Tick();
    bbshost::ScreenModel model;
    uint32_t seed = 1;
    int key = 0;
    KeyWait w = KeyWait::Idle;
    for (int screens = 0; screens < 10'000 && !ansi.line->gone(); ++screens) {
      PaintRandomLetters(model, seed);
      ansi.line->flush(model, 0, true);
      w = ansi.line->waitKey(key, 10);
    }
    while (w != KeyWait::Gone && bbshost::PollPace::Tick() - start < 10'000) w = ansi.line->waitKey(key, 50);
    EXPECT_EQ(w, KeyWait::Gone);
    EXPECT_LT(bbshost::PollPace::Tick() - start, 10'000);
    EXPECT_TRUE(ansi.logged(c.logged)) << (ansi.log.empty() ? "(nothing logged)" : ansi.log.front());
  }
}

// A caller who types nothing while the node waits is gone after the idle time, keep-alives or
// not; one who types is not, nor one whose node was busy meanwhile.
TEST(TelnetCallerTest, IdleTimeOut) {
  Connection conn(TelnetOptions{.idleSeconds = 1});
  std::string keys;
  int key = 0;
  KeyWait w = KeyWait::Idle;
  // The node works longer than the time-out, then shows its screen and waits.
  usleep(1'100'000);
  conn.line->flush(bbshost::ScreenModel(), 0, true);
  EXPECT_EQ(conn.line->waitKey(key, 0), KeyWait::Idle);
  const int64_t start = bbshost::PollPace::Tick();
  // Typing for a while longer than the time-out keeps the line.
  int64_t quiet = 0;
  for (int i = 0; i < 6; ++i) {
    conn.type("k");
    quiet = bbshost::PollPace::Tick();
    for (int64_t until = bbshost::PollPace::Tick() + 300; bbshost::PollPace::Tick() < until && w != KeyWait::Gone;)
      if ((w = conn.line->waitKey(key, 50)) == KeyWait::Key) keys += static_cast<char>(key);
  }
  EXPECT_EQ(keys, "kkkkkk");
  EXPECT_NE(w, KeyWait::Gone);
  // Keep-alives are no keys: NULs and telnet's no-operation.
  while (w != KeyWait::Gone && bbshost::PollPace::Tick() - start < 10'000) {
    conn.type(Bytes({0, kIac, '\xF1'}));
    w = conn.line->waitKey(key, 100);
  }
  EXPECT_EQ(w, KeyWait::Gone);
  EXPECT_GE(bbshost::PollPace::Tick() - quiet, 900);
  EXPECT_TRUE(conn.logged("idle time-out"));
  // Gone for every wait from now on, but the node's last words still reach the client.
  EXPECT_TRUE(conn.line->idleTooLong());
  conn.received();
  bbshost::ScreenModel model;
  for (char ch : std::string("Idle too long")) model.put(static_cast<uint8_t>(ch));
  conn.line->flush(model, 0, true);
  EXPECT_EQ(conn.line->waitKey(key, 0), KeyWait::Gone);
  conn.line->hangUp();
  EXPECT_NE(conn.received().find("Idle too long"), std::string::npos);
}

// Hanging up: what was flushed still reaches the client, then the end; nothing after it.
TEST(TelnetCallerTest, HangingUpEndsTheConnection) {
  Connection conn;
  conn.received();
  bbshost::ScreenModel model;
  const uint8_t text[] = {'B', 'y', 'e'};
  model.putRun(text, sizeof text);
  conn.line->flush(model, 0, true);
  const std::string bye = Painted(model, TerminalKind::Plain, false);
  conn.line->hangUp();
  model.putRun(text, sizeof text);
  conn.line->flush(model, 1, true);
  std::string bytes;
  char buffer[4096];
  ssize_t n = -1;
  pollfd p{conn.peer, POLLIN, 0};
  while (poll(&p, 1, 2000) > 0 && (n = recv(conn.peer, buffer, sizeof buffer, 0)) > 0)
    bytes.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(n, 0) << "the client sees the end";
  EXPECT_EQ(AsClient(bytes).data, bye);
  int key = 0;
  EXPECT_EQ(conn.line->waitKey(key, 0), KeyWait::Gone);
}

// A caller's key's echo and the next prompt are small writes, one soon after the other: the
// line sends each at once, without waiting for the client to acknowledge the one before.
TEST(TelnetCallerTest, ATcpLineSendsWithoutWaitingForAcknowledgements) {
  const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(listening, reinterpret_cast<struct sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  ASSERT_EQ(getsockname(listening, reinterpret_cast<struct sockaddr*>(&at), &size), 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<struct sockaddr*>(&at), sizeof at), 0);
  const int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  auto noDelay = [&] {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    return value;
  };
  ASSERT_EQ(noDelay(), 0) << "an accepted socket waits for acknowledgements until told otherwise";
  {
    TelnetCaller line(accepted, nullptr);
    EXPECT_NE(noDelay(), 0);
  }
  close(client);
  close(listening);
}

// The node takes keys the line already holds without a wait in between: a key decoded is
// one, an Esc that may still begin a sequence is not, nor is anything once the line is hung up.
TEST(TelnetCallerTest, KeysTypedAheadAreTheKeysAWaitWouldReturnAtOnce) {
  struct Case {
    const char* name;
    std::string typed;
    bool hangUp;
    size_t ahead;  // keys taken while the line said one was typed ahead
  } const kCases[] = {
      {"nothing typed", "", false, 0},
      {"a pasted line", "ab c\r", false, 5},
      {"a cursor key and a letter", "\x1b[Ax", false, 2},
      {"an Esc alone, so far", "\x1b", false, 0},
      {"keys left at the hang-up", "abc", true, 0},
  };
  for (const Case& c : kCases) {
    Connection conn;
    conn.received();
    conn.type(c.typed);
    int key = 0;
    // What came is read, and decoded on the next call.
    EXPECT_EQ(conn.line->waitKey(key, 0), KeyWait::Idle) << c.name;
    if (c.hangUp) conn.line->hangUp();
    size_t ahead = 0;
    while (conn.line->keyTypedAhead()) {
      ASSERT_EQ(conn.line->waitKey(key, 0), KeyWait::Key) << c.name;
      ++ahead;
    }
    EXPECT_EQ(ahead, c.ahead) << c.name;
  }
}

// The screens of keys typed ahead wait in the line and leave with the next flush, byte for
// byte what a flush for each would have sent; a long run of them goes out as it grows, so
// that what waits stays small.
TEST(TelnetCallerTest, ScreensOfKeysTypedAheadLeaveTogether) {
  Connection held(TelnetOptions{.kind = TerminalKind::Ansi}), each(TelnetOptions{.kind = TerminalKind::Ansi});
  held.received();
  each.received();
  bbshost::ScreenModel model;
  model.gotoXY(1, 3);
  const uint64_t before = held.line->sendCalls();
  for (char ch : std::string("Sam Sysop")) {
    model.put(static_cast<uint8_t>(ch));
    held.line->flushTypedAhead(model, 0);
    each.line->flush(model, 0, true);
  }
  EXPECT_EQ(held.line->sendCalls(), before) << "nothing sent while keys are typed ahead";
  EXPECT_EQ(held.received(), "");
  held.line->flush(model, 0, true);
  EXPECT_EQ(held.line->sendCalls(), before + 1);
  EXPECT_EQ(held.received(), each.received());

  // Whole screens of changes, key after key: never much more than the hold waits.
  uint32_t seed = 11;
  size_t most = 0, sent = 0;
  const uint64_t beforeScreens = held.line->sendCalls();
  for (int screen = 0; screen < 12; ++screen) {
    model.gotoXY(1, 1);
    for (int i = 0; i < 80 * 23; ++i) {
      seed = seed * 1103515245 + 12345;
      model.setAttr(static_cast<uint8_t>(seed >> 24));
      model.put(static_cast<uint8_t>('A' + (seed >> 16) % 26));
    }
    held.line->flushTypedAhead(model, 0);
    most = std::max(most, held.line->pendingBytes());
    sent += held.received().size();
  }
  EXPECT_GT(held.line->sendCalls(), beforeScreens) << "the screens went out before the last key";
  EXPECT_GT(sent, 0u);
  // One whole screen of random colours beyond the hold at most.
  EXPECT_LT(most, TelnetCaller::kTypedAheadHold + 80 * 23 * 24);
  EXPECT_FALSE(held.line->gone());
}

}  // namespace
