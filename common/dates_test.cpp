/*
 * Checks how packed dates are printed and parsed, and the text helpers beside them. The date tests
 * run inside the harness, because the field order comes from the host's configuration and the
 * century of a typed year can depend on the host's current date. The helper tests use neither and
 * run without the fixture. Parsing writes into the text it is given, so the tests hand it a
 * writable buffer of nine bytes, fresh for each call.
 */
#include "common/dates.h"

#include <cstring>
#include <string>

#include "tests/harness.h"

namespace {

class DatesTest : public ModuleTest {
 protected:
  // 1 means day first; the cases below expect month first for 0 and also for 2. Tests that do not
  // call this expect day first from the harness.
  void setDateFormat(uint16_t format) { node.vars().config.dateFormat = format; }
};

bool SameDate(const PackedDate& a, const PackedDate& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year;
}

// Shows the stored bytes for failure messages, so the year appears as an offset from 1900: 2026
// reads as 126.
std::string Show(const PackedDate& d) {
  return std::to_string(d.day) + "/" + std::to_string(d.month) + "/" + std::to_string(d.year);
}

// DateText does not validate: two digits are a minimum width, so a month byte of 200 prints in
// full, while the year is cut to its last two digits, 255 to 55.
TEST_F(DatesTest, DateTextInTheHostsOrder) {
  struct Case {
    const char* name;
    uint16_t dateFormat;
    PackedDate date;
    const char* text;
  } kCases[] = {
      {"day first", 1, {5, 12, 92}, "05-12-92"},
      {"month first", 0, {5, 12, 92}, "12-05-92"},
      {"any other format is month first", 2, {5, 12, 92}, "12-05-92"},
      {"no date", 1, {0, 0, 0}, "00-00-00"},
      {"this century", 1, {22, 12, 126}, "22-12-26"},
      {"year 2000", 0, {1, 2, 100}, "02-01-00"},
      {"damaged bytes", 1, {45, 200, 255}, "45-200-55"},
  };
  for (const auto& c : kCases) {
    setDateFormat(c.dateFormat);
    std::string text;
    ASSERT_TRUE(run([&] { text = DateText(c.date).text; }));
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// Fields start at fixed positions 0, 3 and 6, whatever the separators are. "5-5-5" therefore
// fails: position 3 holds a '-', which reads as month 0. "01-03" ends before position 6, so its
// year is 0 and becomes 2000, while "01-03-5" gives 2005.
TEST_F(DatesTest, ParseDateText) {
  // A recognisable date that must still be there after a rejected text, since the parser may
  // change its output only on success.
  const PackedDate kBefore{9, 9, 9};
  struct Case {
    const char* name;
    uint16_t dateFormat;
    const char* text;
    bool ok;
    PackedDate date;  // when ok
  } kCases[] = {
      {"day first", 1, "05-12-92", true, {5, 12, 92}},
      {"month first", 0, "12-05-92", true, {5, 12, 92}},
      {"month first, month 13", 0, "13-05-92", false, {}},
      {"leap 1992", 1, "29-02-92", true, {29, 2, 92}},
      {"no leap 1993", 1, "29-02-93", false, {}},
      {"leap 2000", 1, "29-02-00", true, {29, 2, 100}},
      {"leap 2000 month first", 0, "02-29-00", true, {29, 2, 100}},
      {"february 28", 1, "28-02-93", true, {28, 2, 93}},
      {"slashes", 1, "31/12/99", true, {31, 12, 99}},
      {"mixed separators", 1, "31/12-99", true, {31, 12, 99}},
      {"april 31", 1, "31-04-92", false, {}},
      {"april 30", 1, "30-04-92", true, {30, 4, 92}},
      {"day 0", 1, "00-05-92", false, {}},
      {"month 13", 1, "05-13-92", false, {}},
      {"month 0", 1, "05-00-92", false, {}},
      {"letter", 1, "05-1a-92", false, {}},
      {"blank", 1, "05 12 92", false, {}},
      {"empty", 1, "", false, {}},
      {"2026", 1, "22-12-26", true, {22, 12, 126}},
      {"last year of this century", 1, "01-01-79", true, {1, 1, 179}},
      {"first year of the last", 1, "01-01-80", true, {1, 1, 80}},
      {"sign is no digit", 1, "-1-01-92", false, {}},
      {"short, no month", 1, "1-1", false, {}},
      {"single digits", 1, "5-5-5", false, {}},
      {"no year typed", 1, "01-03", true, {1, 3, 100}},
      {"one year digit", 1, "01-03-5", true, {1, 3, 105}},
  };
  for (const auto& c : kCases) {
    setDateFormat(c.dateFormat);
    // Digits behind the typed text must not be taken for a field.
    char buffer[9];
    // After "1-1" and its terminator, positions 4 to 8 still hold '7'. A parser that read on past
    // the typed length would pick up a month or a year from them.
    std::memset(buffer, '7', sizeof buffer);
    std::memcpy(buffer, c.text, std::strlen(c.text) + 1);
    PackedDate date = kBefore;
    // Starts as the opposite of the expected result, so a result that was never stored fails the
    // test.
    bool ok = !c.ok;
    ASSERT_TRUE(run([&] { ok = ParseDateText(buffer, date); }));
    EXPECT_EQ(ok, c.ok) << c.name;
    const PackedDate& expected = c.ok ? c.date : kBefore;
    EXPECT_TRUE(SameDate(date, expected)) << c.name << ": " << Show(date);
  }
}

// The splitting happens before the day and month are checked, so even a rejected date such as 31
// April comes back cut. For "1-1" the terminators at 5 and 8 replace filler bytes behind the typed
// text.
TEST_F(DatesTest, TypedTextIsSplitAtTwoFiveAndEight) {
  struct Case {
    const char* name;
    const char* text;
  } kCases[] = {
      {"valid", "31/12/99"},
      {"invalid", "31-04-92"},
      {"short", "1-1"},
  };
  for (const auto& c : kCases) {
    char buffer[9];
    std::memset(buffer, '7', sizeof buffer);
    std::memcpy(buffer, c.text, std::strlen(c.text) + 1);
    PackedDate date{};
    ASSERT_TRUE(run([&] { ParseDateText(buffer, date); }));
    EXPECT_EQ(buffer[2], '\0') << c.name;
    EXPECT_EQ(buffer[5], '\0') << c.name;
    EXPECT_EQ(buffer[8], '\0') << c.name;
  }
  // The character check comes before the first write, so a text with a letter in it keeps its
  // separators.
  char letters[9] = "05-1a-92";
  PackedDate date{};
  ASSERT_TRUE(run([&] { ParseDateText(letters, date); }));
  EXPECT_STREQ(letters, "05-1a-92") << "rejected before it is split";
}

// Every date of a year, printed and read back, in both orders: the count of dates that survive
// is the length of the year, judged by the full year.
TEST_F(DatesTest, EveryDateOfAYearSurvivesTheRoundTrip) {
  struct Case {
    const char* name;
    uint8_t yearByte;
    int days;
  } kCases[] = {
      {"1992", 92, 366}, {"1999", 99, 365}, {"2000", 100, 366}, {"2026", 126, 365}, {"2079", 179, 365},
  };
  for (uint16_t format : {1, 0}) {
    setDateFormat(format);
    for (const auto& c : kCases) {
      int survived = 0;
      ASSERT_TRUE(run([&] {
        // Tries 12 * 31 = 372 combinations a year. Those that do not exist, such as 31 April,
        // print normally but must be refused on reading, which leaves 366 for 1992 and 365 for
        // 1999.
        for (uint8_t month = 1; month <= 12; ++month)
          for (uint8_t day = 1; day <= 31; ++day) {
            const PackedDate original{day, month, c.yearByte};
            // Eight characters and the terminator: day and month stay within two digits here.
            // ParseDateText also writes at position 8, so the buffer cannot be shorter.
            char text[9];
            std::snprintf(text, sizeof text, "%s", DateText(original).text);
            PackedDate back{};
            if (ParseDateText(text, back) && SameDate(back, original)) ++survived;
          }
      }));
      EXPECT_EQ(survived, c.days) << c.name << " format " << format;
    }
  }
}

// The printed text names only the year in its century; reading it back gives the century the
// two digits stand for, so 1900's February 29 comes back as 2000's.
TEST_F(DatesTest, OldCenturyYearsReadBackInTheirWindow) {
  // Only the default window is used here: 00 to 79 gain 100 and 80 to 99 stay, so year byte 79
  // returns as 179 but 80 returns unchanged.
  struct Case {
    const char* name;
    PackedDate date;
    PackedDate back;
  } kCases[] = {
      {"1900 becomes 2000", {29, 2, 0}, {29, 2, 100}},
      {"1979 becomes 2079", {1, 6, 79}, {1, 6, 179}},
      {"1980 stays", {1, 6, 80}, {1, 6, 80}},
  };
  for (const auto& c : kCases) {
    PackedDate back{};
    bool ok = false;
    ASSERT_TRUE(run([&] {
      char text[9];
      std::snprintf(text, sizeof text, "%s", DateText(c.date).text);
      ok = ParseDateText(text, back);
    }));
    EXPECT_TRUE(ok) << c.name;
    EXPECT_TRUE(SameDate(back, c.back)) << c.name << ": " << Show(back);
  }
}

// Today is 22-12-2026 in the harness.
TEST_F(DatesTest, TwoDigitYearsByWhatTheDateIs) {
  // With today in 2026, the past window covers 1927 to 2026, so 26 is this year and 27 is 1927.
  // The around window covers 2006 to 2105, so 06 gives byte 106 and 05 gives 205. The fixed window
  // ignores today's date.
  struct Case {
    const char* typed;
    YearWindow window;
    int yearByte;
  } kCases[] = {
      {"13-02-53", YearWindow::past, 53},   // a birth date is never in the future
      {"13-02-26", YearWindow::past, 126},  // this year
      {"13-02-27", YearWindow::past, 27},   // next year's digits are a century ago
      {"13-02-00", YearWindow::past, 100},
      {"13-02-99", YearWindow::past, 99},
      {"13-02-06", YearWindow::around, 106},  // 20 years back at most
      {"13-02-05", YearWindow::around, 205},  // then ahead
      {"13-02-99", YearWindow::around, 199},
      {"13-02-53", YearWindow::fixed, 153},  // as dates without a kind always were read
      {"13-02-80", YearWindow::fixed, 80},
  };
  for (const auto& c : kCases) {
    PackedDate date{};
    bool ok = false;
    ASSERT_TRUE(run([&] {
      char text[9];
      std::snprintf(text, sizeof text, "%s", c.typed);
      ok = ParseDateText(text, date, c.window);
    }));
    EXPECT_TRUE(ok) << c.typed;
    // The window is an enum class, which has no stream output of its own, hence the cast to a
    // number.
    EXPECT_EQ(date.year, c.yearByte) << c.typed << " " << static_cast<int>(c.window);
  }
  // 29 February counts by the year it lands in: 2000 and 1900 differ.
  PackedDate date{};
  ASSERT_TRUE(run([&] {
    char leap[9] = "29-02-00";
    EXPECT_TRUE(ParseDateText(leap, date, YearWindow::past));
    // A new copy is needed for each call: the first one put a terminator at position 2, so its
    // text now ends after the day.
    char notLeap[9] = "29-02-00";
    node.vars().today.year = 199;  // 2099: the window reaches back to 2000 still
    EXPECT_TRUE(ParseDateText(notLeap, date, YearWindow::past));
    char nineteen[9] = "29-02-00";
    // The past window now covers 1900 to 1999. 1900 divides by 100 but not by 400, so it has no 29
    // February.
    node.vars().today.year = 99;  // 1999: 00 is 1900, no leap year
    EXPECT_FALSE(ParseDateText(nineteen, date, YearWindow::past));
  }));
}

// Held by value: two dates in one line are two texts, not the last one twice.
TEST_F(DatesTest, TwoDatesInOneLine) {
  char line[32] = {};
  ASSERT_TRUE(run([&] {
    // Both results are temporaries that live until snprintf has returned, so their text pointers
    // stay valid for the call.
    std::snprintf(line, sizeof line, "%s %s", DateText(PackedDate{1, 2, 126}).text,
                  DateText(PackedDate{3, 4, 99}).text);
  }));
  EXPECT_STREQ(line, "01-02-26 03-04-99");
}

// An empty text has no character to refuse, so it passes even when nothing is allowed.
TEST(AllCharsInTest, EveryCharacterMustBeAllowed) {
  struct Case {
    const char* name;
    const char* text;
    const char* allowed;
    bool result;
  } kCases[] = {
      {"empty text", "", "0123456789-/", true},          {"empty text, nothing allowed", "", "", true},
      {"all allowed", "31/12-99", "0123456789-/", true}, {"letter", "12a", "0123456789-/", false},
      {"last character", "123.", "0123456789", false},   {"nothing allowed", "1", "", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(AllCharsIn(c.text, c.allowed), c.result) << c.name;
}

// The result is cut to 79 characters, the buffer's 80 bytes less the terminator, and a negative
// count gives an empty text.
TEST(FillStringTest, RunsOfOneCharacter) {
  struct Case {
    const char* name;
    char character;
    int count;
    std::string result;
  } kCases[] = {
      {"frame run", '\xC4', 76, std::string(76, '\xC4')},
      {"longest", '.', 79, std::string(79, '.')},
      {"too long", '.', 80, std::string(79, '.')},
      {"far too long", '.', 100000, std::string(79, '.')},
      {"one", '=', 1, "="},
      {"none", 'x', 0, ""},
      {"negative", 'x', -5, ""},
  };
  // Copied into a string at once, because the next call overwrites the shared buffer.
  for (const auto& c : kCases) EXPECT_EQ(std::string(FillString(c.character, c.count)), c.result) << c.name;
}

// Half of an odd remainder is rounded down: width 81 with 20 visible characters leaves 61, so 30
// blanks. A width at or below the visible length, negative ones included, adds none.
TEST(CentreTextTest, BlanksInFrontCountOnlyVisibleCharacters) {
  const std::string twenty(20, 'a');
  struct Case {
    const char* name;
    int width;
    // The codes in front of letters are written in octal, since a hex escape would also take the
    // following 'a' characters as digits.
    std::string text;
    int blanks;
  } kCases[] = {
      {"full screen", 80, twenty, 30},
      {"odd width", 51, twenty, 15},
      {"odd remainder dropped", 81, twenty, 30},
      {"colour codes", 80, "\002aaaaaaaaaa\023aaaaaaaaaa\x07", 30},
      {"line feed", 80, twenty + "\n", 30},
      {"high characters", 80, "\xC4\xC4" + twenty + "\xB3", 30},
      {"as wide", 20, twenty, 0},
      {"wider", 10, twenty, 0},
      {"negative width", -40, twenty, 0},
      {"empty", 10, "", 5},
  };
  for (const auto& c : kCases) {
    const std::string result = CentreText(c.width, "%s", c.text.c_str());
    EXPECT_EQ(result, std::string(static_cast<size_t>(c.blanks), ' ') + c.text) << c.name;
  }
  // 22 visible characters after formatting: (80 - 22) / 2 = 29 blanks.
  EXPECT_EQ(std::string(CentreText(80, "%s has %d users", "KALDERUS", 350)),
            std::string(29, ' ') + "KALDERUS has 350 users");
}

// The limit covers blanks and text together: width 300 gives (300 - 250) / 2 = 25 blanks, which
// leaves room for 230 of the 250 letters. In the last check the blanks alone reach 255 and the "x"
// is cut off.
TEST(CentreTextTest, CutAt255) {
  const std::string text(250, 'a');
  EXPECT_EQ(std::string(CentreText(300, "%s", text.c_str())), std::string(25, ' ') + std::string(230, 'a'));
  EXPECT_EQ(std::string(CentreText(80, "%s%s", text.c_str(), text.c_str())), std::string(255, 'a'));
  EXPECT_EQ(std::string(CentreText(100000, "%s", "x")), std::string(255, ' '));
}

}  // namespace
