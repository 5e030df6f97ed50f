// The brake on callers by source address, one for every line (telnet, SSH) and every node
// process: failed log-ins with a wait after them that doubles with each one, connections open
// at once, registrations begun in the last hour. The listener makes it before any node process
// and asks it before a node is given; the log-ins in the node processes ask it before each
// password is checked and tell it the outcome. It lives in memory shared with the processes
// forked after it was made, under a lock that a process killed while holding it does not keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bbshost {

struct BrakeLimits {
  int maxPerAddress = 2;    // connections open at once from one address
  int newUsersPerHour = 3;  // registrations begun from one address in an hour; 0: no limit
};

// Milliseconds of the system's monotonic clock: the same in every process.
int64_t MonotonicMs();

class CallerBrake {
 public:
  // Bounded: the addresses quiet longest (none of their connections open) make room for new
  // ones, and an address's failures are forgotten kForgetMs after its last one.
  static constexpr size_t kMaxAddresses = 1024;
  static constexpr int64_t kForgetMs = int64_t{15} * 60 * 1000;
  static constexpr int kFreeFailures = 3;  // failures before any wait
  static constexpr int kMaxDelayMs = 30'000;
  static constexpr int kMaxNewUsersPerHour = 16;
  // A try that began and was never told of (its process killed) holds no longer than this.
  static constexpr int64_t kTryHoldMs = 30'000;

  using NowMs = std::function<int64_t()>;
  // nullptr, with error set, when the shared memory or its lock cannot be had.
  static std::unique_ptr<CallerBrake> Create(BrakeLimits limits, std::string& error, NowMs now = MonotonicMs);
  ~CallerBrake();
  CallerBrake(const CallerBrake&) = delete;
  CallerBrake& operator=(const CallerBrake&) = delete;

  enum class Verdict { admit, delayed, tooMany };
  struct Admission {
    Verdict verdict = Verdict::admit;
    int waitMs = 0;  // delayed: until the address may call again
    int open = 0;    // tooMany: the connections it has open
  };
  // A new connection from address, before a node is given: turned away while the address is
  // being delayed after its last failure, or when it has maxPerAddress connections open
  // already. An admitted one counts as open until closed().
  Admission admit(const std::string& address);
  void closed(const std::string& address);

  // Before a password from address is checked: 0 when it may be checked now, and the try is
  // then held until tried(); otherwise the milliseconds until it may. The first kFreeFailures
  // tries are free, as many at once as are left of them; later ones come one at a time, each
  // after the wait that the failures so far cost: 1 s after the fourth, doubling with each one
  // up to kMaxDelayMs.
  int beginTry(const std::string& address);
  void tried(const std::string& address, bool failed);
  // A registration from address may begin (and is counted): false when the address began
  // newUsersPerHour of them in the last hour.
  bool beginRegistration(const std::string& address);

  int failures(const std::string& address) const;
  // The wait after the address's last failure that its failures so far cost.
  int delayMs(const std::string& address) const;
  size_t size() const;

  // The shared memory's layout, known only where the brake is made.
  struct Table;

 private:
  CallerBrake(Table* table, BrakeLimits limits, NowMs now);

  Table* table_;
  BrakeLimits limits_;
  NowMs now_;
};

// What the address's failures cost: the wait after the last one, 0 for the first few.
int BrakeDelayMs(int failures);

// A try begun on the brake and told of when it ends however it ends: failed() before that
// counts it as a failure. With no brake it holds nothing.
class BrakeTry {
 public:
  BrakeTry(CallerBrake* brake, std::string address) : brake_(brake), address_(std::move(address)) {}
  // 0 when the try may go on (and is held), otherwise the milliseconds to wait first.
  int begin();
  void failed() { failed_ = true; }
  // Tells the brake now, not at the end of the scope (before a wait that holds nothing).
  void done();
  ~BrakeTry() { done(); }
  BrakeTry(const BrakeTry&) = delete;
  BrakeTry& operator=(const BrakeTry&) = delete;

 private:
  CallerBrake* brake_;
  std::string address_;
  bool held_ = false;
  bool failed_ = false;
};

}  // namespace bbshost
