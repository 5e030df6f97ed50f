/*
 * Serves the clients of a node's console socket from one epoll set. service takes connections,
 * passes received bytes through each peer's FrameReader to onFrame, and writes queued output;
 * kicks and broadcasts wait in requests_ until the node takes and answers them. At most one peer
 * is the console, named by console_: its keys gather in keys_ for waitKey and pollKey, and
 * screenFrame sends it the rows of video memory that differ from sent_. Handlers only mark a peer
 * closing; service erases it later, once its output is written.
 */
#include "bbshost/line/console_seat.h"

#include <pwd.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bbshost {

namespace {
// These two share the epoll event's 32-bit data with the peers' ids. Peer ids start at 1 and are
// positive, so neither 0 nor 0xFFFFFFFF can be taken for one.
constexpr uint32_t kListenerId = 0;
constexpr uint32_t kTerminalId = 0xFFFFFFFF;
constexpr size_t kMaxPeers = 16;  // a console and a few kicks and broadcasts at once
constexpr size_t kMaxWords = 60;

// Bytes outside 0x20 to 0x7E become '?', so that a client's own words cannot put control codes or
// line breaks into the log or onto another console.
std::string Printable(const std::string& text, size_t max) {
  std::string out;
  for (char c : text) {
    if (out.size() >= max) break;
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  return out;
}

std::string UserName(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[1024];
  // An unknown uid and a failed lookup, such as an entry too long for the buffer, both fall back
  // to the number.
  if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

std::string ClockText() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}
}  // namespace

// Monotonic time, so that setting the system clock neither cuts short nor stretches the hello and
// paint intervals.
int64_t ConsoleSeat::NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::unique_ptr<ConsoleSeat> ConsoleSeat::Open(const std::string& path, int nodeNumber, const Cell* video, uid_t owner,
                                               LogSink log, std::string& error) {
  struct sockaddr_un address {};
  if (path.size() > kMaxSocketPath) {
    error = "the console socket " + path + " is " + std::to_string(path.size()) +
            " bytes long; a socket's path holds " + std::to_string(kMaxSocketPath) +
            " at most (a shorter BBS directory path helps)";
    return nullptr;
  }
  // What a node that died left behind is replaced; a link is removed, never followed.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) && !S_ISLNK(st.st_mode)) {
      error = path + " is there and is not a socket; it is left alone";
      return nullptr;
    }
    if (unlink(path.c_str()) != 0) {
      error = "cannot remove the old " + path + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.ok()) {
    error = std::string("cannot make the console socket: ") + std::strerror(errno);
    return nullptr;
  }
  address.sun_family = AF_UNIX;
  // The terminating NUL is copied too: the longest path let through, 107 bytes, fills the 108 of
  // sun_path exactly.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Made for the owner alone from the start: there is no moment in which others could connect.
  const mode_t mask = umask(077);
  const int bound = bind(listener.get(), reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  // Kept before umask and the later calls, so that the message gives bind's own error.
  const int bindErrno = errno;
  umask(mask);
  if (bound != 0) {
    error = "cannot make the console socket " + path + ": " + std::strerror(bindErrno);
    return nullptr;
  }
  chmod(path.c_str(), 0600);
  // From bind on the socket exists in the file system, so each failure below unlinks it before
  // returning.
  if (listen(listener.get(), 8) != 0) {
    error = "cannot listen on the console socket " + path + ": " + std::strerror(errno);
    unlink(path.c_str());
    return nullptr;
  }
  Fd epoll(epoll_create1(EPOLL_CLOEXEC));
  struct epoll_event event {};
  event.events = EPOLLIN;
  event.data.u32 = kListenerId;
  if (!epoll.ok() || epoll_ctl(epoll.get(), EPOLL_CTL_ADD, listener.get(), &event) != 0) {
    error = std::string("cannot watch the console socket: ") + std::strerror(errno);
    unlink(path.c_str());
    return nullptr;
  }
  std::unique_ptr<ConsoleSeat> seat(
      new ConsoleSeat(std::move(listener), std::move(epoll), path, nodeNumber, video, owner, std::move(log)));
  // The destructor compares this inode number with what is at the path then, to tell its own
  // socket from a later node's.
  if (lstat(path.c_str(), &st) == 0) seat->inode_ = st.st_ino;
  return seat;
}

ConsoleSeat::ConsoleSeat(Fd listener, Fd epoll, std::string path, int nodeNumber, const Cell* video, uid_t owner,
                         LogSink log)
    : listener_(std::move(listener)),
      epoll_(std::move(epoll)),
      path_(std::move(path)),
      nodeNumber_(nodeNumber),
      video_(video),
      owner_(owner),
      log_(std::move(log)) {}

ConsoleSeat::~ConsoleSeat() {
  if (Peer* console = peerById(console_)) {
    send(*console, LinkType::Ended, "node " + std::to_string(nodeNumber_) + " has ended");
    // One try without waiting: whatever the socket does not take now is lost with the connection.
    writeOut(*console);
  }
  // Only the socket this node made: a node started since may have made its own.
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_ && S_ISSOCK(st.st_mode)) unlink(path_.c_str());
}

ConsoleSeat::Peer* ConsoleSeat::peerById(int id) {
  for (auto& p : peers_)
    if (p->id == id) return p.get();
  return nullptr;
}

// Does nothing when both flags are as they were, which lets service call it for each peer on each
// round without a system call. With both off the peer stays in the set, and epoll still reports a
// hang-up or an error.
void ConsoleSeat::watch(Peer& peer, bool reading, bool writing) {
  if (peer.reading == reading && peer.writing == writing) return;
  peer.writing = writing;
  struct epoll_event event {};
  event.events = (reading ? uint32_t{EPOLLIN} : 0u) | (writing ? uint32_t{EPOLLOUT} : 0u);
  event.data.u32 = static_cast<uint32_t>(peer.id);
  epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, peer.fd.get(), &event);
  peer.reading = reading;
}

void ConsoleSeat::drop(size_t index) {
  Peer& peer = *peers_[index];
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, peer.fd.get(), nullptr);
  // A console that was taken over or has detached no longer matches console_, so dropping it
  // leaves its successor's holder and keys alone.
  if (peer.id == console_) {
    console_ = -1;
    holder_.clear();
    keys_.clear();
    changed_ = true;
  }
  peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ConsoleSeat::accept() {
  for (;;) {
    Fd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.ok()) return;
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) continue;
    auto peer = std::make_unique<Peer>();
    peer->id = nextId_++;
    if (nextId_ <= 0) nextId_ = 1;
    peer->fd = std::move(fd);
    peer->openedMs = NowMs();
    peer->uid = cred.uid;
    peer->pid = cred.pid;
    peer->who = UserName(cred.uid) + ", pid " + std::to_string(cred.pid);
    struct epoll_event event {};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<uint32_t>(peer->id);
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, peer->fd.get(), &event) != 0) continue;
    // The Peer lives on the heap, so this reference stays good after the pointer moves into peers_
    // and when that vector grows.
    Peer& p = *peer;
    peers_.push_back(std::move(peer));
    // The refused peer is already in peers_: it needs a place there until the reason has been
    // written to it.
    if (cred.uid != owner_ && cred.uid != 0) {
      if (log_)
        log_(0, "console socket: " + p.who + " (uid " + std::to_string(cred.uid) +
                    ") refused: only the BBS's owner and root may use it");
      refuse(p, "only the BBS's owner (" + UserName(owner_) + ") or root may use node " + std::to_string(nodeNumber_) +
                    "'s console");
      continue;
    }
    if (peers_.size() > kMaxPeers) refuse(p, "node " + std::to_string(nodeNumber_) + " has too many connections");
  }
}

// Only queues; writeOut does the sending. Past the limit a frame is left out whole, never in part,
// so the client's view of where frames begin stays right.
void ConsoleSeat::send(Peer& peer, LinkType type, const std::string& payload) {
  if (peer.out.size() > kMaxPendingBytes) return;
  AppendFrame(peer.out, type, payload);
}

void ConsoleSeat::refuse(Peer& peer, const std::string& why) {
  send(peer, LinkType::Refused, why);
  peer.closing = true;
  // Its input is ignored from now on; the wake for room to write brings service back to send the
  // reason and then drop the peer.
  watch(peer, false, true);
}

void ConsoleSeat::writeOut(Peer& peer) {
  while (!peer.out.empty()) {
    // MSG_NOSIGNAL makes a closed connection an EPIPE error here rather than a SIGPIPE that would
    // end the node.
    const ssize_t n = ::send(peer.fd.get(), peer.out.data(), peer.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      peer.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    peer.out.clear();
    // Marked, not erased, because callers up the stack still hold a reference to the peer. With
    // nothing left to write, service's second loop drops it.
    peer.closing = true;  // gone
    return;
  }
}

// Reads once, up to 4096 bytes. The epoll set is level-triggered, so anything left in the socket
// is reported again on the next round, and one busy client cannot keep the node here.
void ConsoleSeat::readFrom(Peer& peer) {
  char buffer[4096];
  const ssize_t n = recv(peer.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    if (peer.id == console_ && log_) log_(1, "console of " + holder_ + " detached (its connection closed)");
    peer.out.clear();
    peer.closing = true;
    return;
  }
  if (n < 0) return;
  peer.reader.feed(buffer, static_cast<size_t>(n));
  LinkType type;
  std::string payload;
  while (!peer.closing && peer.reader.next(type, payload)) onFrame(peer, type, payload);
  if (peer.reader.bad() && !peer.closing) {
    if (log_) log_(0, "console socket: " + peer.who + " sent what is no console frame; hung up");
    // The seat is freed first, so that keys already queued from this console are not taken and
    // another console can attach while the refusal is being written.
    if (peer.id == console_) detach("");
    refuse(peer, "that is not what a console sends");
  }
}

void ConsoleSeat::onFrame(Peer& peer, LinkType type, const std::string& payload) {
  const bool first = !peer.said;
  peer.said = true;
  // The first frame must be one that opens a connection and later ones must not be; later ones
  // also count only from the attached console. So a Key sent first is refused, and so is a second
  // Attach.
  if (!ClientSends(type) || first != OpensConnection(type) || (peer.id != console_ && !first)) {
    if (log_) log_(0, "console socket: " + peer.who + " sent a frame out of turn; hung up");
    if (peer.id == console_) detach("");
    refuse(peer, "that is not what a console sends");
    return;
  }
  switch (type) {
    case LinkType::Attach:
      // The look flag is tested first: a flags byte of 3, look and take together, only looks and
      // takes nothing over.
      if (!payload.empty() && (payload[0] & kAttachLook)) {
        // A look at the screen: sent once, nothing held.
        send(peer, LinkType::Ok, "node " + std::to_string(nodeNumber_));
        screenFrame(peer, true);
        peer.closing = true;
        watch(peer, false, true);
        return;
      }
      attach(peer, !payload.empty() && (payload[0] & kAttachTake), payload.size() > 1 ? payload.substr(1) : "");
      return;
    case LinkType::Key:
      // Bytes 0x1B, 0x01 give 0x011B, Esc. An odd last byte is ignored, and a key of 0 is dropped
      // because pollKey returns 0 for no key.
      for (size_t i = 0; i + 1 < payload.size(); i += 2) {
        const int key = static_cast<uint8_t>(payload[i]) | static_cast<uint8_t>(payload[i + 1]) << 8;
        if (key != 0) keys_.push_back(key);
      }
      // A flood waits in the socket, not in the node: reading stops until the node caught up.
      if (keys_.size() >= kMaxQueuedConsoleKeys) {
        if (!floodLogged_ && log_) log_(1, "the console types faster than the node reads; its keys wait");
        floodLogged_ = true;
        watch(peer, false, !peer.out.empty());
      }
      return;
    case LinkType::Detach:
      // Logged before detach, which clears holder_.
      if (log_) log_(1, "console of " + holder_ + " detached");
      send(peer, LinkType::Ok, "detached from node " + std::to_string(nodeNumber_));
      detach("");
      peer.closing = true;
      watch(peer, false, true);
      return;
    case LinkType::Kick:
    case LinkType::Broadcast:
      requests_.push_back({peer.id, type, payload, peer.who});
      // The connection stays open, unread, until answer finds it again by its id. Its first frame
      // has come, so the hello limit no longer applies.
      watch(peer, false, !peer.out.empty());
      return;
    default: return;
  }
}

void ConsoleSeat::attach(Peer& peer, bool take, const std::string& words) {
  const std::string who = peer.who + (words.empty() ? "" : ", " + Printable(words, kMaxWords));
  if (Peer* held = peerById(console_)) {
    if (!take) {
      refuse(peer,
             "node " + std::to_string(nodeNumber_) + "'s console is held by " + holder_ + "; --take takes it over");
      return;
    }
    // The old holder is told and marked before detach, and detach comes before console_ is set
    // below, since it resets console_ to -1.
    send(*held, LinkType::Ended, "node " + std::to_string(nodeNumber_) + "'s console was taken over by " + who);
    held->closing = true;
    watch(*held, false, true);
    if (log_) log_(1, "console taken over from " + holder_ + " by " + who);
    detach("");
  }
  console_ = peer.id;
  holder_ = who + " since " + ClockText();
  changed_ = true;
  floodLogged_ = false;
  keys_.clear();
  if (log_) log_(1, "console attached: " + who);
  send(peer, LinkType::Ok, "attached to node " + std::to_string(nodeNumber_));
  // The whole screen, because sent_ still describes what an earlier console was shown.
  sendScreen(true);
}

// Frees the seat only. The connection stays open until the calling code marks the peer closing.
void ConsoleSeat::detach(const std::string&) {
  console_ = -1;
  holder_.clear();
  keys_.clear();
  changed_ = true;
}

// Reading clears the flag, so several changes between two calls are reported as one.
bool ConsoleSeat::takeChange() {
  const bool was = changed_;
  changed_ = false;
  return was;
}

bool ConsoleSeat::takeRequest(Request& request) {
  if (requests_.empty()) return false;
  request = std::move(requests_.front());
  requests_.pop_front();
  return true;
}

void ConsoleSeat::answer(int id, bool ok, const std::string& text) {
  Peer* peer = peerById(id);
  // The asker may have hung up before the node got to its request; then there is nobody to tell.
  if (!peer) return;
  send(*peer, ok ? LinkType::Ok : LinkType::Refused, text);
  peer->closing = true;
  watch(*peer, false, true);
  writeOut(*peer);
}

void ConsoleSeat::bell() {
  if (Peer* console = peerById(console_)) {
    send(*console, LinkType::Bell);
    writeOut(*console);
  }
}

void ConsoleSeat::watchTerminal(int fd) {
  if (fd == terminal_) return;
  if (terminal_ >= 0) epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, terminal_, nullptr);
  terminal_ = -1;
  struct epoll_event event {};
  event.events = EPOLLIN;
  event.data.u32 = kTerminalId;
  // terminal_ is set only if epoll took the descriptor, so a later call never removes one that is
  // not in the set.
  if (fd >= 0 && epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0) terminal_ = fd;
}

void ConsoleSeat::service(int64_t now) {
  struct epoll_event events[16];
  // The zero timeout makes this a look, not a wait; events beyond 16 stay pending for the next
  // call.
  const int ready = epoll_wait(epoll_.get(), events, 16, 0);
  for (int i = 0; i < ready; ++i) {
    if (events[i].data.u32 == kTerminalId) continue;  // the terminal's console reads it
    const int id = static_cast<int>(events[i].data.u32);
    if (id == static_cast<int>(kListenerId)) {
      accept();
      continue;
    }
    Peer* peer = peerById(id);
    if (!peer) continue;
    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
      // With reading off, only a hang-up or an error comes this way. It must still be read, or the
      // event would stay pending and wake each wait at once.
      if (peer->reading || !(events[i].events & EPOLLIN)) readFrom(*peer);
    }
    if (!peer->closing || !peer->out.empty()) writeOut(*peer);
  }
  // Goes backwards because drop erases from the vector: only peers already visited move down.
  for (size_t i = peers_.size(); i-- > 0;) {
    Peer& peer = *peers_[i];
    // A connection opened at 1000 ms is still kept at 6000 and hung up on at 6001.
    if (!peer.said && !peer.closing && now - peer.openedMs > kHelloMs) {
      if (log_)
        log_(0, "console socket: " + peer.who + " said nothing for " + std::to_string(kHelloMs / 1000) + " s; hung up");
      peer.closing = true;
      peer.out.clear();
    }
    if (peer.id == console_ && peer.out.size() > kMaxPendingBytes / 2) {
      if (log_) log_(0, "console of " + holder_ + " reads nothing; detached");
      peer.closing = true;
      peer.out.clear();
    }
    if (!peer.out.empty()) writeOut(peer);
    if (peer.closing && peer.out.empty()) {
      drop(i);
      continue;
    }
    // Keys taken: a console that flooded is read again. Written out: no more wakes for room.
    const bool reading =
        peer.id == console_ && !peer.reading && keys_.size() < kMaxQueuedConsoleKeys / 2 ? true : peer.reading;
    // Reading stops at 256 queued keys and starts again at 127 or fewer, so it does not switch on
    // and off with each key. Only the console is turned back on; refused peers and those waiting
    // for an answer stay unread.
    watch(peer, reading, !peer.out.empty());
  }
}

KeyWait ConsoleSeat::waitKey(int& key, int timeoutMs) {
  if (keys_.empty()) {
    if (!attached()) {
      key = 0x011B;  // Esc: nobody is there to answer
      return KeyWait::Key;
    }
    struct epoll_event event {};
    // This event is thrown away: being level-triggered it shows up again in service. max keeps out
    // a negative timeout, which epoll_wait takes as no limit. A wake without a key, such as a new
    // connection or the node's terminal, ends in Idle.
    epoll_wait(epoll_.get(), &event, 1, std::max(timeoutMs, 0));
    service();
    if (keys_.empty()) {
      // service may just have dropped the console; the wait then ends with Esc as if nobody had
      // been there.
      if (attached()) return KeyWait::Idle;
      key = 0x011B;
      return KeyWait::Key;
    }
  }
  key = keys_.front();
  keys_.pop_front();
  return KeyWait::Key;
}

int ConsoleSeat::pollKey() {
  if (keys_.empty()) {
    // Queued keys are handed out without asking pace_; it is asked only before a look at the
    // sockets, and is told whether that look found keys.
    if (!pace_.due()) return 0;
    service();
    pace_.looked(!keys_.empty());
    if (keys_.empty()) return 0;
  }
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void ConsoleSeat::flush(const ScreenModel& screen, int, bool waiting) {
  // No cursor while a module's windows are open: it would blink on one of their frames.
  cursorColumn_ = screen.localWindows() ? 0 : screen.column();
  cursorRow_ = screen.localWindows() ? 0 : screen.row();
  if (!attached()) return;
  const int64_t now = NowMs();
  // Painted at 1000 ms, a busy node paints again from 1050. A skipped change is not lost: the next
  // paint compares video memory with sent_ and finds it.
  if (!waiting && now - lastPaintMs_ < kPaintIntervalMs) return;
  lastPaintMs_ = now;
  sendScreen(false);
}

void ConsoleSeat::sendScreen(bool whole) {
  Peer* console = peerById(console_);
  if (!console) return;
  // A console still reading the last screen gets the next one whole once it has caught up.
  if (console->out.size() > kMaxScreenPayload * 4) {
    wholeDue_ = true;
    return;
  }
  whole = whole || wholeDue_;
  wholeDue_ = false;
  screenFrame(*console, whole);
}

void ConsoleSeat::screenFrame(Peer& peer, bool whole) {
  std::string payload;
  payload += static_cast<char>(cursorColumn_);
  payload += static_cast<char>(cursorRow_);
  // A moved cursor alone is worth a frame: two bytes of payload and no rows.
  bool any = whole || cursorColumn_ != sentColumn_ || cursorRow_ != sentRow_;
  for (int row = 0; row < ScreenModel::kRows; ++row) {
    const Cell* now = video_ + static_cast<ptrdiff_t>(row) * ScreenModel::kColumns;
    Cell* before = sent_ + static_cast<ptrdiff_t>(row) * ScreenModel::kColumns;
    // A peer that only looks gets all 25 rows and leaves sent_ untouched, so the attached
    // console's next differences still come out right.
    if (!whole && peer.id == console_ && std::equal(now, now + ScreenModel::kColumns, before)) continue;
    any = true;
    payload += static_cast<char>(row + 1);
    for (int c = 0; c < ScreenModel::kColumns; ++c) {
      payload += static_cast<char>(now[c].ch);
      payload += static_cast<char>(now[c].attr);
    }
    if (peer.id == console_) std::copy(now, now + ScreenModel::kColumns, before);
  }
  if (!any) return;
  if (peer.id == console_) {
    sentColumn_ = cursorColumn_;
    sentRow_ = cursorRow_;
  }
  send(peer, LinkType::Screen, payload);
  writeOut(peer);
  // Asks for a wake when the socket has room, so the rest goes out without waiting for another
  // screen change.
  if (!peer.out.empty()) watch(peer, peer.reading, true);
}

}  // namespace bbshost
