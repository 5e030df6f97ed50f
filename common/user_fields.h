// The fields of the user record as the user editor shows them: for each its label, place,
// width, kind and where it lives in the record. Drawing, editing and toggling read this one
// table, and so can any other window that shows a user.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/user_record.h"

// Indexes into kEditorFields. 0..16 are always on screen, 17..29 make the settings page,
// 30..38 the statistics page.
enum EditorFieldIndex : int {
  kFieldUserName,
  kFieldPassword,
  kFieldCity,
  kFieldCountry,
  kFieldVoicePhone,
  kFieldDataPhone,
  kFieldLevel,
  kFieldFlags,
  kFieldLogLevel,
  kFieldAlias,
  kFieldNetmailCredit,
  kFieldScreenLength,
  kFieldExpirationDate,
  kFieldExpirationLevel,
  kFieldComment,
  kFieldBirthDate,
  kFieldFirstCallDate,
  kFieldHidden,
  kFieldDeleted,
  kFieldAnsi,
  kFieldAvatar,
  kFieldMorePrompt,
  kFieldClearScreen,
  kFieldStacking,
  kFieldNoIbm,
  kFieldEditor,
  kFieldNoKill,
  kFieldIgnoreDL,
  kFieldAttention,
  kFieldInTops,
  kFieldMinutesToday,
  kFieldDownloadKbToday,
  kFieldTimesCalled,
  kFieldMessagesPosted,
  kFieldMinutesOnline,
  kFieldDownloads,
  kFieldDownloadKb,
  kFieldUploads,
  kFieldUploadKb,
  kFieldCount
};

// What a field holds and so how it is drawn, edited and toggled.
enum class FieldKind : uint8_t {
  text,        // a text in a buffer of size bytes, which need not hold its terminator
  password,    // a text, shown masked while HidePassword is on
  unsigned8,   // shown with "%u"
  unsigned16,  // shown with "%u"
  signed16,    // shown with "%d"
  minutes32,   // a 32-bit count, edited through its low 16 bits
  flags,       // 32 flags, toggled on the prompt rows
  logLevel,    // FRIEND .. DANGEROUS, cycled
  date,        // a PackedDate
  expiration,  // a PackedDate where a bad date means "never expires"
  attribute,   // Yes/No of the attributes bit mask
  alert,       // the same, with "Yes" as an alert (Deleted)
  inverted,    // Yes/No of the bit mask, shown inverted (In Tops)
  avatar,      // the AVATAR mode bits, cycled
};

// Sets a Yes/No field of record (a user, a template: its attributes bit mask, of kind) so that
// it shows yes, which for an inverted field clears the bit. false, nothing set, for mask 0: a
// field that is no Yes/No field.
template <typename Record>
bool SetYesNo(Record& record, uint32_t mask, FieldKind kind, bool yes) {
  if (!mask) return false;
  const bool set = kind == FieldKind::inverted ? !yes : yes;
  record.attributes = set ? record.attributes | mask : record.attributes & ~mask;
  return true;
}

struct EditorField {
  const char* label;
  int16_t labelColumn;
  int16_t labelRow;
  int16_t column;  // where the edit mark goes; the value starts one column to the right
  int16_t row;
  int16_t width;  // blanks that erase the value, and the most characters typed into it
  FieldKind kind;
  uint16_t offset;  // of the value in UserRecord
  uint16_t size;    // bytes of a text's buffer; 0 for the other kinds
  uint32_t mask;    // the attributes bit of a Yes/No field; 0 for the other kinds
};

extern const EditorField kEditorFields[kFieldCount];

// A field's value where it lives in a record; copied, since the record's fields are unaligned.
inline char* FieldBytes(UserRecord& u, int field) { return reinterpret_cast<char*>(&u) + kEditorFields[field].offset; }
inline const char* FieldBytes(const UserRecord& u, int field) {
  return reinterpret_cast<const char*>(&u) + kEditorFields[field].offset;
}
template <typename T>
T FieldValue(const UserRecord& u, int field) {
  T value;
  std::memcpy(&value, FieldBytes(u, field), sizeof value);
  return value;
}
template <typename T>
void SetFieldValue(UserRecord& u, int field, T value) {
  std::memcpy(FieldBytes(u, field), &value, sizeof value);
}
