// Merging one node's changes of a user record into what the file holds now: the fields the
// node changed since it read the record come from its copy, every other field from the file,
// so two nodes editing different fields of one user both keep their edits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/user_record.h"

namespace bbshost {

struct UserField {
  enum Kind {
    kWhole,  // a text, number or date: taken whole, never a mix of two writers
    kBits,   // a bit set: each bit a node switched is its own change
    kBytes,  // the host's reserved bytes, meaning unknown: byte by byte
  };
  // How the field's value reads in a text (the user history): a text of bytes, a number, a
  // packed date or time, a bit set in hex, or bytes of unknown meaning.
  enum Value { kText, kUnsigned, kSigned, kDate, kTime, kHex, kRaw };
  const char* name;
  size_t offset, size;
  Kind kind;
  Value value;
};

// Every byte of the record, in order.
const std::vector<UserField>& UserFields();

// Changes inFile by what mine changed against baseline. Returns the fields that the file had
// changed too, to another value: mine wins there, and the caller says so.
std::vector<const UserField*> MergeUserRecord(const UserRecord& baseline, const UserRecord& mine, UserRecord& inFile);

// "city, comment" for a log line.
std::string FieldNames(const std::vector<const UserField*>& fields);

}  // namespace bbshost
