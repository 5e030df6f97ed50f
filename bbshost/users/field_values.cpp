/*
 * Turns the bytes of one record field into two forms, a text for the sysop and a JSON value. Two
 * switches over the field's type, ShownText and FieldJson, choose the form and share the small
 * readers above and below them. ShowFields walks the field table, finds each field's bytes by its
 * offset and fills both forms at once. Nothing is kept between calls, but the bytes passed in must
 * reach as far as the field's size, because the readers trust the table for it.
 */
#include "bbshost/users/field_values.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "bbshost/app/sysop_text.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/record_words.h"

namespace bbshost::users {

namespace {

// Runs from the last byte to the first, so the bytes 34 12 give 0x12 and then 0x1234. A size of 0
// gives 0.
unsigned long long UnsignedOf(const unsigned char* p, size_t size) {
  unsigned long long v = 0;
  for (size_t i = size; i-- > 0;) v = v << 8 | p[i];  // little-endian, as the record keeps it
  return v;
}

PackedDate DateAt(const unsigned char* p) {
  // Copied rather than read through a cast pointer, since a field's offset need not suit the
  // alignment of PackedDate.
  PackedDate d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

std::string TimeText(const unsigned char* p) {
  // The longest text three bytes can give is 255:255:255, 11 characters and the terminator, so it
  // fits even when the time is no real one.
  char t[16];
  std::snprintf(t, sizeof t, "%02u:%02u:%02u", unsigned{p[0]}, unsigned{p[1]}, unsigned{p[2]});
  return t;
}

std::string Hex(const unsigned char* p, size_t size) {
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    char h[4];
    std::snprintf(h, sizeof h, "%02x", p[i]);
    hex += h;
  }
  return hex;
}

// The value as `users show` prints it: flags as the editor's line of 32 places, dates in the
// configured order, the reserved bytes counted.
std::string ShownText(const UserField& f, const unsigned char* p, const HostConfigFile& c) {
  switch (f.type) {
    case UserField::kTextField:
    case UserField::kPasswordField: return TextOf(f, p);
    case UserField::kNumberField: return std::to_string(NumberOf(f, p));
    case UserField::kDateField:
    case UserField::kExpirationField: {
      const PackedDate d = DateAt(p);
      // An unset date and an impossible one are told apart: the first is "none", the second is
      // still printed, with a note, so the sysop sees what the record holds.
      if (NoDate(d)) return "none";
      std::string text = DateText(d, c.dayFirst, false);
      if (!DateOf(d)) text += " (no valid date)";
      return text;
    }
    case UserField::kTimeField: return TimeText(p);
    case UserField::kFlagsField: return FlagLine(static_cast<uint32_t>(UnsignedOf(p, f.size)));
    case UserField::kAttributesField: {
      std::string text;
      for (const auto& w : AttributeWords(static_cast<uint32_t>(UnsignedOf(p, f.size))))
        text += (text.empty() ? "" : " ") + w;
      return text.empty() ? "none" : text;
    }
    case UserField::kLogLevelField: return LogLevelText(static_cast<uint16_t>(UnsignedOf(p, f.size)));
    case UserField::kReservedField: {
      size_t nonZero = 0;
      for (size_t i = 0; i < f.size; ++i) nonZero += p[i] != 0;
      // Four bytes 00 05 00 00 read "4 bytes, 1 not zero: 00050000".
      return std::to_string(f.size) + " bytes, " +
             (nonZero ? std::to_string(nonZero) + " not zero: " + Hex(p, f.size) : "all zero");
    }
  }
  return "";
}

}  // namespace

long long NumberOf(const UserField& f, const unsigned char* bytes) {
  const unsigned long long u = UnsignedOf(bytes, f.size);
  // The sign is worked out by hand only for 1 to 7 bytes. With 0 or 8 bytes the shifts below would
  // be out of range, and at 8 the cast already gives the signed value.
  if (f.value != UserField::kSigned || f.size == 0 || f.size >= sizeof(long long)) return static_cast<long long>(u);
  const int bits = static_cast<int>(f.size * 8);
  // A set top bit means negative: the bytes ff ff give 65535 - 65536 = -1, while ff 7f stays
  // 32767.
  return (u >> (bits - 1)) & 1 ? static_cast<long long>(u) - (1LL << bits) : static_cast<long long>(u);
}

std::string TextOf(const UserField& f, const unsigned char* bytes) {
  const char* text = reinterpret_cast<const char*>(bytes);
  // A text that fills its field has no terminator, so the search stops at the field's size.
  return std::string(text, strnlen(text, f.size));
}

std::string FieldJson(const UserField& f, const unsigned char* p) {
  switch (f.type) {
    case UserField::kTextField:
    case UserField::kPasswordField: return JsonString(TextOf(f, p));
    case UserField::kNumberField: return std::to_string(NumberOf(f, p));
    case UserField::kDateField:
    case UserField::kExpirationField: return JsonDate(DateAt(p));
    case UserField::kTimeField: return JsonString(TimeText(p));
    case UserField::kFlagsField: return JsonString(SetFlagLetters(static_cast<uint32_t>(UnsignedOf(p, f.size))));
    case UserField::kAttributesField: {
      std::string json = "[";
      // The opening bracket is already one character, so a longer string means a word came before
      // and a comma is due.
      for (const auto& w : AttributeWords(static_cast<uint32_t>(UnsignedOf(p, f.size))))
        json += (json.size() > 1 ? "," : "") + JsonString(w);
      return json + "]";
    }
    case UserField::kLogLevelField: {
      const auto level = static_cast<uint16_t>(UnsignedOf(p, f.size));
      const char* word = LogLevelWord(level);
      return word ? JsonString(word) : std::to_string(level);
    }
    case UserField::kReservedField: return JsonString(Hex(p, f.size));
  }
  return "null";
}

std::vector<ShownField> ShowFields(const UserRecord& u, const HostConfigFile& c, bool hidePassword) {
  std::vector<ShownField> shown;
  for (const UserField& f : UserFields()) {
    if (!f.shown()) continue;
    const unsigned char* p = BytesOf(u, f);
    ShownField s{f.name, f.label, ShownText(f, p, c), FieldJson(f, p)};
    if (f.type == UserField::kPasswordField && hidePassword) {
      // Both forms were made from the real password above, so both are replaced. The mask has one
      // character for each byte of the text.
      s.text = std::string(s.text.size(), c.passwordMask);
      s.json = JsonString(s.text);
    }
    shown.push_back(std::move(s));
  }
  return shown;
}

}  // namespace bbshost::users
