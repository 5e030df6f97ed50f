#include "common/fields.h"

#include <string>

#include "common/settings.h"
#include "tests/harness.h"

namespace {

std::string Blanks(int n) { return std::string(n, ' '); }
std::string Dashes(int n) { return std::string(n, '-'); }

// Centred: 64 characters in 80 columns leave 8 blanks on the left, so the text starts in column 9
// and its "[ENTER]" in column 40.
const std::string kKeepHint = Blanks(8) + "Please enter new data or press [ENTER] to hold current contents.";

class FieldsTest : public ModuleTest {
 protected:
  // Something in the prompt area that the editors must clear first.
  void fillPromptArea() {
    // Filled to the full width, so that a single cell left uncleared shows up as an x in the row
    // comparisons.
    for (int r = 21; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) node.screen().set(c, r, bbshost::Cell{'x', 0x07});
  }
};

TEST_F(FieldsTest, TextFieldResult) {
  struct Case {
    const char* name;
    std::string typed;
    int maxLength;
    std::string expected;
  } kCases[] = {
      {"Enter alone keeps the text", "\r", 30, "Old text"},
      {"one blank empties the field", " \r", 30, ""},
      {"two blanks are kept", "  \r", 30, "  "},
      {"typed text", "New text\r", 30, "New text"},
      {"no field is longer than 79", std::string(100, 'q') + "\r", 200, std::string(79, 'q')},
  };
  for (const auto& c : kCases) {
    keys(c.typed);
    // Copied into a string inside the lambda, because the returned pointer is valid only until the
    // next call.
    std::string result;
    ASSERT_TRUE(run([&] { result = EditTextField("Old text", "City", 10, 5, c.maxLength); })) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
  }
}

TEST_F(FieldsTest, TextFieldLayoutByWidth) {
  struct Case {
    const char* name;
    const char* label;
    const char* current;
    int maxLength;
    std::string row21, row22;
    int labelRow, labelColumn, currentColumn;
  } kCases[] = {
      {"wide field: label above the text", "Comment", "A fine caller", 65,
       Blanks(27) + "Field: Comment \xC4\xC4 Contents:", Blanks(33) + "A fine caller", 21, 35, 34},
      {"narrow field: one line", "City", "Utrecht", 50, "", Blanks(25) + "Field: City \xC4\xC4 Contents: Utrecht", 22,
       33, 51},
  };
  for (const auto& c : kCases) {
    fillPromptArea();
    keys("Zed\r");
    ASSERT_TRUE(run([&] { EditTextField(c.current, c.label, 20, 6, c.maxLength); })) << c.name;
    EXPECT_EQ(row(21), c.row21) << c.name << "\n" << screenDump();
    EXPECT_EQ(row(22), c.row22) << c.name << "\n" << screenDump();
    EXPECT_EQ(row(23), kKeepHint) << c.name;
    EXPECT_EQ(row(24), "") << c.name;
    EXPECT_EQ(colourAt(c.labelColumn, c.labelRow), 6) << c.name;
    EXPECT_EQ(colourAt(c.currentColumn, 22), 6) << c.name;
    EXPECT_EQ(colourAt(9, 23), 7) << c.name;
    EXPECT_EQ(colourAt(40, 23), 3) << c.name;  // the "[ENTER]"
    // Typed where the value stands, one right of the marker.
    EXPECT_EQ(row(6), Blanks(20) + "Zed") << c.name;
  }
}

// The result is the typed number's remainder modulo 65536: 70000 - 65536 = 4464. Twenty nines are
// 10^20 - 1, and 10^20 is a multiple of 65536, so 65535 is the true remainder; a conversion that
// stops at the largest value of a wider integer type ends in the same sixteen one bits.
TEST_F(FieldsTest, NumberFieldResult) {
  struct Case {
    const char* name;
    std::string typed;
    int maxLength;
    uint16_t expected;
  } kCases[] = {
      {"Enter alone keeps the value", "\r", 5, 1234},
      {"typed value", "250\r", 5, 250},
      {"zero", "0\r", 5, 0},
      {"largest", "65535\r", 5, 65535},
      {"taken modulo 65536", "70000\r", 5, 4464},
      {"long digit string", std::string(20, '9') + "\r", 20, 65535},
  };
  for (const auto& c : kCases) {
    keys(c.typed);
    uint16_t result = 0;
    ASSERT_TRUE(run([&] { result = EditNumberField(1234, "Level", 10, 5, c.maxLength); })) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
  }
}

TEST_F(FieldsTest, NumberFieldLayout) {
  fillPromptArea();
  keys("42\r");
  ASSERT_TRUE(run([] { EditNumberField(1234, "Level", 30, 8, 5); }));
  // "Field: Level  Contents: 1234": 28 visible, column 27.
  EXPECT_EQ(row(21), "");
  EXPECT_EQ(row(22), Blanks(26) + "Field: Level \xC4\xC4 Contents: 1234") << screenDump();
  // Column 27 is the F of "Field", 34 the start of the label and 53 the start of the value, which
  // share a colour that the fixed words do not have.
  EXPECT_EQ(colourAt(27, 22), 7);
  EXPECT_EQ(colourAt(34, 22), 6);
  EXPECT_EQ(colourAt(53, 22), 6);
  EXPECT_EQ(row(23), kKeepHint);
  EXPECT_EQ(row(8), Blanks(30) + "42");
}

TEST_F(FieldsTest, EditFlagsShowsTheLettersAndTheHint) {
  fillPromptArea();
  keys("\r");
  uint32_t result = 0;
  ASSERT_TRUE(run([&] { result = EditFlags(0x80000001); }));
  EXPECT_EQ(result, 0x80000001u);
  // 15 + 32 visible: column 17.
  EXPECT_EQ(row(22), Blanks(16) + "Flag settings: A" + Dashes(30) + "6") << screenDump();
  EXPECT_EQ(colourAt(17, 22), 7);
  EXPECT_EQ(colourAt(32, 22), 2);
  EXPECT_EQ(colourAt(63, 22), 2);
  EXPECT_EQ(row(23), Blanks(14) + "Please press the corresponding key to toggle a flag.");
  EXPECT_EQ(row(21), "");
  EXPECT_EQ(row(24), "");
}

// Flag k is bit 32 - k: b is flag 2, bit 30, and 6 is flag 32, bit 0, which together make
// 0x40000001. The row is read after Enter, so it must show the flags as last toggled.
TEST_F(FieldsTest, EditFlagsTogglesUntilEnter) {
  struct Case {
    const char* name;
    uint32_t start;
    std::string typed;
    uint32_t expected;
    std::string shown;
  } kCases[] = {
      {"A turns A off", 0x80000001, "A\r", 0x00000001, Dashes(31) + "6"},
      {"lower-case letters", 0, "b6\r", 0x40000001, "-B" + Dashes(29) + "6"},
      {"digit 1 is bit 5", 0, "1\r", 0x00000020, Dashes(26) + "1" + Dashes(5)},
      {"twice is as before", 0x80000001, "AA\r", 0x80000001, "A" + Dashes(30) + "6"},
      {"other keys ignored", 0, "7!0z\r", 0x00000040, Dashes(25) + "Z" + Dashes(6)},
  };
  for (const auto& c : kCases) {
    keys(c.typed);
    uint32_t result = 0;
    ASSERT_TRUE(run([&] { result = EditFlags(c.start); })) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(row(22), Blanks(16) + "Flag settings: " + c.shown) << c.name;
  }
}

TEST(FlagSet, BitOfEachFlag) {
  struct Case {
    const char* name;
    int k;
    uint32_t bit;
  } kCases[] = {
      {"A", 1, 0x80000000},  {"P", 16, 0x00010000}, {"Q", 17, 0x00008000},
      {"Z", 26, 0x00000040}, {"1", 27, 0x00000020}, {"6", 32, 0x00000001},
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(FlagIsSet(c.bit, c.k)) << c.name;
    EXPECT_FALSE(FlagIsSet(~c.bit, c.k)) << c.name;
    uint32_t flags = 0;
    SetFlag(flags, c.k);
    EXPECT_EQ(flags, c.bit) << c.name;
    flags = 0xFFFFFFFF;
    ClearFlag(flags, c.k);
    EXPECT_EQ(flags, ~c.bit) << c.name;
  }
}

// The range check has to precede the shift: 32 - k is 32 for k = 0 and -1 for k = 33, and shifting
// a 32-bit value by either is undefined.
TEST(FlagSet, NumbersOutsideOneToThirtyTwoChangeNothing) {
  for (int k : {-1, 0, 33, 64}) {
    EXPECT_FALSE(FlagIsSet(0xFFFFFFFF, k)) << k;
    uint32_t flags = 0x12345678;
    SetFlag(flags, k);
    ClearFlag(flags, k);
    EXPECT_EQ(flags, 0x12345678u) << k;
  }
}

TEST(FlagSet, Letters) {
  struct Case {
    uint32_t flags;
    std::string text;
  } kCases[] = {
      {0x80000001, "A" + Dashes(30) + "6"},
      {0xFFFFFFFF, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"},
      {0x00000000, Dashes(32)},
      {0x00018000, Dashes(15) + "PQ" + Dashes(15)},
  };
  for (const auto& c : kCases) EXPECT_EQ(std::string(FlagLetters(c.flags).text), c.text) << std::hex << c.flags;
}

TEST_F(FieldsTest, FuzzySearchRatePrompt) {
  struct Case {
    const char* name;
    std::string typed;
    std::string echoed;
    int16_t expected;
  } kCases[] = {
      {"below the range", "24\r", " 24", 75},
      {"empty", "\r", "", 75},
      {"lowest", "25\r", " 25", 25},
      {"highest", "99\r", " 99", 99},
      {"two digits at most", "100\r", " 10", 75},
  };
  // Without its closing blank, which the typed digits follow.
  const std::string prompt = Blanks(8) + "Enter the new FuzzySearchRate, between 25 and 99 (now 75):";
  for (const auto& c : kCases) {
    // Set again for each case, because an accepted rate replaces it and the prompt shows the
    // present one as "now 75".
    gSettings.FuzzySearchRate = 75;
    fillPromptArea();
    keys(c.typed);
    ASSERT_TRUE(run([] { AskFuzzySearchRate(); })) << c.name;
    EXPECT_EQ(gSettings.FuzzySearchRate, c.expected) << c.name;
    EXPECT_EQ(row(22), prompt + c.echoed) << c.name << "\n" << screenDump();
    EXPECT_EQ(row(21), "") << c.name;
    EXPECT_EQ(row(23), "") << c.name;
  }
  EXPECT_EQ(colourAt(9, 22), 7);
  EXPECT_EQ(colourAt(48, 22), 2);  // "25"
  EXPECT_EQ(colourAt(55, 22), 2);  // "99"
  EXPECT_EQ(colourAt(63, 22), 2);  // the present rate
  // gSettings outlives the test, and the "highest" and "lowest" cases change it.
  gSettings.FuzzySearchRate = 75;
}

}  // namespace
