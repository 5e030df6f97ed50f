#include "bbshost/app/who_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "bbshost/store/node_lock.h"
#include "tests/harness.h"
#include "tests/scoped_locale.h"

namespace {

class WhoTest : public ModuleTest {
 protected:
  // The table is for a UTF-8 terminal unless a test says otherwise.
  ScopedLocale locale_{"C.UTF-8"};
  WhoTest() {
    writeFile("BBSHOST.CFG", "SysopName Sam Sysop\n");
    mkdir(path("RUN").c_str(), 0700);
  }
  ~WhoTest() override { release(); }

  // Nodes 2 and 5 taken by another process, until release().
  void holdNodes() {
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      close(ready[0]);
      close(hold[1]);
      bbshost::NodeLock two = bbshost::NodeLock::Take(dir, 2), five = bbshost::NodeLock::Take(dir, 5);
      const char ok = two.taken() && five.taken() ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char byte;
      (void)!read(hold[0], &byte, 1);  // until the test lets go
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    release_ = hold[1];
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');
  }
  // The holder killed, as kill -9 ends a node: no time to write anything.
  void killHolder() {
    if (holder_ <= 0) return;
    kill(holder_, SIGKILL);
    waitpid(holder_, nullptr, 0);
    holder_ = -1;
  }
  void release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (holder_ > 0) waitpid(holder_, nullptr, 0);
    holder_ = -1;
  }
  // A process id nobody has any more.
  static int DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }
  std::string who(const std::string& format) {
    std::string out, err;
    EXPECT_EQ(bbshost::RunWho(dir, format, kNow, out, err), 0) << err;
    EXPECT_EQ(err, "");
    return out;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
  // The column (in characters, not bytes) at which text starts in line; npos when it is not there.
  static size_t ColumnOf(const std::string& line, const std::string& text) {
    const size_t at = line.find(text);
    if (at == std::string::npos) return at;
    size_t column = 0;
    for (size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return column;
  }

  static constexpr std::time_t kNow = 1798000000;
  pid_t holder_ = -1;
  int release_ = -1;
};

// Node 2 runs with a caller whose name holds an escape sequence; node 3's record says a caller
// is on line, but its process is gone (its lock free); node 5 runs without a record.
TEST_F(WhoTest, RunningNodesAndRecordsAreListedAndADeadNodeIsFree) {
  ASSERT_NO_FATAL_FAILURE(holdNodes());
  const std::string since = std::to_string(kNow - 3600), lastKey = std::to_string(kNow - 75);
  writeFile("RUN/node2.status", "node=2\npid=" + std::to_string(holder_) +
                                    "\nstate=on line\nname=Eve\\x1b[2JEvil\nrecord=325\nlevel=20\nline=telnet\n"
                                    "address=192.0.2.7\nsince=" +
                                    since + "\nlastKey=" + lastKey +
                                    "\nwhere=kalderus\nconsole=sam\\x07\npage=\nend\n");
  writeFile("RUN/node3.status", "node=3\npid=" + std::to_string(DeadPid()) +
                                    "\nstate=on line\nname=Dead Dan\nrecord=7\nlevel=10\nline=SSH\nsince=" + since +
                                    "\nend\n");

  const std::vector<std::string> table = Lines(who("table"));
  ASSERT_EQ(table.size(), 4u) << who("table");
  const std::string& header = table[0];
  EXPECT_EQ(header.find("Node"), 0u) << header;
  EXPECT_EQ(table[1].find("2  on line  Eve\xE2\x86\x90[2JEvil"), 3u) << table[1];
  for (const char* text : {"325", "20", "telnet", "192.0.2.7", "1:15", "kalderus", "sam\xE2\x80\xA2"})
    EXPECT_NE(table[1].find(text), std::string::npos) << text << "\n" << table[1];
  // Aligned: each value ends (numbers) or starts (texts) where its heading does, in characters.
  EXPECT_EQ(ColumnOf(table[1], "Eve"), ColumnOf(header, "Caller")) << header << "\n" << table[1];
  EXPECT_EQ(ColumnOf(table[1], "325") + 3, ColumnOf(header, "Record") + 6) << header << "\n" << table[1];
  EXPECT_EQ(ColumnOf(table[1], "telnet"), ColumnOf(header, "Line")) << header << "\n" << table[1];
  EXPECT_EQ(ColumnOf(table[1], "kalderus"), ColumnOf(header, "Where")) << header << "\n" << table[1];
  EXPECT_EQ(table[2], "   3  free") << "a dead node's record is not shown";
  EXPECT_EQ(table[3], "   5  busy");
  EXPECT_EQ(who("table").find('\x1b'), std::string::npos);
  EXPECT_EQ(who("table").find('\x07'), std::string::npos);

  const std::string json = who("json");
  EXPECT_NE(json.find("{\"node\":2,\"state\":\"on line\",\"name\":\"Eve\\u001b[2JEvil\",\"record\":325,\"level\":20,"
                      "\"line\":\"telnet\",\"address\":\"192.0.2.7\",\"since\":\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(",\"idleSeconds\":75,\"where\":\"kalderus\",\"console\":\"sam\\u0007\",\"page\":\"\",\"pid\":" +
                      std::to_string(holder_) + "}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"node\":3,\"state\":\"free\",\"name\":\"\",\"record\":0,\"level\":0,\"line\":\"\","
                      "\"address\":\"\",\"since\":null,\"idleSeconds\":null"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"node\":5,\"state\":\"busy\""), std::string::npos) << json;
  EXPECT_EQ(json.find('\x1b'), std::string::npos);

  // kill -9: the record still says on line, the node is free.
  killHolder();
  const std::vector<std::string> after = Lines(who("table"));
  EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()),
            (std::vector<std::string>{"   2  free", "   3  free"}))
      << who("table");
  EXPECT_NE(readFile("RUN/node2.status").find("state=on line"), std::string::npos);
}

// A running node whose record was left by an earlier process of that number (a node killed,
// its number taken again before the new one wrote its record) shows none of the old caller.
TEST_F(WhoTest, ARecordOfAnotherProcessIsNotShownForARunningNode) {
  ASSERT_NO_FATAL_FAILURE(holdNodes());
  struct Case {
    const char* name;
    std::string record;
  } kCases[] = {
      {"its writer gone", "node=2\npid=" + std::to_string(DeadPid()) + "\nstate=on line\nname=Old Olga\nend\n"},
      {"another node's", "node=4\npid=" + std::to_string(holder_) + "\nstate=on line\nname=Old Olga\nend\n"},
      {"cut short", "node=2\npid=" + std::to_string(holder_) + "\nstate=on line\nname=Old Olga\n"},
  };
  for (const Case& c : kCases) {
    writeFile("RUN/node2.status", c.record);
    const std::string json = who("json");
    EXPECT_NE(json.find("{\"node\":2,\"state\":\"busy\",\"name\":\"\""), std::string::npos) << c.name << "\n" << json;
    EXPECT_EQ(who("table").find("Old Olga"), std::string::npos) << c.name;
  }
}

TEST_F(WhoTest, NoBbsIsOneLineAndExitOne) {
  std::string out, err;
  EXPECT_EQ(bbshost::RunWho(dir + "nothing-here", "table", kNow, out, err), 1);
  EXPECT_EQ(out, "");
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_NE(err.find("no BBS"), std::string::npos) << err;
}

TEST_F(WhoTest, NoNodesIsAHeaderAloneOrAnEmptyList) {
  EXPECT_EQ(Lines(who("table")).size(), 1u);
  EXPECT_EQ(who("json"), "{\"nodes\":[]}\n");
}

// A caller's name with CP437 letters that are C1 controls to an 8-bit terminal: escaped
// outside a UTF-8 locale, its letters in one, whatever the BBS's CharSet.
TEST_F(WhoTest, C1BytesOfANameNeverReachAnEightBitTerminal) {
  ASSERT_NO_FATAL_FAILURE(holdNodes());
  writeFile("RUN/node2.status", "node=2\npid=" + std::to_string(holder_) +
                                    "\nstate=on line\nname=Caf\\x82 \\x9b2J\nrecord=3\nlevel=20\nline=telnet\nsince=" +
                                    std::to_string(kNow - 60) + "\nend\n");
  struct Case {
    const char* locale;
    const char* charSet;
    const char* name;
  } kCases[] = {
      {"C.UTF-8", "CP437", "Caf\u00e9 \u00a22J"},
      {"C", "UTF8", "Caf\\x82 \\x9b2J"},
  };
  for (const Case& c : kCases) {
    ScopedLocale locale(c.locale);
    writeFile("BBSHOST.CFG", std::string("SysopName Sam Sysop\nCharSet ") + c.charSet + "\n");
    const std::string table = who("table");
    EXPECT_NE(table.find(c.name), std::string::npos) << c.locale << "\n" << table;
    if (std::string(c.locale) == "C") {
      for (unsigned char b : table) EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << c.locale << ": byte " << +b;
    }
  }
}

}  // namespace
