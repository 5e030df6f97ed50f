/*
 * Each write appends one line, stamped with the clock's time as local time, opening and closing
 * the file around it; the level is not used.
 */
#include "log_file.h"

#include <cstdio>
#include <ctime>

namespace bbshost {

void LogFile::write(int /*level*/, const std::string& text) {
  std::time_t now = clock_.now();
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);

  std::string line = stamp;
  // Line breaks become blanks, so one call stays one line.
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';

  if (std::FILE* f = std::fopen(path_.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

}  // namespace bbshost
