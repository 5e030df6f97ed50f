// The caller's terminal as the node sees it: sends what changed in the screen model, when the
// node waits for a key, and otherwise at most every kIntervalMs, so that a module counting
// records on the screen does not flood a slow line.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "bbshost/term/encoder.h"
#include "bbshost/term/screen.h"

namespace bbshost {

class TerminalOutput {
 public:
  using Send = std::function<void(std::string_view bytes)>;
  using NowMs = std::function<int64_t()>;  // a monotonic clock in milliseconds

  static constexpr int64_t kIntervalMs = 50;

  // The terminal's contents are unknown at first: the first update repaints it whole.
  TerminalOutput(TerminalKind kind, bool utf8, Send send, NowMs nowMs);

  // Sends the difference between the terminal and the model's caller rows and cursor, then a
  // bell (0x07) for each bell the node counted since the last update. Without force, nothing
  // is sent within kIntervalMs of the last send; what changed goes with a later update.
  void update(const ScreenModel& model, int bellsSoFar, bool force);
  // The terminal may show anything now (it was reset, or a transfer wrote over it): the next
  // update repaints it whole.
  void invalidate() { shown_ = TerminalState{}; }
  // Bells counted before this output took over the node's line are not sent.
  void skipBells(int bellsSoFar) { bellsSent_ = bellsSoFar; }

  const TerminalState& shown() const { return shown_; }
  const Encoder& encoder() const { return encoder_; }
  uint64_t bytesSent() const { return bytesSent_; }

 private:
  Encoder encoder_;
  Send send_;
  NowMs nowMs_;
  TerminalState shown_;
  int bellsSent_ = 0;
  bool sentBefore_ = false;
  int64_t lastSendMs_ = 0;
  uint64_t bytesSent_ = 0;
};

}  // namespace bbshost
