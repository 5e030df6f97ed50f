// Every field of a user record as `users show` prints it: its key, its label, its value as
// text and in JSON.
#pragma once

#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "host/user_record.h"

namespace bbshost::users {

struct ShownField {
  std::string key;    // as in the json output and --field
  std::string label;  // as the text output names it
  std::string text;   // the value as the sysop reads it (raw bytes for texts: made safe when printed)
  std::string json;   // the value in json
};
std::vector<ShownField> ShowFields(const UserRecord& u, const HostConfigFile& c, bool hidePassword);

}  // namespace bbshost::users
