// The host's questionnaire files in its answers directory: the answer file "<name>.ASW", text
// lines in which each answer record starts with a "*** " line, and its index "<name>.IDX" of
// one 358-byte record per user with the offsets of that user's answer records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/file_formats.h"

constexpr int kMaxAnswers = ANSWER_MAX_RECORDS;
constexpr int kMaxAnswerLines = 64;
constexpr int kMaxAnswerLineLength = 73;
constexpr int kAnswerIndexRecordSize = 358;

// AnswerIndexRecord is declared with the other shared file formats: host/file_formats.h.
static_assert(sizeof(AnswerIndexRecord) == kAnswerIndexRecordSize);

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
