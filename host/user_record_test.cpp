/*
 * Checks that user records pass through HostReadUser and HostWriteUser unchanged and that a read
 * refuses numbers without a whole record. The tests first write Users.Bbs, then call the services
 * inside run().
 */
#include <random>

#include "tests/harness.h"

namespace {

class UserRecordTest : public ModuleTest {};

// Every byte, the host's own included, survives a read and a write through the services.
TEST_F(UserRecordTest, ReadAndWrittenBackIdenticalToTheByte) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<UserRecord> users(3);
  for (auto& u : users) {
    auto* bytes = reinterpret_cast<unsigned char*>(&u);
    for (size_t i = 0; i < sizeof u; ++i) bytes[i] = static_cast<unsigned char>(rng());
  }
  writeUsers(users);
  const std::string before = readFile("Users.Bbs");

  ASSERT_TRUE(run([] {
    UserRecord r;
    // Going from record 2 down to 0 shows that the position follows the record number, not the
    // order of calls.
    for (int n = 2; n >= 0; --n) {
      ASSERT_EQ(HostReadUser(&r, n), 0);
      HostWriteUser(&r, n);
    }
  }));
  EXPECT_EQ(readFile("Users.Bbs"), before);
}

TEST_F(UserRecordTest, FullLengthNameAndAliasKeepTheirTerminators) {
  UserRecord u = makeUser(std::string(35, 'N'));
  std::snprintf(u.alias, sizeof u.alias, "%s", std::string(35, 'A').c_str());
  writeUsers({u});
  UserRecord r;
  ASSERT_TRUE(run([&] { ASSERT_EQ(HostReadUser(&r, 0), 0); }));
  EXPECT_EQ(std::string(r.name), std::string(35, 'N'));
  EXPECT_EQ(r.name[35], '\0');
  EXPECT_EQ(std::string(r.alias), std::string(35, 'A'));
  EXPECT_EQ(r.alias[35], '\0');
}

TEST_F(UserRecordTest, ReadFailsPastTheEndAndOnAShortRecord) {
  // 2 x 978 + 100 = 2056 bytes: records 0 and 1 are whole, and numUsers leaves out the 100-byte
  // rest.
  std::string bytes(2 * USER_RECORD_SIZE + 100, 'x');
  writeFile("Users.Bbs", bytes);
  ASSERT_TRUE(run([] {
    UserRecord r;
    EXPECT_EQ(HostReadUser(&r, 1), 0);
    EXPECT_EQ(HostReadUser(&r, 2), -1);  // only 100 bytes of it
    EXPECT_EQ(HostReadUser(&r, 3), -1);
    EXPECT_EQ(HostReadUser(&r, -1), -1);
  }));
  EXPECT_EQ(node.vars().numUsers, 2);
}

}  // namespace
