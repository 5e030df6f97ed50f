// User data as text for the sysop's terminal and files: each byte as the PC's glyph (no byte of a
// name acts as a control), columns of a width, JSON strings and CSV fields, and the record's
// text fields read up to their terminator. The users commands, who and console write with it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace bbshost::users {

// A text field's bytes up to its terminator or the end of the field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
// The same bytes where the record holds them, for a pass over every record.
template <size_t N>
std::string_view FieldView(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}
// Whether the locale the command runs in (LC_ALL, else LC_CTYPE, else LANG) names UTF-8: the
// text the users commands and who write is for that terminal, whatever CharSet the BBS has.
bool LocaleIsUtf8();
bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang);
// Each byte as the PC's glyph, so that no byte of a name acts as a control on a terminal:
// utf8, the glyph's letter in UTF-8; otherwise the byte itself, controls below 0x20 as '.',
// and 0x80-0x9F (controls to an 8-bit terminal) written as "\x9b" and the like.
std::string GlyphText(const std::string& bytes, bool utf8);
// The columns GlyphText(bytes, utf8) takes.
size_t GlyphWidth(const std::string& bytes, bool utf8);
// Exactly width columns: cut or padded with blanks (a glyph one column, an escape four).
std::string Column(const std::string& bytes, size_t width, bool utf8);
std::string JsonString(const std::string& bytes);
// A CSV field: the glyphs of the bytes, quoted when it must be.
std::string CsvField(const std::string& bytes);
// Equal without regard to the case of a-z (whatever the locale: other bytes are CP437).
bool SameText(const std::string& a, const std::string& b);

}  // namespace bbshost::users
