#include "bbshost/line/stdio_caller.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "bbshost/store/posix_file.h"

namespace bbshost {

// The clock of the output's deferral and of a lone Esc's time-out, both tens of milliseconds
// or more: the tick of the cheap clock is fine enough, and a module printing a counter for
// every record asks it every time.
int64_t StdioCaller::NowMs() { return PollPace::Tick(); }

StdioCaller::StdioCaller(TerminalKind kind, bool utf8, int bellsSoFar, LogSink log, int inFd, int outFd)
    : log_(std::move(log)),
      in_(inFd),
      out_(outFd),
      decoder_(utf8),
      output_(
          kind, utf8,
          [this](std::string_view bytes) {
            // Nobody reads any more: the line is gone.
            if (!WriteFull(out_, bytes.data(), bytes.size())) ended_ = true;
          },
          NowMs) {
  output_.skipBells(bellsSoFar);
}

void StdioCaller::flush(const ScreenModel& screen, int bellsSoFar, bool waiting) {
  if (!hungUp_) output_.update(screen, bellsSoFar, waiting);
}

bool StdioCaller::readInput(int timeoutMs) {
  if (ended_) return false;
  struct pollfd fds[2] = {{in_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  int ready = poll(fds, wakeFd_ >= 0 ? 2 : 1, timeoutMs);
  if (ready <= 0 || fds[0].revents == 0) return true;  // nothing yet (a signal, the node woken): not the end
  char buffer[512];
  ssize_t n = read(in_, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  decoder_.feed(std::string_view(buffer, static_cast<size_t>(n)), NowMs());
  if (decoder_.takeDropped() > 0 && !droppedLogged_) {
    droppedLogged_ = true;
    if (log_)
      log_(0, "the caller types faster than the node reads: keys beyond " +
                  std::to_string(InputDecoder::kMaxQueuedKeys) + " waiting are dropped");
  }
  return true;
}

KeyWait StdioCaller::waitKey(int& key, int timeoutMs) {
  if (int k = decoder_.nextKey(NowMs())) {
    key = k;
    return KeyWait::Key;
  }
  if (ended_) {
    // Keys still held (a lone Esc) come out before the line is given up.
    if (int k = decoder_.nextKey(NowMs() + InputDecoder::kEscTimeoutMs)) {
      key = k;
      return KeyWait::Key;
    }
    return KeyWait::Gone;
  }
  // A lone Esc is told from a sequence by its time-out: wake for it.
  int64_t due = decoder_.dueAt();
  int timeout = due < 0 ? timeoutMs : static_cast<int>(std::clamp<int64_t>(due - NowMs(), 0, timeoutMs));
  readInput(timeout);
  // What arrived is decoded on the next call, after the node has looked at the session.
  return KeyWait::Idle;
}

int StdioCaller::pollKey() {
  if (pace_.due()) {
    readInput(0);
    const int key = decoder_.nextKey(NowMs());
    pace_.looked(key != 0);
    return key;
  }
  // Between looks, only what the decoder already holds (a lone Esc may have come due).
  return decoder_.holding() ? decoder_.nextKey(NowMs()) : 0;
}

}  // namespace bbshost
