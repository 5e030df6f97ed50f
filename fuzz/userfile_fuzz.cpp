// The user file as any bytes: counting and reading must stay inside the file and the record,
// and writing a record back must give the same bytes. The first three records, as a node's
// baseline, its copy and the file's record, must merge field by field and merge again to the same.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/store/user_file.h"
#include "bbshost/store/user_merge.h"
#include "tests/scratch_bbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The directory goes with the process: a static's destructor runs when libFuzzer exits.
  static const ScratchDir scratch("userfile-fuzz");
  static const std::string path = scratch.path + "/Users.Bbs";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (size >= 3 * USER_RECORD_SIZE) {
    UserRecord baseline, mine, inFile;
    std::memcpy(&baseline, data, sizeof baseline);
    std::memcpy(&mine, data + USER_RECORD_SIZE, sizeof mine);
    std::memcpy(&inFile, data + 2 * USER_RECORD_SIZE, sizeof inFile);
    UserRecord merged = inFile;
    bbshost::MergeUserRecord(baseline, mine, merged);
    const auto* b = reinterpret_cast<const uint8_t*>(&baseline);
    const auto* o = reinterpret_cast<const uint8_t*>(&mine);
    const auto* f = reinterpret_cast<const uint8_t*>(&inFile);
    const auto* m = reinterpret_cast<const uint8_t*>(&merged);
    for (const bbshost::UserField& field : bbshost::UserFields()) {
      const size_t at = field.offset;
      const bool changed = std::memcmp(b + at, o + at, field.size) != 0;
      if (!changed || field.kind == bbshost::UserField::kWhole) {
        if (std::memcmp(m + at, (changed ? o : f) + at, field.size) != 0) __builtin_trap();
        continue;
      }
      for (size_t i = at; i < at + field.size; ++i) {
        const uint8_t mask = field.kind == bbshost::UserField::kBits ? b[i] ^ o[i] : (b[i] != o[i] ? 0xFF : 0);
        if (m[i] != ((f[i] & ~mask) | (o[i] & mask))) __builtin_trap();
      }
    }
    UserRecord again = merged;
    bbshost::MergeUserRecord(baseline, mine, again);
    if (std::memcmp(&again, &merged, sizeof merged) != 0) __builtin_trap();
  }
  bbshost::UserFile file(path);
  int count = file.count();
  if (count != static_cast<int>(size / USER_RECORD_SIZE)) __builtin_trap();
  // Many records at once: the whole records from the first asked for, none past the end.
  bbshost::AlignedBuffer many;
  for (int first = 0; first <= count; ++first) {
    const int got = file.readRecords(first, 3, many);
    if (got != std::min(3, count - first) || many.size() != static_cast<size_t>(got) * USER_RECORD_SIZE)
      __builtin_trap();
    if (got > 0 && std::memcmp(many.data(), data + static_cast<size_t>(first) * USER_RECORD_SIZE, many.size()) != 0)
      __builtin_trap();
  }
  // A scan shows the records where it read them, as the file holds them, in order, and ends
  // at the first record the file does not have.
  for (int first = 0; first <= count; ++first) {
    int next = first;
    const int end = file.scan(first, 3, [&](int from, const UserRecord* records, int n) {
      if (from != next || n < 1 ||
          std::memcmp(records, data + static_cast<size_t>(from) * USER_RECORD_SIZE,
                      static_cast<size_t>(n) * USER_RECORD_SIZE) != 0)
        __builtin_trap();
      next = from + n;
      return n;
    });
    if (end != (first + 3 <= count ? first + 3 : -1) || next != std::min(first + 3, count)) __builtin_trap();
  }
  UserRecord record;
  for (int n = 0; n <= count; ++n) {
    bool ok = file.read(n, record);
    if (ok != (n < count)) __builtin_trap();
    if (ok && std::memcmp(&record, data + static_cast<size_t>(n) * USER_RECORD_SIZE, sizeof record) != 0)
      __builtin_trap();
  }
  if (count > 0) {
    file.read(count - 1, record);
    if (!file.write(count - 1, record)) __builtin_trap();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string back(size + 1, '\0');
    size_t got = std::fread(back.data(), 1, back.size(), f);
    std::fclose(f);
    if (got != size || std::memcmp(back.data(), data, size) != 0) __builtin_trap();

    // The file changed behind the node's back (another node, a restore): once the node is
    // told to look again, it reads what is there now, never a mix of the two.
    std::string changed(reinterpret_cast<const char*>(data), size);
    for (char& c : changed) c = static_cast<char>(~c);
    if (std::FILE* w = std::fopen(path.c_str(), "r+b")) {
      std::fwrite(changed.data(), 1, changed.size(), w);
      std::fclose(w);
    }
    file.invalidate();
    for (int n = 0; n < count; ++n) {
      if (!file.read(n, record)) __builtin_trap();
      if (std::memcmp(&record, changed.data() + static_cast<size_t>(n) * USER_RECORD_SIZE, sizeof record) != 0)
        __builtin_trap();
    }
  }
  return 0;
}
