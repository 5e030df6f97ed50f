/*
 * Checks the CP437 conversions both ways, the raw byte sent to terminals that take CP437 as it is,
 * and the UTF-8 encoder. Bytes 0x20 to 0xFF except 0x7F are compared with iconv's table, and the
 * reverse lookup is then checked by a round trip through the forward one. The 33 bytes that iconv
 * treats as controls are held to a table written out by hand.
 */
#include "bbshost/term/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace bbshost {
namespace {

// glibc's own CP437 table, as a second opinion on the bytes it maps as glyphs.
char32_t IconvCp437(uint8_t byte) {
  // The byte order is named because plain "UTF-32" makes glibc write a byte order mark first,
  // which would fill the four bytes of out.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  // 0xFFFFFFFF lies beyond U+10FFFF and matches no glyph, so a missing converter fails the
  // comparison instead of passing unnoticed.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFFFFFF;
  char in = static_cast<char>(byte);
  unsigned char out[4] = {};
  char* inp = &in;
  char* outp = reinterpret_cast<char*>(out);
  size_t inLeft = 1, outLeft = 4;
  size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return 0xFFFFFFFF;
  // Low byte first, whatever the host's order: 0xC4 arrives as 00 25 00 00 and gives U+2500. The
  // last byte is widened before its shift so that it cannot reach an int's sign bit.
  return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
}

TEST(Cp437Test, PrintableBytesAgreeWithIconv) {
  // The counter is an int because a uint8_t would wrap after 0xFF and the loop would never end.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(b)), IconvCp437(static_cast<uint8_t>(b))) << "byte " << b;
  }
}

TEST(Cp437Test, LowBytesAreThePcSymbols) {
  // iconv makes these controls; a PC screen shows symbols.
  struct Case {
    uint8_t byte;
    char32_t glyph;
    const char* name;
  } const kCases[] = {
      {0x00, U' ', "blank"},
      {0x01, U'\u263A', "smiley"},
      {0x02, U'\u263B', "black smiley"},
      {0x03, U'\u2665', "heart"},
      {0x04, U'\u2666', "diamond"},
      {0x05, U'\u2663', "club"},
      {0x06, U'\u2660', "spade"},
      {0x07, U'\u2022', "bullet"},
      {0x08, U'\u25D8', "inverse bullet"},
      {0x09, U'\u25CB', "circle"},
      {0x0A, U'\u25D9', "inverse circle"},
      {0x0B, U'\u2642', "male"},
      {0x0C, U'\u2640', "female"},
      {0x0D, U'\u266A', "note"},
      {0x0E, U'\u266B', "notes"},
      {0x0F, U'\u263C', "sun"},
      {0x10, U'\u25BA', "right pointer"},
      {0x11, U'\u25C4', "left pointer"},
      {0x12, U'\u2195', "up down arrow"},
      {0x13, U'\u203C', "double exclamation"},
      {0x14, U'\u00B6', "pilcrow"},
      {0x15, U'\u00A7', "section"},
      {0x16, U'\u25AC', "black rectangle"},
      {0x17, U'\u21A8', "up down arrow with base"},
      {0x18, U'\u2191', "up arrow"},
      {0x19, U'\u2193', "down arrow"},
      {0x1A, U'\u2192', "right arrow"},
      {0x1B, U'\u2190', "left arrow"},
      {0x1C, U'\u221F', "right angle"},
      {0x1D, U'\u2194', "left right arrow"},
      {0x1E, U'\u25B2', "up pointer"},
      {0x1F, U'\u25BC', "down pointer"},
      {0x7F, U'\u2302', "house"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << c.name;
}

TEST(Cp437Test, FromUnicodeFindsTheByteBack) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    // This also requires distinct glyphs: if two bytes shared one, the lookup could return only
    // one of them.
    EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << "byte " << b;
  }
  EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), -1);  // the euro sign: no PC glyph
  EXPECT_EQ(Cp437FromUnicode(U'\u263A'), -1);  // the symbols of the control bytes are not typed
}

TEST(Cp437Test, RawBytesAreNeverControls) {
  for (int b = 0; b < 256; ++b) {
    const uint8_t sent = Cp437RawByte(static_cast<uint8_t>(b));
    EXPECT_TRUE(sent >= 0x20 && sent != 0x7F) << "byte " << b;
    const bool control = b < 0x20 || b == 0x7F;
    if (!control) {
      EXPECT_EQ(sent, b);
    }
  }
  // The loop accepts any printable substitute, so these two pin which one is sent.
  EXPECT_EQ(Cp437RawByte(0x00), ' ');
  EXPECT_EQ(Cp437RawByte(0x1B), '.');
}

TEST(Cp437Test, Utf8Encoding) {
  struct Case {
    const char* name;
    uint8_t byte;
    std::string utf8;
  } const kCases[] = {
      {"ASCII", 'A', "A"},
      {"two bytes", 0x84, "\xC3\xA4"},                    // ä
      {"three bytes", 0xC4, "\xE2\x94\x80"},              // ─
      {"a control byte's symbol", 0x1B, "\xE2\x86\x90"},  // ←
      {"blank", 0x00, " "},
  };
  for (const Case& c : kCases) {
    std::string out;
    AppendCp437Utf8(out, c.byte);
    EXPECT_EQ(out, c.utf8) << c.name;
  }
  std::string four;
  // No CP437 glyph needs four bytes, so that form is reached only by code point.
  AppendUtf8(four, U'\U0001F600');
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace bbshost
