// A BBS this process cannot write (a read-only file system, another user's directory): every
// command that would write is refused at its start, says what it cannot write, why and whose
// it is, and exits 1; it leaves the BBS as it was, and none of its hints points at a busy node
// or at a log it could not write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/app/demo.h"
#include "bbshost/app/listener.h"
#include "bbshost/app/node_runner.h"
#include "bbshost/users/users_command.h"
#include "tests/as_user.h"
#include "tests/small_disk.h"

namespace {

namespace fs = std::filesystem;

// What a command said on standard error, or in its error text, behind its exit status.
struct Said {
  int code = -1;
  std::string text;
};

std::string Encode(const Said& said) { return std::to_string(said.code) + "\n" + said.text; }
Said Decode(const std::string& bytes) {
  const size_t end = bytes.find('\n');
  if (end == std::string::npos) return {};
  return {std::atoi(bytes.substr(0, end).c_str()), bytes.substr(end + 1)};
}

// Standard error of body, which returns an exit status, caught in a file.
Said WithStderr(const std::function<int()>& body) {
  char name[] = "/tmp/bbshost-stderr-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  unlink(name);
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fd, 2);
  Said said;
  said.code = body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) said.text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return said;
}

std::string Bytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

class UnwritableBbsTest : public ::testing::Test {
 protected:
  UnwritableBbsTest() {
    char tmpl[] = "/tmp/bbshost-unwritable-XXXXXX";
    if (const char* made = mkdtemp(tmpl)) top_ = made;
    bbs_ = top_ + "/bbs/";
    empty_ = top_ + "/bbs/EMPTY/";
  }
  ~UnwritableBbsTest() override {
    disk_.reset();
    std::error_code ec;
    fs::remove_all(top_, ec);
  }

  // A demo BBS, with an empty directory in it for a demo to go into.
  void makeBbs() {
    std::string error;
    ASSERT_TRUE(bbshost::WriteDemoSystem(bbs_, error)) << error;
    ASSERT_EQ(mkdir(empty_.c_str(), 0755), 0);
  }

  // Every command that writes the BBS, run the way its command line runs it.
  struct Command {
    const char* name;
    std::function<Said()> run;
  };
  std::vector<Command> commands() const {
    const std::string dir = bbs_;
    const auto users = [dir](std::vector<std::string> args) {
      return [dir, args]() mutable {
        args.insert(args.end(), {"--dir", dir});
        std::string out, err;
        const int code = bbshost::RunUsersCommand(args, out, err, std::time(nullptr));
        return Said{code, err};
      };
    };
    return {
        {"run",
         [dir] {
           std::string error;
           const bool opened = bbshost::NodeRunner::Open(dir, 1, error) != nullptr;
           return Said{opened ? 0 : 1, error};
         }},
        {"listen",
         [dir] {
           bbshost::ListenOptions options;
           options.dir = dir;
           options.firstNode = 1;
           options.lastNode = 2;
           options.console = false;
           options.port = 0;
           return WithStderr([&] { return bbshost::Listen(options); });
         }},
        {"users set", users({"set", "2", "level=20"})},
        {"users delete", users({"delete", "2"})},
        {"users revert", users({"revert", "2", "--last"})},
        {"users validate", users({"validate", "2", "--template", "1"})},
        {"reindex",
         [dir] {
           std::string report, error;
           return Said{bbshost::Reindex(dir, report, error) ? 0 : 1, error};
         }},
        {"demo into an empty directory",
         [dir] {
           std::string error;
           return Said{bbshost::WriteDemoSystem(dir + "EMPTY/", error) ? 0 : 1, error};
         }},
    };
  }

  // Each command, in a child of its own (as the user of `as` when switchUser), refused with
  // the reason; the BBS unchanged.
  void expectEveryCommandRefused(const std::string& reason, bool switchUser) {
    const std::vector<std::string> kept = {"Users.Bbs", "UsersIdx.Bbs", "ANSWERS/NEWUSER.IDX", "MSGS/SYSOP.JHR"};
    std::vector<std::string> before;
    for (const std::string& file : kept) before.push_back(Bytes(bbs_ + file));
    const std::vector<std::string> names = Names();
    for (const Command& c : commands()) {
      SCOPED_TRACE(c.name);
      const AsUser child([&] { return Encode(c.run()); }, AsUser::kUid, AsUser::kGid, switchUser);
      ASSERT_TRUE(child.switched()) << child.why();
      const Said said = Decode(child.result());
      EXPECT_EQ(said.code, 1) << said.text;
      EXPECT_NE(said.text.find("cannot "), std::string::npos) << said.text;
      EXPECT_NE(said.text.find(": " + reason + " ("), std::string::npos) << said.text;
      EXPECT_NE(said.text.find("owner "), std::string::npos) << said.text;
      EXPECT_NE(said.text.find("bbshost runs as "), std::string::npos) << said.text;
      for (const char* wrong : {"in use", "entries are lost", "see "})
        EXPECT_EQ(said.text.find(wrong), std::string::npos) << said.text;
      // One problem, said once.
      EXPECT_EQ(said.text.find("cannot ", said.text.find("cannot ") + 1), std::string::npos) << said.text;
      for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(Bytes(bbs_ + kept[i]), before[i]) << kept[i];
      EXPECT_EQ(Names(), names);
    }
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(bbs_, ec)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string top_, bbs_, empty_;
  std::unique_ptr<SmallDisk> disk_;
};

// The BBS on a read-only file system: what root, too, cannot write.
TEST_F(UnwritableBbsTest, OnAReadOnlyFileSystemEveryWritingCommandIsRefusedAtItsStart) {
  ASSERT_EQ(mkdir(bbs_.c_str(), 0755), 0);
  disk_ = std::make_unique<SmallDisk>(bbs_, 8 << 20);
  if (!disk_->mounted()) GTEST_SKIP() << disk_->why();
  makeBbs();
  if (!disk_->makeReadOnly()) GTEST_SKIP() << disk_->why();
  expectEveryCommandRefused(std::strerror(EROFS), false);
}

// Another user's BBS, for a user without root's rights: its modes let this one read it, not
// write it. Run as root (CI), the commands run as another uid.
TEST_F(UnwritableBbsTest, InAnotherUsersBbsEveryWritingCommandIsRefusedAtItsStart) {
  makeBbs();
  ASSERT_EQ(chmod(top_.c_str(), 0755), 0);
  ASSERT_EQ(chmod((bbs_ + "Users.Bbs").c_str(), 0644), 0);
  for (const auto& e : fs::recursive_directory_iterator(bbs_))
    if (e.is_directory()) {
      ASSERT_EQ(chmod(e.path().c_str(), 0755), 0);
    }
  if (geteuid() != 0) GTEST_SKIP() << "not root: the BBS would be this user's own; the read-only case stands for it";
  expectEveryCommandRefused(std::strerror(EACCES), true);
}

}  // namespace
