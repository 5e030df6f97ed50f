// Whether this process can write what a command is about to write, asked once before the
// command starts: a command found out halfway would leave half its work done, its warnings in a
// log it cannot write, or a lock error that reads as a busy node. Each problem is one line for
// the sysop: what cannot be written, the errno text, and whose the file or directory is
// (owner, group, mode) beside who this process runs as.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace bbshost {

// How the host writes a path.
enum class WriteKind {
  file,       // written where it is, made when missing (the user file, the log, NODES.LCK)
  replaced,   // written whole beside itself and renamed over it (the indexes): its directory is
              // written, and the new copy must be given the old one's owner and group
  directory,  // files are made in it (a node's directory, made when missing)
};

struct WriteNeed {
  std::string path;
  WriteKind kind;
};

// The first need that cannot be met, as "cannot write PATH: REASON (...)"; empty when all can.
std::string FirstWriteProblem(const std::vector<WriteNeed>& needs);
std::string WriteProblem(const WriteNeed& need);

// "owner bbs (uid 998), group bbs (gid 998), mode 0640".
std::string OwnerText(const struct stat& st);
// "bbs (uid 998)": the user this process writes as.
std::string ProcessUserText();
// Why a new copy of a file whose old one is old cannot be given old's owner and group by this
// process (only root gives a file to another user, or to a group it is not in); empty when it
// can, or when nothing needs to change.
std::string OwnerKeptProblem(const std::string& path, const struct stat& old);

}  // namespace bbshost
