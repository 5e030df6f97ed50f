// The module's settings from an arbitrary configuration file: whatever the file holds, every
// setting ends up within what the rest of the module relies on.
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
#include "tests/scratch_bbs.h"

namespace {

// Built on the first call and kept for later inputs, which overwrite the configuration file in it.
ScratchBbs& TheBbs() {
  static ScratchBbs bbs;
  return bbs;
}

// Takes the array by reference so that N is the field's real size and the search cannot leave it.
template <size_t N>
bool Terminated(const char (&text)[N]) {
  return std::memchr(text, '\0', N) != nullptr;
}

bool YesNo(int16_t value) { return value == 0 || value == 1; }

// Traps instead of using assert, so the check also holds in builds with NDEBUG.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchBbs& bbs = TheBbs();
  if (std::FILE* f = std::fopen((bbs.dir + "KALDERUS.CFG").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }

  // Reads the same file with logging off and then on beforehand, so the limits must hold from
  // either starting value.
  for (int16_t before : {int16_t{0}, int16_t{1}}) {
    // Without this, values read in the previous pass or input could hide a setting the file left
    // unset.
    gSettings = Settings{};
    gSettings.WriteToLog = before;
    ReadSettings();
    const Settings& s = gSettings;
    Check(YesNo(s.WriteToLog) && YesNo(s.HidePassword) && YesNo(s.SearchAliasAlso) && YesNo(s.ConfirmValidate) &&
          YesNo(s.ValidateMessage) && YesNo(s.ShowCommandLine));
    Check(s.FuzzySearchRate >= 25 && s.FuzzySearchRate <= 99);
    Check(s.SysopMessageArea >= 1 && s.SysopMessageArea <= 200);
    Check(Terminated(s.Questionnaire) && Terminated(s.LevelTextFile) && Terminated(s.FlagTextFile) &&
          Terminated(s.ValidateSubject));
  }
  return 0;
}
