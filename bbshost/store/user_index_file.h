// The host's side of UsersIdx.Bbs (one 8-byte entry per user record: the checksums of name
// and alias, in the form the user editor computes) and of the questionnaire index.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bbshost/store/record_file.h"
#include "host/file_formats.h"

namespace bbshost {

// The user index's checksum of a name or an alias, as the user editor computes it: the CRC-32
// register over the length byte and the first length - 1 characters (at most 35), a..z
// upper-cased, no final inversion; 0 for an empty name.
uint32_t UserNameChecksum(const char* text);

// Every reader of UsersIdx.Bbs in the host goes through this file: whole entries only (a
// shorter remainder at the end is ignored, as the user editor's reader ignores it).
using UserIndexFile = RecordFile<UserIndexEntry>;

// The entries in record order, at most limit of them, each handed to visit until it returns
// false; or all of them into entries. 0 when the file was read (or visit stopped it), otherwise
// the errno of why not: ENOENT when there is none, EINVAL when the name is no regular file.
int ReadUserIndexEntries(const std::string& indexPath, int limit,
                         const std::function<bool(int entry, const UserIndexEntry&)>& visit);
int ReadUserIndex(const std::string& indexPath, int limit, std::vector<UserIndexEntry>& entries);

// Rewrites the whole index from the user file. false when it cannot be written (error, when
// given, says why): the index is then as it was.
bool WriteUserIndex(const std::string& userFilePath, const std::string& indexPath, std::string* error = nullptr);

// After a write that leaves names and aliases as they were: the index is still in step with
// the user file, and its time stamp says so (the editor reports an index older than the user
// file as one to rebuild). Nothing happens when there is no index.
void TouchUserIndex(const std::string& indexPath);
// Writes the entry of one record (after a new user or a change of name or alias); an index
// that does not reach the record yet (or none) is rebuilt whole. false when it cannot be
// written.
bool WriteUserIndexEntry(const std::string& userFilePath, const std::string& indexPath, int recordNumber,
                         const char* name, const char* alias, std::string* error = nullptr);
// WriteUserIndexEntry's first half: the entry written in place. When the index does not reach
// the record, nothing is written and rebuild is set: WriteUserIndex then, which reads every
// record, and so never while this process holds a record's lock.
bool WriteUserIndexEntryInPlace(const std::string& indexPath, int recordNumber, const char* name, const char* alias,
                                bool& rebuild, std::string* error = nullptr);

// Rebuilds the questionnaire index (base.IDX) from the answer file (base.ASW): one 358-byte
// record per user with the offsets of that user's answer records ("*** " lines). Returns the
// number of users, -1 when the answer file cannot be read or the index not written.
// The index is left newer than the answer file by the DOS time stamps the modules compare
// (two-second ticks): when both fall into one tick, the index's time is set to the next one.
// An index that cannot be written whole leaves the old one as it was (error, when given, says
// why).
int WriteAnswerIndex(const std::string& answerPath, const std::string& indexPath, std::string* error = nullptr);

struct QuestionnaireReply {
  std::string question;
  std::string reply;
};

// A new user's answers: appends one answer record ("*** <name> <dd-mm-yy> <hh:mm>", then each
// question and its reply indented by two blanks) to the answer file, creating it, and rebuilds
// the index, both under a lock on the answer file so that two nodes registering at once both
// end up in the index. Control bytes in the texts become blanks, so that no reply can end its
// line or start a record; the name is cut to 35 characters. false when either file cannot be
// written (error, when given, says why); a record the disk took only part of is cut off again.
bool AppendQuestionnaireAnswers(const std::string& answerPath, const std::string& indexPath,
                                const std::string& userName, std::time_t when,
                                const std::vector<QuestionnaireReply>& replies, std::string* error = nullptr);

}  // namespace bbshost
