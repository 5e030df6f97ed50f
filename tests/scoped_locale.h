// The locale a command's output is written for, set for one test and put back after it: what
// the users commands and who write depends on LC_ALL, LC_CTYPE and LANG.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* lcAll) {
    if (const char* was = std::getenv("LC_ALL")) was_ = was;
    setenv("LC_ALL", lcAll, 1);
  }
  ~ScopedLocale() {
    if (was_)
      setenv("LC_ALL", was_->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::optional<std::string> was_;
};
