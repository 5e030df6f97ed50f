// A question file as any bytes: the questions read from it stay within what an answer record
// holds, and the record written from them, with every question answered by its own text, is
// read back by the module's answer store line for line: no question or reply starts a record
// or breaks into two lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "answers/answer_store.h"
#include "bbshost/app/questionnaire.h"
#include "common/settings.h"
#include "host/host.h"
#include "tests/scratch_bbs.h"

namespace {

ScratchBbs& TheBbs() {
  static ScratchBbs bbs;
  return bbs;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchBbs& bbs = TheBbs();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bbshost::QuestionFile file = bbshost::ParseQuestions(text);
  Check(file.questions.size() <= static_cast<size_t>(bbshost::kMaxQuestions));
  for (const std::string& q : file.questions) {
    Check(!q.empty() && q.size() <= static_cast<size_t>(bbshost::kMaxQuestionLength));
    Check(q.front() != ' ' && q.back() != ' ' && q.front() != ';');
    Check(q.rfind("*** ", 0) != 0);
    for (unsigned char c : q) Check(c >= 0x20 && c != 0x7F);
  }
  if (file.questions.empty()) return 0;

  // The same text as a file: the same questions.
  bbs.write("NEWUSER.Q", data, size);
  std::vector<std::string> loaded;
  const bool read = bbshost::LoadQuestions(bbs.dir + "NEWUSER.Q", loaded, [](int, const std::string&) {});
  Check(read == (size <= bbshost::kMaxQuestionFileSize));
  if (!read) return 0;
  Check(loaded == file.questions);

  std::vector<bbshost::QuestionnaireReply> replies;
  for (const std::string& q : file.questions)
    replies.push_back({q, q.substr(0, static_cast<size_t>(bbshost::kMaxReplyLength))});
  const std::string answers = bbs.dir + "NEWUSER.ASW", index = bbs.dir + "NEWUSER.IDX";
  std::remove(answers.c_str());
  Check(bbshost::AppendQuestionnaireAnswers(answers, index, "Fuzzy Caller", 1798000000, replies));

  gSettings = Settings{};
  AnswerStore& store = gAnswerStore;
  store = AnswerStore{};
  HostBind(bbs.node.api());
  Check(openIndex(store));
  const bool found = readIndexRecord(store, 0);
  closeIndex(store);
  Check(found && std::strcmp(store.indexRecord.userName, "Fuzzy Caller") == 0);
  Check(loadAnswerText(store, 0));
  Check(store.lineCount == static_cast<int>(1 + 2 * replies.size()));
  for (size_t i = 0; i < replies.size(); ++i) {
    Check(store.lines[1 + 2 * i] == replies[i].question + "\n");
    Check(store.lines[2 + 2 * i] == "  " + replies[i].reply + "\n");
  }
  return 0;
}
