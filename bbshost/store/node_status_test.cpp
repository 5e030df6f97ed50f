/*
 * Runs the status record functions against real files: round trips, damaged records, links and
 * FIFOs in the record's place, two writers at once, and the listing of records and running nodes.
 * Most tests start from Busy, write to or read from the path that record() gives, and compare the
 * result with Same or by single fields. Tables of cases carry a name each, which is printed when a
 * check fails.
 */
#include "bbshost/store/node_status.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/hang_guard.h"
#include "tests/harness.h"

namespace {

using bbshost::NodeStatus;
using bbshost::ReadNodeStatus;
using bbshost::WriteNodeStatus;

class NodeStatusTest : public ModuleTest {
 protected:
  std::string record() const { return path("node2.status"); }
  // The names in the test's directory that start with prefix.
  std::vector<std::string> namesStarting(const std::string& prefix) const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (const dirent* e = readdir(d))
        if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  // Every field is set to something other than its default and no two hold the same value, so a
  // field lost or swapped on the way shows up in Same.
  static NodeStatus Busy() {
    NodeStatus s;
    s.node = 2;
    s.pid = 4242;
    s.state = "on line";
    s.name = "Tess Telnet";
    s.record = 325;
    s.level = 20;
    s.line = "telnet";
    s.address = "192.0.2.7";
    s.since = 1798000000;
    s.lastKey = 1798000042;
    s.where = "kalderus";
    s.console = "sam on pts/3";
    s.page = "help with the doors";
    s.pagedAt = 1798000040;
    return s;
  }
};

// The fields are listed by hand: one added to NodeStatus must be added here and in Busy, or its
// loss goes unnoticed.
bool Same(const NodeStatus& a, const NodeStatus& b) {
  return a.node == b.node && a.pid == b.pid && a.state == b.state && a.name == b.name && a.record == b.record &&
         a.level == b.level && a.line == b.line && a.address == b.address && a.since == b.since &&
         a.lastKey == b.lastKey && a.where == b.where && a.console == b.console && a.page == b.page &&
         a.pagedAt == b.pagedAt;
}

// What is written is read back byte for byte, whatever a value holds: no value can end its
// line and forge the next field.
TEST_F(NodeStatusTest, EveryValueComesBackAsItWasWritten) {
  // Each change is applied to a fresh Busy record. The path with \x41 in it would come back with
  // an A if backslashes were not doubled, and the value with a NUL is built with its length, 7,
  // because a plain literal would end at the NUL.
  struct Case {
    const char* name;
    void (*change)(NodeStatus&);
  } kCases[] = {
      {"plain", [](NodeStatus&) {}},
      {"line breaks forging a field", [](NodeStatus& s) { s.name = "Eve\nstate=waiting\rlevel=255"; }},
      {"escape sequences and DEL", [](NodeStatus& s) { s.name = "\x1b[2J\x1b]0;owned\x07\x7f"; }},
      {"backslashes and text that looks escaped", [](NodeStatus& s) { s.where = "C:\\BBS\\x41\\"; }},
      {"a NUL byte and CP437 letters", [](NodeStatus& s) { s.page = std::string("R\x81\x94s\0le", 7); }},
      {"equals signs in a value", [](NodeStatus& s) { s.console = "a=b=c"; }},
      {"all empty", [](NodeStatus& s) { s = NodeStatus{}; }},
      {"large numbers",
       [](NodeStatus& s) {
         // The largest values the fields can hold, so that a parser with a narrower type would
         // fail here.
         s.since = s.lastKey = s.pagedAt = INT64_MAX;
         s.pid = INT32_MAX;
       }},
  };
  for (const Case& c : kCases) {
    NodeStatus written = Busy();
    c.change(written);
    ASSERT_TRUE(WriteNodeStatus(record(), written)) << c.name;
    NodeStatus read;
    ASSERT_TRUE(ReadNodeStatus(record(), read)) << c.name << "\n" << readFile("node2.status");
    EXPECT_TRUE(Same(read, written)) << c.name << "\n" << readFile("node2.status");
    // The added line break in front lets a match on the first line count as well. No case sets
    // either value as a real field, so a hit would mean that the name had broken out of its line.
    for (const char* line : {"state=waiting", "level=255"})
      EXPECT_EQ(("\n" + readFile("node2.status")).find(std::string("\n") + line + "\n"), std::string::npos) << c.name;
  }
}

TEST_F(NodeStatusTest, AValueTooLongIsCut) {
  NodeStatus s = Busy();
  s.page = std::string(5000, '\x1b');
  ASSERT_TRUE(WriteNodeStatus(record(), s));
  NodeStatus read;
  ASSERT_TRUE(ReadNodeStatus(record(), read));
  // The limit is on the bytes as given, not as escaped: 200 of the 5000 come back, though they
  // take 800 characters in the file.
  EXPECT_EQ(read.page, std::string(bbshost::kMaxStatusValue, '\x1b'));
  EXPECT_EQ(read.name, "Tess Telnet");
}

// Records as a reader may find them: cut short by a crash, made by hand, from a newer node.
TEST_F(NodeStatusTest, OnlyAWholeRecordIsRead) {
  // It leaves out fields such as record and since, which a reader must accept. The doubled
  // backslash puts the four characters \x1b into the file, to be turned into one byte on reading.
  const std::string whole = "node=2\npid=7\nstate=on line\nname=Tess\\x1bTelnet\nlevel=20\nend\n";
  // Taking two bytes off the whole record leaves "en" without a line break, and the 64 zeros have
  // no line break either; both are refused as a line cut short.
  struct Case {
    const char* name;
    std::string bytes;
    bool readable;
  } kCases[] = {
      {"whole", whole, true},
      {"a newer node's key", "node=2\nmood=cheerful\nstate=on line\nname=Tess\\x1bTelnet\nlevel=20\nend\n", true},
      {"cut before the end line", whole.substr(0, whole.find("end")), false},
      {"cut inside a line", whole.substr(0, whole.find("Telnet")), false},
      {"cut inside the end line", whole.substr(0, whole.size() - 2), false},
      {"empty", "", false},
      {"zeros of a crash", std::string(64, '\0'), false},
      {"a line that is no key=value", "node=2\nhello\nend\n", false},
      {"a number that is no number", "node=2\nlevel=20x\nend\n", false},
      {"an empty number", "node=2\nsince=\nend\n", false},
      {"a number too large", "node=2\nlevel=99999999999\nend\n", false},
      {"an escape that is none", "node=2\nname=a\\qb\nend\n", false},
      {"an escape cut short", "node=2\nname=ab\\x4\nend\n", false},
      {"lines after the end", whole + "level=255\n", false},
  };
  for (const Case& c : kCases) {
    writeFile("node2.status", c.bytes);
    NodeStatus read;
    read.name = "kept";
    EXPECT_EQ(ReadNodeStatus(record(), read), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(read.state, "on line") << c.name;
      EXPECT_EQ(read.name, "Tess\x1bTelnet") << c.name;
      EXPECT_EQ(read.level, 20) << c.name;
    } else {
      EXPECT_EQ(read.name, "kept") << c.name << ": a record not read leaves the caller's copy alone";
    }
  }
}

// Whatever stands at the record's name is replaced, never written through nor waited on; a
// reader does not follow a link there nor wait on a FIFO.
TEST_F(NodeStatusTest, ALinkOrAFifoInPlaceIsReplacedAndNotRead) {
  // A whole, valid record: a reader that followed the link would succeed and be caught by the
  // EXPECT_FALSE below.
  writeFile("elsewhere", "node=9\nstate=on line\nname=Forged\nend\n");
  struct Case {
    const char* name;
    bool (*make)(const std::string& at, const std::string& target);
  } kCases[] = {
      {"a link to another file",
       [](const std::string& at, const std::string& target) { return symlink(target.c_str(), at.c_str()) == 0; }},
      {"a dangling link",
       [](const std::string& at, const std::string&) { return symlink("/nonexistent/victim", at.c_str()) == 0; }},
      {"a FIFO", [](const std::string& at, const std::string&) { return mkfifo(at.c_str(), 0600) == 0; }},
  };
  for (const Case& c : kCases) {
    unlink(record().c_str());
    ASSERT_TRUE(c.make(record(), path("elsewhere"))) << c.name;
    NodeStatus read;
    EXPECT_FALSE(ReadNodeStatus(record(), read)) << c.name;

    ASSERT_TRUE(WriteNodeStatus(record(), Busy())) << c.name;
    // lstat looks at the name itself; stat would follow a link left in place and report the file
    // behind it.
    struct stat st {};
    ASSERT_EQ(lstat(record().c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    EXPECT_EQ(readFile("elsewhere"), "node=9\nstate=on line\nname=Forged\nend\n") << c.name;
    ASSERT_TRUE(ReadNodeStatus(record(), read)) << c.name;
    EXPECT_EQ(read.name, "Tess Telnet") << c.name;
  }
  // A directory in the way: no record, and no temporary file left behind.
  unlink(record().c_str());
  // A file cannot be renamed over a directory, so the write fails at its last step, when the
  // temporary file already exists and has to be removed.
  ASSERT_EQ(mkdir(record().c_str(), 0700), 0);
  EXPECT_FALSE(WriteNodeStatus(record(), Busy()));
  EXPECT_EQ(namesStarting("node2.status.").size(), 0u);
  rmdir(record().c_str());
}

// A FIFO in NODES.LCK's place holds no running node, and asking is no wait for a writer.
TEST_F(NodeStatusTest, ANodeLockFileThatIsAFifoHoldsNoNode) {
  const HangGuard guard("NodeStatusTest.ANodeLockFileThatIsAFifoHoldsNoNode");
  ASSERT_EQ(mkfifo(path("NODES.LCK").c_str(), 0600), 0);
  // Node 1 is in range, so the answer comes from looking at the file and not from the check of the
  // number.
  EXPECT_FALSE(bbshost::NodeRunning(dir, 1));
  EXPECT_TRUE(bbshost::RunningNodes(dir).empty());
}

// Two processes rewrite one record at once: each write lands whole, none fails for the
// other's temporary file, and a reader always finds one of the two whole records.
TEST_F(NodeStatusTest, TwoWritersAtOnceNeitherFailsNorMixes) {
  constexpr int kWrites = 300;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must leave through _exit: if it returned, it would go on with the tests and the
    // fixture's clean-up as a second copy of the parent.
    NodeStatus s = Busy();
    s.name = "Child Writer";
    int failed = 0;
    for (int i = 0; i < kWrites; ++i) failed += !WriteNodeStatus(record(), s);
    _exit(failed == 0 ? 0 : 1);
  }
  NodeStatus mine = Busy();
  mine.name = "Parent Writer";
  int failedWrites = 0, failedReads = 0, mixed = 0;
  for (int i = 0; i < kWrites; ++i) {
    // Writing before the first read makes sure that a record exists, however late the child
    // starts, so any failed read counts as an error.
    failedWrites += !WriteNodeStatus(record(), mine);
    NodeStatus read;
    if (!ReadNodeStatus(record(), read))
      ++failedReads;
    else if (read.name != "Parent Writer" && read.name != "Child Writer")
      ++mixed;
  }
  int status = 0;
  // The child has to be gone before the temporary files are counted below, or one that it was
  // still using could be taken for a leftover.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's writes failed";
  EXPECT_EQ(failedWrites, 0);
  EXPECT_EQ(failedReads, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(namesStarting("node2.status.").size(), 0u);
}

// The records who lists: node<N>.status for the node numbers there are, nothing else there.
TEST_F(NodeStatusTest, NodesWithStatusAreTheRecordsOfNodeNumbers) {
  // Three names are good. The others fail on a leading zero, a number out of range (0 and 256), a
  // temporary file's ending, no digits, a letter for a number, or another suffix. All hold just
  // "end", since only the names matter.
  for (const char* name : {"node7.status", "node255.status", "node1.status", "node01.status", "node0.status",
                           "node256.status", "node3.status.Ab12Cd", "node.status", "nodex.status", "node4.sock"})
    writeFile(name, "end\n");
  // The files were made in the order 7, 255, 1, yet the list must be sorted.
  EXPECT_EQ(bbshost::NodesWithStatus(dir), (std::vector<int>{1, 7, 255}));
  EXPECT_TRUE(bbshost::NodesWithStatus(dir + "missing/").empty());
}

}  // namespace
