// A directory search as the modules' files were always looked up: one entry by path, with
// the DOS attribute byte, the size, and the modification moment packed into two 16-bit words
// that order as unsigned numbers like the moments they stand for.
#pragma once

#include <cstdint>
#include <ctime>

// DOS attribute bits; a search with no attributes finds normal and read-only files only.
constexpr uint8_t kDosReadOnly = 0x01;
constexpr uint8_t kDosHidden = 0x02;
constexpr uint8_t kDosSystem = 0x04;
constexpr uint8_t kDosDirectory = 0x10;
constexpr uint8_t kDosArchive = 0x20;

struct DosFileEntry {
  uint8_t attributes = 0;
  uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  uint32_t size = 0;  // cut to 32 bits, as the DOS entry holds it
};

// The packed date and time of a moment in local time. Years before 1980 give 1-1-1980 0:00,
// years after 2107 the last moment a packed date can hold.
void DosPackTime(std::time_t moment, uint16_t& date, uint16_t& time);

// Looks up the file at path. allowed: the attribute bits beyond normal files that may match
// (kDosDirectory to find directories too); hidden means a name that starts with a dot.
// false when nothing that may match is there.
bool DosFindFile(const char* path, uint8_t allowed, DosFileEntry& entry);
