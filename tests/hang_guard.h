// A deadline for a test whose fault would be a hang (an open of a FIFO, a read that never
// ends): past it the test program ends with a line saying which test, so that the fault
// fails the run rather than holds it. Generous on purpose: it is no timing, only a guard.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstring>

class HangGuard {
 public:
  explicit HangGuard(const char* what, unsigned seconds = 60) {
    what_ = what;
    struct sigaction action {};
    action.sa_handler = &HangGuard::expired;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
    alarm(seconds);
  }
  ~HangGuard() {
    alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  static void expired(int) {
    static const char kSaid[] = "hang guard: this did not end: ";
    (void)!write(2, kSaid, sizeof kSaid - 1);
    (void)!write(2, what_, std::strlen(what_));
    (void)!write(2, "\n", 1);
    _exit(1);
  }
  static inline const char* what_ = "";
  struct sigaction previous_ {};
};
