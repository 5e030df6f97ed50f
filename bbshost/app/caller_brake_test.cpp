/*
 * Drives the brake with a clock that the tests move by hand, so that waits, the hour of
 * registrations and the forgetting are checked without sleeping. The brake reads the fixture's now
 * through the callback it was made with, and a change of now takes effect at its next call. The
 * tests begin tries and tell their outcome, open and close connections, and compare what the brake
 * answers for one address with what it answers for another. The last test forks, to show that
 * parent and child count in the same table.
 */
#include "bbshost/app/caller_brake.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class CallerBrakeTest : public ::testing::Test {
 protected:
  // The callback holds this fixture's address, so a brake must not outlive the test that made it;
  // the tests keep theirs in locals.
  std::unique_ptr<bbshost::CallerBrake> make(bbshost::BrakeLimits limits = {}) {
    std::string error;
    auto brake = bbshost::CallerBrake::Create(limits, error, [this] { return now; });
    EXPECT_NE(brake, nullptr) << error;
    return brake;
  }
  // A try from address that fails.
  static void fail(bbshost::CallerBrake& brake, const std::string& address) {
    // The address must not be waiting when this is called: a refused try would have no outcome to
    // tell.
    ASSERT_EQ(brake.beginTry(address), 0);
    brake.tried(address, true);
  }
  // Far above kForgetMs and an hour, so a time reckoned back from the start stays positive.
  int64_t now = 1'000'000'000;
};

TEST_F(CallerBrakeTest, DelaysGrowPerAddressAndAreForgotten) {
  auto brake = make();
  std::vector<int> delays;
  for (int i = 0; i < 10; ++i) {
    fail(*brake, "10.0.0.1");
    delays.push_back(brake->delayMs("10.0.0.1"));
    // The ten waits add up to 91 s, well under kForgetMs, so no failure is forgotten while the
    // loop runs.
    now += brake->delayMs("10.0.0.1");  // the wait is over before the next try
  }
  // The first kFreeFailures cost nothing; then 1 s, doubling, capped.
  const std::vector<int> expected = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
  // Doubling alone would give 32000 after the ninth failure; the two entries of 30000 show the
  // cap.
  EXPECT_EQ(delays, expected);
  EXPECT_EQ(brake->delayMs("10.0.0.2"), 0) << "another address pays nothing";
  now += bbshost::CallerBrake::kForgetMs;
  EXPECT_EQ(brake->delayMs("10.0.0.1"), 0) << "forgotten after a quiet while";
  // Without the forgetting this would be the eleventh failure.
  fail(*brake, "10.0.0.1");
  EXPECT_EQ(brake->failures("10.0.0.1"), 1) << "counted afresh";
}

// While an address waits, its tries and its new connections are refused, whatever line they
// come on; tries beyond the free ones come one at a time.
TEST_F(CallerBrakeTest, AnAddressThatWaitsIsRefusedAndTriesOneAtATime) {
  auto brake = make();
  const std::string a = "192.0.2.1";
  // The free tries may be checked at once, on several connections.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(brake->beginTry(a), 0) << i;
  // Tries still being checked use up the free ones: no failure yet and three held leave none of
  // the three.
  EXPECT_GT(brake->beginTry(a), 0) << "a fourth try while three are being checked";
  for (int i = 0; i < 3; ++i) brake->tried(a, true);
  EXPECT_EQ(brake->admit(a).verdict, bbshost::CallerBrake::Verdict::admit) << "three failures cost no wait";
  brake->closed(a);
  ASSERT_EQ(brake->beginTry(a), 0);
  // Three failures cost no wait, so what refuses this one is the try still held.
  EXPECT_GT(brake->beginTry(a), 0) << "beyond the free tries, one at a time";
  brake->tried(a, true);
  // The clock has not moved since the fourth failure, so the whole 1000 ms are left.
  const bbshost::CallerBrake::Admission waiting = brake->admit(a);
  EXPECT_EQ(waiting.verdict, bbshost::CallerBrake::Verdict::delayed);
  EXPECT_EQ(waiting.waitMs, 1000);
  EXPECT_EQ(brake->beginTry(a), 1000);
  now += 400;
  // 1000 less the 400 gone by. Being refused a moment ago did not start the wait again.
  EXPECT_EQ(brake->admit(a).waitMs, 600);
  now += 600;
  // Exactly 1000 ms after the failure: the wait is over at its last millisecond, not one later.
  EXPECT_EQ(brake->admit(a).verdict, bbshost::CallerBrake::Verdict::admit);
  // A try whose process was killed before it told the brake holds it only so long.
  ASSERT_EQ(brake->beginTry(a), 0);
  EXPECT_GT(brake->beginTry(a), 0);
  // No tried() came for the held try; the clock alone lets it go.
  now += bbshost::CallerBrake::kTryHoldMs;
  EXPECT_EQ(brake->beginTry(a), 0);
}

TEST_F(CallerBrakeTest, ConnectionsOpenAndRegistrationsArePerAddress) {
  auto brake = make({2, 3});
  const std::string a = "198.51.100.7", b = "198.51.100.8";
  EXPECT_EQ(brake->admit(a).verdict, bbshost::CallerBrake::Verdict::admit);
  EXPECT_EQ(brake->admit(a).verdict, bbshost::CallerBrake::Verdict::admit);
  // A refused connection is not counted as open, which is why a single closed() below is enough to
  // let the next one in.
  const bbshost::CallerBrake::Admission third = brake->admit(a);
  EXPECT_EQ(third.verdict, bbshost::CallerBrake::Verdict::tooMany);
  EXPECT_EQ(third.open, 2);
  EXPECT_EQ(brake->admit(b).verdict, bbshost::CallerBrake::Verdict::admit) << "another address has its own";
  brake->closed(a);
  EXPECT_EQ(brake->admit(a).verdict, bbshost::CallerBrake::Verdict::admit) << "a closed one makes room";

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(brake->beginRegistration(a)) << i;
  EXPECT_FALSE(brake->beginRegistration(a)) << "a fourth within the hour";
  EXPECT_TRUE(brake->beginRegistration(b));
  // The three registrations began at the same reading of the clock, so they all leave the count
  // together, at exactly one hour.
  now += 60 * 60 * 1000;
  EXPECT_TRUE(brake->beginRegistration(a)) << "an hour later";

  auto open = make({2, 0});
  // Twenty is more than kMaxNewUsersPerHour too, so with 0 that bound does not apply either.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(open->beginRegistration(a)) << "0: no limit, " << i;
}

TEST_F(CallerBrakeTest, TheTableIsBounded) {
  auto brake = make();
  fail(*brake, "203.0.113.9");
  ASSERT_EQ(brake->admit("203.0.113.10").verdict, bbshost::CallerBrake::Verdict::admit);  // stays open
  // 1524 new addresses, a millisecond apart so that it is clear which has been quiet longest. The
  // loop takes about a second and a half of the clock, so entries go for want of room and not
  // because kForgetMs has passed.
  for (size_t i = 0; i < bbshost::CallerBrake::kMaxAddresses + 500; ++i) {
    now += 1;
    fail(*brake, "addr-" + std::to_string(i));
  }
  EXPECT_EQ(brake->size(), bbshost::CallerBrake::kMaxAddresses);
  EXPECT_EQ(brake->failures("203.0.113.9"), 0) << "the address quiet longest made room";
  EXPECT_EQ(brake->failures("addr-" + std::to_string(bbshost::CallerBrake::kMaxAddresses + 499)), 1);
  // The connection opened before the loop still counts, so this is the second and the next is one
  // too many. Had the entry been dropped, the next would be admitted as well.
  EXPECT_EQ(brake->admit("203.0.113.10").verdict, bbshost::CallerBrake::Verdict::admit);
  EXPECT_EQ(brake->admit("203.0.113.10").verdict, bbshost::CallerBrake::Verdict::tooMany)
      << "an address with a call open keeps its place";
}

// The listener and its node processes count in one table: what a forked process counts, the
// listener sees.
TEST_F(CallerBrakeTest, ProcessesForkedAfterItShareIt) {
  // Made before the fork, because only processes forked afterwards share its memory.
  auto brake = make();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Four tries can follow one another without moving the clock: the fourth comes after three
    // failures, which cost nothing.
    for (int i = 0; i < 4; ++i) {
      // The child answers by its exit status, since a failed expectation in it would not reach the
      // parent's results. _exit also keeps it from running the parent's exit handlers a second
      // time.
      if (brake->beginTry("192.0.2.50") != 0) _exit(1);
      brake->tried("192.0.2.50", true);
    }
    // The child never calls closed(), so this connection stays counted after it has gone.
    _exit(brake->admit("192.0.2.51").verdict == bbshost::CallerBrake::Verdict::admit ? 0 : 1);
  }
  int status = -1;
  // The child must have ended before its counts are read below.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(brake->failures("192.0.2.50"), 4);
  // The parent's clock still stands where the child's copy stood, so the wait after the fourth
  // failure has just begun.
  EXPECT_EQ(brake->admit("192.0.2.50").verdict, bbshost::CallerBrake::Verdict::delayed);
  EXPECT_EQ(brake->admit("192.0.2.51").verdict, bbshost::CallerBrake::Verdict::admit);
  EXPECT_EQ(brake->admit("192.0.2.51").verdict, bbshost::CallerBrake::Verdict::tooMany)
      << "the child's open connection and this one";
}

}  // namespace
