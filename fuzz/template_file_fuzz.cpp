// KALDERUS.TPL as any bytes: loading, packing and saving keep to the 64 records, and the file
// afterwards starts with exactly what the store holds and keeps whatever lay beyond.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bbshost/line/keys.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"
#include "common/settings.h"
#include "host/host.h"
#include "templates/template_store.h"
#include "tests/scratch_bbs.h"

namespace {

// The static is built on the first call and shared by all later inputs, so each run has to rewrite
// the file and reset the settings it depends on.
ScratchBbs& TheBbs() {
  static ScratchBbs bbs;
  return bbs;
}

// Traps rather than asserts, so the checks hold in builds with NDEBUG too.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchBbs& bbs = TheBbs();
  if (std::FILE* f = std::fopen((bbs.dir + "KALDERUS.TPL").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }

  gSettings = Settings{};
  TemplateStore store;
  loadFile(store);
  // Counts bytes, not whole records: a file that ends inside a record still fills the start of
  // that record, and the rest of the table must read as zero.
  const size_t filled = size < sizeof store.templates ? size : sizeof store.templates;
  Check(filled == 0 || std::memcmp(store.templates, data, filled) == 0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(store.templates);
  for (size_t i = filled; i < sizeof store.templates; ++i) Check(bytes[i] == 0);

  // Noted before pack runs, because pack replaces the deleted records and their flag with them.
  bool deleted[kTemplateCount];
  for (int i = 0; i < kTemplateCount; ++i) deleted[i] = store.templates[i].attributes & kTemplateDeleted;
  TemplateStore before = store;
  bbs.keys.pushText("\r");
  pack(store);
  const ValidateTemplate empty = DefaultTemplate();
  for (int i = 0; i < kTemplateCount; ++i) {
    // Packing moves nothing: with record 0 deleted, record 1 stays at index 1 and only slot 0
    // becomes the default template.
    const ValidateTemplate& expected = deleted[i] ? empty : before.templates[i];
    Check(std::memcmp(&store.templates[i], &expected, sizeof expected) == 0);
  }

  saveFile(store);
  std::FILE* f = std::fopen((bbs.dir + "KALDERUS.TPL").c_str(), "rb");
  Check(f != nullptr);
  // One byte longer than the file could rightly be, so that surplus output shows in the count.
  std::string back(size + sizeof store.templates + 1, '\0');
  size_t got = std::fread(back.data(), 1, back.size(), f);
  std::fclose(f);
  // A short file grows to the full table, while a longer one keeps its length.
  Check(got == (size > sizeof store.templates ? size : sizeof store.templates));
  Check(std::memcmp(back.data(), store.templates, sizeof store.templates) == 0);
  if (size > sizeof store.templates)
    Check(std::memcmp(back.data() + sizeof store.templates, data + sizeof store.templates,
                      size - sizeof store.templates) == 0);
  return 0;
}
