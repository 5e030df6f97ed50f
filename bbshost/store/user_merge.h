// Merging one node's changes of a user record into what the file holds now: the fields the
// node changed since it read the record come from its copy, every other field from the file,
// so two nodes editing different fields of one user both keep their edits. How each field
// merges is its line of the field table (record_fields.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bbshost/store/record_fields.h"
#include "host/user_record.h"

namespace bbshost {

// Changes inFile by what mine changed against baseline. Returns the fields that the file had
// changed too, to another value: mine wins there, and the caller says so.
std::vector<const UserField*> MergeUserRecord(const UserRecord& baseline, const UserRecord& mine, UserRecord& inFile);

// "city, comment" for a log line.
std::string FieldNames(const std::vector<const UserField*>& fields);

}  // namespace bbshost
