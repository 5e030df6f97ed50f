// Writing the BBS's files. Root may run a command on a directory that the service's user owns,
// so no write goes through a symbolic link at the end of a path (a link the owner planted there
// would lead it to any file on the system): every link is refused, wherever it points. Files that
// hold passwords or private mail are made owner-only, whatever the umask. A file replaced whole
// is written beside itself and renamed over the old one only once all of it is written, so that a
// full disk leaves the old file, never a cut copy, and the copy keeps the old file's owner,
// group and mode: root rebuilding an index must not leave the service a file it cannot write.
// For the same reason a file root makes in a directory of the BBS's user is given to that user.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace bbshost {

// Modes for files the host makes: passwords and private mail owner-only; anything else as the
// umask allows.
inline constexpr mode_t kSecretFileMode = 0600;
inline constexpr mode_t kPlainFileMode = 0666;

// open(2) for a BBS file that will be written: O_NOFOLLOW, O_CLOEXEC and O_NOCTTY added to flags.
// -1 with errno as open leaves it (ELOOP for a symbolic link). A file root makes with O_CREAT
// goes to the owner and group of its directory (GiveToDirectoryOwner).
int OpenForWriting(const std::string& path, int flags, mode_t mode);

// When this process is root: fd, a file or directory just made at path, given the owner and
// group of the directory it was made in, unless that directory is root's too. Root running a
// command on the BBS makes files the service must go on writing.
void GiveToDirectoryOwner(int fd, const std::string& path);

// The directory path is in, ending in '/' ("./" for a bare name).
std::string DirectoryOf(const std::string& path);

// Why a write of path failed, for one line of a log or a command: "path: reason", a symbolic
// link named as one.
std::string WriteErrorText(const std::string& path, int error);
// The reason alone.
std::string WriteErrorReason(const std::string& path, int error);

// A file written whole in place of path: a temporary of a name of its own in the same directory
// (so two nodes replacing one file at once never write into one temporary), renamed over path
// by commit. Dropped without commit, or when any step fails, the temporary is removed and path
// left as it was. The temporary gets the old file's owner, group and mode (never more than
// mode: a secret stays owner-only) before anything is written to it; where this process may
// not give it that owner or group (only root gives files away), the replacement fails and
// error() says so, since the old file's owner would lose it. An old file of root's is the one
// exception: root loses nothing, and this process takes the file over.
class FileReplacement {
 public:
  explicit FileReplacement(std::string path, mode_t mode = kPlainFileMode);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Buffered; false once anything failed (error() says what).
  bool write(const void* data, size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Writes out the rest, with sync on the disk before the rename (the file's data matters
  // after a crash), closes and renames. false when any step failed: path is then untouched.
  bool commit(bool sync);
  // Empty while nothing failed.
  const std::string& error() const { return error_; }

 private:
  bool flushBuffer();
  void fail(int error);
  void discard();

  void keepOwner();

  std::string path_, temporary_;
  mode_t mode_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

// path replaced by bytes, as FileReplacement does; false with error set when it cannot be.
bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode, bool sync, std::string& error);

}  // namespace bbshost
