#include "bbshost/term/terminal_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/avatar_decoder.h"

namespace bbshost {
namespace {

// An AVATAR caller whose line records each send, on a clock the test sets.
struct Line {
  explicit Line(TerminalKind kind = TerminalKind::Avt0)
      : output(kind, false, [this](std::string_view b) { sends.emplace_back(b), decoder.feed(b); },
               [this] { return nowMs; }) {}

  // Whether the terminal shows the model's caller rows and cursor.
  bool showsModel() const {
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) {
        if (r == 24 && c == 80) continue;
        const Cell& m = model.at(c, r);
        const auto& cell = decoder.at(c, r);
        const bool blank = m.ch == ' ';
        if (cell.glyph != m.ch || (blank ? (cell.attr & 0x70) != (m.attr & 0x70) : cell.attr != m.attr)) return false;
      }
    return decoder.column() == model.column() && decoder.row() == model.row();
  }
  void write(int column, int row, const std::string& text) {
    model.gotoXY(column, row);
    for (char ch : text) model.put(static_cast<uint8_t>(ch));
  }

  int64_t nowMs = 1000;
  std::vector<std::string> sends;
  bbshost_test::AvatarDecoder decoder{false};
  ScreenModel model;
  TerminalOutput output;
};

TEST(TerminalOutputTest, DeferredUnlessForced) {
  struct Case {
    const char* name;
    int64_t afterMs;  // since the last send
    bool force;
    bool sends;
  } const kCases[] = {
      {"at once, not forced", 0, false, false},
      {"within the interval", TerminalOutput::kIntervalMs - 1, false, false},
      {"at the interval", TerminalOutput::kIntervalMs, false, true},
      {"long after", 60000, false, true},
      {"at once, forced", 0, true, true},
      {"within the interval, forced", 10, true, true},
  };
  for (const Case& c : kCases) {
    Line line;
    line.output.update(line.model, 0, false);  // the first update repaints at once
    ASSERT_EQ(line.sends.size(), 1u) << c.name;
    line.write(10, 10, "counter 1");
    line.nowMs += c.afterMs;
    line.output.update(line.model, 0, c.force);
    EXPECT_EQ(line.sends.size(), c.sends ? 2u : 1u) << c.name;
    EXPECT_EQ(line.showsModel(), c.sends) << c.name;
    // Held back is not lost: the wait for a key sends it.
    line.output.update(line.model, 0, true);
    EXPECT_TRUE(line.showsModel()) << c.name;
  }
}

TEST(TerminalOutputTest, AFastCounterIsSentAtMostEveryInterval) {
  Line line;
  line.output.update(line.model, 0, true);
  const size_t before = line.sends.size();
  for (int n = 0; n < 1000; ++n) {  // a record every millisecond for a second
    line.write(1, 5, "record " + std::to_string(n));
    line.output.update(line.model, 0, false);
    ++line.nowMs;
  }
  EXPECT_LE(line.sends.size() - before, static_cast<size_t>(1000 / TerminalOutput::kIntervalMs));
  EXPECT_GE(line.sends.size() - before, static_cast<size_t>(1000 / TerminalOutput::kIntervalMs - 1));
  line.output.update(line.model, 0, true);
  EXPECT_TRUE(line.showsModel());
}

TEST(TerminalOutputTest, NothingToSendSendsNothing) {
  Line line;
  line.write(1, 1, "menu");
  line.output.update(line.model, 0, true);
  const size_t before = line.sends.size();
  line.nowMs += 100;
  line.output.update(line.model, 0, true);
  line.model.setStatusLine("Sysop: Alt-V validate", 0x70);
  line.output.update(line.model, 0, true);
  EXPECT_EQ(line.sends.size(), before);
}

TEST(TerminalOutputTest, BellsFollowTheirScreen) {
  Line line;
  line.output.update(line.model, 0, true);
  line.write(1, 3, "Time is almost up");
  line.output.update(line.model, 2, true);
  ASSERT_EQ(line.sends.size(), 2u);
  const std::string& sent = line.sends.back();
  EXPECT_EQ(sent.substr(sent.size() - 2), "\x07\x07");
  bbshost_test::AvatarDecoder screenOnly(false);  // the text, then the bells
  screenOnly.feed(std::string_view(sent).substr(0, sent.size() - 2));
  EXPECT_EQ(screenOnly.bells(), 0);
  EXPECT_TRUE(screenOnly.idle());
  EXPECT_EQ(line.decoder.bells(), 2);
  EXPECT_TRUE(line.showsModel());

  line.output.update(line.model, 3, true);  // a bell alone still goes out
  EXPECT_EQ(line.sends.back(), "\x07");
  line.output.update(line.model, 3, true);
  EXPECT_EQ(line.decoder.bells(), 3);
}

TEST(TerminalOutputTest, BellsRungBeforeTheLineAreNotSent) {
  Line line;
  line.output.skipBells(5);
  line.output.update(line.model, 5, true);
  line.output.update(line.model, 6, true);
  EXPECT_EQ(line.decoder.bells(), 1);
}

TEST(TerminalOutputTest, InvalidateRepaintsWhole) {
  Line line;
  line.write(1, 2, "first screen");
  line.output.update(line.model, 0, true);
  line.decoder.feed("\x0cgarbage a file transfer left");
  line.output.invalidate();
  line.output.update(line.model, 0, true);
  EXPECT_TRUE(line.showsModel());
  EXPECT_EQ(line.output.bytesSent(), line.sends[0].size() + line.sends[1].size());
}

}  // namespace
}  // namespace bbshost
