// The history of the user file: every write that changes a user record appends one line to
// UserHist.Log beside Users.Bbs, saying when, on which node, who, which record, each changed
// field as old -> new, and the whole record as it was before (enough to put it back).
//
// A line, all of it printable ASCII:
//   2026-12-22T11:01:02+0100 node=1 who="sysop Sam Sysop" record=3 {level: 10 -> 20; name: "Nina" -> "Nina N"}
//   before=<1956 hex digits> crc=1a2b3c4d
// A password is never in a line, neither in the fields nor in before (blanked there): a write
// that changed it lists `password: changed` in its place among the fields, no value.
// Texts are quoted; a quote, a backslash and every byte outside 0x20..0x7E in them are written
// as \", \\ and \xHH, so no user data can end a line, a text or a field. The record number is
// the one the user editor shows (the first record is 1); before=new when the write added the
// record. crc is the CRC-32 of everything before " crc=": a line without a valid one (torn by
// a crash, or damaged) is skipped when read, never misread.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/store/posix_file.h"
#include "bbshost/store/user_merge.h"
#include "host/user_record.h"

namespace bbshost {

inline constexpr int kDefaultHistoryMaxKb = 4096;

// UserHist.Log in the directory of the user file at userFilePath.
std::string UserHistoryPath(const std::string& userFilePath);
// Where a full history is moved: the same name with .Old in place of its extension.
std::string OldUserHistoryPath(const std::string& historyPath);

struct UserHistoryChange {
  const UserField* field = nullptr;
  std::string oldText, newText;    // as the line shows them
  std::string oldBytes, newBytes;  // the field's bytes, field->size of each
};

struct UserHistoryEntry {
  std::string time;  // local, ISO 8601 with the offset from UTC
  int node = 0;
  std::string who;
  int recordNumber = -1;  // the user file's number, from 0 (the line shows it from 1)
  bool added = false;     // the write added the record: before is all zero
  UserRecord before{};
  std::vector<UserHistoryChange> changes;  // never the password: see passwordChanged
  bool passwordChanged = false;            // the write changed the password (the values are not kept)
  // The record as the write left it: before with the changes.
  UserRecord after() const;
};

// The record as the history keeps it: the password blanked, since a password is a secret the
// history has no business keeping. A revert leaves the password as the file has it.
UserRecord WithoutPassword(const UserRecord& record);

// The line (with its newline) for one write of recordNumber (from 0); before nullptr when the
// write added the record. Empty when the write changed nothing. Neither the password nor its
// old and new values are written, only that it changed (a registration's is not "changed":
// the record is new).
std::string UserHistoryLine(std::time_t when, int node, std::string_view who, int recordNumber,
                            const UserRecord* before, const UserRecord& after);
// The CRC-32 of a line's text (crc= is that of everything before " crc=").
uint32_t UserHistoryCrc(std::string_view text);
// One line without its newline; false for a torn, damaged or foreign line.
bool ParseUserHistoryLine(std::string_view line, UserHistoryEntry& entry);

class UserHistory {
 public:
  UserHistory() = default;  // no history kept
  explicit UserHistory(std::string path, long long maxBytes = kDefaultHistoryMaxKb * 1024LL)
      : path_(std::move(path)), maxBytes_(maxBytes) {}
  bool enabled() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  long long maxBytes() const { return maxBytes_; }

  // Appends the line of one write (see UserHistoryLine). true when it was written or there
  // was nothing to write (no change, no history kept).
  bool record(std::time_t when, int node, std::string_view who, int recordNumber, const UserRecord* before,
              const UserRecord& after) const;
  // Appends a whole line: under an exclusive lock on the history file, in one write with
  // O_APPEND. The file stays open for the next line (copies of this object share it), and is
  // opened again when its path names another file by then, or in a forked process. A file that does not end in a
  // newline (a line torn earlier) gets one first. A file that would grow past maxBytes is renamed to the .Old name
  // first, replacing it. A line the disk takes only part of is cut off again: the file is left as it was.
  bool appendLine(const std::string& line) const;
  // Why the last line could not be written (empty after one that was).
  const std::string& error() const;
  // Takes this process's last line out of the file again (its write did not happen after
  // all), while it is still the file's last line. false when it is not, or cannot be.
  bool takeBack() const;

 private:
  // The history file as this process holds it open between lines; copies share it.
  struct Open {
    Fd fd;
    pid_t pid = 0;
    FileIdentity file;  // the file open, as it was when it was opened
    off_t start = -1;   // where this process's last line began in it
    off_t end = -1;     // where it ended
    std::string error;
  };
  std::string path_;
  long long maxBytes_ = kDefaultHistoryMaxKb * 1024LL;
  std::shared_ptr<Open> open_ = std::make_shared<Open>();
};

// The entries of recordNumber (from 0; -1 for every record) in the .Old file and then in path,
// oldest first; torn and damaged lines are left out. A file that is there but cannot be read
// (no regular file, no permission) gives no entries and, in error, "cannot read PATH (why)".
std::vector<UserHistoryEntry> ReadUserHistory(const std::string& path, int recordNumber, std::string* error = nullptr);

}  // namespace bbshost
