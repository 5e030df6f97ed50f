// Questionnaire files for the answer tests: an answer file built record by record with the
// index that belongs to it, written into the test's BBS directory with chosen time stamps.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "answers/answer_store.h"
#include "common/settings.h"
#include "tests/harness.h"

template <size_t N>
void PutText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

struct Questionnaire {
  std::string answers;  // NEWUSER.ASW
  std::vector<AnswerIndexRecord> index;

  // One answer record of the user: its "*** " line and then lines, each ended by a line feed.
  Questionnaire& answer(const std::string& name, const std::string& date, const std::string& time,
                        const std::vector<std::string>& lines) {
    AnswerIndexRecord* record = nullptr;
    for (auto& r : index)
      if (name == r.userName) record = &r;
    if (!record) {
      index.emplace_back();
      record = &index.back();
      std::memset(record, 0, sizeof *record);
      PutText(record->userName, name);
    }
    const int j = record->answerCount++;
    if (j < kMaxAnswers) {
      PutText(record->answerDates[j], date);
      PutText(record->answerTimes[j], time);
      record->answerOffsets[j] = static_cast<uint32_t>(answers.size());
    }
    answers += "*** " + name + " " + date + " " + time + "\n";
    for (const auto& line : lines) answers += line + "\n";
    return *this;
  }

  std::string indexBytes() const {
    return std::string(reinterpret_cast<const char*>(index.data()), index.size() * sizeof(AnswerIndexRecord));
  }
};

// "Line 1" .. "Line n".
inline std::vector<std::string> NumberedLines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("Line " + std::to_string(i));
  return lines;
}

class AnswerTest : public ModuleTest {
 protected:
  // An even second, so that one second later is still the same DOS two-second tick.
  static constexpr std::time_t kAnswerTime = 1797990000;

  enum Stamp { kIndexNewer, kSameTick, kIndexOlder };

  void SetUp() override {
    gSettings = Settings{};
    gAnswerStore = AnswerStore{};
  }

  void setTime(const std::string& name, std::time_t t) const {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0) << name;
  }

  void writeFiles(const std::string& answers, const std::string& index, Stamp stamp = kIndexNewer) const {
    writeFile("NEWUSER.ASW", answers);
    writeFile("NEWUSER.IDX", index);
    setTime("NEWUSER.ASW", kAnswerTime);
    setTime("NEWUSER.IDX", stamp == kIndexNewer ? kAnswerTime + 2
                           : stamp == kSameTick ? kAnswerTime + 1
                                                : kAnswerTime - 3600);
  }
  void writeQuestionnaire(const Questionnaire& q, Stamp stamp = kIndexNewer) const {
    writeFiles(q.answers, q.indexBytes(), stamp);
  }

  // The lines of the answer record loaded last, as stored.
  std::vector<std::string> loadedLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < gAnswerStore.lineCount; ++i) lines.emplace_back(gAnswerStore.lines[i]);
    return lines;
  }
};
