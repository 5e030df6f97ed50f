/*
 * Turns a value typed for one user field into bytes of the user record, and carries a change of a
 * single record through to the file. SetField looks the field up in the field table, picks the
 * parser for its type and stores the value only once it has passed, so a false return leaves the
 * record in memory as it was. FindForWrite yields the configuration and the record that
 * ChangeRecord takes. ChangeRecord reads that record again through a CommandNode, lets a callback
 * alter a copy, checks the name and alias against the other records, and writes once.
 */
#include "bbshost/users/users_write.h"

#include <cstring>

#include "bbshost/app/command_node.h"
#include "bbshost/app/login.h"
#include "bbshost/app/sysop_text.h"
#include "bbshost/app/write_check.h"
#include "bbshost/store/clock.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/store/record_fields.h"
#include "bbshost/term/cp437.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/field_values.h"
#include "bbshost/users/record_words.h"
#include "bbshost/users/records.h"

namespace bbshost::users {

namespace {

// ---- texts typed on the command line

// The CP437 bytes of a typed text: UTF-8 when the configuration says the terminal speaks it,
// else the bytes as they are. false for a character the record cannot hold.
bool TypedText(const std::string& typed, bool utf8, std::string& bytes, std::string& reason) {
  // On false, bytes keeps the characters converted so far, so it counts only after true.
  bytes.clear();
  for (size_t i = 0; i < typed.size();) {
    const auto b = static_cast<unsigned char>(typed[i]);
    char32_t cp = b;
    size_t length = 1;
    if (utf8 && b >= 0x80) {
      // The lead byte gives the length: C3 means 2, E2 means 3, F0 means 4. A continuation byte
      // (80 to BF) with no lead gives 0 and is refused. The second test stops a sequence cut off
      // at the end, such as a lone C3, before the loop below reads past the text.
      length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
      if (length == 0 || i + length > typed.size()) {
        reason = "is not UTF-8 text";
        return false;
      }
      // The mask keeps the payload bits of the lead byte. For C3 BC the length is 2 and the mask
      // 1F, which leaves 3; the loop then makes 3 << 6 | 3C = FC, the letter ü.
      cp = b & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(typed[i + k]);
        if ((c & 0xC0) != 0x80) {
          reason = "is not UTF-8 text";
          return false;
        }
        cp = cp << 6 | (c & 0x3F);
      }
      // An overlong form (a '/' as C0 AF) is no UTF-8 either.
      static const char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
      // kLeast is indexed by the length and holds the lowest code point that needs so many bytes.
      // C0 AF decodes to 2F, which is under the 80 where two bytes begin.
      if (cp < kLeast[length]) {
        reason = "is not UTF-8 text";
        return false;
      }
    }
    // This tests the decoded code point, so it holds for both kinds of input: an escape (1B) in a
    // comment ends here. Plain bytes from 80 up pass, as CP437 has characters there.
    if (cp < 0x20 || cp == 0x7F) {
      reason = "holds a control character";
      return false;
    }
    // Without utf8 the typed byte is already the record's byte, so only UTF-8 input can fail the
    // test below.
    int byte = utf8 ? Cp437FromUnicode(cp) : static_cast<int>(cp);
    if (byte < 0) {
      char u[16];
      std::snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(cp));
      reason = std::string("holds ") + u + ", which the PC's character set has not";
      return false;
    }
    bytes += static_cast<char>(byte);
    i += length;
  }
  return true;
}

// A signed decimal number within [low, high].
bool TypedNumber(const std::string& s, long long low, long long high, long long& out) {
  // The digit limit comes before std::stoll, which throws on a number too large for a long long.
  // Twelve digits cannot reach that, and still cover the ten of 4294967295. out is assigned before
  // the range is tested, so it counts only when the result is true.
  const bool negative = !s.empty() && s[0] == '-';
  const std::string digits = negative ? s.substr(1) : s;
  if (!AllDigits(digits) || digits.size() > 12) return false;
  out = std::stoll(digits) * (negative ? -1 : 1);
  return out >= low && out <= high;
}

// The single attribute bits with a word of their own, as `show` names them.
std::optional<uint32_t> AttributeOfWord(const std::string& word) {
  // The search runs AttributeWords backwards: it asks for the word of each single value and
  // compares, so the words accepted are the words printed. The avatar modes come first because the
  // loop over the bits leaves them out.
  for (uint32_t mode : {uint32_t{USER_AVATAR_AVT0}, uint32_t{USER_AVATAR_AVT0PLUS}})
    if (SameText(AttributeWords(mode).front(), word)) return mode;
  for (int bit = 0; bit < 32; ++bit) {
    const uint32_t b = 1u << bit;
    if (b & USER_ATTR_AVATAR_MODE) continue;
    const std::string w = AttributeWords(b).front();
    // A word that begins with "bit" is passed over, so such a bit cannot be set by typing it.
    if (w.rfind("bit", 0) != 0 && SameText(w, word)) return b;
  }
  return std::nullopt;
}

// The new mask is built in result, starting from the present attributes when the words carry signs
// and from zero when they do not. With ANSI and MorePrompt set, "+Hidden,-ANSI" gives MorePrompt
// and Hidden, while "Hidden" gives Hidden alone. attributes is assigned at the very end, so a bad
// word halfway changes nothing.
bool SetAttributes(uint32_t& attributes, const std::string& value, std::string& reason) {
  std::vector<std::string> words(1);
  for (char c : value) {
    if (c == ',' || c == ' ')
      words.emplace_back();
    else
      words.back() += c;
  }
  // Two separators in a row leave an empty word, which is dropped here so that w[0] below is a
  // typed character. An empty value leaves no words at all: changes is false, result stays 0 and
  // all attributes are cleared.
  std::erase(words, std::string());
  const bool changes = !words.empty() && (words[0][0] == '+' || words[0][0] == '-');
  uint32_t result = changes ? attributes : 0;
  for (std::string w : words) {
    const char sign = w[0] == '+' || w[0] == '-' ? w[0] : '\0';
    // The first word settles the form and the others must match it: "+Hidden,Deleted" fails at its
    // second word, which has no sign.
    if (changes != (sign != 0)) {
      reason = "takes words all with + or -, or all without";
      return false;
    }
    if (sign) w.erase(0, 1);
    auto bits = AttributeOfWord(w);
    if (!bits) {
      reason = "has no word \"" + GlyphText(w, LocaleIsUtf8()) + "\" (Hidden, ANSI, MorePrompt, Avatar, Avt/0+, ...)";
      return false;
    }
    if (*bits & USER_ATTR_AVATAR_MODE) {
      // The mode is one choice of three: setting one replaces the other, removing it sets none.
      if (sign == '-') {
        // Removing a mode that is not the one set leaves the present mode alone.
        if ((result & USER_ATTR_AVATAR_MODE) == *bits) result &= ~USER_ATTR_AVATAR_MODE;
      } else {
        result = (result & ~USER_ATTR_AVATAR_MODE) | *bits;
      }
    } else if (sign == '-') {
      result &= ~*bits;
    } else {
      result |= *bits;
    }
  }
  attributes = result;
  return true;
}

// Without a leading sign the letters replace the whole mask, and an empty value goes the same way.
// With one, the letters are applied singly to a copy, and a sign holds until the next: on flag A,
// "+B6-A" adds B and 6 and then drops A.
bool SetFlags(uint32_t& flags, const std::string& value, std::string& reason) {
  if (value.empty() || (value[0] != '+' && value[0] != '-')) {
    auto bits = FlagsOfLetters(value);
    if (!bits) {
      reason = "takes the letters A-Z and 1-6, or +LETTERS and -LETTERS";
      return false;
    }
    flags = *bits;
    return true;
  }
  uint32_t result = flags;
  char sign = 0;
  for (char c : value) {
    if (c == '+' || c == '-') {
      sign = c;
      continue;
    }
    auto bit = FlagsOfLetters(std::string(1, c));
    if (!bit) {
      reason = "takes the letters A-Z and 1-6, or +LETTERS and -LETTERS";
      return false;
    }
    result = sign == '+' ? result | *bit : result & ~*bit;
  }
  flags = result;
  return true;
}

// Two or three parts are taken, and missing seconds stay 0: "23:59" becomes 23, 59, 0. t is
// assigned only after every part has passed.
bool SetTime(PackedTime& t, const std::string& value) {
  std::vector<std::string> parts(1);
  for (char c : value) {
    if (c == ':')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() < 2 || parts.size() > 3) return false;
  long v[3] = {0, 0, 0};
  const long maximum[3] = {23, 59, 59};
  // The length is tested apart from the value, so "012:30" is refused although 12 is a valid hour.
  for (size_t i = 0; i < parts.size(); ++i)
    if (parts[i].size() > 2 || !ParseNumber(parts[i], 0, maximum[i], v[i])) return false;
  t = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
  return true;
}

}  // namespace

namespace {

// The range of a number field, from its size and sign.
void RangeOf(const UserField& f, long long& low, long long& high) {
  // Two bytes give 0 to 65535, or -32768 to 32767 when signed. The unsigned shift is defined only
  // for fewer than 64 bits, so an unsigned number field has to be shorter than eight bytes.
  const int bits = static_cast<int>(f.size * 8);
  low = f.value == UserField::kSigned ? -(1LL << (bits - 1)) : 0;
  high = f.value == UserField::kSigned ? (1LL << (bits - 1)) - 1 : static_cast<long long>((1ULL << bits) - 1);
}

// A whole number into the field's bytes, little-endian (two's complement for a signed one).
void PutNumber(unsigned char* at, const UserField& f, unsigned long long v) {
  // Shifting makes the stored order independent of the machine's own. A negative number arrives
  // converted to unsigned, so -5 in a two-byte field is stored as FB FF.
  for (size_t i = 0; i < f.size; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// refused is only ever set to true here, so the caller has to start it as false.
bool SetField(UserRecord& u, const std::string& key, const std::string& value, const HostConfigFile& config,
              int thisYear, std::string& reason, bool* refused) {
  const UserField* f = UserFieldNamed(key);
  if (!f || !f->settable()) {
    reason = f ? key + " is the host's own and is not set from the command line"
               : "no field \"" + GlyphText(key, LocaleIsUtf8()) + "\" (the fields are the json keys of `users show`)";
    return false;
  }
  // The field is reached by its offset in the record, so one case of the switch serves every field
  // of that type.
  auto* bytes = reinterpret_cast<unsigned char*>(&u) + f->offset;
  char* at = reinterpret_cast<char*>(bytes);
  const std::string shown = "\"" + GlyphText(value, LocaleIsUtf8()) + "\"";
  switch (f->type) {
    case UserField::kTextField:
    case UserField::kPasswordField: {
      const bool password = f->type == UserField::kPasswordField;
      std::string typed, why;
      if (!TypedText(value, config.utf8, typed, why)) {
        // A password's message says "the password" in place of the text, so a rejected one is not
        // printed.
        reason = key + ": " + (password ? "the password" : shown) + " " + why;
        return false;
      }
      // The rule a new user's password is chosen by, so that the sysop cannot give a password
      // the caller could not have chosen (nor an empty one, which no log-in takes).
      if (password && !PasswordLengthAllowed(typed.size())) {
        reason = "password: a password takes " + std::to_string(kMinPasswordLength) + " to " +
                 std::to_string(kPasswordLength) + " characters, as at registration, not " +
                 std::to_string(typed.size());
        if (refused) *refused = true;
        return false;
      }
      // One byte stays reserved for the terminating zero: a field of 26 bytes takes 25 characters.
      // The length is that of the CP437 text, so a UTF-8 ü counts as one.
      if (typed.size() > f->size - 1) {
        reason =
            key + " takes at most " + std::to_string(f->size - 1) + " characters, not " + std::to_string(typed.size());
        return false;
      }
      if (key == "name" && typed.empty()) {
        reason = "name cannot be empty";
        return false;
      }
      // The text already there keeps its bytes (and whatever follows its terminator), as the
      // editor keeps a text typed back; any other text is stored with zeros behind it.
      if (strnlen(at, f->size) == typed.size() && std::memcmp(at, typed.data(), typed.size()) == 0) return true;
      // Without this, "Oslo" stored over "Bergen" would read back as "Osloen".
      std::memset(at, 0, f->size);
      std::memcpy(at, typed.data(), typed.size());
      return true;
    }
    case UserField::kNumberField: {
      long long low = 0, high = 0, v = 0;
      RangeOf(*f, low, high);
      if (!TypedNumber(value, low, high, v)) {
        reason = key + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " + shown;
        return false;
      }
      PutNumber(bytes, *f, static_cast<unsigned long long>(v));
      return true;
    }
    case UserField::kDateField:
    case UserField::kExpirationField: {
      PackedDate d{0, 0, 0};
      if (value != "none" && !value.empty()) {
        // Two-digit years as the editor reads them: an expiration from 20 years back to 79
        // ahead, any other date never after this year.
        auto ymd = ParseDate(value, config.dayFirst, f->type == UserField::kExpirationField ? thisYear + 79 : thisYear);
        if (!ymd) {
          reason = key + ": " + shown + " is no date (type it as " + (config.dayFirst ? "DD-MM-YYYY" : "MM-DD-YYYY") +
                   " or YYYY-MM-DD, or none)";
          return false;
        }
        // The year is kept in one byte as years since 1900. If this year is 2026, "30" is 1930 for
        // a birth date and is stored as 30; for an expiration it is 2030 and is stored as 130.
        d = {static_cast<uint8_t>(ymd->day), static_cast<uint8_t>(ymd->month), static_cast<uint8_t>(ymd->year - 1900)};
      }
      std::memcpy(at, &d, sizeof d);
      return true;
    }
    case UserField::kTimeField: {
      PackedTime t{};
      if (!SetTime(t, value)) {
        reason = key + " takes a time as HH:MM or HH:MM:SS, not " + shown;
        return false;
      }
      std::memcpy(at, &t, sizeof t);
      return true;
    }
    case UserField::kFlagsField: {
      std::string why;
      // The present flags are needed first, since a value with signs changes them instead of
      // replacing them.
      auto flags = static_cast<uint32_t>(NumberOf(*f, bytes));
      if (!SetFlags(flags, value, why)) {
        reason = key + " " + why + ", not " + shown;
        return false;
      }
      PutNumber(bytes, *f, flags);
      return true;
    }
    case UserField::kLogLevelField: {
      for (uint16_t level = 0; level < 4; ++level) {
        if (SameText(value, LogLevelWord(level)) || value == std::to_string(level)) {
          PutNumber(bytes, *f, level);
          return true;
        }
      }
      reason = key + " takes FRIEND, NORMAL, SUSPICIOUS, DANGEROUS or 0 to 3, not " + shown;
      return false;
    }
    case UserField::kAttributesField: {
      std::string why;
      auto attributes = static_cast<uint32_t>(NumberOf(*f, bytes));
      if (!SetAttributes(attributes, value, why)) {
        reason = key + " " + why;
        return false;
      }
      PutNumber(bytes, *f, attributes);
      return true;
    }
    case UserField::kReservedField: break;  // not settable: refused above
  }
  return false;
}

// This walks the same table as SetField, skips the same fields and takes number ranges from
// RangeOf, so those limits agree by construction. The texts for dates, times, flags and words are
// fixed strings and have to be changed along with their parsers.
std::vector<std::pair<std::string, std::string>> SettableFields() {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const UserField& f : UserFields()) {
    if (!f.settable()) continue;
    std::string takes;
    switch (f.type) {
      case UserField::kTextField:
        takes = "text of at most " + std::to_string(f.size - 1) + " characters, no control characters";
        if (std::string(f.name) == "name") takes += "; not empty, nor another user's name or alias";
        if (std::string(f.name) == "alias") takes += "; not another user's name or alias";
        break;
      case UserField::kPasswordField:
        takes = std::to_string(kMinPasswordLength) + " to " + std::to_string(kPasswordLength) +
                " characters, as a new user chooses one (else refused, exit 1); set, but never printed nor kept in "
                "the history";
        break;
      case UserField::kNumberField: {
        long long low = 0, high = 0;
        RangeOf(f, low, high);
        takes = "a number from " + std::to_string(low) + " to " + std::to_string(high);
        break;
      }
      case UserField::kDateField: takes = "a date in the configured order or YYYY-MM-DD; none clears it"; break;
      case UserField::kExpirationField:
        takes =
            "a date in the configured order (a two-digit year from 20 years back to 79 ahead) or YYYY-MM-DD; "
            "none clears it";
        break;
      case UserField::kTimeField: takes = "HH:MM or HH:MM:SS"; break;
      case UserField::kFlagsField:
        takes = "ACZ sets exactly these, +AB-C adds A and B and removes C; letters A-Z, 1-6";
        break;
      case UserField::kLogLevelField: takes = "FRIEND, NORMAL, SUSPICIOUS, DANGEROUS or 0 to 3"; break;
      case UserField::kAttributesField:
        takes = "words as `show` prints them (Hidden,ANSI) exactly, or +Word -Word";
        break;
      case UserField::kReservedField: takes = "the host's own bytes"; break;
    }
    fields.emplace_back(f.name, takes);
  }
  return fields;
}

// Only the number is taken from found: current is what the file holds now, and wanted is the copy
// handed to the callback. The result is true also when there was nothing to change.
bool ChangeRecord(const HostConfigFile& config, std::time_t now, const Record& found, const RecordChange& change,
                  std::string& out, std::string& err, int& code, const std::string& who) {
  // The command's "now", for every line it writes into the history.
  FakeClock clock(now);
  CommandNode node(config, clock, who.empty() ? CommandLineWriter() : who);
  const std::string number = "record " + std::to_string(found.number + 1);
  UserRecord current{};
  if (!node.read(found.number, current)) {
    err += "bbshost: cannot read " + number + " of " + config.userFilePath() + "\n";
    code = kUsersNotFound;
    return false;
  }
  UserRecord wanted = current;
  // code says done before the callback runs, so a callback that returns false has to set its own
  // exit code, or the refusal would end as a success.
  code = kUsersDone;
  if (!change(wanted, err, code)) return false;
  const std::string name = GlyphText(FieldText(current.name), LocaleIsUtf8());
  if (std::memcmp(&wanted, &current, sizeof wanted) == 0) {
    out += number + " (" + name + "): nothing to change; nothing written\n";
    return true;
  }
  // A name or alias must name one user only: FindOne refuses a name that two answer to.
  UserFile users(config.userFilePath());
  // A new name is held against both the names and the aliases of the other records, and a new
  // alias likewise, because a user can be looked up by either. Deleted records count too.
  for (const char* which : {"name", "alias"}) {
    const std::string text = which[0] == 'n' ? FieldText(wanted.name) : FieldText(wanted.alias);
    const std::string old = which[0] == 'n' ? FieldText(current.name) : FieldText(current.alias);
    // An empty alias clashes with nobody, and a text that differs from the old one only in case is
    // still the user's own.
    if (text.empty() || SameText(text, old)) continue;
    std::vector<Record> all;
    if (!ReadAll(users, all, err)) {
      code = kUsersNotFound;
      return false;
    }
    for (const Record& r : all) {
      // Skipping the record itself lets a user take their own alias as their name.
      if (r.number == found.number) continue;
      const char* clash = SameText(FieldText(r.user.name), text)    ? "name"
                          : SameText(FieldText(r.user.alias), text) ? "alias"
                                                                    : nullptr;
      if (!clash) continue;
      err += "bbshost users: \"" + GlyphText(text, LocaleIsUtf8()) + "\" is already the " + clash + " of record " +
             std::to_string(r.number + 1) + (Deleted(r.user) ? " (deleted)" : "") + "; nothing written\n";
      code = kUsersNotFound;
      return false;
    }
  }
  // The write comes after every check, so a refusal above leaves the file untouched. The report is
  // made only once the write has succeeded.
  if (!node.write(found.number, wanted)) {
    err += "bbshost: " + number + " could not be written (" + node.error() + "); nothing written\n";
    code = kUsersNotFound;
    return false;
  }
  out += number + " (" + name + "):\n" + ChangeReport(current, wanted, LocaleIsUtf8());
  return true;
}

// The configuration is loaded first because both later steps need its paths.
bool FindForWrite(const std::string& dir, const std::string& what, HostConfigFile& config, Record& found,
                  std::string& err, int& code) {
  if (!LoadBoard(dir, config, err, code)) return false;
  // Before anything is read or asked: a change that could not be written is refused here.
  if (const std::string refused = RefusedWrites(config, RecordWrites(config)); !refused.empty()) {
    err += "bbshost: " + refused + "; nothing written\n";
    code = kUsersNotFound;
    return false;
  }
  UserFile users(config.userFilePath());
  if (!FindOne(users, what, found, err)) {
    code = kUsersNotFound;
    return false;
  }
  return true;
}

}  // namespace bbshost::users
