/*
 * Runs the title screen with scripted keys and checks both outcomes: the refusal for a terminal
 * without ANSI or AVATAR, and the title with its two boxes. Each outcome is tested twice, once
 * with Enter among the keys and once without, where the wait must last until the line drops. The
 * row with compiler, date and time differs from build to build, so its shape and the place of its
 * parts are checked instead of its text.
 */
#include "editor/title.h"

#include <cctype>
#include <string>

#include "tests/harness.h"

namespace {

std::string Blanks(int n) { return std::string(n, ' '); }

// A row of a box from column 2 to 79 with text from column `at` inside.
std::string Framed(char vertical, const std::string& text = "", int at = 3) {
  // The result is 79 characters long, and at is a screen column, so the text starts at index at -
  // 1.
  std::string r = " " + std::string(1, vertical) + Blanks(76) + vertical;
  return r.replace(at - 1, text.size(), text);
}
std::string Rule(char left, char run, char right) { return " " + std::string(1, left) + std::string(76, run) + right; }

// '9' a digit, '?' a digit or a blank, 'a' a letter, anything else itself.
bool HasShape(const std::string& text, const std::string& shape) {
  // Equal lengths are required first, which also keeps the index valid in both strings below.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // isdigit and isalpha are undefined for negative values, which a plain char above 127 can
    // have.
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    const bool ok = shape[i] == '9'   ? std::isdigit(ch)
                    : shape[i] == '?' ? std::isdigit(ch) || ch == ' '
                    : shape[i] == 'a' ? std::isalpha(ch)
                                      : ch == static_cast<unsigned char>(shape[i]);
    if (!ok) return false;
  }
  return true;
}

class TitleTest : public ModuleTest {};

TEST_F(TitleTest, TerminalWithoutAnsiOrAvatarGetsTheRefusal) {
  struct Case {
    const char* name;
    // 0xFFFF9FFD has every bit but 0x0002, 0x2000 and 0x4000, the three that the title test below
    // accepts one by one. No other bit may count as a full-screen terminal.
    uint32_t attributes;
  } kCases[] = {
      {"no attributes", 0},
      {"every other bit", 0xFFFF9FFD},
  };
  const std::string kLines[] = {
      Rule('\xDA', '\xC4', '\xBF'),
      " \xB3 Due to the graphic nature of a full screen editor, ANSI or AVATAR support  \xB3",
      " \xB3 is required to run the Kalderus Remote User Editor. Press <\xC4\xD9 to continue. \xB3",
      Rule('\xC0', '\xC4', '\xD9'),
  };
  for (const auto& c : kCases) {
    node.vars().user.attributes = c.attributes;
    // A leftover cell below the box, which is gone only if the screen is cleared first.
    node.screen().set(40, 10, bbshost::Cell{'x', 0x07});
    // Three keys that must be ignored, then Enter; the Z after it must not be taken.
    keys("q \x1B\r");
    key('Z');
    bool result = true;
    ASSERT_TRUE(run([&] {
      // The refusal sets no colour of its own, so the colour chosen here has to show up in the
      // box.
      HostSetColor(0x01);
      result = ShowTitleScreen();
    })) << c.name;
    EXPECT_FALSE(result) << c.name;
    EXPECT_FALSE(HasFullScreenTerminal()) << c.name;
    EXPECT_EQ(row(1), "") << c.name;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(row(2 + i).size(), 79u) << c.name << " line " << i + 1;
      EXPECT_EQ(row(2 + i), kLines[i]) << c.name << " line " << i + 1 << "\n" << screenDump();
    }
    EXPECT_EQ(colourAt(2, 2), 1) << c.name;
    EXPECT_EQ(colourAt(40, 4), 1) << c.name;
    for (int r = 6; r <= 24; ++r) EXPECT_EQ(row(r), "") << c.name << " row " << r;
    // The leading line feed puts the box on rows 2 to 5, and the two after its last line lead to
    // row 7.
    EXPECT_EQ(cursor(), std::make_pair(1, 7)) << c.name;
    // The other keys went by; the one after Enter is still to come.
    int next = 0;
    ASSERT_TRUE(run([&] { next = HostGetKey(); })) << c.name;
    EXPECT_EQ(next, 'Z') << c.name;
  }
}

TEST_F(TitleTest, RefusalWaitsForEnter) {
  node.vars().user.attributes = 0;
  // None of these keys is Enter, so the keys run out while the refusal still waits.
  keys("yes");
  EXPECT_FALSE(run([] { ShowTitleScreen(); }));
}

// Each of the three bits is given alone, because any one of them must be enough.
TEST_F(TitleTest, AnsiOrEitherAvatarBitShowsTheTitle) {
  struct Case {
    const char* name;
    uint32_t attributes;
  } kCases[] = {
      {"ANSI only", 0x0002},
      {"AVATAR 0x2000 only", 0x2000},
      {"AVATAR 0x4000 only", 0x4000},
  };
  for (const auto& c : kCases) {
    node.vars().user.attributes = c.attributes;
    node.screen().set(40, 20, bbshost::Cell{'x', 0x07});
    keys("q\r");
    bool result = false;
    ASSERT_TRUE(run([&] { result = ShowTitleScreen(); })) << c.name;
    EXPECT_TRUE(result) << c.name;
    EXPECT_TRUE(HasFullScreenTerminal()) << c.name;
    // The ignored q and the Enter have both been taken from the script.
    EXPECT_TRUE(script.empty()) << c.name;

    EXPECT_EQ(row(7), Rule('\xC9', '\xCD', '\xBB')) << c.name << "\n" << screenDump();
    // "KALDERUS 1.30B-WRLD3": 20 characters, column 31; the line below: 32, column 25.
    EXPECT_EQ(row(8), Framed('\xBA', "KALDERUS 1.30B-WRLD3", 31)) << c.name;
    EXPECT_EQ(row(9), Framed('\xBA', "The Kalderus Remote User Editor.", 25)) << c.name;
    EXPECT_EQ(row(10), Framed('\xBA')) << c.name;
    EXPECT_EQ(row(11), Framed('\xBA')) << c.name;
    EXPECT_EQ(row(12), Rule('\xC8', '\xCD', '\xBC')) << c.name;
    EXPECT_EQ(row(13), "") << c.name;
    EXPECT_EQ(row(14), Rule('\xDA', '\xC4', '\xBF')) << c.name;
    EXPECT_EQ(row(16), Rule('\xC0', '\xC4', '\xD9')) << c.name;
    EXPECT_EQ(colourAt(2, 7), 5) << c.name;
    EXPECT_EQ(colourAt(79, 10), 5) << c.name;
    EXPECT_EQ(colourAt(40, 12), 5) << c.name;
    EXPECT_EQ(colourAt(31, 8), 6) << c.name;
    EXPECT_EQ(colourAt(50, 8), 6) << c.name;
    EXPECT_EQ(colourAt(25, 9), 3) << c.name;
    EXPECT_EQ(colourAt(2, 14), 2) << c.name;
    EXPECT_EQ(colourAt(79, 15), 2) << c.name;
    EXPECT_EQ(colourAt(40, 16), 2) << c.name;

    const std::string line15 = row(15);
    ASSERT_EQ(line15.size(), 79u) << c.name;
    EXPECT_EQ(line15.substr(0, 2), " \xB3") << c.name;
    EXPECT_EQ(line15[78], '\xB3') << c.name;
    // Leaves out the blank and the side in front and the side at the end, so index 0 of this part
    // is column 3.
    const std::string inside = line15.substr(2, 76);
    const size_t first = inside.find_first_not_of(' ');
    const size_t last = inside.find_last_not_of(' ');
    ASSERT_NE(first, std::string::npos) << c.name;
    const std::string text = inside.substr(first, last - first + 1);
    // "Compiled with <compiler> on Mmm dd yyyy at hh:mm:ss."
    const size_t on = text.find(" on ");
    ASSERT_EQ(text.rfind("Compiled with ", 0), 0u) << c.name << ": " << text;
    ASSERT_NE(on, std::string::npos) << c.name << ": " << text;
    EXPECT_TRUE(HasShape(text.substr(on), " on aaa ?9 9999 at 99:99:99.")) << c.name << ": " << text;
    const int column = static_cast<int>(first) + 3;
    // The same centring as on rows 8 and 9: 20 characters give (80 - 20) / 2 + 1 = 31. It is
    // worked out here because the compiler's name changes the length.
    EXPECT_EQ(column, (80 - static_cast<int>(text.size())) / 2 + 1) << c.name;
    // Skips the four characters of " on ".
    const int dateColumn = column + static_cast<int>(on) + 4;
    // The date has 11 characters and " at " has 4.
    const int timeColumn = dateColumn + 15;
    EXPECT_EQ(colourAt(column, 15), 7) << c.name;
    EXPECT_EQ(colourAt(dateColumn, 15), 3) << c.name;
    EXPECT_EQ(colourAt(dateColumn + 10, 15), 3) << c.name;
    EXPECT_EQ(colourAt(dateColumn + 11, 15), 7) << c.name;  // " at "
    EXPECT_EQ(colourAt(timeColumn, 15), 3) << c.name;
    EXPECT_EQ(colourAt(timeColumn + 7, 15), 3) << c.name;
    // The full stop right after the eight characters of the time is back in the line's first
    // colour.
    EXPECT_EQ(colourAt(timeColumn + 8, 15), 7) << c.name;

    for (int r : {1, 6, 17, 20, 21, 22, 24}) EXPECT_EQ(row(r), "") << c.name << " row " << r;
    // The prompt has 26 characters, so 27 blanks centre it in 80 columns.
    EXPECT_EQ(row(23), Blanks(27) + "Press [ENTER] to continue.") << c.name;
    EXPECT_EQ(cursor(), std::make_pair(1, 24)) << c.name;
  }
}

TEST_F(TitleTest, TitleWaitsForEnter) {
  keys("yes");
  EXPECT_FALSE(run([] { ShowTitleScreen(); }));
  // The prompt is still there after the line drops without an Enter.
  EXPECT_EQ(row(23), Blanks(27) + "Press [ENTER] to continue.");
}

}  // namespace
