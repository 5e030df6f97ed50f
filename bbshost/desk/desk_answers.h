// New users' questionnaire answers for the desk's queue, from the files the user editor's
// answer viewer reads (<Questionnaire>.IDX and .ASW in the answers directory) and read as it
// reads them: a user's answer records by the first index record with the name, each record's
// lines in pieces of at most 73 characters up to the next "*** " line, 64 at most. The index is
// read once for a page, not once a user.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/store/posix_file.h"
#include "host/file_formats.h"

namespace bbshost {

class DeskAnswers {
 public:
  explicit DeskAnswers(const HostConfigFile& config);
  // Why no answers can be shown, as the viewer says it; empty when they can.
  const std::string& problem() const { return problem_; }
  // The answer records of the user with name (a user record's name field), oldest first: each
  // its lines, line feeds dropped. None when the index has no record of the name.
  std::vector<std::vector<std::string>> of(const std::string& name) const;

 private:
  std::string problem_;
  std::vector<AnswerIndexRecord> index_;
  std::unordered_map<std::string, size_t> first_;  // the name in upper case: its first index record
  Fd answers_;
};

}  // namespace bbshost
