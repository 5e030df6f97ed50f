// The user file as any bytes: counting and reading must stay inside the file and the record,
// and writing a record back must give the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bbshost/user_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    char tmpl[] = "/tmp/userfile-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl) + "/Users.Bbs";
  }();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  bbshost::UserFile file(path);
  int count = file.count();
  if (count != static_cast<int>(size / USER_RECORD_SIZE)) __builtin_trap();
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
  }
  return 0;
}
