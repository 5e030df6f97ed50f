// The online validator's reading of KALDERUS.TPL, and of the caller's record, as any bytes:
// the table takes whole records only, the rest keep what they held; the summary, the list
// lines and the caller's windows write inside their windows and nowhere else on the local
// screen, and the windows put back every cell they covered.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/settings.h"
#include "host/host.h"
#include "host/key_codes.h"
#include "onlval/info_windows.h"
#include "onlval/pick_template.h"
#include "onlval/template_table.h"
#include "tests/scratch_bbs.h"
#include "uikit/screen.h"

namespace {

constexpr int kColumns = 80, kRows = 25;
constexpr size_t kGuard = 512;
constexpr uint8_t kGuardByte = 0xA5;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct LocalScreen {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kGuard * 2 + kColumns * kRows * 2, kGuardByte);
  HostApi api{};
  uint8_t* video() { return bytes.data() + kGuard; }
  bool guardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes[i] != kGuardByte || bytes[bytes.size() - 1 - i] != kGuardByte) return false;
    return true;
  }
};

ScratchBbs& TheBbs() {
  static ScratchBbs bbs;
  return bbs;
}

// The operator's keys at the local console: F10, then Esc for every window.
int gKeys = 0;
int ScriptedLocalKey() { return gKeys++ == 0 ? HOST_KEY_F10 : HOST_KEY_ESCAPE; }
void NoRefresh() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchBbs& bbs = TheBbs();
  static LocalScreen screen;
  screen.api = *bbs.node.api();
  screen.api.localVideo = screen.video();
  screen.api.localColumns = kColumns;
  screen.api.localRows = kRows;
  screen.api.localVideoMode = 3;
  screen.api.localRefresh = NoRefresh;
  screen.api.localGetKey = ScriptedLocalKey;
  HostBind(&screen.api);
  uikit::SetupScreen();
  std::memset(screen.video(), 0, kColumns * kRows * 2);
  gSettings = Settings{};

  bbs.write("KALDERUS.TPL", data, size);
  ValidateTemplate before[TEMPLATE_COUNT];
  for (int i = 0; i < TEMPLATE_COUNT; ++i) std::memset(&before[i], 0x5A, sizeof before[i]);
  std::memcpy(TemplateTable, before, sizeof before);
  Check(LoadTemplateTable());
  const size_t whole = (size < sizeof TemplateTable ? size : sizeof TemplateTable) / sizeof(ValidateTemplate);
  for (size_t i = 0; i < TEMPLATE_COUNT; ++i) {
    const void* expected = i < whole ? static_cast<const void*>(data + i * sizeof(ValidateTemplate)) : &before[i];
    Check(std::memcmp(&TemplateTable[i], expected, sizeof(ValidateTemplate)) == 0);
  }

  // The summary of every entry and every list line: inside the summary window and the list's
  // text area only.
  ShowTemplateSummary(-1);
  for (int i = 0; i < TEMPLATE_COUNT; ++i) {
    ShowTemplateSummary(i);
    FormatTemplateItem(i, 59, 2 + i % 19);
  }
  SummaryWindow().close();
  Check(screen.guardsIntact());
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) {
      const uint8_t* cell = screen.video() + ((r - 1) * kColumns + (c - 1)) * 2;
      const bool inList = r >= 2 && r <= 20 && c >= 59 && c <= 74;
      if (!inList) Check(cell[0] == 0 && cell[1] == 0);
    }

  // The caller's record from the same bytes: its window and the statistics over it put back
  // exactly what they covered.
  if (size >= sizeof(UserRecord)) {
    std::memcpy(&HostCallerRecord(), data, sizeof(UserRecord));
    HostVariables().userRecordNumber = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
    gSettings.HidePassword = data[4] & 1;
    std::vector<uint8_t> shown(screen.video(), screen.video() + kColumns * kRows * 2);
    gKeys = 0;
    ShowUserWindow();
    Check(gKeys == 3);
    Check(std::memcmp(shown.data(), screen.video(), shown.size()) == 0);
    Check(screen.guardsIntact());
  }
  HostBind(bbs.node.api());
  return 0;
}
