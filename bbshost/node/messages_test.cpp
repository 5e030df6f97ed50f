/*
 * Drives MessageService with typed keys and direct calls, then checks what is left behind: MsgTmp,
 * the text in memory, the screen, the log and the JAM base. The service keeps its own copy of the
 * text beside the file, so many tests compare both, or change the file between two calls to see
 * the copy win. Calls that may wait for the caller or end the session go through run, which gives
 * false when the typed keys run out before the editor is left.
 */
#include "bbshost/node/messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbshost/store/jam.h"
#include "tests/harness.h"
#include "tests/small_disk.h"

namespace {

class MessagesTest : public ModuleTest {
 protected:
  MessagesTest() {
    areas.define(1, "Sysop mail", dir + "SYSOP");
    // A valid, defined area whose directory does not exist: posting there gets past the area
    // lookup and fails at the base.
    areas.define(7, "Nowhere", dir + "no/such/dir/BASE");
  }
  // Must stay declared before messages, which holds a reference to it. Areas that a test defines
  // later are therefore seen by the service as well.
  bbshost::MessageAreas areas;
  bbshost::MessageService messages{node, node.logSink(), node.clock(), dir, areas};
};

TEST_F(MessagesTest, EditorSavesTheLinesToMsgTmp) {
  keys("line one\rline two\r/S\r");
  ASSERT_TRUE(run([&] { messages.messageEditor(); }));
  EXPECT_EQ(readFile("MsgTmp"), "line one\rline two\r");
  EXPECT_EQ(messages.text(), "line one\rline two\r");
  EXPECT_NE(row(1).find("/S"), std::string::npos) << screenDump();
  EXPECT_NE(row(1).find("/A"), std::string::npos) << screenDump();
  EXPECT_EQ(row(4), "  1: line one");
  EXPECT_EQ(row(5), "  2: line two");
  EXPECT_EQ(row(6), "  3: /S");
  EXPECT_EQ(row(7), "Message saved.");
}

TEST_F(MessagesTest, LeavingWithoutSavingLeavesNoMsgTmp) {
  struct Case {
    const char* name;
    const char* typed;
  } cases[] = {
      {"abort", "some text\r/A\r"},
      {"abort in lower case, blanks around", "some text\r  /a \r"},
      {"save of nothing", "/S\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that a missing file afterwards proves the editor removed it,
    // not merely that it wrote none.
    writeFile("MsgTmp", "a text from an earlier editor\r");
    keys(c.typed);
    ASSERT_TRUE(run([&] { messages.messageEditor(); }));
    EXPECT_FALSE(fileExists("MsgTmp"));
    EXPECT_EQ(messages.text(), "");
  }
}

TEST_F(MessagesTest, EditorKeepsLinesAndTheirNumberBounded) {
  // 80 characters against kMaxLineLength of 72: the last 8 are dropped, not carried to a next
  // line, so the /s still stands alone.
  std::string typed = std::string(80, 'w') + "\r/s\r";  // lower case saves too
  keys(typed);
  ASSERT_TRUE(run([&] { messages.messageEditor(); }));
  EXPECT_EQ(readFile("MsgTmp"), std::string(72, 'w') + "\r");

  typed.clear();
  // Two lines more than kMaxLines: l201 and l202 must not reach the text.
  for (int i = 1; i <= 202; ++i) typed += "l" + std::to_string(i) + "\r";
  keys(typed + "/S\r");
  ASSERT_TRUE(run([&] { messages.messageEditor(); }));
  std::string expected;
  for (int i = 1; i <= 200; ++i) expected += "l" + std::to_string(i) + "\r";
  EXPECT_EQ(readFile("MsgTmp"), expected);
  EXPECT_NE(screenDump().find("The message is full"), std::string::npos) << screenDump();
}

TEST_F(MessagesTest, EditorGivesUpWhenTheLineIsGone) {
  writeFile("MsgTmp", "stale\r");
  // No /S or /A follows, so the session ends inside the editor. The half text must not pass for a
  // saved one, nor may the stale file.
  keys("half a message\r");
  EXPECT_FALSE(run([&] { messages.messageEditor(); }));
  EXPECT_FALSE(fileExists("MsgTmp"));
}

TEST_F(MessagesTest, StartAndAppendComposeMsgTmp) {
  ASSERT_TRUE(run([&] {
    messages.messageTextStart("Hello John!\r\n\r\n");
    messages.messageTextAppend("line\n");
    // Bytes are added as they come: no line end is supplied or converted.
    messages.messageTextAppend("\r");
  }));
  EXPECT_EQ(readFile("MsgTmp"), "Hello John!\r\n\r\nline\n\r");
  EXPECT_EQ(messages.text(), "Hello John!\r\n\r\nline\n\r");

  // Start begins anew; append after the editor adds to what was saved.
  ASSERT_TRUE(run([&] { messages.messageTextStart("x"); }));
  EXPECT_EQ(readFile("MsgTmp"), "x");
  keys("typed\r/S\r");
  ASSERT_TRUE(run([&] {
    messages.messageEditor();
    messages.messageTextAppend("\n\r--- tear\n\r");
  }));
  EXPECT_EQ(readFile("MsgTmp"), "typed\r\n\r--- tear\n\r");
}

// A module may append a long text a line at a time: each append writes what it adds, not the
// text so far again (which made a 2 MB text take most of a minute).
TEST_F(MessagesTest, AppendWritesOnlyWhatItAdds) {
  // 80 bytes a line, so the text is 7 + 500 x 80 = 40007 bytes. Writing it whole at each append
  // would come to 10023507.
  const std::string line = std::string(79, 'x') + "\r";
  constexpr int kLines = 500;
  std::string expected = "Header\r";
  unsigned long long written = 0;
  ASSERT_TRUE(run([&] {
    messages.messageTextStart("Header\r");
    for (int i = 0; i < kLines; ++i) messages.messageTextAppend(line.c_str());
    // The counter runs over all texts of a service; it equals this text's size only because the
    // fixture's service is new.
    written = messages.textBytesWritten();
  }));
  for (int i = 0; i < kLines; ++i) expected += line;
  EXPECT_EQ(readFile("MsgTmp"), expected);
  EXPECT_EQ(written, expected.size()) << "bytes written to MsgTmp for a text of " << expected.size();
  struct stat st {};
  ASSERT_EQ(stat(path("MsgTmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// MsgTmp changed behind the service's back between two appends: the append must not add to a
// file that no longer holds the text, so it writes the text whole (a new MsgTmp owner-only).
TEST_F(MessagesTest, AppendToAMsgTmpNotAsLeftWritesTheTextWhole) {
  // The service knows its file by size, here 6 bytes after "first\r". Each change gives another
  // state: no file, 2 bytes, or 21 bytes.
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> change;
  } cases[] = {
      {"removed", [](const std::string& f) { unlink(f.c_str()); }},
      {"cut", [](const std::string& f) { ASSERT_EQ(truncate(f.c_str(), 2), 0); }},
      {"grown by another writer", [this](const std::string&) { writeFile("MsgTmp", "first\rsomething else\r"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run([&] { messages.messageTextStart("first\r"); }));
    c.change(path("MsgTmp"));
    ASSERT_TRUE(run([&] { messages.messageTextAppend("second\r"); }));
    EXPECT_EQ(readFile("MsgTmp"), "first\rsecond\r");
    struct stat st {};
    ASSERT_EQ(stat(path("MsgTmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// A write that fails is reported, and neither the fast path nor the retry leaves a text that
// passes for whole: once there is room again the next append writes all of it.
TEST_F(MessagesTest, FailedAppendIsReportedAndTheNextWritesTheTextWhole) {
  std::vector<std::string> logged;
  // A second service on the same directory, whose log lines are collected here so that the test
  // can count and compare them.
  bbshost::MessageService own(
      node, [&](int, const std::string& text) { logged.push_back(text); }, clock, dir, areas);
  const std::string start(100, 's');
  const std::string big = std::string(200, 'b') + "\r";
  ASSERT_TRUE(run([&] {
    own.messageTextStart(start.c_str());
    {
      // The limit is 150 bytes. The 201 added to the first 100 need 301, so neither the append nor
      // a rewrite of the whole text can fit. The block ends the limit before the next append.
      FileSizeLimit limit(start.size() + 50);
      own.messageTextAppend(big.c_str());
    }
    own.messageTextAppend("end\r");
  }));
  // Two attempts fail, but only one line is logged.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "cannot write the message text to " + path("MsgTmp") + ": " + std::strerror(EFBIG));
  // The refused part stayed in memory, so the small append writes all 100 + 201 + 4 bytes.
  EXPECT_EQ(readFile("MsgTmp"), start + big + "end\r");

  // Through a link it is refused, and said so; the link's target is left alone.
  logged.clear();
  writeFile("target", "untouched");
  ASSERT_TRUE(run([&] { own.messageTextStart("first\r"); }));
  // The file is swapped for a link after the start, so it is the append that meets it. The refusal
  // does not end the session: run still gives true.
  unlink(path("MsgTmp").c_str());
  ASSERT_EQ(symlink(path("target").c_str(), path("MsgTmp").c_str()), 0);
  ASSERT_TRUE(run([&] { own.messageTextAppend("second\r"); }));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("symbolic link"), std::string::npos) << logged[0];
  EXPECT_EQ(readFile("target"), "untouched");
}

TEST_F(MessagesTest, AreaRecordHoldsTheNameFromByteTwo) {
  // Longer than the field: 300 bytes less 2 for the number and 1 for the terminator leave 297
  // characters.
  areas.define(200, std::string(400, 'N'), dir + "LONG");
  struct Case {
    int area;
    int defined;
    std::string name;
  } cases[] = {
      {1, 1, "Sysop mail"}, {200, 1, std::string(297, 'N')}, {2, 0, ""}, {0, 0, ""}, {201, 0, ""}, {-1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    // Eight spare bytes behind the record keep the 0xEE fill, which shows a write past its end.
    unsigned char record[HOST_AREA_RECORD_SIZE + 8];
    std::memset(record, 0xEE, sizeof record);
    int result = messages.getMessageArea(c.area, record);
    EXPECT_EQ(result != 0, c.defined != 0);
    // This holds for undefined areas too: the record is zeroed even when the result is 0, or the
    // fill would show up as a name.
    EXPECT_EQ(reinterpret_cast<const char*>(record + HOST_AREA_NAME_OFFSET), c.name);
    EXPECT_EQ(record[HOST_AREA_RECORD_SIZE], 0xEE) << "written past the record";
    if (c.defined) {
      EXPECT_EQ(record[0] | record[1] << 8, c.area);
    }
  }
  EXPECT_FALSE(areas.define(201, "too high", dir + "X"));
  EXPECT_FALSE(areas.define(0, "too low", dir + "X"));
}

TEST_F(MessagesTest, PostWritesTheComposedTextAndNumbersFromOne) {
  keys("Welcome to the board.\r/S\r");
  int first = 0, second = 0;
  ASSERT_TRUE(run([&] {
    messages.messageEditor();
    messages.messageTextAppend("\n\r--- tear\n\r");
    first = messages.postMessage("Sysop Sam", "John Doe", "Hello", 1, 1);
    // The first post finished its text, so a new one is started; the second message must hold
    // nothing of the first.
    messages.messageTextStart("Second\r");
    second = messages.postMessage("Sysop Sam", "All", "News", 1, 0);
  }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_FALSE(fileExists("MsgTmp")) << "a posted text is done with";

  bbshost::JamReader base(dir + "SYSOP");
  ASSERT_TRUE(base.open());
  bbshost::JamMessage m;
  ASSERT_TRUE(base.read(1, m));
  EXPECT_EQ(m.from, "Sysop Sam");
  EXPECT_EQ(m.to, "John Doe");
  EXPECT_EQ(m.subject, "Hello");
  EXPECT_EQ(m.text, "Welcome to the board.\r\n\r--- tear\n\r");
  EXPECT_NE(m.attribute & bbshost::kJamMsgPrivate, 0u);
  // JAM dates hold local time, so the clock's value is converted before it is compared.
  EXPECT_EQ(m.dateWritten, bbshost::JamLocalTime(clock.now()));
  ASSERT_TRUE(base.read(2, m));
  EXPECT_EQ(m.text, "Second\r");
  EXPECT_EQ(m.attribute & bbshost::kJamMsgPrivate, 0u);
}

TEST_F(MessagesTest, FailedPostKeepsTheTextAndSaysWhy) {
  struct Case {
    const char* name;
    // Area 3 is in range but not defined, 201 is out of range, and 7 is defined but its base
    // cannot be created.
    int area;
  } cases[] = {{"undefined area", 3}, {"area beyond range", 201}, {"base cannot be written", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log grows from case to case, so each counts from here: one failure adds exactly one
    // line.
    size_t logged = logLines().size();
    int result = 0;
    ASSERT_TRUE(run([&] {
      messages.messageTextStart("keep me\r");
      result = messages.postMessage("Sysop Sam", "John Doe", "Hello", c.area, 0);
    }));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(readFile("MsgTmp"), "keep me\r");
    EXPECT_EQ(messages.text(), "keep me\r");
    ASSERT_EQ(logLines().size(), logged + 1);
    EXPECT_NE(logLines().back().find("area " + std::to_string(c.area)), std::string::npos) << logLines().back();
  }
}

}  // namespace
