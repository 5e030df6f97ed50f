// The questionnaire index and answer file as any bytes: the lookup, the loading of every answer
// record and the viewer with keys from the input keep to their buffers and to 64 lines of at
// most 73 characters. Input: one byte of key count k, k key bytes, two bytes of index length
// (little-endian), the index, and the answer file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "answers/answer_store.h"
#include "answers/answer_viewer.h"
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

void SetTime(const std::string& path, std::time_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void CheckLines(const AnswerStore& store) {
  Check(store.lineCount >= 0 && store.lineCount <= kMaxAnswerLines);
  for (int i = 0; i < store.lineCount; ++i) Check(memchr(store.lines[i], '\0', sizeof store.lines[i]) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchBbs& bbs = TheBbs();
  if (size < 3) return 0;
  const size_t keyCount = data[0] % 32u;
  if (size < 1 + keyCount + 2) return 0;
  const uint8_t* keyBytes = data + 1;
  const uint8_t* rest = keyBytes + keyCount;
  size_t left = size - 1 - keyCount;
  size_t indexSize = static_cast<size_t>(rest[0] | rest[1] << 8);
  rest += 2;
  left -= 2;
  if (indexSize > left) indexSize = left;

  bbs.write("NEWUSER.IDX", rest, indexSize);
  bbs.write("NEWUSER.ASW", rest + indexSize, left - indexSize);
  // Mostly fresh, so that the lookup gets to read; the low key-count bit makes it stale.
  const std::time_t t = 1797990000;
  SetTime(bbs.dir + "NEWUSER.ASW", t);
  SetTime(bbs.dir + "NEWUSER.IDX", (data[0] & 0x20) ? t : t + 2);

  gSettings = Settings{};
  gAnswerStore = AnswerStore{};
  UserRecord user;
  std::memset(&user, 0, sizeof user);
  // The first index record's name, so that the lookup finds something.
  if (indexSize > 0) std::memcpy(user.name, rest, indexSize < 36 ? indexSize : 36);

  static const char kKeys[] = "*718293RQL?ABCDEFGHIJKLMNOP\x1B\r";
  bbs.keys.clear();
  bbs.keys.pushMark();
  for (size_t i = 0; i < keyCount; ++i) bbs.keys.push(kKeys[keyBytes[i] % (sizeof kKeys - 1)]);
  bbs.keys.pushText("\x1B\x1B\r");

  bbs.node.prepareModuleRun();
  HostBind(bbs.node.api());
  try {
    const bool drawn = runAnswerViewer(user, gAnswerStore);
    Check(gAnswerStore.indexFile == -1);
    CheckLines(gAnswerStore);
    if (drawn) {
      Check(gAnswerStore.cachedRecord >= 0 && gAnswerStore.cachedRecord < gAnswerStore.indexRecordCount);
      for (int j = 0; j < kMaxAnswers; ++j) {
        loadAnswerText(gAnswerStore, j);
        CheckLines(gAnswerStore);
      }
    }
  } catch (const bbshost::SessionEnded&) {
    // Out of keys: the node hung up, as it does on a caller who leaves.
    if (gAnswerStore.indexFile >= 0) closeIndex(gAnswerStore);
  }
  return 0;
}
