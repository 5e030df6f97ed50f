/*
 * Connects a sysop's terminal to a running node, ends calls and shows lines to callers, all over
 * the node's console socket. A command loads the BBS settings, checks or picks the node, opens a
 * Link and sends a request frame, and the node's Ok or refusal leads to the exit status. An
 * attached console then loops, sending keys out and painting the screen frames that come in.
 * Messages go through Fail and Say, which write to the terminal or, while an AnswerInto lives,
 * into the desk's SeatAnswer through the shared g_answer.
 */
#include "bbshost/app/console_command.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/app/sysop_text.h"
#include "bbshost/line/console_link.h"
#include "bbshost/line/local_console.h"
#include "bbshost/store/node_status.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/store/run_dir.h"
#include "bbshost/term/cp437.h"
#include "bbshost/term/screen.h"

namespace bbshost {

namespace {

constexpr int kAnswerMs = 5000;      // a node answers at its next wait; a busy one takes a moment
constexpr int kCallEndMs = 15000;    // a kicked call is over by then
constexpr int kNodeEnded = 3;        // Attach: the node ended while attached
constexpr uint8_t kHintAttr = 0x30;  // black on cyan
constexpr char kDetachHint[] = " Alt-X detach ";
static_assert(sizeof kDetachHint - 1 == kConsoleHintColumns, "the node leaves the hint its columns");

// Taken from the monotonic clock, so setting the system time neither stretches nor cuts a timeout.
// The value only means something as a difference or a beat, never as a date.
int64_t NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Text from a node or a status record, fit for this terminal as the users commands write it:
// no byte of it is a control, 0x80-0x9F on an 8-bit terminal included.
std::string Printable(const std::string& text) { return users::GlyphText(text, users::LocaleIsUtf8()); }

// Where Fail and Say put their lines while a kick or a broadcast is answered for the desk
// rather than for a terminal: one at a time, in the one thread of the process.
SeatAnswer* g_answer = nullptr;

// The "bbshost:" prefix and the Printable pass belong to the terminal; the desk gets the raw text
// with a newline, as SeatAnswer promises.
void Fail(const std::string& text) {
  if (g_answer)
    g_answer->err += text + "\n";
  else
    std::fprintf(stderr, "bbshost: %s\n", Printable(text).c_str());
}

void Say(const std::string& text) {
  if (g_answer)
    g_answer->out += text + "\n";
  else
    std::printf("%s\n", Printable(text).c_str());
}

// Sends what a command says into answer for as long as it lives.
class AnswerInto {
 public:
  // Keeps the target that was set before, so one AnswerInto inside another gives the outer one its
  // lines back when it ends. A copy would restore the same pointer twice, hence the deleted
  // copies.
  explicit AnswerInto(SeatAnswer& answer) : before_(g_answer) { g_answer = &answer; }
  ~AnswerInto() { g_answer = before_; }
  AnswerInto(const AnswerInto&) = delete;
  AnswerInto& operator=(const AnswerInto&) = delete;

 private:
  SeatAnswer* before_;
};

// What LoadBbs took from the configuration. The run directory is where the console sockets and the
// status records are looked up, while NodeRunning is asked with dir.
struct Bbs {
  std::string dir;  // ends in '/'
  std::string run;
  bool utf8 = true;
};

bool LoadBbs(const std::string& dir, Bbs& bbs) {
  HostConfigFile config;
  if (!config.load(dir)) {
    Fail(!config.error.empty() ? config.error : dir + " holds no BBS (no BBSHOST.CFG)");
    return false;
  }
  std::string notes;
  // While an answer is being collected, the notes on the configuration go to a local string that
  // ends with this function, so they do not reach the SeatAnswer.
  SayConfigProblems(config, g_answer ? &notes : nullptr);
  bbs.dir = config.bbsDir;
  bbs.run = RunDirOf(config.bbsDir);
  bbs.utf8 = config.utf8;
  return true;
}

// The range is tested before the node is looked up, so a wrong number and a stopped node give
// different reasons. A node can still end right after this check; Link::connect then reports that
// it cannot be reached.
bool CheckNode(const Bbs& bbs, int node) {
  if (node < 1 || node > 255) {
    Fail("there is no node " + std::to_string(node) + ": node numbers are 1-255");
    return false;
  }
  if (!NodeRunning(bbs.dir, node)) {
    Fail("node " + std::to_string(node) + " is not running");
    return false;
  }
  return true;
}

// One connection to a node's console, with connect before send or next. Frames that arrive in
// pieces, or several in one read, are put together by reader_, so callers see whole frames only.
class Link {
 public:
  bool connect(const Bbs& bbs, int node) {
    const std::string path = ConsoleSocketPath(bbs.run, node);
    // Tested before the memcpy below, which puts the path and its terminating NUL into the fixed
    // array of sockaddr_un.
    if (path.size() > kMaxSocketPath) {
      Fail("node " + std::to_string(node) + "'s console socket " + path + " is longer than a socket's path may be (" +
           std::to_string(kMaxSocketPath) + " bytes)");
      return false;
    }
    fd_ = Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // When socket() failed, connect is not tried, so errno still tells about the call that went
    // wrong.
    if (!fd_.ok() || ::connect(fd_.get(), reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
      Fail("cannot reach node " + std::to_string(node) + "'s console at " + path + ": " + std::strerror(errno));
      return false;
    }
    return true;
  }
  int fd() const { return fd_.get(); }

  bool send(LinkType type, const std::string& payload = {}) {
    std::string bytes;
    AppendFrame(bytes, type, payload);
    size_t done = 0;
    while (done < bytes.size()) {
      // A stream socket may take only part of the bytes, so the loop goes on from done until the
      // whole frame is out; half a frame would leave the node unable to find the next one.
      // MSG_NOSIGNAL turns a node that has gone into a false return instead of a SIGPIPE that ends
      // this process.
      const ssize_t n = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // The next frame within timeoutMs (0: only what is there); false with closed() when the
  // node hung up.
  bool next(LinkType& type, std::string& payload, int timeoutMs) {
    // The deadline is fixed once, so a frame that trickles in does not start the timeout again
    // with each piece.
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
      // Frames already received come first, before closed_ is looked at, so what a node sent just
      // before hanging up is still delivered. A stream the reader calls bad is treated as hung up,
      // since no later frame in it can be relied on.
      if (reader_.next(type, payload)) return true;
      if (closed_ || reader_.bad()) {
        closed_ = true;
        return false;
      }
      const int64_t left = end - NowMs();
      pollfd p{fd_.get(), POLLIN, 0};
      // The time left is held at 0 or more because a negative timeout makes poll wait forever.
      // With timeoutMs 0 the socket is still looked at once.
      if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) return false;
      char buffer[16384];
      // MSG_DONTWAIT keeps the deadline true even if poll reported data that is no longer there
      // when it is read.
      const ssize_t n = recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        closed_ = true;
        continue;
      }
      reader_.feed(buffer, static_cast<size_t>(n));
    }
  }
  bool closed() const { return closed_; }

 private:
  Fd fd_;
  FrameReader reader_{kMaxScreenPayload};
  bool closed_ = false;
};

// The answer to a request: Ok's text, or the refusal said on standard error.
bool Answer(Link& link, std::string& text, int node) {
  LinkType type;
  if (!link.next(type, text, kAnswerMs)) {
    Fail("node " + std::to_string(node) + (link.closed() ? " hung up without an answer" : " did not answer"));
    return false;
  }
  if (type == LinkType::Ok) return true;
  Fail(type == LinkType::Refused ? text : "node " + std::to_string(node) + " answered what is no answer");
  return false;
}

// A screen frame into the cells and the cursor (0, 0: none, the node's windows are open).
void ApplyScreen(const std::string& payload, Cell* cells, int& column, int& row) {
  if (payload.size() < 2) return;
  column = std::clamp<int>(static_cast<uint8_t>(payload[0]), 0, ScreenModel::kColumns);
  row = std::clamp<int>(static_cast<uint8_t>(payload[1]), 0, ScreenModel::kRows);
  // A cursor with one coordinate 0 has no place, so both become 0 and callers need to test only
  // one.
  if (column == 0 || row == 0) column = row = 0;
  constexpr size_t kRowBytes = 1 + ScreenModel::kColumns * 2;
  // An incomplete row at the end is left alone, and a row number outside the screen is skipped
  // before it can lead to a write beyond the cells.
  for (size_t at = 2; at + kRowBytes <= payload.size(); at += kRowBytes) {
    const int r = static_cast<uint8_t>(payload[at]);
    if (r < 1 || r > ScreenModel::kRows) continue;
    Cell* line = cells + static_cast<ptrdiff_t>(r - 1) * ScreenModel::kColumns;
    for (int c = 0; c < ScreenModel::kColumns; ++c)
      line[c] = Cell{static_cast<uint8_t>(payload[at + 1 + 2 * static_cast<size_t>(c)]),
                     static_cast<uint8_t>(payload[at + 2 + 2 * static_cast<size_t>(c)])};
  }
}

struct NodeRow {
  int node;
  NodeStatus status;
};

// Every running node, with its record where it has one.
std::vector<NodeRow> NodeRows(const Bbs& bbs) {
  std::vector<NodeRow> rows;
  for (int n : RunningNodes(bbs.dir)) {
    NodeRow row{n, {}};
    // The result is not tested: a node that runs without a readable record still belongs in the
    // list.
    ReadNodeStatus(NodeStatusPath(bbs.run, n), row.status);
    rows.push_back(row);
  }
  return rows;
}

// The pages still open on running nodes: "node 2 Nina Newcomer: reason".
struct Page {
  int node;
  int64_t at;
  std::string text;
};
// Starts from the status records, as a page is kept there, and asks NodeRunning last, so a record
// left by a node that has ended shows no page. The time of the page goes along so that Attach can
// tell a new page from one it has already rung for.
std::vector<Page> OpenPages(const Bbs& bbs) {
  std::vector<Page> pages;
  for (int n : NodesWithStatus(bbs.run)) {
    NodeStatus status;
    if (!ReadNodeStatus(NodeStatusPath(bbs.run, n), status) || status.page.empty() || !NodeRunning(bbs.dir, n))
      continue;
    pages.push_back({n, status.pagedAt, "node " + std::to_string(n) + " " + status.name + ": " + status.page});
  }
  return pages;
}

// Columns count from 1 and row points at the first cell of the line. Text beyond the right edge is
// dropped rather than run into the next row.
void PutText(Cell* row, int column, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size() && column + static_cast<int>(i) <= ScreenModel::kColumns; ++i)
    row[column - 1 + i] = Cell{static_cast<uint8_t>(text[i]), attr};
}

// This terminal as node's console until the sysop detaches (0), the node refuses (1) or the
// node ends (kNodeEnded).
int Attach(const Bbs& bbs, int node, bool take) {
  Link link;
  if (!link.connect(bbs, node)) return 1;
  const char* tty = ttyname(STDIN_FILENO);
  // The request starts with a flag byte, followed by the name of this terminal.
  std::string hello(1, static_cast<char>(take ? kAttachTake : 0));
  hello += tty ? tty : "a terminal";
  std::string said;
  if (!link.send(LinkType::Attach, hello) || !Answer(link, said, node)) return 1;

  // frame holds the screen as the node sent it and shown is what gets painted. The hint and a page
  // are written into shown only, so the node's own status line is back as soon as a page flashes
  // off.
  Cell frame[ScreenModel::kRows * ScreenModel::kColumns];
  Cell shown[ScreenModel::kRows * ScreenModel::kColumns];
  int column = 1, row = 1;
  // paint is later given just the cursor, so the console works from shown, which therefore has to
  // outlive it.
  auto console = LocalConsole::Open(bbs.utf8, shown);
  if (!console) {
    Fail("bbshost console needs a terminal (--screen prints the node's screen without one)");
    return 1;
  }
  // With the node's socket handed over, a frame can end the key wait before its 250 ms are up.
  console->setWakeFd(link.fd());
  // Keyed by node and time of the page: a page rings once however often it is read, and a second
  // page from the same node rings again.
  std::map<std::pair<int, int64_t>, bool> pagesRung;
  std::vector<Page> pages;
  int64_t pagesReadMs = 0;
  std::string why;
  int result = 0;
  bool dirty = true;
  // The first screen came with the answer: it is painted before anything is waited for.
  bool first = true;
  for (;;) {
    int key = 0;
    // The wait is kept short so that pages are read and the flash goes on while no key is pressed.
    if (!first && console->waitKey(key, 250) == KeyWait::Key) {
      std::string keys;
      // Keys that are already waiting travel in one frame, two bytes each with the low byte first:
      // 0x1C0D goes out as 0D 1C. Keys typed before Alt-X are still sent, Alt-X itself is not.
      for (; key != 0; key = console->pollKey()) {
        if (key == kDetachKey) break;
        keys += static_cast<char>(key & 0xFF);
        keys += static_cast<char>(key >> 8);
      }
      if (!keys.empty() && !link.send(LinkType::Key, keys)) {
        why = "node " + std::to_string(node) + " has ended";
        result = kNodeEnded;
        break;
      }
      if (key == kDetachKey) {
        link.send(LinkType::Detach);
        LinkType type;
        std::string text;
        // Gives the node up to a second to react. Whatever comes, or nothing, the console detaches
        // with result 0.
        link.next(type, text, 1000);
        why = "detached from node " + std::to_string(node) + "; the node goes on";
        break;
      }
    }
    LinkType type;
    std::string payload;
    bool ended = false;
    // Takes in all frames that are there before painting, so a burst of screens costs one paint.
    while (link.next(type, payload, 0)) {
      if (type == LinkType::Screen) {
        ApplyScreen(payload, frame, column, row);
        dirty = true;
      } else if (type == LinkType::Bell) {
        beep();
      } else if (type == LinkType::Ended) {
        why = payload;
        ended = true;
        break;
      }
    }
    // A node that goes without an Ended frame counts as ended too, with a text made up here in
    // place of its own.
    if (ended || link.closed()) {
      if (why.empty()) why = "node " + std::to_string(node) + " has ended";
      result = kNodeEnded;
      break;
    }
    const int64_t now = NowMs();
    // The records are files, so they are read at most once a second. Setting dirty at that pace
    // also keeps the page flashing when the node sends nothing.
    if (now - pagesReadMs >= 1000) {
      pagesReadMs = now;
      pages = OpenPages(bbs);
      for (const Page& p : pages)
        if (!pagesRung[{p.node, p.at}]) {
          pagesRung[{p.node, p.at}] = true;
          beep();
        }
      dirty = true;
    }
    first = false;
    if (!dirty) continue;
    dirty = false;
    std::copy(std::begin(frame), std::end(frame), shown);
    Cell* status = shown + static_cast<ptrdiff_t>(ScreenModel::kRows - 1) * ScreenModel::kColumns;
    // While the node's windows are open the bottom row is theirs: the hint and a page wait.
    const bool windows = column == 0;
    // A page flashes over the node's status line, a second on, a second off.
    if (!windows && !pages.empty() && (now / 1000) % 2 == 0) {
      std::string text = " PAGE " + pages.front().text;
      if (pages.size() > 1) text += " (+" + std::to_string(pages.size() - 1) + ")";
      // Cells of the console's screen: each byte is painted as its glyph, none as a control.
      text = text.substr(0, ScreenModel::kColumns - kConsoleHintColumns - 1);
      // The cut leaves at least one blank before the hint, and the padding covers the rest of the
      // status line. With 80 columns and the 14 of the hint, the text is cut to 65, padded to 66,
      // and the hint starts at column 67.
      text.resize(ScreenModel::kColumns - kConsoleHintColumns, ' ');
      PutText(status, 1, text, 0x4F);
    }
    if (!windows) PutText(status, ScreenModel::kColumns - kConsoleHintColumns + 1, kDetachHint, kHintAttr);
    console->paint(column, row);
  }
  // The console is given up first, so the closing line is printed on the ordinary terminal and not
  // into its screen.
  console.reset();
  std::printf("%s\n", Printable(why).c_str());
  return result;
}

// The nodes and a choice of one; 0 when the sysop leaves.
int PickNode(const Bbs& bbs) {
  for (;;) {
    const std::vector<NodeRow> nodes = NodeRows(bbs);
    if (nodes.empty()) {
      Fail("no node of " + bbs.dir + " is running");
      return -1;
    }
    std::printf("Node  Caller                               Where         Console\n");
    for (const NodeRow& n : nodes) {
      const NodeStatus& s = n.status;
      const std::string caller = s.name.empty() ? (s.state.empty() ? "-" : s.state) : s.name;
      const bool utf8 = users::LocaleIsUtf8();
      std::printf("%4d  %s %s %s\n", n.node, users::Column(caller, 36, utf8).c_str(),
                  users::Column(s.where, 13, utf8).c_str(), Printable(s.console.empty() ? "-" : s.console).c_str());
    }
    std::printf("Attach to node (Enter leaves): ");
    std::fflush(stdout);
    char line[32];
    if (!std::fgets(line, sizeof line, stdin) || line[0] == '\n') return 0;
    int n = 0;
    // Only a number from the list just shown is accepted; anything else gets the message and a new
    // list.
    if (std::sscanf(line, "%d", &n) == 1 &&
        std::any_of(nodes.begin(), nodes.end(), [n](const NodeRow& r) { return r.node == n; }))
      return n;
    std::printf("No node %s is running.\n", Printable(std::string(line, strcspn(line, "\n"))).c_str());
  }
}

// Asks with kAttachLook in place of the console flags, then expects a screen frame right after the
// Ok. Colours and cursor are dropped, characters become UTF-8 and trailing blanks go, but an empty
// row still gives a line, so the output keeps the height of the screen.
int PrintScreen(const Bbs& bbs, int node) {
  Link link;
  if (!link.connect(bbs, node)) return 1;
  std::string said;
  if (!link.send(LinkType::Attach, std::string(1, static_cast<char>(kAttachLook))) || !Answer(link, said, node))
    return 1;
  LinkType type;
  std::string payload;
  if (!link.next(type, payload, kAnswerMs) || type != LinkType::Screen) {
    Fail("node " + std::to_string(node) + " sent no screen");
    return 1;
  }
  Cell cells[ScreenModel::kRows * ScreenModel::kColumns];
  int column = 1, row = 1;
  ApplyScreen(payload, cells, column, row);
  std::string text;
  for (int r = 0; r < ScreenModel::kRows; ++r) {
    std::string line;
    for (int c = 0; c < ScreenModel::kColumns; ++c) AppendCp437Utf8(line, cells[r * ScreenModel::kColumns + c].ch);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int RunConsoleCommand(const ConsoleOptions& options) {
  Bbs bbs;
  if (!LoadBbs(options.dir, bbs)) return 1;
  // Handled before the terminal test, so the output can go to a pipe or a file.
  if (options.screen) {
    if (!CheckNode(bbs, options.node)) return 1;
    return PrintScreen(bbs, options.node);
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Fail("bbshost console needs a terminal (--screen prints a node's screen without one)");
    return 1;
  }
  int node = options.node;
  for (;;) {
    if (node == 0) node = PickNode(bbs);
    if (node <= 0) return node == 0 ? 0 : 1;
    if (!CheckNode(bbs, node)) {
      // A node named on the command line that is not running ends the command. One picked from the
      // list that has ended in the meantime leads back to the list.
      if (options.node != 0 && node == options.node) return 1;
      node = 0;
      continue;
    }
    const int result = Attach(bbs, node, options.take);
    if (result != kNodeEnded) return result;
    node = 0;  // the node ended: back to the list
  }
}

int RunKickCommand(const std::string& dir, int node, const std::string& message) {
  Bbs bbs;
  if (!LoadBbs(dir, bbs) || !CheckNode(bbs, node)) return 1;
  Link link;
  std::string said;
  // The message is cut to the longest payload a client may send. The Ok means that the kick was
  // accepted, not that the call is over.
  if (!link.connect(bbs, node) || !link.send(LinkType::Kick, message.substr(0, kMaxClientPayload)) ||
      !Answer(link, said, node))
    return 1;
  // Done when the call is: the caller's record written back, the node free or waiting again.
  const std::string statusPath = NodeStatusPath(bbs.run, node);
  // Looks every 50 ms for up to 15 seconds, about 300 times. A node that has stopped counts as
  // done just as one whose record says "waiting".
  for (const int64_t end = NowMs() + kCallEndMs; NowMs() < end; usleep(50 * 1000)) {
    NodeStatus status;
    if (!NodeRunning(bbs.dir, node) || (ReadNodeStatus(statusPath, status) && status.state == "waiting")) {
      Say(said);
      return 0;
    }
  }
  Fail(said + ", but the call has not ended within " + std::to_string(kCallEndMs / 1000) + " s");
  return 1;
}

// Returns 0 as soon as one node showed the line: with three nodes and one Ok the broadcast
// succeeded.
int RunBroadcastCommand(const std::string& dir, const std::string& text, int node) {
  Bbs bbs;
  if (!LoadBbs(dir, bbs)) return 1;
  if (text.empty()) {
    Fail("a broadcast needs a text");
    return 2;
  }
  std::vector<int> nodes;
  if (node != 0) {
    if (!CheckNode(bbs, node)) return 1;
    nodes.push_back(node);
  } else {
    for (const NodeRow& r : NodeRows(bbs)) nodes.push_back(r.node);
  }
  int shown = 0;
  for (int n : nodes) {
    Link link;
    std::string said;
    // A node that cannot be reached or does not answer does not keep the line from the others.
    if (!link.connect(bbs, n) || !link.send(LinkType::Broadcast, text.substr(0, kMaxClientPayload))) continue;
    LinkType type;
    if (!link.next(type, said, kAnswerMs)) continue;
    if (type == LinkType::Ok) {
      ++shown;
      Say(said);
    } else if (node != 0) {
      // A refusal is told only for a node that was asked for by number. When all nodes are tried
      // it is passed over, and the summary below speaks if none showed the line.
      Fail(said);
    }
  }
  if (shown == 0 && node == 0) Fail("no caller on any node of " + bbs.dir);
  return shown > 0 ? 0 : 1;
}

SeatAnswer KickNode(const std::string& dir, int node, const std::string& message) {
  SeatAnswer answer;
  // Has to be in place before the command runs, so that reasons given while loading the BBS or
  // checking the node also land in answer.
  AnswerInto into(answer);
  answer.status = RunKickCommand(dir, node, message);
  return answer;
}

SeatAnswer BroadcastLine(const std::string& dir, const std::string& text, int node) {
  SeatAnswer answer;
  AnswerInto into(answer);
  answer.status = RunBroadcastCommand(dir, text, node);
  return answer;
}

}  // namespace bbshost
