#include "bbshost/app/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "bbshost/line/console_link.h"
#include "bbshost/term/screen.h"

namespace {

using bbshost::StatusFields;
using bbshost::StatusLineText;

constexpr int kWhole = bbshost::ScreenModel::kColumns;
constexpr int kBesideHint = kWhole - bbshost::kConsoleHintColumns;  // an attached console's

const std::string kLongName = "Bartholomew Fitzgerald-Worthington";  // 34 of a record's 35
const std::string kSixtyCharacters(60, 'r');                         // the longest page reason

// Every text the host puts on its status line is there whole, on the node's own console and
// beside an attached one's hint, for a short name and a name as long as a record holds, and
// the line fits.
TEST(StatusLineTest, EveryMessageIsShownWholeInTheColumnsThereAre) {
  struct Case {
    const char* name;
    std::string message;
    bool stats;  // a caller's status (an alert has none)
  } const kCases[] = {
      {"Alt-L", "lock-out: log off to lock", true},
      {"Alt-J", "no shell on this node", true},
      {"Alt-S with a long sysop name", "sysop is " + kLongName, true},
      {"Alt-E", "record 65535", true},
      {"Alt-C in a local call", "no chat: local call", true},
      {"Alt-C", "chat: Esc ends it", true},
      {"a page nobody answered", "page not answered", true},
      {"a page with the longest reason", "PAGE: " + kSixtyCharacters, true},
      {"a failed save", "user record 65535 NOT SAVED: see the log", false},
      {"a failed log-off", "the caller's record NOT SAVED: see the log", false},
  };
  for (const Case& c : kCases) {
    for (const std::string& caller : {std::string("Nina Newcomer"), kLongName}) {
      for (const int width : {kWhole, kBesideHint}) {
        StatusFields fields;
        fields.node = 255;
        fields.name = caller;
        fields.stats = c.stats ? bbshost::StatusStats(65535, 999) : "";
        fields.message = c.message;
        const std::string line = StatusLineText(fields, width);
        EXPECT_LE(line.size(), static_cast<size_t>(width)) << c.name << ", " << caller << ", " << width << ": " << line;
        EXPECT_NE(line.find(c.message), std::string::npos) << c.name << ", " << caller << ", " << width << ": " << line;
      }
    }
  }
}

// With room, everything shows: the name in its column, level and time after it; with less,
// the name is cut, then it is the first thing to go, then level and time.
TEST(StatusLineTest, RoomIsMadeByTheNameFirstThenLevelAndTime) {
  struct Case {
    const char* name;
    std::string message;
    int width;
    std::string expected;
  } const kCases[] = {
      {"no message", "", kWhole, " Node 2  Nina Newcomer             Level 20    Left  58 min"},
      {"a short one", "time +1", kWhole, " Node 2  Nina Newcomer             Level 20    Left  58 min  time +1"},
      {"the name cut", "no chat: local call", kBesideHint,
       " Node 2  Nina Newcom Level 20    Left  58 min  no chat: local call"},
      {"the name left out", "lock-out: log off to lock", kBesideHint,
       " Node 2  Level 20    Left  58 min  lock-out: log off to lock"},
      {"level and time left out", "sysop is " + kLongName, kBesideHint, " Node 2  Nina Newcome  sysop is " + kLongName},
      {"only the page", "PAGE: " + kSixtyCharacters, kBesideHint, "PAGE: " + kSixtyCharacters},
  };
  for (const Case& c : kCases) {
    StatusFields fields;
    fields.node = 2;
    fields.name = "Nina Newcomer";
    fields.stats = bbshost::StatusStats(20, 58);
    fields.message = c.message;
    EXPECT_EQ(StatusLineText(fields, c.width), c.expected) << c.name;
  }
  StatusFields waiting;
  waiting.node = 3;
  waiting.message = "waiting for a caller";
  EXPECT_EQ(StatusLineText(waiting, kWhole), " Node 3  waiting for a caller");
  EXPECT_EQ(bbshost::StatusStats(10, -1), "Level 10    Left no limit");
}

// F1's pages name every operator key, Alt-V among them, and each fits beside the hint.
TEST(StatusLineTest, TheKeyPagesNameEveryOperatorKeyAndFit) {
  std::string all;
  for (int page = 1; page <= bbshost::kKeyPages; ++page) {
    const std::string text = bbshost::KeyPageText(page);
    EXPECT_LE(text.size(), static_cast<size_t>(kBesideHint)) << page << ": " << text;
    all += text;
  }
  for (const char* key : {"Alt-V validate", "Alt-C chat", "Alt-E edit", "Alt-S sysop", "Alt-L lock", "\x18\x19 time",
                          "\x1B\x1A level", "F1 more", "F1 status"})
    EXPECT_NE(all.find(key), std::string::npos) << key;
}

}  // namespace
