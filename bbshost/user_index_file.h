// The host's side of UsersIdx.Bbs (one 8-byte entry per user record: the checksums of name
// and alias, in the form the user editor computes) and of the questionnaire index.
#pragma once

#include <cstdint>
#include <string>

namespace bbshost {

// CRC-32 register over the upper-cased, length-prefixed name: the length byte and the first
// length - 1 characters, no final inversion; 0 for an empty name.
uint32_t UserNameChecksum(const char* text);

// Rewrites the whole index from the user file. false when it cannot be written.
bool WriteUserIndex(const std::string& userFilePath, const std::string& indexPath);

// Writes the entry of one record (after a new user or a change of name or alias); an index
// that does not reach the record yet is rebuilt whole. false when it cannot be written.
bool WriteUserIndexEntry(const std::string& userFilePath, const std::string& indexPath, int recordNumber,
                         const char* name, const char* alias);

// Rebuilds the questionnaire index (base.IDX) from the answer file (base.ASW): one 358-byte
// record per user with the offsets of that user's answer records ("*** " lines). Returns the
// number of users, -1 when the answer file cannot be read or the index not written.
int WriteAnswerIndex(const std::string& answerPath, const std::string& indexPath);

}  // namespace bbshost
