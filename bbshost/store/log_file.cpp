#include "bbshost/store/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bbshost/store/file_write.h"
#include "bbshost/store/posix_file.h"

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

  // Opened without waiting and only as a regular file: a FIFO of the log's name would block
  // the open (or, once read, each write) and with it the listener and its SIGTERM. Never
  // through a link: root running a command on the BBS's directory must not append to
  // whatever file its owner linked there.
  // Made with O_EXCL, so that root, which gives a log it makes to the directory's owner, knows
  // it made it; one made by another node in between is opened as it is.
  bool ok = false;
  Fd fd;
  ReadResult opened = ReadResult::missing;
  int error = 0;
  for (int attempt = 0; attempt < 3 && opened == ReadResult::missing; ++attempt) {
    opened = OpenRegularFile(path_, O_WRONLY | O_APPEND | O_NOFOLLOW, fd);
    error = errno;
    if (opened != ReadResult::missing) break;
    opened = OpenRegularFile(path_, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, fd, kPlainFileMode);
    error = errno;
    if (opened == ReadResult::ok) GiveToDirectoryOwner(fd.get(), path_);
    if (opened == ReadResult::failed && error == EEXIST) opened = ReadResult::missing;
  }
  if (opened == ReadResult::ok) {
    // One write, so that lines of several nodes never interleave.
    const ssize_t put = WriteSome(fd.get(), line.data(), line.size());
    error = errno;
    ok = put == static_cast<ssize_t>(line.size());
    if (put >= 0 && !ok) error = ENOSPC;
  }
  if (!ok && !failing_) {
    std::fprintf(
        stderr, "bbshost: cannot write the log %s (%s); its entries are lost\n", path_.c_str(),
        (opened == ReadResult::notAFile ? ReadProblem(opened, error) : WriteErrorReason(path_, error)).c_str());
  }
  failing_ = !ok;
}

}  // namespace bbshost
