#include "bbshost/store/user_index_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bbshost/store/crc32.h"
#include "bbshost/store/file_write.h"
#include "bbshost/store/posix_file.h"
#include "bbshost/store/user_file.h"
#include "host/file_formats.h"

namespace bbshost {

// The entries are written as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

// The entry of a name and an alias, each read to its field's end at most.
UserIndexEntry EntryOf(const char* name, size_t nameSize, const char* alias, size_t aliasSize) {
  char n[36] = {}, a[36] = {};
  std::memcpy(n, name, strnlen(name, std::min<size_t>(nameSize, 35)));
  std::memcpy(a, alias, strnlen(alias, std::min<size_t>(aliasSize, 35)));
  return UserIndexEntry{UserNameChecksum(n), UserNameChecksum(a)};
}

template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}
// One line of an answer record: control bytes would end the line or act on a terminal.
std::string AnswerLine(std::string_view text, size_t maxLength = std::string_view::npos) {
  std::string line(text.substr(0, maxLength));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return line;
}
}  // namespace

uint32_t UserNameChecksum(const char* text) {
  size_t length = 0;
  while (length < 35 && text[length]) ++length;
  if (length == 0) return 0;
  // The host's counted string: its length byte, then the characters but the last.
  unsigned char counted[35];
  counted[0] = static_cast<unsigned char>(length);
  for (size_t i = 0; i + 1 < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    counted[i + 1] = c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
  }
  return Crc32Register(kCrc32Start, counted, length);
}

int ReadUserIndexEntries(const std::string& indexPath, int limit,
                         const std::function<bool(int entry, const UserIndexEntry&)>& visit) {
  return UserIndexFile(indexPath).scan(limit, visit);
}

int ReadUserIndex(const std::string& indexPath, int limit, std::vector<UserIndexEntry>& entries) {
  return UserIndexFile(indexPath).readAll(limit, entries);
}

bool WriteUserIndex(const std::string& userFilePath, const std::string& indexPath, std::string* error) {
  UserFile users(userFilePath);
  const int count = users.count();
  // Written beside the index and renamed over it, so that a reader never sees half an index
  // and a full disk leaves the old one; entry by entry as the records are read, so that memory
  // does not grow with the file.
  FileReplacement index(indexPath);
  bool ok = index.error().empty();
  UserRecord record;
  for (int n = 0; n < count && ok; ++n) {
    if (!users.read(n, record)) std::memset(&record, 0, sizeof record);
    const UserIndexEntry entry = EntryOf(record.name, sizeof record.name, record.alias, sizeof record.alias);
    ok = index.write(&entry, sizeof entry);
  }
  ok = ok && index.commit(true);
  if (!ok && error) *error = index.error();
  return ok;
}

void TouchUserIndex(const std::string& indexPath) {
  struct stat st {};
  if (indexPath.empty() || stat(indexPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  utimensat(AT_FDCWD, indexPath.c_str(), nullptr, 0);
}

bool WriteUserIndexEntryInPlace(const std::string& indexPath, int recordNumber, const char* name, const char* alias,
                                bool& rebuild, std::string* error) {
  rebuild = false;
  if (recordNumber < 0) {
    if (error) *error = "no record " + std::to_string(recordNumber + 1);
    return false;
  }
  struct stat st {};
  if (stat(indexPath.c_str(), &st) != 0 || st.st_size / static_cast<off_t>(sizeof(UserIndexEntry)) < recordNumber) {
    rebuild = true;
    return true;
  }
  // In place, and so never through a link.
  return UserIndexFile(indexPath).write(recordNumber, EntryOf(name, 35, alias, 35), error);
}

bool WriteUserIndexEntry(const std::string& userFilePath, const std::string& indexPath, int recordNumber,
                         const char* name, const char* alias, std::string* error) {
  bool rebuild = false;
  if (!WriteUserIndexEntryInPlace(indexPath, recordNumber, name, alias, rebuild, error)) return false;
  return !rebuild || WriteUserIndex(userFilePath, indexPath, error);
}

namespace {

// An answer record of name, at offset of the answer file, into the index's records: the user's
// entry made when there is none, and of its answers the latest sixteen kept (the last one the
// newest).
void AddAnswer(std::vector<AnswerIndexRecord>& records, std::unordered_map<std::string, size_t>& byName,
               std::string_view name, std::string_view date, std::string_view time, uint32_t offset) {
  std::string key(name);
  for (char& k : key) k = static_cast<char>(std::toupper(static_cast<unsigned char>(k)));
  auto found = byName.find(key);
  if (found == byName.end()) {
    found = byName.emplace(key, records.size()).first;
    records.emplace_back();
    std::memset(&records.back(), 0, sizeof records.back());
    CopyText(records.back().userName, name);
  }
  AnswerIndexRecord* record = &records[found->second];
  if (record->answerCount >= 16) {
    std::memmove(record->answerDates[0], record->answerDates[1], sizeof record->answerDates[0] * 15);
    std::memmove(record->answerTimes[0], record->answerTimes[1], sizeof record->answerTimes[0] * 15);
    std::memmove(&record->answerOffsets[0], &record->answerOffsets[1], sizeof record->answerOffsets[0] * 15);
    record->answerCount = 15;
  }
  int j = record->answerCount++;
  CopyText(record->answerDates[j], date);
  CopyText(record->answerTimes[j], time);
  record->answerOffsets[j] = offset;
}

// The index written whole, left newer than the answer file by the modules' measure.
bool WriteAnswerIndexRecords(const std::string& answerPath, const std::string& indexPath,
                             const std::vector<AnswerIndexRecord>& records, std::string* error) {
  // Beside the old index, renamed over it once all of it is on disk: a registration on a full
  // disk leaves the index it found, not a cut one.
  FileReplacement replacement(indexPath);
  if (!replacement.write(records.data(), records.size() * sizeof(AnswerIndexRecord)) || !replacement.commit(true)) {
    if (error) *error = replacement.error();
    return false;
  }
  // Readers compare time stamps at the two seconds of a DOS directory entry: an index written
  // in the same two seconds as its answer file would not count as newer.
  struct stat answers {
  }, index{};
  if (stat(answerPath.c_str(), &answers) == 0 && stat(indexPath.c_str(), &index) == 0 &&
      index.st_mtime < answers.st_mtime + 2) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = answers.st_mtime + 2;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, indexPath.c_str(), times, 0);
  }
  return true;
}

// The records of an index that is up to date with the answer file as it was (answers, its
// state before an append): false when there is none, it is older than the answer file, or it
// is no whole index, and the answer file must be read again instead.
bool CurrentAnswerIndex(const std::string& indexPath, const struct stat& answers,
                        std::vector<AnswerIndexRecord>& records) {
  constexpr size_t kMaxIndexBytes = 64u << 20;
  struct stat index {};
  if (lstat(indexPath.c_str(), &index) != 0 || !S_ISREG(index.st_mode) || index.st_mtime < answers.st_mtime ||
      index.st_size % sizeof(AnswerIndexRecord) != 0)
    return false;
  std::string bytes;
  if (ReadRegularFile(indexPath, kMaxIndexBytes, bytes) != ReadResult::ok ||
      bytes.size() % sizeof(AnswerIndexRecord) != 0)
    return false;
  records.resize(bytes.size() / sizeof(AnswerIndexRecord));
  if (!bytes.empty()) std::memcpy(records.data(), bytes.data(), bytes.size());
  for (AnswerIndexRecord& r : records) {
    r.userName[sizeof r.userName - 1] = '\0';
    if (r.answerCount > 16) return false;
  }
  return true;
}

}  // namespace

int WriteAnswerIndex(const std::string& answerPath, const std::string& indexPath, std::string* error) {
  // A regular file only, opened without waiting, so that a FIFO of that name cannot hang us.
  Fd fd(open(answerPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(fdopen(fd.get(), "rb"), std::fclose);
  if (!owned) return -1;
  fd.release();  // the stream closes it now
  std::FILE* in = owned.get();
  std::vector<AnswerIndexRecord> records;
  std::unordered_map<std::string, size_t> byName;  // upper-cased name -> record
  // Lines are read in full for their length, but only their start is kept: a header line is
  // short, and a line of gigabytes must not be held in memory.
  constexpr size_t kKeptLine = 512;
  std::string line;
  uint64_t offset = 0;
  for (;;) {
    line.clear();
    uint64_t length = 0;
    int c = 0;
    // Offsets are 32 bits in the index: what lies beyond 4 GiB cannot be pointed at, and is not
    // read (a line of gigabytes would otherwise be read to its end).
    while (offset + length <= UINT32_MAX && (c = std::getc(in)) != EOF && c != '\n') {
      ++length;
      if (line.size() < kKeptLine) line += static_cast<char>(c);
    }
    if (offset + length > UINT32_MAX) break;
    if (c == EOF && length == 0) break;
    const uint64_t lineStart = offset;
    offset += length + (c == '\n' ? 1 : 0);
    // Offsets are 32 bits in the index: what lies beyond 4 GiB cannot be pointed at.
    if (lineStart > UINT32_MAX) break;
    if (line.rfind("*** ", 0) != 0) continue;
    // "*** <name> <date> <time>": the date and the time are the last two words.
    std::string_view rest(line);
    rest.remove_prefix(4);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.remove_suffix(1);
    size_t timeAt = rest.rfind(' ');
    if (timeAt == std::string_view::npos) continue;
    std::string_view time = rest.substr(timeAt + 1);
    rest = rest.substr(0, timeAt);
    size_t dateAt = rest.rfind(' ');
    if (dateAt == std::string_view::npos) continue;
    std::string_view date = rest.substr(dateAt + 1);
    std::string_view name = rest.substr(0, dateAt);
    if (name.empty() || name.size() > 35) continue;
    AddAnswer(records, byName, name, date, time, static_cast<uint32_t>(lineStart));
  }
  if (!WriteAnswerIndexRecords(answerPath, indexPath, records, error)) return -1;
  return static_cast<int>(records.size());
}

bool AppendQuestionnaireAnswers(const std::string& answerPath, const std::string& indexPath,
                                const std::string& userName, std::time_t when,
                                const std::vector<QuestionnaireReply>& replies, std::string* error) {
  std::string name = AnswerLine(userName, 35);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return false;
  std::tm local{};
  if (!localtime_r(&when, &local)) return false;
  char date[16], time[8];
  std::snprintf(date, sizeof date, "%02d-%02d-%02d", local.tm_mday, local.tm_mon + 1, local.tm_year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
  std::string record = "*** " + name + " " + date + " " + time + "\n";
  for (const auto& r : replies) record += AnswerLine(r.question) + "\n  " + AnswerLine(r.reply) + "\n";

  // Without waiting (a FIFO of that name would block the open until somebody read it), only
  // a regular file, and never through a link.
  Fd fd;
  const ReadResult opened = OpenRegularFile(answerPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, fd, kPlainFileMode);
  if (opened != ReadResult::ok) {
    if (error)
      *error = opened == ReadResult::notAFile ? answerPath + ": not a regular file" : WriteErrorText(answerPath, errno);
    return false;
  }
  // Held until the index is renamed into place: an index built by another node in between
  // would lack this record and could replace the one that has it.
  if (!LockRange(fd.get(), F_WRLCK, 0, 0)) return false;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return false;
  // The index points at answers with 32 bits: an answer file that has reached 4 GiB takes no
  // more, and nothing is read or written for it.
  if (static_cast<uint64_t>(st.st_size) + record.size() > UINT32_MAX) {
    if (error) *error = answerPath + " holds 4 GiB, as much as its index can point into; no more answers are kept";
    return false;
  }
  if (!WriteFull(fd.get(), record.data(), record.size())) {
    if (error) *error = WriteErrorText(answerPath, errno);
    // A record the disk took only part of goes again: the next one must start on its own line.
    if (ftruncate(fd.get(), st.st_size) != 0 && error) *error += "; a part of the record stays at its end";
    return false;
  }
  // An index that was up to date gets the new record added; only one that was not (or none)
  // means reading the whole answer file, which may be large.
  std::vector<AnswerIndexRecord> records;
  if (static_cast<uint64_t>(st.st_size) <= UINT32_MAX && CurrentAnswerIndex(indexPath, st, records)) {
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = 0; i < records.size(); ++i) {
      std::string key(records[i].userName);
      for (char& k : key) k = static_cast<char>(std::toupper(static_cast<unsigned char>(k)));
      byName.emplace(key, i);
    }
    AddAnswer(records, byName, name, date, time, static_cast<uint32_t>(st.st_size));
    return WriteAnswerIndexRecords(answerPath, indexPath, records, error);
  }
  return WriteAnswerIndex(answerPath, indexPath, error) >= 0;
}

}  // namespace bbshost
