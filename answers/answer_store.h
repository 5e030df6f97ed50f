// The host's questionnaire files in its answers directory: the answer file "<name>.ASW", text
// lines in which each answer record starts with a "*** " line, and its index "<name>.IDX" of
// one 358-byte record per user with the offsets of that user's answer records.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxAnswers = 16;
constexpr int kMaxAnswerLines = 64;
constexpr int kMaxAnswerLineLength = 73;
constexpr int kAnswerIndexRecordSize = 358;

#pragma pack(push, 1)
struct AnswerIndexRecord {
  char userName[36];                // 0x000 up to 35 characters, NUL-terminated
  uint16_t answerCount;             // 0x024 answer records of this user; a sound index has 1..16
  char answerDates[kMaxAnswers][10];  // 0x026 up to 9 characters each, shown as stored
  char answerTimes[kMaxAnswers][6];   // 0x0C6 up to 5 characters each, shown as stored
  uint32_t answerOffsets[kMaxAnswers];  // 0x126 where each answer record starts in the answer file
};
#pragma pack(pop)
static_assert(sizeof(AnswerIndexRecord) == kAnswerIndexRecordSize);
static_assert(offsetof(AnswerIndexRecord, userName) == 0x000);
static_assert(offsetof(AnswerIndexRecord, answerCount) == 0x024);
static_assert(offsetof(AnswerIndexRecord, answerDates) == 0x026);
static_assert(offsetof(AnswerIndexRecord, answerTimes) == 0x0C6);
static_assert(offsetof(AnswerIndexRecord, answerOffsets) == 0x126);

struct AnswerStore {
  AnswerIndexRecord indexRecord{};  // the index record read last
  // 32 bits: a questionnaire of a large board has more than 65535 users.
  int32_t indexRecordCount = 0;  // whole records in the index file, set by isIndexFresh
  // Each line as read, up to 73 characters; a line that ended in the file keeps its line feed.
  char lines[kMaxAnswerLines][kMaxAnswerLineLength + 1]{};
  int16_t lineCount = 0;
  int32_t cachedRecord = -1;  // the record held in indexRecord; -1 when none
  int indexFile = -1;         // open only inside findUserAnswers
};

// Module-wide: the one store, for the whole run of the module.
extern AnswerStore gAnswerStore;

// "<answers directory><Questionnaire>.ASW" and ".IDX".
void AnswerFilePath(char* buffer, size_t size);
void AnswerIndexPath(char* buffer, size_t size);

// The entries of the index record that may be used: answerCount, at most 16.
int usableAnswerCount(const AnswerIndexRecord& record);

// True when the index is newer than the answer file by the DOS time stamps of both; sets
// indexRecordCount. An index without an answer file counts as up to date (its records then show
// no text).
bool isIndexFresh(AnswerStore& store);
bool openIndex(AnswerStore& store);
void closeIndex(AnswerStore& store);
bool readIndexRecord(AnswerStore& store, int n);
// name: a user record's name field; at most its 36 bytes are read. The index record number, or
// -1; the prompt rows tell the operator why.
int findUserAnswers(AnswerStore& store, const char* name);
// Answer record j of indexRecord into lines; false (and no lines) when it cannot be read.
bool loadAnswerText(AnswerStore& store, int j);
