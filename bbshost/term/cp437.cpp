/*
 * Converts code points to CP437 bytes and to UTF-8; AppendCp437Utf8() goes through the byte's code
 * point and leaves the encoding to AppendUtf8().
 */
#include "bbshost/term/cp437.h"

namespace bbshost {

int Cp437FromUnicode(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  // Index i stands for byte 0x80 + i, so a match at 4 gives 0x84.
  for (int i = 0; i < 128; ++i)
    if (cp437::kHigh[i] == codePoint) return 0x80 + i;
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E4: 0xC0 | 3 is 0xC3, then 0x80 | 0x24 is 0xA4.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendCp437Utf8(std::string& out, uint8_t byte) { AppendUtf8(out, Cp437ToUnicode(byte)); }

}  // namespace bbshost
