// A template record and a VALIDATE text of any bytes: applying the template changes only the
// fields a template may change, drawing it stays inside its buffers, and the message made
// from the text holds the greeting, every byte of the file but NULs, and the tear line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bbshost/node/messages.h"
#include "common/messages.h"
#include "common/settings.h"
#include "templates/template_editor.h"
#include "templates/template_list.h"
#include "templates/validation.h"
#include "tests/scratch_bbs.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Bbs {
  ScratchBbs scratch;
  bbshost::MessageAreas areas;
  bbshost::MessageService messages{scratch.node, scratch.node.logSink(), scratch.node.clock(), scratch.dir, areas};
  Bbs() { scratch.node.setMessages(&messages); }
};

Bbs& TheBbs() {
  static Bbs bbs;
  return bbs;
}

class Yes : public ValidationQuestions {
 public:
  bool overwriteExpiration() override { return true; }
  bool clearExpiration() override { return true; }
  bool sendMessage() override { return true; }
};

constexpr char kTear[] = "\n\r--- KALDERUS Version 1.30B-WRLD3\n\r";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bbs& bbs = TheBbs();
  ValidateTemplate t;
  std::memset(&t, 0, sizeof t);
  const size_t head = size < sizeof t ? size : sizeof t;
  std::memcpy(&t, data, head);
  const uint8_t* file = data + head;
  const size_t fileSize = size - head;

  // Applied to a record of known bytes.
  UserRecord user;
  std::memset(&user, 0xA5, sizeof user);
  const UserRecord before = user;
  Yes yes;
  ApplyTemplate(t, user, PackedDate{31, 12, 126}, yes);
  UserRecord masked = user;
  masked.level = before.level;
  masked.logLevel = before.logLevel;
  masked.flags = before.flags;
  masked.expirationDate = before.expirationDate;
  masked.expirationLevel = before.expirationLevel;
  masked.netmailCredit = before.netmailCredit;
  const uint32_t switches =
      kTemplateHidden | kTemplateNoKill | kTemplateIgnoreDl | kTemplateAttention | kTemplateNotInTops;
  Check(((user.attributes ^ before.attributes) & ~switches) == 0);
  masked.attributes = before.attributes;
  Check(std::memcmp(&masked, &before, sizeof masked) == 0);
  Check(user.logLevel <= 3 || user.logLevel == before.logLevel);
  if (t.subscribe != 0) Check(user.expirationDate.month >= 1 && user.expirationDate.month <= 12);

  // Drawn in the template editor's box and in the list.
  gSettings = Settings{};
  TemplateStore& store = gTemplateStore;
  store = TemplateStore{};
  for (auto& slot : store.templates) slot = t;
  select(store, 0);
  drawTemplateBox(store, kTemplateBox | kTemplateMainMenu);
  bbs.scratch.keys.pushText("Q");
  showTemplateList(store, TemplateListMode::editor);

  // The message, composed into an area the node does not define, so that the text stays.
  std::FILE* f = std::fopen((bbs.scratch.dir + "VALIDATE.001").c_str(), "wb");
  if (!f) return 0;
  if (fileSize) std::fwrite(file, 1, fileSize, f);
  std::fclose(f);
  f = std::fopen((bbs.scratch.dir + "VALIDATE.001").c_str(), "r");
  if (!f) return 0;
  gSettings.SysopMessageArea = 2;
  Check(PostTextFileMessage(f, "Jane Doe", "Welcome") == -1);
  std::fclose(f);

  const std::string& text = bbs.messages.text();
  const std::string greeting = "Hello Jane!\r\n\r\n";
  const size_t tear = sizeof kTear - 1;
  Check(text.size() >= greeting.size() + tear);
  Check(text.compare(0, greeting.size(), greeting) == 0);
  Check(text.compare(text.size() - tear, tear, kTear) == 0);
  Check(text.find('\0') == std::string::npos);
  std::string body = text.substr(greeting.size(), text.size() - greeting.size() - tear);
  std::string withoutCr, expected;
  for (char c : body)
    if (c != '\r') withoutCr += c;
  for (size_t i = 0; i < fileSize; ++i)
    if (file[i] != '\0' && file[i] != '\r') expected += static_cast<char>(file[i]);
  Check(withoutCr == expected);
  return 0;
}
