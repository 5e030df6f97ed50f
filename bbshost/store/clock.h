// The node's clock, passed in so that tests control time.
#pragma once

#include <ctime>

namespace bbshost {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::time_t now() const = 0;
};

class SystemClock : public Clock {
 public:
  std::time_t now() const override { return std::time(nullptr); }
};

class FakeClock : public Clock {
 public:
  explicit FakeClock(std::time_t t = 0) : t_(t) {}
  std::time_t now() const override { return t_; }
  void set(std::time_t t) { t_ = t; }
  void advance(std::time_t seconds) { t_ += seconds; }

 private:
  std::time_t t_;
};

}  // namespace bbshost
