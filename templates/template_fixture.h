// What the template tests share: a fresh module state, a user file, a template file loaded
// into the store, and the records read back from the files.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "editor/user_editor.h"
#include "templates/template_list.h"
#include "templates/template_store.h"
#include "tests/harness.h"

// A line as PrintCentred places it: only the characters 32 to 127 count.
inline std::string Centred(const std::string& text) {
  size_t visible = 0;
  for (char c : text) visible += static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127;
  return std::string((80 - visible) / 2, ' ') + text;
}

inline ValidateTemplate MakeTemplate(const std::string& name, uint16_t level = 0) {
  ValidateTemplate t;
  std::memset(&t, 0, sizeof t);
  t.inUse = 1;
  std::snprintf(t.name, sizeof t.name, "%s", name.c_str());
  t.level = level;
  return t;
}

class TemplateTest : public ModuleTest {
 protected:
  TemplateTest() {
    gSettings = Settings{};
    gUserEditor = UserEditor{};
    gTemplateStore = TemplateStore{};
    gTemplateSearch = TemplateSearchState{};
  }

  // Templates 1.. as given, default ones after them; written to KALDERUS.TPL and loaded.
  void templates(const std::vector<ValidateTemplate>& first) {
    std::string bytes;
    for (int i = 0; i < kTemplateCount; ++i) {
      const ValidateTemplate t = i < static_cast<int>(first.size()) ? first[static_cast<size_t>(i)] : DefaultTemplate();
      bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
    }
    writeFile("KALDERUS.TPL", bytes);
    ASSERT_TRUE(run([] { loadFile(gTemplateStore); }));
  }

  // Records "User 1" .. "User n"; the caller (the sysop) is record 0.
  std::vector<UserRecord> users(int n) {
    std::vector<UserRecord> list;
    for (int i = 1; i <= n; ++i) list.push_back(makeUser("User " + std::to_string(i)));
    writeUsers(list);
    node.vars().userRecordNumber = 0;
    node.vars().user = list[0];
    return list;
  }

  ValidateTemplate storedTemplate(int i) const {
    ValidateTemplate t;
    std::memset(&t, 0, sizeof t);
    const std::string bytes = readFile("KALDERUS.TPL");
    const size_t at = static_cast<size_t>(i) * sizeof t;
    if (bytes.size() >= at + sizeof t) std::memcpy(&t, bytes.data() + at, sizeof t);
    return t;
  }
};

inline bool SameTemplate(const ValidateTemplate& a, const ValidateTemplate& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
