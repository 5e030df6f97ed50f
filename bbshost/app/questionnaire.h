// The new users' questionnaire: the questions come from "<base>.Q" in the BBS directory, one a
// line; the answers go into "<base>.ASW" in the answers directory as one answer record, with
// "<base>.IDX" rebuilt beside it, which is where the user editor's answer viewer reads them.
// base is the Questionnaire setting of KALDERUS.CFG in the system directory (NEWUSER when it
// is not set), so that the node asks and the viewer shows the same questionnaire.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/app/host_config.h"
#include "bbshost/node/node.h"
#include "bbshost/store/config_file.h"
#include "bbshost/store/user_index_file.h"

namespace bbshost {

// No list of questions comes near it; a larger file is no question file.
inline constexpr size_t kMaxQuestionFileSize = size_t{16} * 1024;
// The viewer loads 64 lines of a record: the "*** " line and two lines a question.
inline constexpr int kMaxQuestions = 31;
// The viewer reads lines in pieces of 73 characters, the line feed included: a question and
// an indented reply each stay one piece, so that no reply can begin a line of its own.
inline constexpr int kMaxQuestionLength = 72;
inline constexpr int kMaxReplyLength = 70;
// The base name as the module reads it: at most nine characters.
inline constexpr int kMaxQuestionnaireBase = 9;

struct QuestionFile {
  std::vector<std::string> questions;
  std::vector<ConfigNote> notes;  // lines cut or left out, for the log
};

// The questions of a question file's text: one a line, ';' lines and blank lines skipped, a
// byte-order mark skipped and a Ctrl-Z ending the text as in the other configuration files.
// Control bytes become blanks, blanks at both ends are dropped, a line is cut to
// kMaxQuestionLength, a line that would begin an answer record ("*** ") is left out, and
// questions past kMaxQuestions are left out.
QuestionFile ParseQuestions(std::string_view text);

struct QuestionnaireFiles {
  std::string questions;  // <BBS directory><base>.Q, or the file of that name in another case
  std::string answers;    // <answers directory><base>.ASW
  std::string index;      // <answers directory><base>.IDX
};

// The files of the configured questionnaire; false, with problem set, when the Questionnaire
// setting is empty or is no plain file name (letters, digits, '_' and '-').
bool FindQuestionnaireFiles(const HostConfigFile& config, QuestionnaireFiles& files, std::string& problem);

// The questions of the file at path; false when there is no questionnaire: no file (said
// nowhere), or one that cannot be read, is too large or holds no question (logged).
bool LoadQuestions(const std::string& path, std::vector<std::string>& questions, const LogSink& log);

// Shows each question and takes the caller's reply on a line of its own.
std::vector<QuestionnaireReply> AskQuestions(Node& node, const std::vector<std::string>& questions);

// The questionnaire of a new user: the questions asked and the answers appended under the
// answer file's lock, the index rebuilt. false when there is no questionnaire or the answers
// could not be written (logged).
bool RunQuestionnaire(const HostConfigFile& config, Node& node, const std::string& userName);

}  // namespace bbshost
