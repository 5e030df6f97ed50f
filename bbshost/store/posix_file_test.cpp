#include "bbshost/store/posix_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/hang_guard.h"
#include "tests/harness.h"
#include "tests/small_disk.h"

namespace {

class FullIoTest : public ModuleTest {};

// A socket of packets gives one packet a read: what ReadFull is asked for comes of several
// reads, and the end of the other side ends it with what there was.
TEST_F(FullIoTest, AReadGoesOnUntilTheBufferIsFullOrTheFileEnds) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  bbshost::Fd reader(sv[0]), writer(sv[1]);
  for (const char* piece : {"first ", "second ", "third"})
    ASSERT_TRUE(bbshost::WriteFull(writer.get(), piece, std::strlen(piece)));
  char buffer[64] = {};
  ASSERT_EQ(bbshost::ReadFull(reader.get(), buffer, 13), 13);
  EXPECT_EQ(std::string(buffer, 13), "first second ");
  writer = bbshost::Fd();
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(bbshost::ReadFull(reader.get(), buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer), "third");
  EXPECT_EQ(bbshost::ReadFull(reader.get(), buffer, sizeof buffer), 0);

  writeFile("ten", "0123456789");
  bbshost::Fd file(open(path("ten").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(bbshost::PreadFull(file.get(), buffer, 4, 3), 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(bbshost::PreadFull(file.get(), buffer, 8, 6), 4) << "the end of the file";
  EXPECT_EQ(bbshost::ReadFull(-1, buffer, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

// A disk that takes part of a write and then nothing: the part stays, the write says no, and
// errno says why (a file size limit gives it the way a full disk does).
TEST_F(FullIoTest, AWriteTheDiskTakesPartOfFailsWithTheReason) {
  writeFile("grows", "");
  bbshost::Fd fd(open(path("grows").c_str(), O_WRONLY | O_CLOEXEC));
  const std::string bytes(300, 'x');
  {
    FileSizeLimit limit(100);
    errno = 0;
    EXPECT_FALSE(bbshost::WriteFull(fd.get(), bytes.data(), bytes.size()));
    EXPECT_EQ(errno, EFBIG);
    errno = 0;
    EXPECT_FALSE(bbshost::PwriteFull(fd.get(), bytes.data(), 50, 80));
    EXPECT_EQ(errno, EFBIG);
  }
  EXPECT_EQ(readFile("grows"), std::string(100, 'x'));
  EXPECT_TRUE(bbshost::PwriteFull(fd.get(), "abc", 3, 10));
  EXPECT_EQ(readFile("grows").substr(8, 7), "xxabcxx");
}

int gHandled = -1;
void SayHandled(int) { (void)!write(gHandled, "h", 1); }

// A signal that comes while a read waits ends that read(2) with EINTR; ReadFull reads on. The
// child waits in the read (the parent sees it asleep) when the signal comes, and gets its bytes
// only once the signal is handled, the read it cut short over.
TEST_F(FullIoTest, ASignalDoesNotEndARead) {
  HangGuard guard("a read across a signal");
  int data[2], ready[2], handled[2];
  ASSERT_EQ(pipe(data), 0);
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(handled), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction action {};
    action.sa_handler = SayHandled;  // no SA_RESTART: the read itself is cut short
    sigaction(SIGUSR1, &action, nullptr);
    gHandled = handled[1];
    close(data[1]);
    close(ready[0]);
    close(handled[0]);
    (void)!write(ready[1], "r", 1);
    char got[6] = {};
    const ssize_t n = bbshost::ReadFull(data[0], got, 5);
    _exit(n == 5 && std::memcmp(got, "hello", 5) == 0 ? 0 : 1);
  }
  close(data[0]);
  close(ready[1]);
  close(handled[1]);
  char r = 0;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  // Asleep ('S') once it waits in the read: nothing else it does after the byte can sleep.
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S') break;
    sched_yield();
  }
  ASSERT_EQ(kill(child, SIGUSR1), 0);
  ASSERT_EQ(read(handled[0], &r, 1), 1);
  ASSERT_EQ(write(data[1], "hel", 3), 3);
  ASSERT_EQ(write(data[1], "lo", 2), 2);
  close(data[1]);
  close(ready[0]);
  close(handled[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

class FileIdentityTest : public ModuleTest {};

// What a path names against what a descriptor has open: the same file until another is
// renamed over the path or the file is moved away; a directory is no regular file; the size is
// the file's.
TEST_F(FileIdentityTest, APathNamesTheFileOpenUntilAnotherTakesItsPlace) {
  writeFile("a.dat", "12345");
  bbshost::Fd fd(open(path("a.dat").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.ok());
  bbshost::FileIdentity opened;
  ASSERT_TRUE(bbshost::IdentifyOpen(fd.get(), opened));
  EXPECT_TRUE(opened.regular);
  EXPECT_EQ(opened.size, 5);
  struct Case {
    const char* name;
    std::function<void()> change;
    bool same;
  } kCases[] = {
      {"unchanged", [] {}, true},
      {"written to", [&] { std::ofstream(path("a.dat"), std::ios::app) << "678"; }, true},
      {"another renamed over it",
       [&] {
         writeFile("b.dat", "other");
         ASSERT_EQ(std::rename(path("b.dat").c_str(), path("a.dat").c_str()), 0);
       },
       false},
  };
  for (const Case& c : kCases) {
    c.change();
    bbshost::FileIdentity named;
    ASSERT_TRUE(bbshost::IdentifyPath(path("a.dat").c_str(), named)) << c.name;
    EXPECT_EQ(named.sameFile(opened), c.same) << c.name;
    EXPECT_TRUE(named.regular) << c.name;
  }
  EXPECT_EQ(opened.size, 5) << "what was said when it was looked at";
  bbshost::FileIdentity named;
  ASSERT_TRUE(bbshost::IdentifyPath(path("a.dat").c_str(), named));
  EXPECT_EQ(named.size, 5);  // "other"
  ASSERT_TRUE(bbshost::IdentifyPath(dir.c_str(), named));
  EXPECT_FALSE(named.regular);
  errno = 0;
  EXPECT_FALSE(bbshost::IdentifyPath(path("none.dat").c_str(), named));
  EXPECT_EQ(errno, ENOENT);
}

// The process's number as getpid() says it, in the parent and in a child of fork, which must
// not take its parent's number (its locks would be taken through its parent's descriptors).
TEST(ProcessIdTest, IsTheChildsOwnAfterAFork) {
  const pid_t parent = bbshost::ProcessId();
  EXPECT_EQ(parent, getpid());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(bbshost::ProcessId() == getpid() && bbshost::ProcessId() != parent ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(bbshost::ProcessId(), parent);
}

}  // namespace
