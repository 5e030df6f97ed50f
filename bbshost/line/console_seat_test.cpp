/*
 * Plays both ends of a console's connection to a node. The fixture opens a ConsoleSeat on a Unix
 * socket in its own temporary directory, and Client connects to that path and exchanges frames
 * with it. Client's waiting methods take the seat and service it between polls, so one thread can
 * carry both sides. An attach is answered with Ok and then a full Screen, and a test has to take
 * those frames in that order before it can look at later ones. The video array is shared with the
 * seat: tests write cells into it and call flush to have the changes sent.
 */
#include "bbshost/line/console_seat.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bbshost::Cell;
using bbshost::ConsoleSeat;
using bbshost::KeyWait;
using bbshost::LinkType;
using bbshost::ScreenModel;

// A program on the other end of the socket: frames out, frames in.
struct Client {
  // -1 means not connected; the destructor then has nothing to close.
  int fd = -1;
  // Holds partial frames between reads, so it has to live as long as the connection.
  bbshost::FrameReader reader{bbshost::kMaxScreenPayload};
  // A failed connect is no test failure here: fd stays -1 and the test decides what that means.
  // The connection can succeed before the seat is serviced, because the kernel queues it for the
  // listener.
  explicit Client(const std::string& path) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left alone, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Client() {
    if (fd >= 0) close(fd);
  }
  // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a SIGPIPE
  // that would end the whole test program.
  void raw(const std::string& bytes) const {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void frame(LinkType type, const std::string& payload = {}) const {
    std::string bytes;
    bbshost::AppendFrame(bytes, type, payload);
    raw(bytes);
  }
  // The next frame, the seat serviced meanwhile; false when none came or the seat hung up.
  bool next(ConsoleSeat& seat, LinkType& type, std::string& payload, bool* closed = nullptr) {
    // With nothing arriving, 200 rounds of 10 ms give up after about two seconds.
    for (int i = 0; i < 200; ++i) {
      // One read can bring several frames, such as Ok and Screen together, so what is buffered
      // goes out before the socket is looked at again.
      if (reader.next(type, payload)) return true;
      seat.service();
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[8192];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      // Zero bytes is the end of the stream. Running out of rounds leaves closed untouched, which
      // is how hungUp tells a closed connection from a silent one.
      if (n == 0) {
        if (closed) *closed = true;
        return reader.next(type, payload);
      }
      if (n > 0) reader.feed(buffer, static_cast<size_t>(n));
    }
    return false;
  }
  // The text of the next frame of this type, "" when another came or none.
  std::string expect(ConsoleSeat& seat, LinkType wanted) {
    LinkType type;
    std::string payload;
    // The marker names the type that was wanted, as in "<no frame R>", so it cannot be mistaken
    // for an empty payload. A frame of another type is used up by the attempt.
    if (!next(seat, type, payload) || type != wanted)
      return "<no frame " + std::string(1, static_cast<char>(wanted)) + ">";
    return payload;
  }
  // Throws away the frames still to come, so anything worth checking must be read before this. On
  // a connection that stays open it waits out all the rounds of next.
  bool hungUp(ConsoleSeat& seat) {
    LinkType type;
    std::string payload;
    bool closed = false;
    while (next(seat, type, payload, &closed)) {
    }
    return closed;
  }
};

// The payload of a Key frame: two bytes a key, low byte first, so 0x1E61 becomes 61 1E.
std::string Keys(const std::vector<int>& keys) {
  std::string bytes;
  for (int k : keys) {
    bytes += static_cast<char>(k & 0xFF);
    bytes += static_cast<char>(k >> 8);
  }
  return bytes;
}

class ConsoleSeatTest : public ::testing::Test {
 protected:
  // mkdtemp makes a fresh directory with mode 0700, so tests running side by side do not meet at
  // one socket path.
  void SetUp() override {
    char tmpl[] = "/tmp/seat-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/node2.sock";
    for (int i = 0; i < ScreenModel::kRows * ScreenModel::kColumns; ++i)
      video[i] = Cell{static_cast<uint8_t>('a' + i % 26), 0x07};
  }
  // The seat goes first, while the directory holding its socket still exists.
  void TearDown() override {
    seat.reset();
    std::filesystem::remove_all(dir);
  }
  // Open runs before the assignment destroys an earlier seat, so a test that opens the same path
  // again resets seat beforehand.
  bool open(uid_t owner = geteuid()) {
    std::string error;
    seat = ConsoleSeat::Open(
        path, 2, video, owner, [this](int, const std::string& t) { log.push_back(t); }, error);
    openError = error;
    return seat != nullptr;
  }
  // Looks through everything logged since the test began or last cleared log.
  bool logged(const std::string& part) const {
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string dir, path, openError;
  Cell video[ScreenModel::kRows * ScreenModel::kColumns];
  std::unique_ptr<ConsoleSeat> seat;
  std::vector<std::string> log;
};

TEST_F(ConsoleSeatTest, AnAttachedConsoleGetsTheWholeScreenThenOnlyChangedRowsAndSendsKeys) {
  ASSERT_TRUE(open());
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the owner may connect";

  Client console(path);
  ASSERT_GE(console.fd, 0);
  // The payload is a flag byte, zero for a plain attach, and then the console's name. The byte is
  // built as a string of length one because a literal starting with NUL would come out empty.
  console.frame(LinkType::Attach, std::string(1, '\0') + "/dev/pts/9");
  EXPECT_EQ(console.expect(*seat, LinkType::Ok), "attached to node 2");
  const std::string whole = console.expect(*seat, LinkType::Screen);
  ASSERT_EQ(whole.size(), bbshost::kMaxScreenPayload) << "cursor and all 25 rows";
  // Bytes 0 and 1 are the cursor; each row follows as its number, counted from 1, and its cells.
  EXPECT_EQ(whole[2], 1);
  EXPECT_EQ(whole[3], 'a');
  EXPECT_TRUE(seat->takeChange());
  EXPECT_TRUE(seat->attached());
  EXPECT_NE(seat->holder().find("/dev/pts/9"), std::string::npos) << seat->holder();

  // One cell changes on row 7: that row alone goes, with the cursor.
  ScreenModel screen;
  screen.gotoXY(5, 7);
  // Row 7, column 5 counted from 1 is index 6 * 80 + 4 = 484.
  video[6 * ScreenModel::kColumns + 4] = Cell{'Z', 0x1F};
  seat->flush(screen, 0, true);
  const std::string rows = console.expect(*seat, LinkType::Screen);
  // Two cursor bytes, one row number and 80 cells of two bytes: 163.
  ASSERT_EQ(rows.size(), 2u + 1 + 160);
  EXPECT_EQ(rows[0], 5);
  EXPECT_EQ(rows[1], 7);
  EXPECT_EQ(rows[2], 7);
  // Column 5 is the fifth cell, so its character and attribute are bytes 8 and 9 behind the three
  // leading bytes.
  EXPECT_EQ(rows[3 + 8], 'Z');
  EXPECT_EQ(static_cast<uint8_t>(rows[3 + 9]), 0x1F);
  // The check on this comes at the detach: a stray Screen would arrive ahead of the Ok expected
  // there.
  seat->flush(screen, 0, true);  // nothing changed: nothing sent

  // Both keys travel in one frame; the wait takes the first and the second must be there for the
  // poll. The first has a zero low byte, which must not end the payload.
  console.frame(LinkType::Key, Keys({0x2F00, 0x1E61}));
  int key = 0;
  ASSERT_EQ(seat->waitKey(key, 1000), KeyWait::Key);
  EXPECT_EQ(key, 0x2F00);
  EXPECT_EQ(seat->pollKey(), 0x1E61);

  console.frame(LinkType::Detach);
  EXPECT_EQ(console.expect(*seat, LinkType::Ok), "detached from node 2");
  EXPECT_TRUE(console.hungUp(*seat));
  EXPECT_FALSE(seat->attached());
  EXPECT_TRUE(seat->takeChange());
  // A window waiting for the console now is answered with Esc rather than holding the caller.
  ASSERT_EQ(seat->waitKey(key, 1000), KeyWait::Key);
  // Esc as the BIOS gives it: scan code 1, character 0x1B.
  EXPECT_EQ(key, 0x011B);
}

// While a module's windows are open the console is sent no cursor, which would blink on one
// of their frames; once they close, the caller's cursor comes back.
TEST_F(ConsoleSeatTest, NoCursorGoesToTheConsoleWhileAModulesWindowsAreOpen) {
  ASSERT_TRUE(open());
  Client console(path);
  console.frame(LinkType::Attach, std::string(1, '\0') + "/dev/pts/9");
  EXPECT_EQ(console.expect(*seat, LinkType::Ok), "attached to node 2");
  // Takes the full screen of the attach, so that the next Screen frame is the one flush sends.
  console.expect(*seat, LinkType::Screen);
  ScreenModel screen;
  screen.gotoXY(14, 9);
  struct Case {
    const char* name;
    bool windows;
    // Columns and rows count from 1, so 0, 0 is no position and stands for no cursor.
    int column, row;
  } const kCases[] = {{"windows open", true, 0, 0}, {"windows closed", false, 14, 9}};
  // The cells do not change between the two flushes; the cursor going from 0, 0 to 14, 9 is what
  // the second one has to send.
  for (const Case& c : kCases) {
    screen.setLocalWindows(c.windows);
    seat->flush(screen, 0, true);
    const std::string frame = console.expect(*seat, LinkType::Screen);
    ASSERT_GE(frame.size(), 2u) << c.name;
    EXPECT_EQ(frame[0], c.column) << c.name;
    EXPECT_EQ(frame[1], c.row) << c.name;
  }
}

TEST_F(ConsoleSeatTest, ASecondAttachIsRefusedWithTheHolderUnlessItTakesOver) {
  ASSERT_TRUE(open());
  Client first(path), second(path), third(path);
  // The first Ok is awaited before the second client speaks, which settles who holds the seat.
  first.frame(LinkType::Attach, std::string(1, '\0') + "first");
  EXPECT_EQ(first.expect(*seat, LinkType::Ok), "attached to node 2");
  second.frame(LinkType::Attach, std::string(1, '\0') + "second");
  const std::string refused = second.expect(*seat, LinkType::Refused);
  EXPECT_NE(refused.find("held by"), std::string::npos) << refused;
  EXPECT_NE(refused.find("first"), std::string::npos) << refused;
  EXPECT_TRUE(second.hungUp(*seat));

  third.frame(LinkType::Attach, std::string(1, static_cast<char>(bbshost::kAttachTake)) + "third");
  EXPECT_EQ(third.expect(*seat, LinkType::Ok), "attached to node 2");
  LinkType type;
  std::string payload;
  bool sawEnded = false;
  // The first client still has its Screen frame unread, so the loop reads past it to the Ended
  // frame and on to the hang-up.
  while (first.next(*seat, type, payload))
    if (type == LinkType::Ended) sawEnded = payload.find("taken over") != std::string::npos;
  EXPECT_TRUE(sawEnded);
  EXPECT_NE(seat->holder().find("third"), std::string::npos);
}

// Whatever a client does wrong costs it its connection, and the node nothing.
TEST_F(ConsoleSeatTest, GarbageAFrameOutOfTurnAndSilenceAreHungUpOn) {
  ASSERT_TRUE(open());
  // A frame is a type byte, a two-byte length with the low byte first, and the payload. The second
  // case announces 65535 bytes and sends none, so the header alone must be enough to refuse it;
  // the third is a well-formed key that is wrong only in its timing. Lengths are given because the
  // strings contain NULs.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"an unknown type", std::string("Q\x01\x00x", 4)},
      {"a payload longer than a client sends", std::string("K\xff\xff", 3)},
      {"keys before an attach", std::string("K\x02\x00\x61\x1e", 5)},
      {"a screen, which only a node sends", std::string("S\x00\x00", 3)},
  };
  for (const Case& c : cases) {
    // Otherwise the line logged for an earlier case would satisfy this one.
    log.clear();
    Client client(path);
    client.raw(c.bytes);
    EXPECT_NE(client.expect(*seat, LinkType::Refused), "<no frame R>") << c.name;
    EXPECT_TRUE(client.hungUp(*seat)) << c.name;
    EXPECT_TRUE(logged("hung up")) << c.name;
    EXPECT_FALSE(seat->attached()) << c.name;
  }
  // A connection that says nothing, or stops inside its first frame, is let go after a while.
  Client silent(path), halfway(path);
  // The type and one of the two length bytes: not even a whole header.
  halfway.raw("A\x05");
  seat->service();
  // A time one second past the allowance is passed in, so the test need not wait for it.
  seat->service(ConsoleSeat::NowMs() + ConsoleSeat::kHelloMs + 1000);
  EXPECT_TRUE(silent.hungUp(*seat));
  EXPECT_TRUE(halfway.hungUp(*seat));
  EXPECT_TRUE(logged("said nothing"));
}

// A console that sends keys faster than the node takes them: none is lost or reordered, and
// the node holds no more than its bound (the rest waits in the socket).
TEST_F(ConsoleSeatTest, AFloodOfKeysWaitsInTheSocketAndArrivesWhole) {
  ASSERT_TRUE(open());
  Client console(path);
  console.frame(LinkType::Attach, std::string(1, '\0'));
  EXPECT_EQ(console.expect(*seat, LinkType::Ok), "attached to node 2");
  constexpr int kKeys = 3000;
  std::vector<int> sent;
  // Neighbouring keys differ, running from 0x1E01 to 0x1EC8 and round again, so a swap or a gap
  // shows in the comparison.
  for (int i = 0; i < kKeys; ++i) sent.push_back(0x1E00 | (i % 200 + 1));
  // Fifteen frames go out before the seat is serviced again. The client's socket blocks, so all of
  // them, some 6000 bytes, must fit in the socket's buffer.
  for (int at = 0; at < kKeys; at += 200)
    console.frame(LinkType::Key, Keys(std::vector<int>(sent.begin() + at, sent.begin() + std::min(at + 200, kKeys))));
  std::vector<int> got;
  // At most one key is taken for each service call, which keeps the reader behind the sender. The
  // bound on spins makes a lost key a failure instead of an endless loop.
  for (int spins = 0; got.size() < sent.size() && spins < 100000; ++spins) {
    seat->service();
    int key = 0;
    if (seat->waitKey(key, 5) == KeyWait::Key) got.push_back(key);
  }
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(logged("faster than the node reads"));
}

TEST_F(ConsoleSeatTest, KicksAndBroadcastsAreHandedToTheNodeAndAnswered) {
  ASSERT_TRUE(open());
  // Neither client attaches: a kick or a broadcast may be a connection's first frame.
  Client kick(path), broadcast(path);
  kick.frame(LinkType::Kick, "Maintenance");
  broadcast.frame(LinkType::Broadcast, "Back in five \x1b[2J");
  for (int i = 0; i < 20; ++i) seat->service();
  ConsoleSeat::Request first, second;
  ASSERT_TRUE(seat->takeRequest(first));
  ASSERT_TRUE(seat->takeRequest(second));
  // The two come over separate connections, so the test does not depend on which is handed out
  // first.
  if (first.type != LinkType::Kick) std::swap(first, second);
  EXPECT_EQ(first.type, LinkType::Kick);
  EXPECT_EQ(first.text, "Maintenance");
  EXPECT_EQ(second.type, LinkType::Broadcast);
  EXPECT_EQ(second.text, "Back in five \x1b[2J") << "the bytes as sent; the node shows them as glyphs";
  // The id leads the answer back to the connection that asked; true goes out as Ok and false as
  // Refused.
  seat->answer(first.id, true, "ends");
  seat->answer(second.id, false, "no caller");
  EXPECT_EQ(kick.expect(*seat, LinkType::Ok), "ends");
  EXPECT_EQ(broadcast.expect(*seat, LinkType::Refused), "no caller");
  EXPECT_TRUE(kick.hungUp(*seat));
}

TEST_F(ConsoleSeatTest, WhatLiesAtTheSocketsPathIsReplacedOnlyWhenItIsASocketOrALink) {
  // A socket a dead node left: replaced.
  {
    const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Binding creates the file, and closing the descriptor does not remove it.
    ASSERT_EQ(bind(dead, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    close(dead);  // as a node killed: the socket stays behind
  }
  ASSERT_TRUE(open()) << openError;
  // A connect to the dead socket would be refused, so success shows that a listener is behind the
  // path.
  EXPECT_GE(Client(path).fd, 0) << "the new socket answers";

  // A link is removed, never followed: its target stays as it was.
  seat.reset();
  const std::string target = dir + "/target";
  std::ofstream(target) << "keep";
  // symlink fails on a name that exists, so this also relies on the seat having removed its socket
  // when it was reset.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  ASSERT_TRUE(open()) << openError;
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");

  // Anything else is left alone, and said.
  seat.reset();
  std::ofstream(path) << "a file";
  EXPECT_FALSE(open());
  EXPECT_NE(openError.find("not a socket"), std::string::npos) << openError;
  std::filesystem::remove(path);

  // A path a socket cannot hold is an error, not a shorter path.
  path = dir + "/" + std::string(120, 'n') + ".sock";
  EXPECT_FALSE(open());
  EXPECT_NE(openError.find("107"), std::string::npos) << openError;
  // This is the name that a path cut to fit would have left behind.
  EXPECT_FALSE(std::filesystem::exists(path.substr(0, 107)));
}

// The socket's own mode keeps others out; behind it the node checks who connected.
TEST_F(ConsoleSeatTest, AnotherUserIsRefusedAndLogged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_TRUE(open(geteuid()));
  // As if the files let a stranger through: the credentials still do not.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  const pid_t child = fork();
  // The child acts as the client alone and leaves by _exit on every path, so the test framework's
  // cleanup and the fixture's are not run a second time.
  if (child == 0) {
    close(answer[0]);
    // The group goes first: once the user is changed, the process may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    Client stranger(path);
    if (stranger.fd < 0) _exit(3);
    stranger.frame(LinkType::Attach, std::string(1, '\0'));
    char buffer[512];
    pollfd p{stranger.fd, POLLIN, 0};
    ssize_t n = 0;
    if (poll(&p, 1, 5000) > 0) n = recv(stranger.fd, buffer, sizeof buffer, 0);
    // Passes the raw answer to the parent, which makes the checks; with no answer the pipe stays
    // empty.
    if (n > 0) (void)!write(answer[1], buffer, static_cast<size_t>(n));
    _exit(0);
  }
  close(answer[1]);
  std::string got;
  // The child's answer depends on the parent servicing the seat, so the parent cannot simply block
  // on the pipe. 500 rounds of 10 ms match the child's five seconds.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    seat->service();
    pollfd p{answer[0], POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buffer[512];
      const ssize_t n = read(answer[0], buffer, sizeof buffer);
      if (n > 0) got.assign(buffer, static_cast<size_t>(n));
    }
  }
  close(answer[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Exit code 2 is a failed change of user and 3 a failed connect. The raw status is printed, so 3
  // shows as 768.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stranger's side failed: " << status;
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], static_cast<char>(LinkType::Refused));
  EXPECT_NE(got.find("only the BBS's owner"), std::string::npos) << got;
  EXPECT_FALSE(seat->attached());
  EXPECT_TRUE(logged("uid 65534"));
}

}  // namespace
