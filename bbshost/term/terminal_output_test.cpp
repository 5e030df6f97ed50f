#include "bbshost/term/terminal_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/avatar_decoder.h"

namespace bbshost {
namespace {

// Whether the terminal shows the model's caller rows and cursor.
bool Shows(const bbshost_test::AvatarDecoder& decoder, const ScreenModel& model) {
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

// An AVATAR caller whose line records each send, on a clock the test sets.
struct Line {
  explicit Line(TerminalKind kind = TerminalKind::Avt0)
      : output(
            kind, false, [this](std::string_view b) { sends.emplace_back(b), decoder.feed(b); },
            [this] { return nowMs; }) {}

  bool showsModel() const { return Shows(decoder, model); }
  // Whether the terminal shows the model and has rung every bell.
  bool upToDate() const { return showsModel() && decoder.bells() == bells; }
  void write(int column, int row, const std::string& text) {
    model.gotoXY(column, row);
    for (char ch : text) model.put(static_cast<uint8_t>(ch));
  }
  void update(bool force) { output.update(model, bells, force); }

  int64_t nowMs = 1000;
  int bells = 0;
  std::vector<std::string> sends;
  bbshost_test::AvatarDecoder decoder{false};
  ScreenModel model;
  TerminalOutput output;
};

// What the node may do to the screen between two updates; each has to go out.
struct Change {
  const char* name;
  void (*apply)(Line&);
};
const Change kChanges[] = {
    {"text", [](Line& l) { l.write(10, 10, "counter 1"); }},
    {"the cursor alone", [](Line& l) { l.model.gotoXY(40, 20); }},
    {"a bell", [](Line& l) { ++l.bells; }},
};

TEST(TerminalOutputTest, DeferredUnlessForced) {
  struct Case {
    const char* name;
    int64_t afterMs;  // since the update that first found the change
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
  for (const Change& change : kChanges)
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(change.name) + ", " + c.name);
      Line line;
      line.output.update(line.model, 0, false);  // even the first screen waits
      EXPECT_TRUE(line.sends.empty());
      line.output.update(line.model, 0, true);
      ASSERT_EQ(line.sends.size(), 1u);
      line.nowMs += 10000;  // the caller takes a while over the next key
      change.apply(line);
      line.update(false);
      line.nowMs += c.afterMs;
      line.update(c.force);
      EXPECT_EQ(line.sends.size(), c.sends ? 2u : 1u);
      EXPECT_EQ(line.upToDate(), c.sends);
      // Held back is not lost: the wait for a key sends it.
      line.update(true);
      EXPECT_TRUE(line.upToDate());
      EXPECT_EQ(line.sends.size(), 2u);
    }
}

TEST(TerminalOutputTest, AKeysScreenGoesOutInOneWrite) {
  // After a pause, a key's screen is drawn in parts, each part's output put off, and then the
  // node waits for the next key.
  Line line;
  line.write(1, 1, "Record 1 of 20");
  line.output.update(line.model, 0, true);
  ASSERT_EQ(line.sends.size(), 1u);
  line.nowMs += 5000;
  line.write(11, 1, "2");
  line.update(false);
  ++line.nowMs;
  line.write(1, 3, "Name: Bob Smith");
  line.update(false);
  line.write(1, 4, "City: Leeds");
  line.model.gotoXY(7, 3);
  line.update(true);
  EXPECT_EQ(line.sends.size(), 2u);
  EXPECT_TRUE(line.showsModel());
}

TEST(TerminalOutputTest, TheIntervalCountsFromTheFirstChangeNotSent) {
  Line line;
  line.output.update(line.model, 0, true);
  line.nowMs += 100;
  line.update(false);  // nothing new: no interval starts
  line.nowMs += 100;
  line.write(1, 5, "first change");
  line.update(false);
  line.nowMs += TerminalOutput::kIntervalMs / 2;
  line.write(1, 6, "second change");
  line.update(false);
  line.nowMs += TerminalOutput::kIntervalMs / 2 - 1;
  line.update(false);
  EXPECT_EQ(line.sends.size(), 1u) << "sent before the first change was an interval old";
  ++line.nowMs;
  line.update(false);
  EXPECT_EQ(line.sends.size(), 2u) << "the first change waits past the interval";
  EXPECT_TRUE(line.showsModel());
}

TEST(TerminalOutputTest, AFastCounterIsSentAtMostEveryInterval) {
  Line line;
  line.output.update(line.model, 0, true);
  const size_t before = line.sends.size();
  std::vector<int64_t> sentAt;
  int64_t oldestUnsent = -1;        // when the oldest change not yet on the line was made
  for (int n = 0; n < 1000; ++n) {  // a record every millisecond for a second
    if (oldestUnsent < 0) oldestUnsent = line.nowMs;
    line.write(1, 5, "record " + std::to_string(n));
    const size_t sends = line.sends.size();
    line.output.update(line.model, 0, false);
    if (line.sends.size() > sends) {
      EXPECT_TRUE(line.showsModel());
      EXPECT_LE(line.nowMs - oldestUnsent, TerminalOutput::kIntervalMs) << "record " << n << " waited too long";
      sentAt.push_back(line.nowMs);
      oldestUnsent = -1;
    }
    ++line.nowMs;
  }
  for (size_t i = 1; i < sentAt.size(); ++i) EXPECT_GE(sentAt[i] - sentAt[i - 1], TerminalOutput::kIntervalMs);
  EXPECT_LE(line.sends.size() - before, static_cast<size_t>(1000 / TerminalOutput::kIntervalMs));
  EXPECT_GE(line.sends.size() - before, static_cast<size_t>(1000 / TerminalOutput::kIntervalMs - 1));
  line.output.update(line.model, 0, true);
  EXPECT_TRUE(line.showsModel());
}

TEST(TerminalOutputTest, TwoOutputsOfOneModelEachSendEveryChange) {
  // The caller's line and another terminal following the same screen model.
  Line line;
  std::vector<std::string> otherSends;
  bbshost_test::AvatarDecoder other(false);
  TerminalOutput otherOutput(
      TerminalKind::Avt0, false, [&](std::string_view b) { otherSends.emplace_back(b), other.feed(b); },
      [&] { return line.nowMs; });
  line.write(1, 1, "menu");
  line.output.update(line.model, 0, true);
  otherOutput.update(line.model, 0, true);
  for (int n = 0; n < 3; ++n) {
    line.write(1, 10 + n, "change " + std::to_string(n));
    // Each in turn sends first.
    if (n % 2) {
      line.output.update(line.model, 0, true);
      otherOutput.update(line.model, 0, true);
    } else {
      otherOutput.update(line.model, 0, true);
      line.output.update(line.model, 0, true);
    }
    EXPECT_TRUE(line.showsModel()) << "change " << n;
    EXPECT_TRUE(Shows(other, line.model)) << "change " << n;
  }
  EXPECT_EQ(line.sends.size(), 4u);
  EXPECT_EQ(otherSends.size(), 4u);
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
