// The host's writes of its files: whole or not at all when a file is replaced, never through a
// symbolic link, owner-only where the file holds a secret.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bbshost/app/demo.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/file_write.h"
#include "bbshost/store/jam.h"
#include "bbshost/store/log_file.h"
#include "bbshost/store/node_lock.h"
#include "bbshost/store/user_file.h"
#include "bbshost/store/user_history.h"
#include "bbshost/store/user_index_file.h"
#include "tests/as_user.h"
#include "tests/harness.h"
#include "tests/small_disk.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string AnswerRecords(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i)
    text += "*** Caller Number" + std::to_string(i) + " 01-02-26 10:00\nWhere from?\n  Leeds\n";
  return text;
}

class FileSafetyTest : public ModuleTest {};

// A replaced file that cannot be written whole (a file size limit cuts it, as a full disk does)
// stays as it was, and no temporary is left beside it.
TEST_F(FileSafetyTest, AReplacementThatCannotBeWrittenWholeLeavesTheOldFile) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void()> before;  // makes the old file, and what the new one is made of
    std::function<bool(std::string& why)> replace;
  } kCases[] = {
      {"the questionnaire index", "NEWUSER.IDX",
       [&] {
         writeFile("NEWUSER.ASW", AnswerRecords(0, 30));
         ASSERT_EQ(bbshost::WriteAnswerIndex(path("NEWUSER.ASW"), path("NEWUSER.IDX")), 30);
         writeFile("NEWUSER.ASW", AnswerRecords(0, 50));
       },
       [&](std::string& why) {
         return bbshost::WriteAnswerIndex(path("NEWUSER.ASW"), path("NEWUSER.IDX"), &why) >= 0;
       }},
      {"the user index", "UsersIdx.Bbs",
       [&] {
         writeUsers(std::vector<UserRecord>(100, makeUser("Anna")));
         ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
         writeUsers(std::vector<UserRecord>(300, makeUser("Bob")));
       },
       [&](std::string& why) { return bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs"), &why); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.before();
    const std::string old = readFile(c.file);
    const std::vector<std::string> names = Names(dir);
    std::string why;
    bool replaced = false;
    {
      FileSizeLimit limit(old.size() + 200);
      replaced = c.replace(why);
    }
    EXPECT_FALSE(replaced);
    EXPECT_NE(why.find("File too large"), std::string::npos) << why;
    EXPECT_EQ(readFile(c.file), old);
    EXPECT_EQ(Names(dir), names);
    // With room it goes through.
    EXPECT_TRUE(c.replace(why)) << why;
    EXPECT_GT(readFile(c.file).size(), old.size());
  }
}

// Root running a command on a directory its owner controls: a link planted in place of a BBS
// file must not lead a write to the file it names. Every write refuses it; the file outside
// stays as it was.
TEST_F(FileSafetyTest, NoWriteGoesThroughASymbolicLink) {
  const std::string outside = dir + "outside/";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  const std::string victim = outside + "shadow";
  const std::string victimBytes(4000, 'v');
  bbshost::FakeClock clock(1798000000);
  UserRecord anna = makeUser("Anna");
  struct Case {
    const char* name;
    const char* file;
    std::function<bool(std::string& why)> write;
  } kCases[] = {
      {"the user file", "Users.Bbs",
       [&](std::string& why) {
         bbshost::UserFile users(path("Users.Bbs"));
         const bool ok = users.write(0, anna);
         why = users.error();
         return ok;
       }},
      {"the history", "UserHist.Log",
       [&](std::string& why) {
         bbshost::UserHistory history(path("UserHist.Log"));
         const bool ok = history.record(clock.now(), 1, "sysop", 0, nullptr, anna);
         why = history.error();
         return ok;
       }},
      {"an entry of the user index", "UsersIdx.Bbs",
       [&](std::string& why) {
         return bbshost::WriteUserIndexEntry(path("Users.Bbs"), path("UsersIdx.Bbs"), 0, "Anna", "", &why);
       }},
      {"the answers", "NEWUSER.ASW",
       [&](std::string& why) {
         return bbshost::AppendQuestionnaireAnswers(path("NEWUSER.ASW"), path("NEWUSER.IDX"), "Anna", clock.now(),
                                                    {{"Where from?", "Leeds"}}, &why);
       }},
      {"a message base", "MSGS/SYSOP.JDT",
       [&](std::string& why) {
         bbshost::JamWriter base(path("MSGS/SYSOP"));
         const bool ok = base.post({"Sam", "Anna", "Hello", "Welcome\r", true, clock.now()}) >= 0;
         why = base.error();
         return ok;
       }},
      {"the log", "bbshost.log",
       [&](std::string& why) {
         testing::internal::CaptureStderr();
         bbshost::LogFile(path("bbshost.log"), clock).write(0, "a line");
         why = testing::internal::GetCapturedStderr();
         return why.empty();
       }},
      {"the message being written", "MsgTmp",
       [&](std::string& why) {
         messages->messageTextStart("a private message");
         const std::vector<std::string> lines = logLines();
         why = lines.empty() ? "" : lines.back();
         return lines.empty();
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    writeFile("outside/shadow", victimBytes);
    writeUsers({anna});
    ASSERT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
    std::remove(path(c.file).c_str());
    ASSERT_EQ(symlink(victim.c_str(), path(c.file).c_str()), 0);
    std::string why;
    EXPECT_FALSE(c.write(why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
    EXPECT_EQ(readFile("outside/shadow"), victimBytes);
    std::remove(path(c.file).c_str());
  }
  // A file replaced whole replaces the link itself, never the file it names.
  std::remove(path("UsersIdx.Bbs").c_str());
  ASSERT_EQ(symlink(victim.c_str(), path("UsersIdx.Bbs").c_str()), 0);
  EXPECT_TRUE(bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs")));
  EXPECT_EQ(readFile("outside/shadow"), victimBytes);
  struct stat st {};
  ASSERT_EQ(lstat(path("UsersIdx.Bbs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Passwords and private mail are the owner's only, whatever the umask: the user file, the
// history, the message bases and the message being written, by a node and by `bbshost demo`.
TEST_F(FileSafetyTest, SecretsAreOwnerOnlyWhateverTheUmask) {
  const mode_t saved = umask(0);
  bbshost::FakeClock clock(1798000000);
  UserRecord anna = makeUser("Anna");
  ASSERT_GE(bbshost::UserFile(path("Users.Bbs")).append(anna), 0);
  ASSERT_TRUE(bbshost::UserHistory(path("UserHist.Log")).record(clock.now(), 1, "sysop", 0, nullptr, anna));
  ASSERT_GE(bbshost::JamWriter(path("MSGS/SYSOP")).post({"Sam", "Anna", "Hello", "Welcome\r", true, clock.now()}), 0);
  messages->messageTextStart("a private message");
  std::string error;
  const bool demo = bbshost::WriteDemoSystem(dir + "demo", error);
  umask(saved);
  ASSERT_TRUE(demo) << error;
  for (const char* file :
       {"Users.Bbs", "UserHist.Log", "MSGS/SYSOP.JHR", "MSGS/SYSOP.JDT", "MSGS/SYSOP.JDX", "MSGS/SYSOP.JLR", "MsgTmp",
        "demo/Users.Bbs", "demo/MSGS/SYSOP.JHR", "demo/MSGS/SYSOP.JDT", "demo/MSGS/SYSOP.JDX", "demo/MSGS/SYSOP.JLR"}) {
    struct stat st {};
    ASSERT_EQ(stat(path(file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

// A file replaced whole keeps the owner, group and mode of the one it replaces: root rebuilding
// the index of a BBS that a service runs as its own user must leave the service a file it can
// write. A secret stays owner-only even where the old copy was not.
TEST_F(FileSafetyTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the old file another owner";
  writeUsers(std::vector<UserRecord>(40, makeUser("Anna")));
  writeFile("NEWUSER.ASW", AnswerRecords(0, 5));
  struct Case {
    const char* name;
    const char* file;
    mode_t oldMode, newMode;
    std::function<bool(std::string& why)> replace;
  } kCases[] = {
      {"the user index", "UsersIdx.Bbs", 0640, 0640,
       [&](std::string& why) { return bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs"), &why); }},
      {"the questionnaire index", "NEWUSER.IDX", 0604, 0604,
       [&](std::string& why) {
         return bbshost::WriteAnswerIndex(path("NEWUSER.ASW"), path("NEWUSER.IDX"), &why) >= 0;
       }},
      {"a plain file", "KALDERUS.CFG", 0660, 0660,
       [&](std::string& why) {
         return bbshost::ReplaceFile(path("KALDERUS.CFG"), "WriteToLog No\n", bbshost::kPlainFileMode, false, why);
       }},
      {"a secret", "SECRET", 0644, 0600,
       [&](std::string& why) {
         return bbshost::ReplaceFile(path("SECRET"), "new secret", bbshost::kSecretFileMode, false, why);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    writeFile(c.file, "the old copy");
    ASSERT_EQ(chown(path(c.file).c_str(), 12345, 12346), 0);
    ASSERT_EQ(chmod(path(c.file).c_str(), c.oldMode), 0);
    std::string why;
    ASSERT_TRUE(c.replace(why)) << why;
    EXPECT_NE(readFile(c.file), "the old copy");
    struct stat st {};
    ASSERT_EQ(stat(path(c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12346u);
    EXPECT_EQ(st.st_mode & 07777, c.newMode);
  }
}

// A user who is not root cannot give a file to another user: the replacement of another
// user's file is refused (its owner would lose it), the old file stays and no temporary is
// left; a file of root's is taken over, its mode kept.
TEST_F(FileSafetyTest, ACopyThatCannotBeGivenBackIsRefusedButRootsIsTakenOver) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make another user's file, and become a third user";
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  writeUsers(std::vector<UserRecord>(40, makeUser("Anna")));
  ASSERT_EQ(chmod(path("Users.Bbs").c_str(), 0644), 0);
  writeFile("UsersIdx.Bbs", "another user's index");
  ASSERT_EQ(chown(path("UsersIdx.Bbs").c_str(), 23456, 23456), 0);
  ASSERT_EQ(chmod(path("UsersIdx.Bbs").c_str(), 0644), 0);
  const std::vector<std::string> names = Names(dir);
  const auto replace = [&] {
    std::string why;
    return bbshost::WriteUserIndex(path("Users.Bbs"), path("UsersIdx.Bbs"), &why) ? std::string("replaced") : why;
  };
  const AsUser refused(replace);
  ASSERT_TRUE(refused.switched()) << refused.why();
  EXPECT_EQ(refused.result().rfind("cannot replace " + path("UsersIdx.Bbs") + " (owner uid 23456", 0), 0u)
      << refused.result();
  EXPECT_NE(refused.result().find("run this as uid 23456 or as root"), std::string::npos) << refused.result();
  EXPECT_EQ(readFile("UsersIdx.Bbs"), "another user's index");
  EXPECT_EQ(Names(dir), names);

  ASSERT_EQ(chown(path("UsersIdx.Bbs").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(path("UsersIdx.Bbs").c_str(), 0640), 0);
  const AsUser takenOver(replace);
  ASSERT_TRUE(takenOver.switched()) << takenOver.why();
  EXPECT_EQ(takenOver.result(), "replaced");
  struct stat st {};
  ASSERT_EQ(stat(path("UsersIdx.Bbs").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, AsUser::kUid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile("UsersIdx.Bbs").size(), 40u * 8);
}

// Root running a command on a BBS that belongs to its service's user: whatever file it makes
// there first goes to the directory's owner and group, so that the service can go on writing
// it (a log, a history or a lock file of root's would stop the service).
TEST_F(FileSafetyTest, AFileRootMakesInTheBbsGoesToTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives the files it makes away";
  const std::string bbs = dir + "bbs/";
  ASSERT_EQ(mkdir(bbs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((bbs + "MSGS").c_str(), 0755), 0);
  ASSERT_EQ(chown(bbs.c_str(), 12345, 12346), 0);
  ASSERT_EQ(chown((bbs + "MSGS").c_str(), 12345, 12346), 0);
  bbshost::FakeClock clock(1798000000);
  const UserRecord anna = makeUser("Anna");
  bbshost::NodeLock lock;
  struct Case {
    const char* file;
    std::function<bool()> make;
  } kCases[] = {
      {"bbshost.log",
       [&] {
         bbshost::LogFile(bbs + "bbshost.log", clock).write(0, "a line");
         return true;
       }},
      {"Users.Bbs", [&] { return bbshost::UserFile(bbs + "Users.Bbs").append(anna) == 0; }},
      {"UserHist.Log",
       [&] { return bbshost::UserHistory(bbs + "UserHist.Log").record(clock.now(), 1, "sysop", 0, nullptr, anna); }},
      {"UsersIdx.Bbs", [&] { return bbshost::WriteUserIndex(bbs + "Users.Bbs", bbs + "UsersIdx.Bbs"); }},
      {"NODES.LCK",
       [&] {
         lock = bbshost::NodeLock::Take(bbs, 1);
         return lock.taken();
       }},
      {"MSGS/SYSOP.JHR",
       [&] {
         return bbshost::JamWriter(bbs + "MSGS/SYSOP").post({"Sam", "Anna", "Hi", "Hello\r", true, clock.now()}) >= 0;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(c.make());
    struct stat st {};
    ASSERT_EQ(stat((bbs + c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12346u);
  }
  // Made again where it is root's own directory: root's.
  ASSERT_EQ(chown(bbs.c_str(), 0, 0), 0);
  bbshost::LogFile(bbs + "second.log", clock).write(0, "a line");
  struct stat st {};
  ASSERT_EQ(stat((bbs + "second.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
