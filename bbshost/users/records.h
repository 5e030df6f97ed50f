// The user file as the users commands read it: every record in blocks under shared locks, the
// index entries, and the one record a number, a name or an alias names.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/store/user_file.h"
#include "host/file_formats.h"
#include "host/user_record.h"

namespace bbshost::users {

struct Record {
  int number;  // from 0
  UserRecord user;
};
bool Deleted(const UserRecord& u);
bool NotTooLarge(const UserFile& users, std::string& err);
std::string CannotRead(const UserFile& users, int number);
// Every record of the file in order, handed to each(number, record) from a buffer of
// kEachRecords records read under one shared lock: a scan holds no copy of the file, and
// each record is whole, as the node's reads are. false when the file claims more than record
// numbers reach or a record cannot be read.
inline constexpr int kEachRecords = 1024;
template <typename Each>
bool EachRecord(const UserFile& users, std::string& err, Each&& each) {
  if (!NotTooLarge(users, err)) return false;
  const int n = users.count();
  AlignedBuffer bytes;
  for (int first = 0; first < n; first += kEachRecords) {
    const int want = std::min(kEachRecords, n - first);
    const int got = users.readRecords(first, want, bytes);
    if (got < want) {
      err = CannotRead(users, first + std::max(got, 0));
      return false;
    }
    for (int i = 0; i < got; ++i)
      each(first + i, *reinterpret_cast<const UserRecord*>(bytes.data() + static_cast<size_t>(i) * USER_RECORD_SIZE));
  }
  return true;
}
// Every record of the file in order, as EachRecord.
bool ReadAll(const UserFile& users, std::vector<Record>& out, std::string& err);
// The index entries, no more than the user file has records: none when there is no index;
// false, with one line in err, when it is there but cannot be read.
bool ReadIndex(const std::string& path, int records, std::vector<UserIndexEntry>& entries, std::string& err);
// The record that what names: a record number as the editor shows it (the first is 1), or a
// name or alias in any case. false with a reason in err when no record, or more than one
// (listed, never a guess), answers to it.
bool FindOne(const UserFile& users, const std::string& what, Record& found, std::string& err);

// `users find`'s two passes in one read of the file: the exact pass by the index's checksums,
// each hit confirmed by the record's name (or alias, withAlias), then the tolerant comparison
// of every other record at rate; the exact matches first. false with a line in err when the
// file or the index cannot be read.
struct UserMatch {
  Record record;
  int similarity;
  const char* by;     // "index" or "record"
  const char* field;  // "name" or "alias"
};
bool FindUsers(const HostConfigFile& config, const std::string& text, long rate, bool withAlias,
               std::vector<UserMatch>& matches, std::string& err);

}  // namespace bbshost::users
