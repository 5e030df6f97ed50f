#include "bbshost/app/caller_brake.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace bbshost {

namespace {

constexpr int64_t kHourMs = int64_t{60} * 60 * 1000;
constexpr size_t kAddressBytes = 64;  // an IPv6 address with its zone fits

}  // namespace

struct CallerBrake::Table {
  struct Entry {
    char address[kAddressBytes];  // empty: a free entry
    int failures;
    int64_t lastFailure;
    int open;
    int tries;  // begun and not told of yet
    int64_t triesSince;
    int64_t lastSeen;
    int64_t registrations[kMaxNewUsersPerHour];  // when each of the latest began, a ring
    int nextRegistration;
  };
  pthread_mutex_t lock;
  Entry entries[kMaxAddresses];
};

namespace {

using Entry = CallerBrake::Table::Entry;

bool Forgotten(const Entry& e, int64_t now) { return e.failures == 0 || now - e.lastFailure >= CallerBrake::kForgetMs; }

int FailuresOf(const Entry& e, int64_t now) { return Forgotten(e, now) ? 0 : e.failures; }

int TriesOf(const Entry& e, int64_t now) { return now - e.triesSince >= CallerBrake::kTryHoldMs ? 0 : e.tries; }

bool RegisteredLately(const Entry& e, int64_t now) {
  for (int64_t at : e.registrations)
    if (at != 0 && now - at < kHourMs) return true;
  return false;
}

// Nothing about it matters any more: it may make room for another address.
bool Idle(const Entry& e, int64_t now) {
  return e.open <= 0 && TriesOf(e, now) == 0 && Forgotten(e, now) && !RegisteredLately(e, now);
}

// The milliseconds until a failed address may try again; 0 when it may now.
int WaitLeft(const Entry& e, int64_t now) {
  const int failures = FailuresOf(e, now);
  const int64_t left = e.lastFailure + BrakeDelayMs(failures) - now;
  return failures > 0 && left > 0 ? static_cast<int>(left) : 0;
}

class Held {
 public:
  explicit Held(pthread_mutex_t* m) : m_(m) {
    // A process killed while holding the lock leaves it to the next one: the table is only
    // counts, each written whole, so it stays usable.
    if (pthread_mutex_lock(m_) == EOWNERDEAD) pthread_mutex_consistent(m_);
  }
  ~Held() { pthread_mutex_unlock(m_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  pthread_mutex_t* m_;
};

// The address's entry; with make, a new one when it has none (nullptr when the table is full
// of addresses that still matter).
Entry* Find(CallerBrake::Table& t, const std::string& address, int64_t now, bool make) {
  const std::string key = address.substr(0, kAddressBytes - 1);
  Entry* free = nullptr;
  Entry* quietest = nullptr;
  for (Entry& e : t.entries) {
    if (e.address[0] == '\0') {
      if (!free) free = &e;
      continue;
    }
    if (key == e.address) return &e;
    if (!make) continue;
    if (Idle(e, now) && !free) free = &e;
    if (e.open <= 0 && (!quietest || e.lastSeen < quietest->lastSeen)) quietest = &e;
  }
  if (!make) return nullptr;
  Entry* e = free ? free : quietest;
  if (!e) return nullptr;
  std::memset(e, 0, sizeof *e);
  std::memcpy(e->address, key.data(), key.size());
  e->lastSeen = now;
  return e;
}

}  // namespace

int64_t MonotonicMs() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

int BrakeDelayMs(int failures) {
  const int beyond = failures - CallerBrake::kFreeFailures;
  if (beyond <= 0) return 0;
  const int64_t delay = int64_t{1000} << std::min(beyond - 1, 20);
  return static_cast<int>(std::min<int64_t>(delay, CallerBrake::kMaxDelayMs));
}

std::unique_ptr<CallerBrake> CallerBrake::Create(BrakeLimits limits, std::string& error, NowMs now) {
  void* memory = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    error = std::string("cannot make the table of callers' addresses: ") + std::strerror(errno);
    return nullptr;
  }
  auto* table = static_cast<Table*>(memory);  // zero-filled: every entry free
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  int rc = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutex_init(&table->lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (rc != 0) {
    munmap(memory, sizeof(Table));
    error = std::string("cannot make the lock of the callers' addresses: ") + std::strerror(rc);
    return nullptr;
  }
  limits.maxPerAddress = std::max(limits.maxPerAddress, 1);
  limits.newUsersPerHour = std::clamp(limits.newUsersPerHour, 0, kMaxNewUsersPerHour);
  return std::unique_ptr<CallerBrake>(new CallerBrake(table, limits, std::move(now)));
}

CallerBrake::CallerBrake(Table* table, BrakeLimits limits, NowMs now)
    : table_(table), limits_(limits), now_(std::move(now)) {}

// The memory goes with the last process that has it mapped; the lock is never destroyed, as
// forked processes may still use it.
CallerBrake::~CallerBrake() { munmap(table_, sizeof(Table)); }

CallerBrake::Admission CallerBrake::admit(const std::string& address) {
  const int64_t now = now_();
  Held held(&table_->lock);
  Entry* e = Find(*table_, address, now, true);
  if (!e) return {};  // every entry is an address with calls open: this one is not braked
  e->lastSeen = now;
  if (const int wait = WaitLeft(*e, now); wait > 0) return {Verdict::delayed, wait, e->open};
  if (e->open >= limits_.maxPerAddress) return {Verdict::tooMany, 0, e->open};
  ++e->open;
  return {};
}

void CallerBrake::closed(const std::string& address) {
  const int64_t now = now_();
  Held held(&table_->lock);
  if (Entry* e = Find(*table_, address, now, false); e && e->open > 0) {
    --e->open;
    e->lastSeen = now;
  }
}

int CallerBrake::beginTry(const std::string& address) {
  const int64_t now = now_();
  Held held(&table_->lock);
  Entry* e = Find(*table_, address, now, true);
  if (!e) return 0;
  e->lastSeen = now;
  if (const int wait = WaitLeft(*e, now); wait > 0) return wait;
  const int failures = FailuresOf(*e, now);
  const int allowed = failures < kFreeFailures ? kFreeFailures - failures : 1;
  const int tries = TriesOf(*e, now);
  // Another connection's try is being checked: its outcome decides what this one waits.
  if (tries >= allowed) return 1000;
  e->tries = tries + 1;
  e->triesSince = now;
  return 0;
}

void CallerBrake::tried(const std::string& address, bool failed) {
  const int64_t now = now_();
  Held held(&table_->lock);
  Entry* e = Find(*table_, address, now, failed);
  if (!e) return;
  if (e->tries > 0) --e->tries;
  e->lastSeen = now;
  if (!failed) return;
  if (Forgotten(*e, now)) e->failures = 0;
  ++e->failures;
  e->lastFailure = now;
}

bool CallerBrake::beginRegistration(const std::string& address) {
  const int64_t now = now_();
  Held held(&table_->lock);
  if (limits_.newUsersPerHour == 0) return true;
  Entry* e = Find(*table_, address, now, true);
  if (!e) return true;
  e->lastSeen = now;
  int lately = 0;
  for (int64_t at : e->registrations)
    if (at != 0 && now - at < kHourMs) ++lately;
  if (lately >= limits_.newUsersPerHour) return false;
  e->registrations[e->nextRegistration] = now != 0 ? now : 1;
  e->nextRegistration = (e->nextRegistration + 1) % kMaxNewUsersPerHour;
  return true;
}

int CallerBrake::failures(const std::string& address) const {
  const int64_t now = now_();
  Held held(&table_->lock);
  const Entry* e = Find(*table_, address, now, false);
  return e ? FailuresOf(*e, now) : 0;
}

int CallerBrake::delayMs(const std::string& address) const { return BrakeDelayMs(failures(address)); }

size_t CallerBrake::size() const {
  Held held(&table_->lock);
  return static_cast<size_t>(std::count_if(std::begin(table_->entries), std::end(table_->entries),
                                           [](const Entry& e) { return e.address[0] != '\0'; }));
}

int BrakeTry::begin() {
  if (!brake_) return 0;
  const int wait = brake_->beginTry(address_);
  held_ = wait == 0;
  return wait;
}

void BrakeTry::done() {
  if (held_) brake_->tried(address_, failed_);
  held_ = false;
}

}  // namespace bbshost
