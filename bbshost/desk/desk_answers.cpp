#include "bbshost/desk/desk_answers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "bbshost/app/questionnaire.h"
#include "bbshost/store/record_file.h"
#include "bbshost/store/user_file.h"

namespace bbshost {

namespace {

constexpr int kLines = 64;        // the lines of a record the viewer holds
constexpr size_t kPiece = 73;     // the characters of a line it reads at once
constexpr size_t kUserName = 35;  // the characters of a name compared

std::string Upper(const char* text, size_t most) {
  std::string s(text, strnlen(text, most));
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

DeskAnswers::DeskAnswers(const HostConfigFile& config) {
  QuestionnaireFiles files;
  if (!FindQuestionnaireFiles(config, files, problem_)) return;
  struct stat index {
  }, answers{};
  if (stat(files.index.c_str(), &index) != 0) return;  // no questionnaire yet: nobody has answers
  // As the viewer compares them: by the DOS time stamps' two-second ticks.
  if (stat(files.answers.c_str(), &answers) == 0 && index.st_mtime / 2 <= answers.st_mtime / 2) {
    problem_ = "The questionnaire index file is older than the answers: bbshost reindex rebuilds it.";
    return;
  }
  if (RecordFile<AnswerIndexRecord>(files.index).readAll(static_cast<int>(UserFile::kMaxRecords), index_) != 0) {
    problem_ = "The questionnaire index " + files.index + " cannot be read.";
    return;
  }
  for (size_t i = 0; i < index_.size(); ++i) first_.emplace(Upper(index_[i].userName, kUserName), i);
  if (OpenRegularFile(files.answers, O_RDONLY, answers_) == ReadResult::failed)
    problem_ = "The questionnaire answers " + files.answers + " cannot be read.";
}

std::vector<std::vector<std::string>> DeskAnswers::of(const std::string& name) const {
  std::vector<std::vector<std::string>> records;
  const auto found = first_.find(Upper(name.c_str(), kUserName));
  if (found == first_.end() || !answers_.ok()) return records;
  const AnswerIndexRecord& entry = index_[found->second];
  const int count = std::min<int>(entry.answerCount, ANSWER_MAX_RECORDS);
  for (int j = 0; j < count; ++j) {
    // Enough for 64 pieces of a line each with its carriage return.
    std::string bytes(kLines * (kPiece + 1) + 1, '\0');
    const ssize_t got = PreadFull(answers_.get(), bytes.data(), bytes.size(), entry.answerOffsets[j]);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    std::vector<std::string> lines;
    std::string piece;
    size_t at = 0;
    while (static_cast<int>(lines.size()) < kLines && at < bytes.size()) {
      piece.clear();
      while (piece.size() < kPiece && at < bytes.size()) {
        char c = bytes[at++];
        if (c == '\r' && at < bytes.size() && bytes[at] == '\n') c = bytes[at++];
        if (c == '\n') break;
        piece += c;
      }
      if (!lines.empty() && piece.compare(0, 4, "*** ") == 0) break;
      lines.push_back(piece);
    }
    records.push_back(std::move(lines));
  }
  return records;
}

}  // namespace bbshost
