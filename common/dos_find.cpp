/*
 * Describes one path as a DOS directory entry, using stat for its kind, size and modification
 * time. DosFindFile collects the attribute bits, refuses the entry if it carries a special bit the
 * caller did not allow, and fills the result only after that, with DosPackTime packing the time.
 */
#include "common/dos_find.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

void DosPackTime(std::time_t moment, uint16_t& date, uint16_t& time) {
  std::tm local{};
  if (!localtime_r(&moment, &local) || local.tm_year < 80) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  // tm_year counts from 1900, so 207 is 2107, the last year seven bits can hold from 1980.
  if (local.tm_year > 207) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // A leap second (60) still fits the five bits as 30.
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

bool DosFindFile(const char* path, uint8_t allowed, DosFileEntry& entry) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) return false;
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode))
    attributes |= kDosDirectory;
  else if (!S_ISREG(st.st_mode))
    attributes |= kDosSystem;  // devices, pipes and sockets are no files to read
  else
    attributes |= kDosArchive;
  if (access(path, W_OK) != 0) attributes |= kDosReadOnly;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) attributes |= kDosHidden;

  // Read-only and archive are left out, so they never exclude a file.
  const uint8_t special = attributes & (kDosHidden | kDosSystem | kDosDirectory);
  if ((special & ~allowed) != 0) return false;
  entry.attributes = attributes;
  entry.size = static_cast<uint32_t>(st.st_size);
  DosPackTime(st.st_mtime, entry.date, entry.time);
  return true;
}
