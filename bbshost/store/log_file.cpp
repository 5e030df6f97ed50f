#include "bbshost/store/log_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace bbshost {

void LogFile::write(int /*level*/, const std::string& text) {
  std::time_t now = clock_.now();
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);

  std::string line = stamp;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') {
      line += ' ';
    } else if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) {
      // Shown, not run: "tail -f" must not hand a caller's escape sequence to the sysop's
      // terminal, and 0x80-0x9F are controls to a terminal that reads eight bits.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
      line += escaped;
    } else {
      line += c;
    }
  }
  line += '\n';

  bool ok = false;
  if (std::FILE* f = std::fopen(path_.c_str(), "ab")) {
    ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok && !failing_)
    std::fprintf(stderr, "bbshost: cannot write the log %s (%s); its entries are lost\n", path_.c_str(),
                 std::strerror(errno));
  failing_ = !ok;
}

}  // namespace bbshost
