// `bbshost check --dir DIR`: every file the host and the modules read on a BBS, read as they
// read it, each problem named by file and line before anything runs on it.
#pragma once

#include <string>
#include <vector>

namespace bbshost {

struct CheckProblem {
  std::string file;
  int line = 0;  // from 1; 0: the file as a whole
  std::string text;
};

// BBSHOST.CFG (keys, values, the directories it names, the resident modules), the user file,
// its index against it, the history, KALDERUS.CFG, the template file, the question file, the
// message areas and their JAM bases, the text screens the editor shows and the modes of the
// files that hold passwords or private mail. In the order they were found, file by file.
std::vector<CheckProblem> CheckBbs(const std::string& dir);

// "FILE:LINE: text" (or "FILE: text") a line to out for each problem, a summary line to err.
// 0 when there is none, 1 when there are problems.
int RunCheck(const std::string& dir, std::string& out, std::string& err);

}  // namespace bbshost
