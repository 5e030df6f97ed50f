// The node's end of its console socket: a sysop's `bbshost console` attaches there and becomes
// the node's local console (the video memory sent out as it changes, BIOS key codes coming in),
// and `bbshost kick` and `bbshost broadcast` ask the node for what they do. Only the BBS's
// owner and root get in (the peer's credentials are checked on every connection); everyone
// else is told so, logged and hung up on. Nothing here ever waits for a client: a client that
// stalls, floods keys or stops reading costs the node nothing but its own connection.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/line/caller_line.h"
#include "bbshost/line/console_link.h"
#include "bbshost/line/poll_pace.h"
#include "bbshost/store/log_file.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/term/screen.h"

namespace bbshost {

class ConsoleSeat : public CallerLine {
 public:
  // A kick or a broadcast asked for; answer() it.
  struct Request {
    int id = 0;
    LinkType type = LinkType::Kick;
    std::string text;
    std::string who;  // who asked
  };

  // Listens on path for node nodeNumber, whose video memory (25 rows of 80 cells) is video;
  // owner is the uid besides root that may come in. nullptr with error when the socket cannot
  // be made (a path too long for a socket is an error, never cut; something at path that is
  // not a socket or a link is left alone).
  static std::unique_ptr<ConsoleSeat> Open(const std::string& path, int nodeNumber, const Cell* video, uid_t owner,
                                           LogSink log, std::string& error);
  // Tells an attached console that the node ends, and removes the socket.
  ~ConsoleSeat() override;
  ConsoleSeat(const ConsoleSeat&) = delete;
  ConsoleSeat& operator=(const ConsoleSeat&) = delete;

  // Readable when something waits to be done: a wait of the node's line includes it.
  int wakeFd() const { return epoll_.get(); }
  // Accepts, reads and writes what is ready now, without waiting; nowMs is the monotonic
  // clock's milliseconds (tests pass their own).
  void service() { service(NowMs()); }
  void service(int64_t nowMs);
  static int64_t NowMs();

  bool attached() const { return console_ >= 0; }
  // Who holds the console ("root, pid 4242, /dev/pts/3"), empty when nobody does.
  const std::string& holder() const { return holder_; }
  // Whether a console attached or detached since the last call.
  bool takeChange();
  bool takeRequest(Request& request);
  // The answer to a request; the asking connection is closed after it.
  void answer(int id, bool ok, const std::string& text);
  // Rings the attached console's bell.
  void bell();
  // The node's own terminal, whose keys wake a wait on the caller's line as the socket's do;
  // -1: none. Its input is read by the terminal's console, never here.
  void watchTerminal(int fd);

  // The caller line of the attached console. With nobody attached, waitKey gives Esc at once,
  // so that a module's window waiting for the sysop closes rather than holding the caller.
  KeyWait waitKey(int& key, int timeoutMs) override;
  int pollKey() override;
  // Sends the rows that changed (the whole screen to a console just attached); while the node
  // is busy at most every kPaintIntervalMs.
  void flush(const ScreenModel& screen, int bellsSoFar, bool waiting) override;
  bool localKeys() const override { return true; }

  static constexpr int kPaintIntervalMs = 50;
  // A new connection that has not said what it is for within this long is hung up on.
  static constexpr int kHelloMs = 5000;
  // Output a console has not read beyond this: it is detached.
  static constexpr size_t kMaxPendingBytes = size_t{256} * 1024;

 private:
  struct Peer {
    int id = 0;
    Fd fd;
    FrameReader reader{kMaxClientPayload};
    std::string out;
    bool said = false;     // its first frame came
    bool closing = false;  // close once out is written
    bool reading = true;   // in the epoll set for input
    bool writing = false;  // and for room to write
    int64_t openedMs = 0;
    uid_t uid = 0;
    pid_t pid = 0;
    std::string who;
  };

  ConsoleSeat(Fd listener, Fd epoll, std::string path, int nodeNumber, const Cell* video, uid_t owner, LogSink log);
  void accept();
  void readFrom(Peer& peer);
  void onFrame(Peer& peer, LinkType type, const std::string& payload);
  void attach(Peer& peer, bool take, const std::string& words);
  void detach(const std::string& why);
  void refuse(Peer& peer, const std::string& why);
  void send(Peer& peer, LinkType type, const std::string& payload = {});
  void writeOut(Peer& peer);
  void watch(Peer& peer, bool reading, bool writing);
  void sendScreen(bool whole);
  void screenFrame(Peer& peer, bool whole);
  Peer* peerById(int id);
  void drop(size_t index);

  Fd listener_, epoll_;
  std::string path_;
  ino_t inode_ = 0;
  int nodeNumber_;
  const Cell* video_;
  uid_t owner_;
  LogSink log_;
  std::vector<std::unique_ptr<Peer>> peers_;
  int nextId_ = 1;
  int console_ = -1;   // the attached console's peer id
  int terminal_ = -1;  // the node's own terminal in the epoll set
  std::string holder_;
  bool changed_ = false;
  std::deque<int> keys_;
  bool floodLogged_ = false;
  std::deque<Request> requests_;
  PollPace pace_;
  Cell sent_[ScreenModel::kRows * ScreenModel::kColumns] = {};
  int cursorColumn_ = 1, cursorRow_ = 1;
  int sentColumn_ = 0, sentRow_ = 0;
  int64_t lastPaintMs_ = 0;
  bool wholeDue_ = false;
};

}  // namespace bbshost
