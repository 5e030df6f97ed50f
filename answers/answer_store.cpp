#include "answers/answer_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/dates.h"
#include "common/dos_find.h"
#include "common/owned_file.h"
#include "common/regular_file.h"
#include "common/settings.h"
#include "host/host.h"
#include "host/user_record.h"

AnswerStore gAnswerStore;

namespace {

constexpr int kCounterColumn = 49;
constexpr int kNameLength = sizeof(UserRecord::name);
static_assert(kNameLength == sizeof(AnswerIndexRecord::userName));

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Both names may fill their 36 bytes without a terminator.
bool SameName(const char* a, const char* b) {
  const size_t lengthA = strnlen(a, kNameLength);
  if (lengthA != strnlen(b, kNameLength)) return false;
  for (size_t i = 0; i < lengthA; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// A line with a user's name in it, centred like PrintCentred's; the name itself goes out as
// data, so that bytes in a stored name cannot act as colour codes or move the cursor. A lone
// form feed would clear the screen, so it is never sent alone.
void PrintCentredName(int row, const char* before, const char* name, const char* after) {
  char copy[kNameLength + 1];
  std::memcpy(copy, name, strnlen(name, kNameLength));
  copy[strnlen(name, kNameLength)] = '\0';
  int column = (80 - VisibleLength(before) - VisibleLength(copy) - VisibleLength(after)) / 2 + 1;
  if (column < 1) column = 1;
  HostGotoXY(column, row);
  HostPrintf("%s", before);
  if (copy[0] == '\x0C' && copy[1] == '\0')
    HostPutString("\x0C ");
  else if (copy[0] != '\0')
    HostPutString(copy);
  HostPrintf("%s", after);
}

void Report(const char* message) {
  PrintCentred(22, "\x07%s", message);
  WaitForEnter(23);
}

// One piece of a line, as a DOS text-mode read gives it: at most 73 characters, ending after
// the line feed when it comes within them; a carriage return before a line feed is dropped.
// The number of characters stored; 0 at the end of the file.
int ReadPiece(std::FILE* file, char (&piece)[kMaxAnswerLineLength + 1]) {
  int n = 0;
  while (n < kMaxAnswerLineLength) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        std::ungetc(next, file);
    }
    piece[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  piece[n] = '\0';
  return n;
}

}  // namespace

void AnswerFilePath(char* buffer, size_t size) {
  std::snprintf(buffer, size, "%s%s.ASW", HostVariables().answersDir, gSettings.Questionnaire);
}

void AnswerIndexPath(char* buffer, size_t size) {
  std::snprintf(buffer, size, "%s%s.IDX", HostVariables().answersDir, gSettings.Questionnaire);
}

int usableAnswerCount(const AnswerIndexRecord& record) {
  return record.answerCount > kMaxAnswers ? kMaxAnswers : record.answerCount;
}

bool isIndexFresh(AnswerStore& store) {
  char answerPath[128], indexPath[128];
  AnswerFilePath(answerPath, sizeof answerPath);
  AnswerIndexPath(indexPath, sizeof indexPath);
  DosFileEntry index, answers;
  if (!DosFindFile(indexPath, 0, index)) return false;
  store.indexRecordCount = static_cast<int32_t>(index.size / kAnswerIndexRecordSize);
  if (!DosFindFile(answerPath, 0, answers)) return true;
  // Packed dates and times order like the moments; the same two-second tick is not newer.
  return index.date > answers.date || (index.date == answers.date && index.time > answers.time);
}

bool openIndex(AnswerStore& store) {
  char path[128];
  AnswerIndexPath(path, sizeof path);
  RegularFile file = OpenRegularFile(path, O_RDONLY);
  if (!file.ok()) {
    WriteLogLine("Can't read the questionnaire index %s (%s)", path, file.reason());
    return false;
  }
  store.indexFile = file.fd.release();
  return true;
}

void closeIndex(AnswerStore& store) {
  if (store.indexFile >= 0) close(store.indexFile);
  store.indexFile = -1;
}

bool readIndexRecord(AnswerStore& store, int n) {
  if (store.cachedRecord == n) return true;
  if (n < 0 || store.indexFile < 0) return false;
  const off_t at = static_cast<off_t>(n) * kAnswerIndexRecordSize;
  // Read into a copy: a short read must not leave half a record behind as the cached one.
  AnswerIndexRecord record;
  auto* bytes = reinterpret_cast<char*>(&record);
  size_t done = 0;
  while (done < sizeof record) {
    const ssize_t got = pread(store.indexFile, bytes + done, sizeof record - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  store.indexRecord = record;
  store.cachedRecord = n;
  return true;
}

int findUserAnswers(AnswerStore& store, const char* name) {
  ClearRows(21, 24);
  if (!isIndexFresh(store)) {
    Report("The questionnaire index file isn't uptodate. Please re-index it!");
    return -1;
  }
  if (!openIndex(store)) {
    // Its name and the reason are in the log line openIndex wrote.
    Report("Can't read the index file for the questionnaire! See the log.");
    return -1;
  }
  PrintCentredName(21, "\x07Searching index for: \x02", name, "");
  PrintCentred(22, "\x07Searching in record    ");
  PrintCentred(23, "\x06Please wait while searching or press \x07[\002A\x07]\x06 to abort");

  for (int n = 0; n < store.indexRecordCount; ++n) {
    HostGotoXY(kCounterColumn, 22);
    HostPrintf("\x02%d", n + 1);
    if (!readIndexRecord(store, n)) {
      closeIndex(store);
      return -1;
    }
    if (SameName(store.indexRecord.userName, name)) {
      closeIndex(store);
      return n;
    }
    const int key = HostKeyPressed();
    if (key == 'A' || key == 'a') {
      closeIndex(store);
      return -1;
    }
  }
  closeIndex(store);
  ClearRows(21, 24);
  PrintCentredName(22, "\x07No answer(s) found from ", name, "!");
  WaitForEnter(23);
  return -1;
}

bool loadAnswerText(AnswerStore& store, int j) {
  store.lineCount = 0;
  if (j < 0 || j >= kMaxAnswers) return false;
  char path[128];
  AnswerFilePath(path, sizeof path);
  // Only a regular file: a FIFO of that name must not hang the viewer. One that cannot be
  // read says so where its answers would be, not as an answer with no text.
  RegularFile answers = OpenRegularFile(path, O_RDONLY);
  if (answers.missing()) return false;
  if (!answers.ok()) {
    WriteLogLine("Can't read the questionnaire answers %s (%s)", path, answers.reason());
    std::snprintf(store.lines[0], sizeof store.lines[0], "Can't read the answers (%s)", answers.reason());
    store.lineCount = 1;
    return false;
  }
  OwnedFd& fd = answers.fd;
  OwnedFile owned(fdopen(fd.get(), "rb"));
  if (!owned.ok()) return false;
  fd.release();  // the stream closes it now
  std::FILE* file = owned.get();
  // An offset past the end is reached like any other and reads nothing.
  if (std::fseek(file, static_cast<long>(store.indexRecord.answerOffsets[j]), SEEK_SET) != 0) return false;
  char piece[kMaxAnswerLineLength + 1];
  while (store.lineCount < kMaxAnswerLines) {
    const int length = ReadPiece(file, piece);
    if (length == 0) break;
    if (store.lineCount > 0 && length >= 4 && std::memcmp(piece, "*** ", 4) == 0) break;
    std::memcpy(store.lines[store.lineCount], piece, sizeof piece);
    ++store.lineCount;
  }
  return true;
}
