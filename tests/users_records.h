// Small user records and the fixed "now" of the `bbshost users` commands' tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "host/user_record.h"

namespace users_test {

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Flag k (A = 1 .. 6 = 32) is bit 32 - k of the record.
constexpr uint32_t Flag(int k) { return 1u << (32 - k); }

inline UserRecord Blank(const std::string& name) {
  UserRecord u;
  std::memset(&u, 0, sizeof u);
  Put(u.name, name);
  return u;
}

// What a users command printed and its exit code.
struct Result {
  int code;
  std::string out, err;
};

// Noon of 2026-12-22 here, whatever the time zone.
inline std::time_t Today() {
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 22;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace users_test
