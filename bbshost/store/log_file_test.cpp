#include "bbshost/store/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bbshost/store/posix_file.h"
#include "tests/hang_guard.h"

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bbshost-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir;
  bbshost::FakeClock clock{1798000000};
};

// A log that is a FIFO (with or without a reader at its other end) or a directory is not
// written: the entry is lost and said on standard error, and nothing waits, so that a node
// and the listener go on serving and stop on SIGTERM.
TEST_F(LogFileTest, WhatIsNoRegularFileIsNotWrittenAndNothingWaits) {
  HangGuard guard("a log line into a FIFO");
  struct Case {
    const char* name;
    bool fifo;
    bool reader;
  } kCases[] = {
      {"a FIFO nobody reads", true, false},
      {"a FIFO with a reader that does not read", true, true},
      {"a directory", false, false},
  };
  for (const Case& c : kCases) {
    const std::string path = dir + "bbshost.log";
    rmdir(path.c_str());
    std::remove(path.c_str());
    ASSERT_EQ(c.fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0) << c.name;
    bbshost::Fd reader;
    if (c.reader) reader = bbshost::Fd(open(path.c_str(), O_RDONLY | O_NONBLOCK));
    bbshost::LogFile log(path, clock);
    // Many lines: more than a pipe holds, had they been written into it.
    for (int i = 0; i < 2000; ++i) log.write(0, std::string(100, 'x'));
    if (c.reader) {
      char byte;
      EXPECT_EQ(read(reader.get(), &byte, 1), 0) << c.name << ": nothing went into the FIFO";
    }
  }
  // A regular file beside them is written as ever.
  const std::string path = dir + "other.log";
  bbshost::LogFile(path, clock).write(0, "one line");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" one line\n"), std::string::npos) << text.str();
}

}  // namespace
