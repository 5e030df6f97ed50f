#include "bbshost/app/sysop_text.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbshost/term/cp437.h"

namespace bbshost::users {

bool LocaleNamesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  // The first one set decides, as for the C library's LC_CTYPE.
  const char* name = lcAll && *lcAll ? lcAll : lcCtype && *lcCtype ? lcCtype : lang && *lang ? lang : "";
  const char* dot = std::strchr(name, '.');
  if (!dot) return false;
  std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "utf8") == 0;
}

bool LocaleIsUtf8() { return LocaleNamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")); }

namespace {
// 0x80-0x9F are letters in CP437 but controls (CSI, OSC, DCS...) to a terminal that reads
// eight bits: outside UTF-8 they are written as the log writes them.
bool EscapedOutsideUtf8(unsigned char c) { return c >= 0x80 && c <= 0x9F; }
}  // namespace

std::string GlyphText(const std::string& bytes, bool utf8) {
  std::string out;
  for (unsigned char c : bytes) {
    if (utf8) {
      AppendCp437Utf8(out, c);
    } else if (EscapedOutsideUtf8(c)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(Cp437RawByte(c));
    }
  }
  return out;
}

size_t GlyphWidth(const std::string& bytes, bool utf8) {
  size_t columns = 0;
  for (unsigned char c : bytes) columns += !utf8 && EscapedOutsideUtf8(c) ? 4 : 1;
  return columns;
}

// Exactly width columns: cut or padded with blanks (each glyph one column, an escaped byte
// as many as its escape).
std::string Column(const std::string& bytes, size_t width, bool utf8) {
  size_t used = 0, taken = 0;
  for (; taken < bytes.size(); ++taken) {
    const size_t w = !utf8 && EscapedOutsideUtf8(static_cast<unsigned char>(bytes[taken])) ? 4 : 1;
    if (used + w > width) break;
    used += w;
  }
  std::string out = GlyphText(bytes.substr(0, taken), utf8);
  out.append(width - used, ' ');
  return out;
}

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      out += e;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      AppendCp437Utf8(out, c);
    }
  }
  return out + "\"";
}

// A CSV field: the glyphs of the bytes (no controls, no line breaks), in double quotes when it
// holds a comma, a quote or blanks at its ends, quotes doubled.
std::string CsvField(const std::string& bytes) {
  std::string text = GlyphText(bytes, true);
  const bool quote =
      text.find_first_of(",\"") != std::string::npos || (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Equal without regard to the case of a-z (whatever the locale: other bytes are CP437).
bool SameText(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace bbshost::users
