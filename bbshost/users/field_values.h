// The values of the user record's fields as the sysop's commands write them, by what the
// host's field table says each means (bbshost/store/record_fields.h): every field as
// `users show` prints it, and a field's value in JSON as show, list and history write it.
#pragma once

#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/store/record_fields.h"
#include "host/user_record.h"

namespace bbshost::users {

// The field's bytes in the record.
inline const unsigned char* BytesOf(const UserRecord& u, const UserField& f) {
  return reinterpret_cast<const unsigned char*>(&u) + f.offset;
}
// A number field's value (little-endian, signed or not as the field is).
long long NumberOf(const UserField& f, const unsigned char* bytes);
// A text field's bytes up to its terminator or the end of the field.
std::string TextOf(const UserField& f, const unsigned char* bytes);

// The value in JSON: texts as strings, numbers as numbers, no date as null, flags as their
// letters, the attributes as an array of words, the log level as its word (a number above
// 3), the reserved bytes as lower-case hex.
std::string FieldJson(const UserField& f, const unsigned char* bytes);

struct ShownField {
  std::string key;    // as in the json output and --field
  std::string label;  // as the text output names it
  std::string text;   // the value as the sysop reads it (raw bytes for texts: made safe when printed)
  std::string json;   // the value in json
};
// Every field the table shows, in the record's order; the password masked with the
// configured mask when hidePassword.
std::vector<ShownField> ShowFields(const UserRecord& u, const HostConfigFile& c, bool hidePassword);

}  // namespace bbshost::users
