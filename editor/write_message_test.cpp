/*
 * Drives the dialogue on a test node with queued keys, then checks the screen by row and colour
 * and the message base by reading it back. Settings, editor state and the user list are rebuilt
 * for each test, with the operator as record 0 and the recipient as record 1. Keys are queued
 * before the run in the order the prompts take them: subject and Enter, the private answer, the
 * text with its closing command, and an Enter for the last wait. If they run out early, the run
 * returns false.
 */
#include "editor/write_message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/store/jam.h"
#include "common/settings.h"
#include "tests/harness.h"

namespace {

constexpr char kTearLine[] = "\n\r--- KALDERUS Version 1.30B-WRLD3\n\r";
constexpr char kRecipient[] = "Jan de Vries";
constexpr char kPressEnter[] = "Press [ENTER] to continue.";

// Counts the characters from 32 to 127 and puts half of the remaining columns in front, rounded
// down: the 26 characters of kPressEnter get 27 blanks.
std::string Centred(const std::string& text) {
  const auto visible = std::count_if(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u <= 127;
  });
  return std::string(static_cast<size_t>((80 - visible) / 2), ' ') + text;
}

// A subject of exactly 65 characters that is not one letter repeated, so a cut shows.
std::string Subject65() {
  std::string s;
  // Two alphabets and then A to M make 65, so a subject cut one short would end in L.
  for (int i = 0; s.size() < 65; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

class WriteMessageTest : public ModuleTest {
 protected:
  void SetUp() override {
    // These globals outlive a test; without the reset, the area number 7 set by one test would
    // reach the next.
    gSettings = Settings{};
    gUserEditor = UserEditor{};
    std::vector<UserRecord> list = {makeUser("Sysop Sam"), makeUser(kRecipient), makeUser("Someone Else")};
    list[0].level = 1000;
    writeUsers(list);
    // The node is logged on as record 0, which is why posted messages are expected from Sysop Sam.
    node.vars().userRecordNumber = 0;
    node.vars().user = list[0];
  }

  // Writes to the user of record 1; false when the keys ran out first.
  bool write(int record = 1) {
    return run([&] {
      gUserEditor.load(record);
      writeMessage(gUserEditor);
    });
  }

  std::string base() const { return path("MSGS/SYSOP"); }

  // Every message in the base, in order; empty when there is no base.
  std::vector<bbshost::JamMessage> posted() const {
    std::vector<bbshost::JamMessage> found;
    bbshost::JamReader reader(base());
    if (!reader.open()) return found;
    // Message numbers start at the base's own first number, not at zero; a number that cannot be
    // read is left out.
    const uint32_t first = reader.header().baseMsgNum;
    for (uint32_t n = first; n < first + reader.count(); ++n) {
      bbshost::JamMessage m;
      if (reader.read(n, m)) found.push_back(m);
    }
    return found;
  }
};

TEST_F(WriteMessageTest, DialogueScreenUpToThePrivateQuestion) {
  keys("About your account\r");
  EXPECT_FALSE(write());  // the keys run out at the private question

  EXPECT_EQ(row(1), "Write a message [Sysop messages]");
  EXPECT_EQ(row(2), std::string(15, '\xC4'));
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), std::string("Write to : ") + kRecipient);
  EXPECT_EQ(row(6), "Subject  : About your account");
  // The prompt is printed with a blank after it, which row() does not return.
  EXPECT_EQ(row(8), "private message? [y/N]");
  // Columns follow from the text lengths: "Write a message " takes 16, so the bracket is at 17 and
  // the area name at 18; its 14 characters end at 31, which puts the closing bracket at 32.
  struct Cell {
    const char* what;
    int column, row, colour;
  } kCells[] = {
      {"Write a message", 1, 1, 7}, {"[ of the area", 17, 1, 6}, {"area name", 18, 1, 6},
      {"] of the area", 32, 1, 6},  {"rule", 1, 2, 7},           {"Write to", 1, 4, 6},
      {"user name", 12, 4, 3},      {"Subject", 1, 6, 6},        {"private message?", 1, 8, 6},
      {"[y/N]", 18, 8, 7},
  };
  for (const auto& c : kCells) EXPECT_EQ(colourAt(c.column, c.row), c.colour) << c.what;
  EXPECT_TRUE(posted().empty());
}

TEST_F(WriteMessageTest, PostedMessageReadsBackWithTheTearLine) {
  struct Case {
    const char* name;
    std::string typedSubject;
    std::string privateKey;
    std::string subject;
    bool isPrivate;
  } kCases[] = {
      {"65 characters, Enter gives public", Subject65(), "\r", Subject65(), false},
      {"N gives public", "Hello", "N", "Hello", false},
      {"Y gives private", "Your new level", "Y", "Your new level", true},
      {"typing past 65 characters", Subject65() + "XYZ", "y", Subject65(), true},
  };
  // The cases post into the same base, so each must add exactly one message to those already
  // there.
  size_t before = 0;
  for (const auto& c : kCases) {
    // The private question takes a single key with no Enter after it. /S and its Enter save the
    // text, and the last Enter answers the closing wait.
    keys(c.typedSubject + "\r" + c.privateKey + "First line\rSecond line\r/S\r\r");
    ASSERT_TRUE(write()) << c.name;
    const std::vector<bbshost::JamMessage> messages = posted();
    ASSERT_EQ(messages.size(), before + 1) << c.name;
    before = messages.size();
    const bbshost::JamMessage& m = messages.back();
    EXPECT_EQ(m.from, "Sysop Sam") << c.name;
    EXPECT_EQ(m.to, kRecipient) << c.name;
    EXPECT_EQ(m.subject, c.subject) << c.name;
    EXPECT_EQ((m.attribute & bbshost::kJamMsgPrivate) != 0, c.isPrivate) << c.name;
    EXPECT_EQ(m.text, std::string("First line\rSecond line\r") + kTearLine) << c.name;

    EXPECT_EQ(row(11), "Saving message...#" + std::to_string(m.number)) << c.name << "\n" << screenDump();
    EXPECT_EQ(colourAt(1, 11), 7) << c.name;
    // "Saving message..." fills columns 1 to 17, so the number sign is at 18.
    EXPECT_EQ(colourAt(18, 11), 3) << c.name;
    EXPECT_EQ(row(13), kPressEnter) << c.name;
    EXPECT_EQ(colourAt(8, 13), 3) << c.name;
    EXPECT_EQ(colourAt(1, 13), 7) << c.name;
  }
}

// The number shown is the host's, not a count of our own.
TEST_F(WriteMessageTest, ShowsTheNumberTheHostGaveTheMessage) {
  // Sixteen messages go straight into the base, bypassing the dialogue, so its post is number 17;
  // a count of the dialogue's own posts would show 1.
  for (int i = 0; i < 16; ++i)
    ASSERT_GT(bbshost::JamWriter(base()).post({"Sysop Sam", "All", "Earlier", "text\r", false, 1798000000}), 0);
  keys("Seventeenth\r\rText\r/S\r\r");
  ASSERT_TRUE(write());
  EXPECT_EQ(row(11), "Saving message...#17") << screenDump();
  bbshost::JamReader reader(base());
  ASSERT_TRUE(reader.open());
  bbshost::JamMessage m;
  ASSERT_TRUE(reader.read(17, m));
  EXPECT_EQ(m.subject, "Seventeenth");
  EXPECT_EQ(m.text, std::string("Text\r") + kTearLine);
}

TEST_F(WriteMessageTest, EditorLeftWithoutSavingPostsNothing) {
  struct Case {
    const char* name;
    std::string editorKeys;
  } kCases[] = {
      {"aborted with text", "Some text\r/A\r"},
      {"aborted at once", "/A\r"},
      {"saved with no text", "/S\r"},
  };
  for (const auto& c : kCases) {
    // The second Enter takes the default answer, public, and the final one is for the closing
    // wait, which comes even when nothing was saved.
    keys("A subject\r\r" + c.editorKeys + "\r");
    ASSERT_TRUE(write()) << c.name;
    EXPECT_TRUE(posted().empty()) << c.name;
    EXPECT_EQ(row(11).find("Saving"), std::string::npos) << c.name << "\n" << screenDump();
    EXPECT_EQ(row(13), kPressEnter) << c.name;
  }
}

TEST_F(WriteMessageTest, EmptySubjectEndsTheDialogue) {
  // The only key queued: a further prompt would run out of input and make write() return false.
  keys("\r");
  ASSERT_TRUE(write());  // no private question, no editor, no press-Enter wait
  EXPECT_EQ(row(6), "Subject  :");
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(row(13), "");
  EXPECT_TRUE(posted().empty());
}

// The area is defined but its base cannot be created: the host refuses the post.
TEST_F(WriteMessageTest, RefusedPostShowsError) {
  areas.define(1, "Sysop messages", path("NO-SUCH-DIR/SYSOP"));
  keys("Subject\rYText\r/S\r\r");
  ASSERT_TRUE(write());
  EXPECT_EQ(row(11), "Saving message... ERROR!") << screenDump();
  // The error text begins with a blank at column 18, so its first letter is at 19.
  EXPECT_EQ(colourAt(19, 11), 0x11);
  EXPECT_EQ(row(13), kPressEnter);
  EXPECT_TRUE(posted().empty());
}

TEST_F(WriteMessageTest, UndefinedAreaIsReportedOverTheScreenAsItWas) {
  gSettings.SysopMessageArea = 7;
  keys("\r");
  ASSERT_TRUE(run([&] {
    // Filling the rows beforehand lets the checks tell the cleared rows 21 to 24 from rows 1 to
    // 20, which must stay untouched.
    for (int r = 1; r <= 24; ++r) {
      HostGotoXY(1, r);
      HostPrintf("\x06Row %d of the editor", r);
    }
    gUserEditor.load(1);
    writeMessage(gUserEditor);
  }));
  for (int r = 1; r <= 20; ++r) EXPECT_EQ(row(r), "Row " + std::to_string(r) + " of the editor") << r;
  EXPECT_EQ(row(21), "");
  const std::string text = "Area 7 seems to be UNDEFINED! Please correct this!";
  EXPECT_EQ(row(22), Centred(text));
  // The 50 characters of text get 15 blanks, so it starts at column 16, the 7 is at 21 and
  // UNDEFINED begins at 35.
  const int at = static_cast<int>(Centred(text).size() - text.size()) + 1;
  EXPECT_EQ(colourAt(at, 22), 7);          // "Area"
  EXPECT_EQ(colourAt(at + 5, 22), 2);      // "7"
  EXPECT_EQ(colourAt(at + 19, 22), 0x11);  // "UNDEFINED"
  EXPECT_EQ(colourAt(at + 28, 22), 7);     // "!"
  EXPECT_EQ(row(23), Centred(kPressEnter));
  EXPECT_EQ(row(24), "");
  EXPECT_FALSE(fileExists("MsgTmp"));
  EXPECT_TRUE(posted().empty());
}

// A name that fills all 36 bytes is the recipient as it stands, not run on into the password.
TEST_F(WriteMessageTest, NameWithoutTerminatorIsTheWholeRecipient) {
  UserRecord u = makeUser("");
  std::memset(u.name, 'N', sizeof u.name);
  // The logged-on user stays record 0, and the full-length name becomes record 1, the one write()
  // loads by default.
  std::vector<UserRecord> list = {node.vars().user, u};
  writeUsers(list);
  keys("Hi\r\rText\r/S\r\r");
  ASSERT_TRUE(write());
  const std::vector<bbshost::JamMessage> messages = posted();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].to, std::string(36, 'N'));
}

}  // namespace
