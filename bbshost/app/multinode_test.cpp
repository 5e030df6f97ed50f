// Several node processes on one BBS directory, each with its own Node, as `bbshost run` and
// the telnet nodes are: real processes, bounded loops, the records read back afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/app/session.h"
#include "bbshost/node/module_loader.h"
#include "bbshost/node/node.h"
#include "tests/harness.h"

namespace {

// Child processes start together, when the parent closes the pipe, so that their loops overlap.
class NodeProcessesTest : public ModuleTest {
 protected:
  NodeProcessesTest() {
    if (pipe(start_) != 0) std::abort();
  }
  ~NodeProcessesTest() override {
    if (start_[0] >= 0) close(start_[0]);
    if (start_[1] >= 0) close(start_[1]);
  }
  // Runs body in a new process once all are started; its result is the exit status.
  void spawn(const std::function<int()>& body) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start_[1]);
      char byte;
      while (read(start_[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(body());
    }
    children_.push_back(pid);
  }
  void go() {
    close(start_[1]);
    start_[1] = -1;
  }
  // While any child runs, calls watch; then the exit status of each child.
  std::vector<int> wait(const std::function<void()>& watch) {
    std::vector<int> status(children_.size(), -1);
    size_t done = 0;
    while (done < children_.size()) {
      for (size_t i = 0; i < children_.size(); ++i) {
        if (status[i] != -1) continue;
        int s = 0;
        if (waitpid(children_[i], &s, watch ? WNOHANG : 0) == children_[i]) {
          status[i] = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
          ++done;
        }
      }
      if (watch) watch();
    }
    return status;
  }

 private:
  int start_[2] = {-1, -1};
  std::vector<pid_t> children_;
};

constexpr int kNodes = 8;
constexpr int kSaves = 1000;

// The field of the shared record that node k counts its saves in. The fields are packed:
// reached through their offsets, never through a reference.
constexpr size_t kCounters[kNodes] = {
    offsetof(UserRecord, timesCalled),   offsetof(UserRecord, downloads),       offsetof(UserRecord, downloadKb),
    offsetof(UserRecord, uploads),       offsetof(UserRecord, uploadKb),        offsetof(UserRecord, messagesPosted),
    offsetof(UserRecord, netmailCredit), offsetof(UserRecord, expirationLevel),
};
int Counter(const UserRecord& u, int k) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&u) + kCounters[k], sizeof v);
  return v;
}
void SetCounter(UserRecord& u, int k, int value) {
  const auto v = static_cast<uint16_t>(value);
  std::memcpy(reinterpret_cast<char*>(&u) + kCounters[k], &v, sizeof v);
}

// 8 nodes x 1,000 saves, half to one shared record (each node its own field of it), half to
// the node's own record: no field lost, no record torn, every count exact.
TEST_F(NodeProcessesTest, EightNodesSavingASharedRecordAndTheirOwn) {
  std::vector<UserRecord> users;
  users.push_back(makeUser("Shared Record"));
  for (int k = 0; k < kNodes; ++k) users.push_back(makeUser("Node " + std::to_string(k)));
  for (auto& u : users)
    for (int k = 0; k < kNodes; ++k) SetCounter(u, k, 0);
  writeUsers(users);
  const std::string userFile = path("Users.Bbs");
  for (int k = 0; k < kNodes; ++k) {
    const std::string log = path("node" + std::to_string(k) + ".log");
    spawn([k, userFile, log] {
      bbshost::ScriptedLine keys;
      bbshost::FakeClock clock{1798000000};
      bbshost::Node node(keys, clock);
      node.setUserFile(userFile);
      node.setLogFile(log);
      for (int i = 0; i < kSaves; ++i) {
        const int record = i % 2 == 0 ? 0 : k + 1;
        UserRecord u;
        if (node.readUser(&u, record) != 0) return 2;
        if (record == 0) {
          SetCounter(u, k, Counter(u, k) + 1);
        } else {
          u.timesCalled = static_cast<uint16_t>(u.timesCalled + 1);
          u.minutesOnline += 3;
          std::snprintf(u.city, sizeof u.city, "Save %d", i);
        }
        node.writeUser(&u, record);
      }
      return 0;
    });
  }
  go();
  // Meanwhile every read of the shared record is whole: its name intact, and no node's count
  // ever goes back (a lost or torn write would take one back).
  bbshost::UserFile watcher(userFile);
  int last[kNodes] = {};
  int torn = 0, backwards = 0, reads = 0;
  const std::vector<int> status = wait([&] {
    UserRecord u;
    watcher.invalidate();
    if (!watcher.read(0, u)) return;
    ++reads;
    if (std::strcmp(u.name, "Shared Record") != 0) ++torn;
    for (int k = 0; k < kNodes; ++k) {
      const int now = Counter(u, k);
      if (now < last[k]) ++backwards;
      last[k] = now;
    }
  });
  for (int k = 0; k < kNodes; ++k) EXPECT_EQ(status[static_cast<size_t>(k)], 0) << "node " << k;
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(backwards, 0) << "of " << reads << " reads";

  UserRecord shared = storedUser(0);
  EXPECT_STREQ(shared.name, "Shared Record");
  for (int k = 0; k < kNodes; ++k) EXPECT_EQ(Counter(shared, k), kSaves / 2) << "node " << k;
  for (int k = 0; k < kNodes; ++k) {
    const UserRecord own = storedUser(k + 1);
    EXPECT_EQ(std::string(own.name), "Node " + std::to_string(k));
    EXPECT_EQ(+own.timesCalled, kSaves / 2) << "node " << k;
    EXPECT_EQ(uint32_t{own.minutesOnline}, 3u * kSaves / 2) << "node " << k;
    EXPECT_STREQ(own.city, ("Save " + std::to_string(kSaves - 1)).c_str()) << "node " << k;
    // Different fields never overwrite each other, so no node had anything to report.
    EXPECT_EQ(readFile("node" + std::to_string(k) + ".log"), "") << "node " << k;
  }
}

// Two loops of sessions of one user, on two node processes at once: every call counted.
TEST_F(NodeProcessesTest, TwoLoopsOfSessionsOfOneUserCountEveryCall) {
  constexpr int kSessions = 100;
  writeUsers({makeUser("Sysop Sam"), makeUser("Carla Caller")});
  const std::string bbs = dir;
  for (int k = 0; k < 2; ++k) {
    spawn([bbs] {
      bbshost::HostConfigFile config;
      config.load(bbs);
      bbshost::ModuleLoader loader{PROBE_MODULE_DIR};
      bbshost::ScriptedLine keys;
      bbshost::FakeClock clock{1798000000};
      bbshost::Node node(keys, clock);
      node.setUserFile(config.userFilePath());
      node.setLogFile("/dev/null");
      for (int i = 0; i < kSessions; ++i) {
        bbshost::Session session(config, node, loader);
        if (!session.logIn(1)) return 2;
        clock.advance(60);
        session.logOff();
      }
      return 0;
    });
  }
  go();
  EXPECT_EQ(wait(nullptr), (std::vector<int>{0, 0}));
  const UserRecord after = storedUser(1);
  EXPECT_EQ(+after.timesCalled, 2 * kSessions);
  EXPECT_EQ(uint32_t{after.minutesOnline}, 2u * kSessions);
  EXPECT_STREQ(after.name, "Carla Caller");
}

}  // namespace
