// How often a line looks at its descriptor while a module polls for a key in a long loop (the
// abort key of a search through every user): once per tick of a cheap clock, not once per
// poll, so that a pass over the user file is not made of poll(2) calls. The tick is the coarse
// monotonic clock's (4 ms on most kernels), or a millisecond of the precise clock where the
// coarse one is slower than kMaxTickMs: a key pressed meanwhile is seen within one tick.
#pragma once

#include <time.h>

#include <cstdint>

namespace bbshost {

class PollPace {
 public:
  static constexpr int64_t kMaxTickMs = 5;

  // Whether a poll should look at the descriptor now.
  bool due() const { return quietTick_ < 0 || Tick() != quietTick_; }
  // What the look found: after a key, the next poll looks again at once (more may wait);
  // after nothing, not before the tick has moved on.
  void looked(bool found) { quietTick_ = found ? -1 : Tick(); }

  static int64_t Tick() {
    static const clockid_t clock = ChooseClock();
    struct timespec ts {};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

 private:
  static clockid_t ChooseClock() {
    struct timespec res {};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 && res.tv_nsec <= kMaxTickMs * 1000000)
      return CLOCK_MONOTONIC_COARSE;
    return CLOCK_MONOTONIC;
  }

  int64_t quietTick_ = -1;
};

}  // namespace bbshost
