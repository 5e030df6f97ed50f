#include "bbshost/line/stdio_caller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/harness.h"

namespace {

class StdioCallerTest : public ModuleTest {};

// The refusal box KALDERUS shows a caller whose terminal it cannot use, sent to callers of
// each kind their record asks for.
TEST_F(StdioCallerTest, EveryScreenGoesOutInTheKindTheRecordAsksFor) {
  struct Case {
    const char* name;
    uint32_t attributes;
    bool controls;  // ESC or AVATAR's ^V expected
  } const kCases[] = {
      {"neither ANSI nor AVATAR", 0, false},
      {"neither, other bits set", USER_ATTR_HIDDEN | USER_ATTR_MORE_PROMPT, false},
      {"ANSI", USER_ATTR_ANSI, true},
      {"AVATAR", USER_AVATAR_AVT0 | USER_ATTR_ANSI, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    node.vars().user.attributes = c.attributes;
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    {
      bbshost::StdioCaller caller(bbshost::TerminalKindOf(node.vars().user.attributes), true, node.bells(),
                                  node.logSink(), in[0], out[1]);
      node.putString("\x0C");
      node.gotoXY(20, 10);
      node.printText("\x05\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
      node.gotoXY(20, 11);
      node.printText("\x05\xB3\x11 ANSI \x05\xB3");
      node.gotoXY(20, 12);
      node.printText("\x05\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
      node.gotoXY(1, 24);
      caller.flush(node.screen(), node.bells(), true);
    }
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);

    const bool controls = bytes.find('\x1B') != std::string::npos || bytes.find('\x16') != std::string::npos;
    EXPECT_EQ(controls, c.controls) << bytes;
    if (!c.controls) {
      // The box's rows follow each other as rows 10 to 12 of the page, at column 20.
      const std::string box = std::string(19, ' ') + "┌──────┐\r\n" + std::string(19, ' ') + "│ ANSI │\r\n" +
                              std::string(19, ' ') + "└──────┘\r\n\r\n";
      EXPECT_NE(bytes.find(box), std::string::npos) << bytes;
    }
  }
}

// A module's long loop polls for its abort key at every record: the line looks at its input
// once per tick, yet keys already there come out poll after poll, and a key typed after an
// empty look is seen once the tick has moved on.
TEST_F(StdioCallerTest, PollsSeeEveryKeyWithoutLookingAtTheLineEachTime) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  {
    bbshost::StdioCaller caller(bbshost::TerminalKind::Ansi, true, 0, node.logSink(), in[0], out[1]);
    // Typed one by one while the module polls: a look that found a key is followed by another.
    std::string got;
    for (char c : std::string("abc")) {
      ASSERT_EQ(write(in[1], &c, 1), 1);
      got += static_cast<char>(caller.pollKey());
    }
    EXPECT_EQ(got, "abc");

    EXPECT_EQ(caller.pollKey(), 0);  // an empty look
    const int64_t quiet = bbshost::PollPace::Tick();
    ASSERT_EQ(write(in[1], "x", 1), 1);
    int key = 0;
    for (int spins = 0; spins < 10'000'000 && key == 0; ++spins) {
      key = caller.pollKey();
      if (key == 0 && bbshost::PollPace::Tick() - quiet > 100) break;  // far beyond a tick
    }
    EXPECT_EQ(key, 'x');
  }
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

}  // namespace
