// The dialects' costs are what the encoder's search weighs instead of the bytes themselves:
// each must be the length of the bytes it stands for, or the search picks the wrong way.
#include "bbshost/term/dialect.h"

#include <gtest/gtest.h>

#include <string>

namespace bbshost {
namespace {

struct Named {
  const char* name;
  const Dialect& dialect;
};

TEST(DialectTest, EveryCostIsTheLengthOfItsBytes) {
  const Named dialects[] = {{"ANSI", AnsiDialect(false)},
                            {"ANSI with REP", AnsiDialect(true)},
                            {"AVT/0", AvatarDialect(false)},
                            {"AVT/0+", AvatarDialect(true)}};
  for (const Named& named : dialects) {
    SCOPED_TRACE(named.name);
    const Dialect& d = named.dialect;
    int wrong = 0;
    for (int from = -1; from < 256; ++from)
      for (int to = 0; to < 256; ++to) {
        const size_t bytes = d.attr(from, static_cast<uint8_t>(to)).size();
        if (static_cast<size_t>(d.attrCost(from, static_cast<uint8_t>(to))) != bytes && ++wrong <= 5)
          ADD_FAILURE() << "attribute " << from << " to " << to << ": cost "
                        << d.attrCost(from, static_cast<uint8_t>(to)) << ", bytes " << bytes;
      }
    EXPECT_EQ(wrong, 0);
    for (int r = 1; r <= Dialect::kMaxRows; ++r)
      for (int c = 1; c <= Dialect::kMaxColumns; ++c)
        ASSERT_EQ(static_cast<size_t>(d.moveToCost(c, r)), d.moveTo(c, r).size()) << c << "," << r;
    for (int n = 1; n <= Dialect::kMaxColumns; ++n) {
      ASSERT_EQ(static_cast<size_t>(d.rightCost(n)), d.right(n).size()) << n;
      ASSERT_EQ(static_cast<size_t>(d.leftCost(n)), d.left(n).size()) << n;
      ASSERT_EQ(static_cast<size_t>(d.repeatCost(1, n > 1 ? n : 2)), d.repeat("x", n > 1 ? n : 2).size()) << n;
    }
  }
}

TEST(DialectTest, AnsiChangesOnlyWhatDiffersAndResetsWhatCannotBeTurnedOff) {
  const Dialect& d = AnsiDialect(false);
  struct Case {
    int from;
    uint8_t to;
    const char* bytes;
  };
  const Case cases[] = {
      {-1, 0x07, "\x1b[m"},         // unknown: a reset, which is grey on black
      {0x07, 0x03, "\x1b[36m"},     // the foreground alone
      {0x03, 0x13, "\x1b[44m"},     // the background alone
      {0x07, 0x0E, "\x1b[1;33m"},   // bold on and a colour
      {0x0E, 0x03, "\x1b[0;36m"},   // bold off only by a reset
      {0x8F, 0x0F, "\x1b[0;1m"},    // blink off only by a reset; white is the default
      {0x07, 0x87, "\x1b[5m"},      // blink on
      {0x1F, 0x07, "\x1b[m"},       // bold off: a reset, and nothing else to set
      {0x47, 0x70, "\x1b[30;47m"},  // both colours
  };
  for (const Case& c : cases) EXPECT_EQ(d.attr(c.from, c.to), c.bytes) << c.from << " to " << int{c.to};
}

TEST(DialectTest, RepeatOnlyForTerminalsThatKnowIt) {
  EXPECT_EQ(AnsiDialect(true).repeat("=", 10), "=\x1b[9b");
  EXPECT_EQ(AnsiDialect(false).repeat("=", 10), "");
  EXPECT_EQ(AnsiDialect(false).repeatCost(1, 10), 0);
  // AVATAR's ^Y repeats one byte: not a glyph of two UTF-8 bytes.
  EXPECT_EQ(AvatarDialect(false).repeat("=", 10), "\x19=\x0a");
  EXPECT_EQ(AvatarDialect(false).repeat("\xc3\xa9", 10), "");
}

}  // namespace
}  // namespace bbshost

namespace bbshost {
namespace {

TEST(DialectTest, ScrollingTheCallerRows) {
  // ANSI deletes lines at the top, from the home position; AVT/0+ scrolls the area of the
  // caller rows wherever the cursor is; AVT/0 has no such command.
  const Dialect::ScrollUp ansi = AnsiDialect(false).scrollUp(3);
  EXPECT_EQ(ansi.bytes, "\x1b[3M");
  EXPECT_TRUE(ansi.fromHome);
  const Dialect::ScrollUp plus = AvatarDialect(true).scrollUp(3);
  EXPECT_EQ(plus.bytes, std::string("\x16\x0a\x03\x01\x01\x18\x50", 7));
  EXPECT_FALSE(plus.fromHome);
  EXPECT_EQ(AvatarDialect(false).scrollUp(3).bytes, "");
}

}  // namespace
}  // namespace bbshost
