/*
 * Puts the configured questionnaire to a new user and stores the replies. RunQuestionnaire drives
 * the steps in order: FindQuestionnaireFiles derives three paths from one base name, LoadQuestions
 * reads the question file and passes its bytes through ParseQuestions, AskQuestions collects a
 * reply to each question, and AppendQuestionnaireAnswers writes them. A step that fails ends the
 * run with false, and no answer is written before the last reply is in. The parser's limits on
 * line length, line count and line beginnings keep the answer file readable line by line.
 */
#include "bbshost/app/questionnaire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bbshost/store/config_file.h"
#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {

constexpr char kDefaultBase[] = "NEWUSER";

bool IsBlank(char c) { return c == ' '; }

ConfigNote LineNote(int line, const std::string& text) { return {line, "", text}; }

// Accepts 1 to 9 ASCII letters, digits, '_' and '-'. With '.' and '/' refused, "../etc" cannot
// pass; the explicit ranges, unlike isalnum, do not vary with the locale.
bool PlainFileName(const std::string& base) {
  if (base.empty() || base.size() > static_cast<size_t>(kMaxQuestionnaireBase)) return false;
  for (unsigned char c : base)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace

// Each line is cleaned and trimmed before it is judged, so the tests for comments and record
// headers see its first visible character.
QuestionFile ParseQuestions(std::string_view text) {
  QuestionFile file;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Cut before the loop below, which would turn this byte into a blank and go on reading the text
  // after it.
  if (const size_t end = text.find('\x1A'); end != std::string_view::npos) text = text.substr(0, end);
  // Counts skipped lines too, so that a note gives the line's number in the file.
  int lineNumber = 0;
  bool full = false;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Tabs, carriage returns and every other control byte: a question is one line of text.
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line.erase(0, first);
    while (!line.empty() && IsBlank(line.back())) line.pop_back();
    if (line[0] == ';') continue;
    if (line.rfind("*** ", 0) == 0) {
      file.notes.push_back(LineNote(lineNumber, "a question may not begin with \"*** \"; left out"));
      continue;
    }
    // Set once the limit has been noted, so a file of 40 questions gives one note, at the 32nd,
    // and not nine.
    if (full) continue;
    if (static_cast<int>(file.questions.size()) == kMaxQuestions) {
      file.notes.push_back(LineNote(lineNumber, "more than " + std::to_string(kMaxQuestions) +
                                                    " questions; this one and those after it are left out"));
      full = true;
      continue;
    }
    if (line.size() > static_cast<size_t>(kMaxQuestionLength)) {
      // A cut may fall just after a blank, so the end is trimmed again. The line stays non-empty,
      // since its first character is no blank.
      line.resize(static_cast<size_t>(kMaxQuestionLength));
      while (!line.empty() && IsBlank(line.back())) line.pop_back();
      file.notes.push_back(LineNote(lineNumber, "cut to " + std::to_string(kMaxQuestionLength) + " characters"));
    }
    file.questions.push_back(std::move(line));
  }
  return file;
}

bool FindQuestionnaireFiles(const HostConfigFile& config, QuestionnaireFiles& files, std::string& problem) {
  // Read as the module reads it, so that both name the same files.
  char value[kMaxQuestionnaireBase + 1] = {};
  const std::string settings = config.systemDir + "KALDERUS";
  std::string base = kDefaultBase;
  // A setting that is present but empty replaces the default too, and is then refused by
  // PlainFileName.
  if (ReadConfigValue(settings.c_str(), "Questionnaire", value, kMaxQuestionnaireBase)) base = value;
  // The setting names files in two directories: a path in it would reach elsewhere.
  if (!PlainFileName(base)) {
    problem = "the Questionnaire setting \"" + base + "\" is no file name of letters, digits, '_' and '-'";
    return false;
  }
  const std::string questions = config.bbsDir + base + ".Q";
  const std::string found = FindFileIgnoringCase(questions);
  // With no match the plain spelling stays, and LoadQuestions then finds the file missing and says
  // nothing.
  files.questions = found.empty() ? questions : found;
  files.answers = config.answersDir + base + ".ASW";
  files.index = config.answersDir + base + ".IDX";
  return true;
}

bool LoadQuestions(const std::string& path, std::vector<std::string>& questions, const LogSink& log) {
  // A caller's old list must not survive a false return.
  questions.clear();
  std::string bytes;
  switch (ReadRegularFile(path, kMaxQuestionFileSize, bytes)) {
    case ReadResult::ok: break;
    case ReadResult::missing: return false;
    case ReadResult::tooLarge:
      log(0, "the question file " + path + " is larger than " + std::to_string(kMaxQuestionFileSize) +
                 " bytes: no questionnaire");
      return false;
    case ReadResult::notAFile:
      log(0, "the question file " + path + " is no regular file: no questionnaire");
      return false;
    case ReadResult::failed:
      log(0, "cannot read the question file " + path + " (" + std::strerror(errno) + "): no questionnaire");
      return false;
  }
  QuestionFile file = ParseQuestions(bytes);
  // Logged before the test for an empty list, so that the notes show why a file ended with no
  // question.
  for (const ConfigNote& note : file.notes) log(0, NoteText(path, note));
  if (file.questions.empty()) {
    log(0, "the question file " + path + " holds no question: no questionnaire");
    return false;
  }
  questions = std::move(file.questions);
  return true;
}

std::vector<QuestionnaireReply> AskQuestions(Node& node, const std::vector<std::string>& questions) {
  std::vector<QuestionnaireReply> replies;
  node.putString("\x0C");
  // \003 is octal because \x03A would read the A as a third hex digit.
  node.printText(
      "\003A few questions from the sysop\n\n"
      "\x07Your answers help the sysop to validate you. Enter alone leaves one blank.\n\n");
  for (size_t i = 0; i < questions.size(); ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "\x02%zu. \x06", i + 1);
    node.printText(number);
    // The sysop's text, shown as it stands: no byte of it acts as a colour or a control.
    node.putString(questions[i].c_str());
    node.printText("\n\x07> \x02");
    char reply[kMaxReplyLength + 1];
    node.inputField(reply, kMaxReplyLength, HOST_INPUT_TEXT);
    node.printText("\n\n");
    replies.push_back({questions[i], reply});
  }
  return replies;
}

bool RunQuestionnaire(const HostConfigFile& config, Node& node, const std::string& userName) {
  QuestionnaireFiles files;
  std::string problem;
  if (!FindQuestionnaireFiles(config, files, problem)) {
    node.log(0, problem + ": no questionnaire");
    return false;
  }
  std::vector<std::string> questions;
  if (!LoadQuestions(files.questions, questions, node.logSink())) return false;
  const std::vector<QuestionnaireReply> replies = AskQuestions(node, questions);
  std::string why;
  if (!AppendQuestionnaireAnswers(files.answers, files.index, userName, node.clock().now(), replies, &why)) {
    node.log(0, "cannot write the questionnaire answers of " + userName + " to " + files.answers +
                    (why.empty() ? "" : " (" + why + ")"));
    return false;
  }
  node.log(1, "Questionnaire answered: " + userName);
  return true;
}

}  // namespace bbshost
