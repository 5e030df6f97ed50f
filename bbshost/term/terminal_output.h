// The caller's terminal as the node sees it: sends what changed in the screen model when the
// node waits for a key, and otherwise once it has waited kIntervalMs, so that a module counting
// records on the screen does not flood a slow line, and a key's screen goes out in one write.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
  // ansiRepeats: as for Encoder.
  TerminalOutput(TerminalKind kind, bool utf8, Send send, NowMs nowMs, bool ansiRepeats = false);

  // Sends the difference between the terminal and the model's caller rows and cursor, then a
  // bell (0x07) for each bell the node counted since the last update. Without force, what
  // changed is held back until kIntervalMs after the first update that found it unsent: the
  // rest of a key's screen, drawn meanwhile, goes with it, and a screen that changes all the
  // time still goes out every kIntervalMs.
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
  // When an update first found changes it did not send; none while everything went out.
  std::optional<int64_t> unsentSinceMs_;
  uint64_t bytesSent_ = 0;
};

}  // namespace bbshost
