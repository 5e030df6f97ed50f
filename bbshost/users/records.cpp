#include "bbshost/users/records.h"

#include <cerrno>
#include <cstring>

#include "bbshost/app/sysop_text.h"
#include "bbshost/store/user_index_file.h"
#include "bbshost/users/arguments.h"

namespace bbshost::users {

bool Deleted(const UserRecord& u) { return (u.attributes & USER_ATTR_DELETED) != 0; }

bool NotTooLarge(const UserFile& users, std::string& err) {
  if (!users.tooLarge()) return true;
  err += "bbshost: " + users.path() + " claims " + std::to_string(users.records()) +
         " user records, more than record numbers reach (" + std::to_string(UserFile::kMaxRecords) + ")\n";
  return false;
}

// Every record of the file in order; false when the file claims more than record numbers
// reach or a record cannot be read.
bool ReadAll(const UserFile& users, std::vector<Record>& out, std::string& err) {
  if (!NotTooLarge(users, err)) return false;
  const int n = users.count();
  out.reserve(static_cast<size_t>(n));
  return EachRecord(users, err, [&](int number, const UserRecord& u) { out.push_back({number, u}); });
}

std::string CannotRead(const UserFile& users, int number) {
  return "bbshost: cannot read record " + std::to_string(number + 1) + " of " + users.path() + "\n";
}

// The index entries, no more than the user file has records.
bool ReadIndex(const std::string& path, int records, std::vector<UserIndexEntry>& entries, std::string& err) {
  entries.clear();
  entries.reserve(static_cast<size_t>(std::max(records, 0)));
  const int problem = ReadUserIndex(path, records, entries);
  if (problem == 0 || problem == ENOENT) return true;
  entries.clear();
  err += "bbshost: cannot read " + path + " (" +
         (problem == EINVAL ? std::string("not a regular file") : std::string(std::strerror(problem))) + ")\n";
  return false;
}

// The record that what names: a record number as the editor shows it (the first is 1), or a
// name or alias in any case. false with a reason in err when no record, or more than one,
// answers to it.
bool FindOne(const UserFile& users, const std::string& what, Record& found, std::string& err) {
  found = Record{-1, {}};
  if (!NotTooLarge(users, err)) return false;
  if (AllDigits(what)) {
    long n = 0;
    if (!ParseNumber(what, 1, UserFile::kMaxRecords, n) || n > users.count()) {
      err += "bbshost users: no record " + what + " (the file holds " + std::to_string(users.count()) + ")\n";
      return false;
    }
    found.number = static_cast<int>(n - 1);
    if (!users.read(found.number, found.user)) {
      err += "bbshost: cannot read record " + what + "\n";
      return false;
    }
  } else {
    std::vector<Record> all;
    if (!ReadAll(users, all, err)) return false;
    std::vector<const Record*> hits;
    for (const Record& r : all)
      if (SameText(FieldText(r.user.name), what) || SameText(FieldText(r.user.alias), what)) hits.push_back(&r);
    if (hits.empty()) {
      err += "bbshost users: no user or alias \"" + GlyphText(what, LocaleIsUtf8()) + "\"\n";
      return false;
    }
    if (hits.size() > 1) {
      err += "bbshost users: \"" + GlyphText(what, LocaleIsUtf8()) + "\" names " + std::to_string(hits.size()) +
             " users; name one by its number:\n";
      for (const Record* r : hits)
        err += "  " + std::to_string(r->number + 1) + "  " + GlyphText(FieldText(r->user.name), LocaleIsUtf8()) +
               " (alias " + GlyphText(FieldText(r->user.alias), LocaleIsUtf8()) + ")\n";
      return false;
    }
    found = *hits[0];
  }
  return true;
}

}  // namespace bbshost::users
