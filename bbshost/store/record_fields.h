// The host's one table of the user record's fields, a line each, every byte of the record in
// order: the name (the key of `users show` and of its JSON, the name in the history and in
// `users set`), the label `users show` prints, what the value means, where it lives, how two
// writers' changes of it merge, and whether it is shown, set and kept in the history. The
// merge, the history, the users commands and docs/users-json.md follow it. (The modules keep
// a table of their own, common/user_fields: host and modules share no code.)
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

#include "host/user_record.h"

namespace bbshost {

struct UserField {
  // How two writers' changes merge: the node writes only what it changed since it read.
  enum Kind {
    kWhole,  // a text, number or date: taken whole, never a mix of two writers
    kBits,   // a bit set: each bit a node switched is its own change
    kBytes,  // the host's reserved bytes, meaning unknown: byte by byte
  };
  // How the field's value reads in a text (the user history): a text of bytes, a number, a
  // packed date or time, a bit set in hex, or bytes of unknown meaning. From its C++ type.
  enum Value { kText, kUnsigned, kSigned, kDate, kTime, kHex, kRaw };
  // What the value means to the sysop's commands: how it is shown and typed.
  enum Type {
    kTextField,        // CP437 text up to its terminator
    kPasswordField,    // a text that is a secret: masked when shown, chosen by the registration's rule
    kNumberField,      // a whole number, its range from its size and sign
    kDateField,        // a packed date; a typed two-digit year is never after this one
    kExpirationField,  // a packed date; a typed two-digit year lies from 20 years back to 79 ahead
    kTimeField,        // hours, minutes, seconds
    kFlagsField,       // flag k (A to Z, 1 to 6) in bit 32 - k
    kAttributesField,  // USER_ATTR_* bits and the AVATAR mode, as words
    kLogLevelField,    // 0 friend to 3 dangerous
    kReservedField,    // the host's own bytes of unknown meaning
  };
  // Which of the sysop's commands and files take it.
  enum Use : unsigned {
    kShown = 1,     // `users show` lists it
    kSettable = 2,  // `users set` changes it
    kKept = 4,      // the history keeps its values (else only that it changed)
  };

  const char* name;
  const char* label;
  Type type;
  size_t offset, size;
  Kind kind;
  Value value;
  unsigned uses;

  constexpr bool shown() const { return uses & kShown; }
  constexpr bool settable() const { return uses & kSettable; }
  constexpr bool kept() const { return uses & kKept; }
};

namespace record_fields {

template <typename T>
constexpr UserField::Value ValueOf(UserField::Kind kind) {
  if (kind == UserField::kBits) return UserField::kHex;
  if constexpr (std::is_same_v<T, PackedDate>) return UserField::kDate;
  if constexpr (std::is_same_v<T, PackedTime>) return UserField::kTime;
  if constexpr (std::is_array_v<T>)
    return std::is_same_v<std::remove_extent_t<T>, char> ? UserField::kText : UserField::kRaw;
  if constexpr (std::is_integral_v<T>) return std::is_signed_v<T> ? UserField::kSigned : UserField::kUnsigned;
  return UserField::kRaw;
}

inline constexpr unsigned kAll = UserField::kShown | UserField::kSettable | UserField::kKept;
// The password is set and shown (masked), never kept in the history.
inline constexpr unsigned kSecret = UserField::kShown | UserField::kSettable;
// The host's reserved bytes are shown and kept, never set from the command line.
inline constexpr unsigned kHostsOwn = UserField::kShown | UserField::kKept;

}  // namespace record_fields

#define BBSHOST_FIELD(f, label, type, kind, uses)                                                \
  UserField {                                                                                    \
#f, label, UserField::type, offsetof(UserRecord, f), sizeof(UserRecord::f), UserField::kind, \
        record_fields::ValueOf < decltype(UserRecord::f)>(UserField::kind), record_fields::uses  \
  }

// Every byte of the record, in order: a field a line.
inline constexpr UserField kUserFields[] = {
    BBSHOST_FIELD(name, "Name", kTextField, kWhole, kAll),
    BBSHOST_FIELD(password, "Password", kPasswordField, kWhole, kSecret),
    BBSHOST_FIELD(level, "Level", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(country, "Country", kTextField, kWhole, kAll),
    BBSHOST_FIELD(birthDate, "Birth date", kDateField, kWhole, kAll),
    BBSHOST_FIELD(voicePhone, "Voice phone", kTextField, kWhole, kAll),
    BBSHOST_FIELD(timesCalled, "Times called", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(minutesToday, "Minutes today", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(downloads, "Downloads", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(downloadKb, "Download KB", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(uploads, "Uploads", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(uploadKb, "Upload KB", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(messagesPosted, "Messages posted", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(lastCallDate, "Last call", kDateField, kWhole, kAll),
    BBSHOST_FIELD(lastCallTime, "Last call time", kTimeField, kWhole, kAll),
    BBSHOST_FIELD(flags, "Flags", kFlagsField, kBits, kAll),
    BBSHOST_FIELD(reserved078, "Reserved 0x078", kReservedField, kBytes, kHostsOwn),
    BBSHOST_FIELD(screenLength, "Screen length", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(attributes, "Attributes", kAttributesField, kBits, kAll),
    BBSHOST_FIELD(logLevel, "Log level", kLogLevelField, kWhole, kAll),
    BBSHOST_FIELD(reserved099, "Reserved 0x099", kReservedField, kBytes, kHostsOwn),
    BBSHOST_FIELD(minutesOnline, "Minutes online", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(expirationDate, "Expiration", kExpirationField, kWhole, kAll),
    BBSHOST_FIELD(expirationLevel, "Expiration level", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(dataPhone, "Data phone", kTextField, kWhole, kAll),
    BBSHOST_FIELD(alias, "Alias", kTextField, kWhole, kAll),
    BBSHOST_FIELD(city, "City", kTextField, kWhole, kAll),
    BBSHOST_FIELD(firstCallDate, "First call", kDateField, kWhole, kAll),
    BBSHOST_FIELD(downloadKbToday, "Download KB today", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(netmailCredit, "Netmail credit", kNumberField, kWhole, kAll),
    BBSHOST_FIELD(reserved284, "Reserved 0x284", kReservedField, kBytes, kHostsOwn),
    BBSHOST_FIELD(comment, "Comment", kTextField, kWhole, kAll),
    BBSHOST_FIELD(reserved2CC, "Reserved 0x2CC", kReservedField, kBytes, kHostsOwn),
};

#undef BBSHOST_FIELD

constexpr std::span<const UserField> UserFields() { return kUserFields; }

// The place of the field of that name in the table; the table's size for none.
constexpr size_t UserFieldIndex(std::string_view name) {
  size_t i = 0;
  while (i < std::size(kUserFields) && name != kUserFields[i].name) ++i;
  return i;
}
// The field of that name; nullptr for none.
constexpr const UserField* UserFieldNamed(std::string_view name) {
  const size_t i = UserFieldIndex(name);
  return i < std::size(kUserFields) ? &kUserFields[i] : nullptr;
}

}  // namespace bbshost
