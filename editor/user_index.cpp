#include "editor/user_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/dos_find.h"
#include "common/owned_file.h"
#include "common/regular_file.h"
#include "common/settings.h"
#include "host/host.h"

UserIndex gUserIndex;

namespace {

constexpr int kMaxNameLength = 35;  // what the checksum reads of a text
constexpr char kIndexFileFormat[] = "%sUsersIdx.Bbs";

}  // namespace

void UserIndex::clear() {
  delete[] entries;
  entries = nullptr;
  count = 0;
}

namespace {

int readIndexFile(UserIndex& index, const char* path);

// One line in the log when the index cannot be trusted to find everyone; the searches still
// run, and the record pass finds whom the index misses.
void reportIndex(const char* path, int entries) {
  const int users = HostVariables().numUsers;
  DosFileEntry index, userFile;
  char userPath[128];
  std::snprintf(userPath, sizeof userPath, "%sUsers.Bbs", HostUserFileDir());
  if (!DosFindFile(userPath, 0, userFile)) {
    std::snprintf(userPath, sizeof userPath, "%sUSERS.BBS", HostUserFileDir());
    if (!DosFindFile(userPath, 0, userFile)) userFile = DosFileEntry{};
  }
  if (!DosFindFile(path, 0, index)) {
    if (users > 0) WriteLogLine("The user index %s is missing. Please re-index it!", path);
  } else if (entries < users) {
    WriteLogLine("The user index holds %d of %d users. Please re-index it!", entries, users);
  } else if (index.date < userFile.date || (index.date == userFile.date && index.time < userFile.time)) {
    WriteLogLine("The user index is older than the user file. Please re-index it!");
  }
}

}  // namespace

int loadIndex(UserIndex& index) {
  index.clear();
  char path[128];
  std::snprintf(path, sizeof path, kIndexFileFormat, HostUserFileDir());
  const int entries = readIndexFile(index, path);
  // One that is there but cannot be read is said as it is, not as an index of no one.
  if (entries >= 0) reportIndex(path, entries);
  return entries < 0 ? 0 : entries;
}

namespace {

// The entries read, or -1 (said in the log) when the file is there but cannot be read.
int readIndexFile(UserIndex& index, const char* path) {
  // Read-only and without a lock: the host and other nodes may have the file open.
  RegularFile file = OpenRegularFile(path, O_RDONLY);
  if (!file.ok()) {
    if (file.missing()) return 0;
    WriteLogLine("Can't read the user index %s (%s)", path, file.reason());
    return -1;
  }
  const int fd = file.fd.get();
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  // The length fixes the count; a file that shrinks meanwhile gives what it still has. No
  // more entries than the user file has records: the rest could never be a hit, and a
  // damaged or sparse index of gigabytes must not be read whole.
  long long remaining = static_cast<long long>(st.st_size) / static_cast<long long>(sizeof(IndexEntry));
  const long long users = HostVariables().numUsers > 0 ? HostVariables().numUsers : 0;
  if (remaining > users) remaining = users;

  if (remaining <= 0) return 0;
  // One allocation and one read straight into it; a file that shrank meanwhile gives the
  // whole entries it still had.
  auto* entries = new (std::nothrow) IndexEntry[static_cast<size_t>(remaining)];
  if (!entries) return 0;
  const size_t want = static_cast<size_t>(remaining) * sizeof(IndexEntry);
  auto* bytes = reinterpret_cast<unsigned char*>(entries);
  size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, bytes + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      WriteLogLine("Can't read the user index %s (%s)", path, std::strerror(errno));
      delete[] entries;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  index.entries = entries;
  index.count = static_cast<int>(got / sizeof(IndexEntry));
  return index.count;
}

}  // namespace

uint32_t nameChecksum(const char* text) { return UserIndexChecksum(text); }

int findInIndex(const UserIndex& index, bool withAlias, const char* text) {
  if (strnlen(text, kMaxNameLength + 1) > kMaxNameLength) return -1;
  const uint32_t crc = nameChecksum(text);
  const IndexEntry* entries = index.entries;
  const int count = index.count;
  if (withAlias) {
    for (int i = 0; i < count; ++i)
      if (entries[i].nameCrc == crc || entries[i].aliasCrc == crc) return i;
  } else {
    for (int i = 0; i < count; ++i)
      if (entries[i].nameCrc == crc) return i;
  }
  return -1;
}
