// Configuration text as any bytes: every value found is one bounded line.
#include <cstdint>
#include <string_view>

#include "bbshost/store/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bbshost::ConfigFile file;
  // The view carries its length, so zero bytes in the input reach the parser as text instead of
  // ending it.
  file.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* key : {"WriteToLog", "FuzzySearchRate", "a", ";", ""}) {
    for (const auto& value : file.getAll(key)) {
      if (value.size() > bbshost::ConfigFile::kMaxLine) __builtin_trap();
      if (value.find('\n') != std::string::npos) __builtin_trap();
    }
  }
  // A report on a repeated key may be as long as two full lines plus 64 characters, one on an
  // unknown key just one line plus 64.
  for (const auto& line : file.repeatedKeys({"Area"}))
    if (line.size() > 2 * bbshost::ConfigFile::kMaxLine + 64) __builtin_trap();
  for (const auto& line : file.unknownKeys({"WriteToLog", "FuzzySearchRate"}))
    if (line.size() > bbshost::ConfigFile::kMaxLine + 64) __builtin_trap();
  return 0;
}
