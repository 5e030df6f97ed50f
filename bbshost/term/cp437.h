// The PC character set: what each CP437 byte looks like, for terminals that take UTF-8, and
// what to send instead to terminals that take the bytes themselves.
#pragma once

#include <cstdint>
#include <string>

namespace bbshost {

// The code point of the glyph a PC shows for the byte. 0x01-0x1F and 0x7F are the PC's
// symbols (smileys, card suits, arrows, the house), not controls; 0x00 shows as a blank.
char32_t Cp437ToUnicode(uint8_t byte);

// The CP437 byte whose glyph is the code point, -1 when the PC has no such glyph. Code points
// below 0x80 are themselves, so a control stays a control and the symbols of 0x01-0x1F are
// not looked for.
int Cp437FromUnicode(char32_t codePoint);

// The byte to send for a cell to a terminal that takes CP437 as it is: the byte itself, or a
// '.' for the bytes such a terminal would take as controls (blank for 0x00).
uint8_t Cp437RawByte(uint8_t byte);

// Appends the glyph of the byte in UTF-8.
void AppendCp437Utf8(std::string& out, uint8_t byte);
// Appends a code point in UTF-8 (up to U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace bbshost
