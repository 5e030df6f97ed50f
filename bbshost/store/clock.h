// The node's clock, passed in so that tests control time.
#pragma once

#include <ctime>

#include "host/user_record.h"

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

// The local date and time of when, as user records pack them (the year from 1900).
inline PackedDate LocalPackedDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return PackedDate{static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_mon + 1),
                    static_cast<uint8_t>(local.tm_year)};
}
inline PackedTime LocalPackedTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return PackedTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                    static_cast<uint8_t>(local.tm_sec)};
}

}  // namespace bbshost
