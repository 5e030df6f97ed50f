// A node number taken: an exclusive lock on byte n of NODES.LCK in the BBS directory, held
// for as long as the lock's descriptor is open, by whichever processes share it. A node
// process that ends, however it ends, frees its number; two nodes cannot hold one number.
#pragma once

#include <string>

#include "bbshost/store/posix_file.h"

namespace bbshost {

class NodeLock {
 public:
  NodeLock() = default;
  // Takes node n (1..255) without waiting; taken() is false when another process has it or
  // the lock file cannot be used, and then, when error is given, *error says why the file
  // cannot be used (the path and the errno text), empty when the number is only in use.
  static NodeLock Take(const std::string& bbsDir, int n, std::string* error = nullptr);
  // Why NODES.LCK in bbsDir cannot hold node locks (a read-only file system, a directory in
  // its place), with the errno text; empty when it can. Made when it is missing.
  static std::string Unusable(const std::string& bbsDir);
  bool taken() const { return fd_.get() >= 0; }
  int number() const { return number_; }
  // Lets go of the lock in this process; a child that was forked with it keeps it.
  void release() { fd_ = Fd(); }

 private:
  Fd fd_;
  int number_ = 0;
};

}  // namespace bbshost
