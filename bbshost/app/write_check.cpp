#include "bbshost/app/write_check.h"

#include <sys/stat.h>

#include "bbshost/store/clock.h"
#include "bbshost/store/file_write.h"
#include "bbshost/store/log_file.h"

namespace bbshost {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The user file's, as every writer of records has them. The user file itself must be there
// (a command finds "no users" first); the index and the history are made when missing.
void AddRecordFiles(const HostConfigFile& config, std::vector<WriteNeed>& needs) {
  needs.push_back({config.userFilePath(), WriteKind::file});
  // The index: entries written in place, the whole of it replaced when it is short.
  needs.push_back({config.userIndexPath(), WriteKind::file});
  needs.push_back({config.userIndexPath(), WriteKind::replaced});
  // The history: appended to, and moved aside to UserHist.Old at its size.
  needs.push_back({config.userHistoryPath(), WriteKind::file});
  needs.push_back({config.userFileDir, WriteKind::directory});
}

// A JAM base's four files, written in place and made when missing. A base whose directory is
// not there is a mistake of the configuration, said where it is read, not here.
void AddArea(const MessageArea& area, std::vector<WriteNeed>& needs) {
  if (!IsDirectory(DirectoryOf(area.basePath))) return;
  for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"})
    needs.push_back({area.basePath + extension, WriteKind::file});
}

}  // namespace

std::vector<WriteNeed> NodeWrites(const HostConfigFile& config, int first, int last) {
  // The log first: everything else that goes wrong is said there.
  std::vector<WriteNeed> needs{{config.logFile, WriteKind::file}, {config.bbsDir + "NODES.LCK", WriteKind::file}};
  AddRecordFiles(config, needs);
  for (int n = first; n <= last; ++n) {
    HostConfigFile node = config;
    node.useNode(n);
    needs.push_back({node.nodeDir, WriteKind::directory});
  }
  // New users' answers and their index, when the directory is there to take them.
  if (IsDirectory(config.answersDir)) needs.push_back({config.answersDir, WriteKind::directory});
  for (int area = 1; area <= MessageAreas::kMaxArea; ++area)
    if (const MessageArea* found = config.areas.find(area)) AddArea(*found, needs);
  return needs;
}

std::vector<WriteNeed> RecordWrites(const HostConfigFile& config, int area) {
  std::vector<WriteNeed> needs{{config.logFile, WriteKind::file}};
  AddRecordFiles(config, needs);
  if (const MessageArea* found = area > 0 ? config.areas.find(area) : nullptr) AddArea(*found, needs);
  return needs;
}

std::vector<WriteNeed> IndexWrites(const HostConfigFile& config) {
  std::vector<WriteNeed> needs{{config.userIndexPath(), WriteKind::replaced}};
  if (IsDirectory(config.answersDir)) needs.push_back({config.answersDir, WriteKind::directory});
  return needs;
}

std::string RefusedWrites(const HostConfigFile& config, const std::vector<WriteNeed>& needs) {
  std::string problem = FirstWriteProblem(needs);
  if (!problem.empty() && WriteProblem({config.logFile, WriteKind::file}).empty()) {
    SystemClock clock;
    LogFile(config.logFile, clock).write(0, problem);
  }
  return problem;
}

}  // namespace bbshost
