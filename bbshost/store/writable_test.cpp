// The look at what a command will write: each problem names the path, the reason and whose
// the file or directory is; what can be written says nothing.
#include "bbshost/store/writable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/as_user.h"
#include "tests/harness.h"
#include "tests/small_disk.h"

namespace {

using bbshost::WriteKind;
using bbshost::WriteNeed;

class WritableTest : public ModuleTest {
 protected:
  // "owner root (uid 0), group root (gid 0), mode 0755" of a path as it is now.
  static std::string Whose(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? bbshost::OwnerText(st) : "";
  }
  // What a problem ends in: whose, and who this process is.
  static std::string Tail(const std::string& whose) {
    return " (" + whose + "; bbshost runs as " + bbshost::ProcessUserText() + ")";
  }
};

// What root can make: the wrong kind of file at a path, a path through a regular file, a
// directory that is not there. Each is refused with the reason and whose the path is.
TEST_F(WritableTest, TheWrongThingAtAPathIsSaidWithItsReasonAndOwner) {
  writeFile("plain", "a file, not a directory");
  writeFile("Users.Bbs", "records");
  ASSERT_EQ(mkdir(path("ADIR").c_str(), 0755), 0);
  ASSERT_EQ(symlink("Users.Bbs", path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const std::string here = "directory " + dir + ": " + Whose(dir);
  struct Case {
    const char* name;
    WriteNeed need;
    std::string problem;  // empty: none
  } kCases[] = {
      {"a file there", {path("Users.Bbs"), WriteKind::file}, ""},
      {"a file to be made", {path("bbshost.log"), WriteKind::file}, ""},
      {"a file to be replaced", {path("Users.Bbs"), WriteKind::replaced}, ""},
      {"a directory there", {path("ADIR"), WriteKind::directory}, ""},
      {"a directory to be made", {path("NODE2"), WriteKind::directory}, ""},
      {"a directory for a file",
       {path("ADIR"), WriteKind::file},
       "cannot write " + path("ADIR") + ": " + std::strerror(EISDIR) + Tail(Whose(path("ADIR")))},
      {"a directory for a file to replace",
       {path("ADIR"), WriteKind::replaced},
       "cannot write " + path("ADIR") + ": " + std::strerror(EISDIR) + Tail(Whose(path("ADIR")))},
      {"a symbolic link",
       {path("link"), WriteKind::file},
       "cannot write " + path("link") + ": a symbolic link; bbshost writes no file through one" +
           Tail(Whose(path("link")))},
      {"a FIFO",
       {path("fifo"), WriteKind::file},
       "cannot write " + path("fifo") + ": not a regular file" + Tail(Whose(path("fifo")))},
      {"a path through a regular file",
       {path("plain/Users.Bbs"), WriteKind::file},
       "cannot write " + path("plain/Users.Bbs") + ": " + std::strerror(ENOTDIR) +
           Tail(path("plain") + ": " + Whose(path("plain")))},
      {"a replacement through a regular file",
       {path("plain/UsersIdx.Bbs"), WriteKind::replaced},
       "cannot write " + path("plain/UsersIdx.Bbs") + ": " + std::strerror(ENOTDIR) +
           Tail(path("plain") + ": " + Whose(path("plain")))},
      {"a file for a directory",
       {path("plain"), WriteKind::directory},
       "cannot make files in " + path("plain") + ": " + std::strerror(ENOTDIR) + Tail(Whose(path("plain")))},
      {"a file in a directory that is not there",
       {path("gone/bbshost.log"), WriteKind::file},
       "cannot make " + path("gone/bbshost.log") + ": " + std::strerror(ENOENT) + Tail(here)},
      {"a directory in one that is not there",
       {path("gone/NODE1/"), WriteKind::directory},
       "cannot make the directory " + path("gone/NODE1/") + ": " + std::strerror(ENOENT) + Tail(here)},
  };
  for (const Case& c : kCases) EXPECT_EQ(bbshost::WriteProblem(c.need), c.problem) << c.name;

  std::vector<WriteNeed> all;
  for (const Case& c : kCases) all.push_back(c.need);
  EXPECT_EQ(bbshost::FirstWriteProblem(all), kCases[5].problem) << "the first problem in the order given";
}

// A read-only file system: every kind of write is refused, with EROFS's own words, however
// the modes read.
TEST_F(WritableTest, AReadOnlyFileSystemRefusesEveryKindOfWrite) {
  const std::string disk = path("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  SmallDisk small(disk, 1 << 20);
  if (!small.mounted()) GTEST_SKIP() << small.why();
  writeFile("disk/Users.Bbs", "records");
  ASSERT_EQ(mkdir(path("disk/NODE1").c_str(), 0755), 0);
  if (!small.makeReadOnly()) GTEST_SKIP() << small.why();
  const std::string erofs = std::strerror(EROFS);
  struct Case {
    WriteNeed need;
    std::string problem;
  } kCases[] = {
      {{disk + "/Users.Bbs", WriteKind::file},
       "cannot write " + disk + "/Users.Bbs: " + erofs + Tail(Whose(disk + "/Users.Bbs"))},
      {{disk + "/NODES.LCK", WriteKind::file},
       "cannot make " + disk + "/NODES.LCK: " + erofs + Tail("directory " + disk + "/: " + Whose(disk))},
      {{disk + "/UsersIdx.Bbs", WriteKind::replaced},
       "cannot write " + disk + "/UsersIdx.Bbs (a new copy is made in " + disk + "/ and renamed over it): " + erofs +
           Tail("directory " + disk + "/: " + Whose(disk))},
      {{disk + "/NODE1/", WriteKind::directory},
       "cannot make files in " + disk + "/NODE1/: " + erofs + Tail(Whose(disk + "/NODE1/"))},
      {{disk + "/NODE2/", WriteKind::directory},
       "cannot make the directory " + disk + "/NODE2/: " + erofs + Tail("directory " + disk + "/: " + Whose(disk))},
  };
  for (const Case& c : kCases) EXPECT_EQ(bbshost::WriteProblem(c.need), c.problem) << c.need.path;
}

// Files and a directory of another user, as a user without root's rights meets them: each
// refusal is "Permission denied" with the owner and mode that deny it and the user refused.
TEST_F(WritableTest, AnotherUsersFilesAreRefusedWithTheirOwnerAndMode) {
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  writeFile("Users.Bbs", "records");
  ASSERT_EQ(chmod(path("Users.Bbs").c_str(), 0644), 0);
  const AsUser as([&] {
    std::string said = bbshost::ProcessUserText() + "\n";
    for (const WriteNeed& need :
         {WriteNeed{path("Users.Bbs"), WriteKind::file}, WriteNeed{path("bbshost.log"), WriteKind::file},
          WriteNeed{path("UsersIdx.Bbs"), WriteKind::replaced}, WriteNeed{path("NODE1"), WriteKind::directory}})
      said += bbshost::WriteProblem(need) + "\n";
    return said;
  });
  if (!as.switched()) {
    ASSERT_FALSE(as.failed()) << as.why();
    GTEST_SKIP() << as.why();
  }
  const std::string user = as.result().substr(0, as.result().find('\n'));
  EXPECT_NE(user.find("uid " + std::to_string(AsUser::kUid)), std::string::npos) << user;
  const std::string denied = std::strerror(EACCES);
  const std::string tail = "; bbshost runs as " + user + ")";
  const std::string inDir = " (directory " + dir + ": " + Whose(dir) + tail;
  EXPECT_EQ(as.result(), user + "\n" + "cannot write " + path("Users.Bbs") + ": " + denied + " (" +
                             Whose(path("Users.Bbs")) + tail + "\n" + "cannot make " + path("bbshost.log") + ": " +
                             denied + inDir + "\n" + "cannot write " + path("UsersIdx.Bbs") +
                             " (a new copy is made in " + dir + " and renamed over it): " + denied + inDir + "\n" +
                             "cannot make the directory " + path("NODE1") + ": " + denied + inDir + "\n");
}

// A file to be replaced that belongs to another user: a copy made by this user could not be
// given back to its owner, and the owner would lose it; one of root's is taken over.
TEST_F(WritableTest, AReplacementThatWouldTakeAnotherUsersFileIsRefused) {
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  writeFile("UsersIdx.Bbs", "index");
  writeFile("NEWUSER.IDX", "index");
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user's to replace";
  ASSERT_EQ(chown(path("UsersIdx.Bbs").c_str(), 23456, 23456), 0);
  ASSERT_EQ(chmod(path("UsersIdx.Bbs").c_str(), 0640), 0);
  const AsUser as([&] {
    return bbshost::ProcessUserText() + "\n" + bbshost::WriteProblem({path("UsersIdx.Bbs"), WriteKind::replaced}) +
           "\n" + bbshost::WriteProblem({path("NEWUSER.IDX"), WriteKind::replaced});
  });
  ASSERT_TRUE(as.switched()) << as.why();
  const std::string user = as.result().substr(0, as.result().find('\n'));
  EXPECT_EQ(as.result(), user + "\n" + "cannot replace " + path("UsersIdx.Bbs") + " (" + Whose(path("UsersIdx.Bbs")) +
                             "): a new copy made by " + user +
                             " cannot be given that owner (only root gives a file away), and the file would be "
                             "lost to its owner; run this as uid 23456 or as root\n")
      << "root's own NEWUSER.IDX is taken over, with nothing said";
}

}  // namespace
