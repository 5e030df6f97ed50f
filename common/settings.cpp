#include "common/settings.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "host/host.h"

Settings gSettings;

namespace {

constexpr char kModuleName[] = "KALDERUS";
constexpr int kBasePathSize = 128;
constexpr int kLogTextSize = 128;
constexpr int kYesNoChars = kSettingYesNoChars;
constexpr int kNumberChars = kSettingNumberChars;

// The struct's initial values are the configured defaults, apart from WriteToLog, which
// starts off so that nothing is logged before the file has been read.
const Settings kDefaults{};

// A missing key brings the default; a key that is present keeps its value even when empty.
template <size_t N>
void ReadText(const char* basePath, const char* key, char (&dest)[N], const char (&defaultValue)[N]) {
  static_assert(N >= 2, "room for a character and the terminator");
  if (!HostReadConfigValue(basePath, key, dest, static_cast<int>(N - 1))) std::snprintf(dest, N, "%s", defaultValue);
  dest[N - 1] = '\0';
}

}  // namespace

// Like atoi, but never reads more than the few characters the reader hands over and cannot
// overflow whatever the host put in the buffer.
int SettingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long value = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    if (value < 100000) value = value * 10 + (*text - '0');
    ++text;
  }
  return static_cast<int>(negative ? -value : value);
}

void SettingsBasePath(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  std::snprintf(buffer, static_cast<size_t>(size), "%s%s", HostSystemDir(), kModuleName);
}

void WriteLogLine(const char* format, ...) {
  if (gSettings.WriteToLog != 1) return;
  char text[kLogTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  HostLog(0, "%s says: %s", kModuleName, text);
}

int16_t ReadYesNo(const char* basePath, const char* key, int16_t defaultValue) {
  char value[kYesNoChars + 1] = {};
  if (!HostReadConfigValue(basePath, key, value, kYesNoChars)) return defaultValue;
  value[kYesNoChars] = '\0';
  if (strcasecmp(value, "YES") == 0) return 1;
  if (strcasecmp(value, "NO") == 0) return 0;
  WriteLogLine("%s has an illegal parameter (%s)!", key, value);
  return defaultValue;
}

int16_t ReadNumber(const char* basePath, const char* key, int16_t defaultValue, int16_t minimum, int16_t maximum) {
  char text[kNumberChars + 1] = {};
  if (!HostReadConfigValue(basePath, key, text, kNumberChars)) return defaultValue;
  text[kNumberChars] = '\0';
  const int value = SettingNumber(text);
  if (value >= minimum && value <= maximum) return static_cast<int16_t>(value);
  WriteLogLine("%s variable out of scope!", key);
  WriteLogLine("must be between %d and %d and it is %d!", minimum, maximum, value);
  return defaultValue;
}

void ReadSettings() {
  char basePath[kBasePathSize];
  SettingsBasePath(basePath, sizeof basePath);

  // Assigned only after the reading, so that a bad WriteToLog is reported (or not) by the
  // value it had before: off at the editor's start, the last run's value in the validator.
  gSettings.WriteToLog = ReadYesNo(basePath, "WriteToLog", kWriteToLogDefault);
  gSettings.HidePassword = ReadYesNo(basePath, "HidePassword", kDefaults.HidePassword);
  gSettings.SearchAliasAlso = ReadYesNo(basePath, "SearchAliasAlso", kDefaults.SearchAliasAlso);
  gSettings.ConfirmValidate = ReadYesNo(basePath, "ConfirmValidate", kDefaults.ConfirmValidate);
  gSettings.ValidateMessage = ReadYesNo(basePath, "ValidateMessage", kDefaults.ValidateMessage);
  gSettings.ShowCommandLine = ReadYesNo(basePath, "ShowCommandLine", kDefaults.ShowCommandLine);
  ReadText(basePath, "Questionnaire", gSettings.Questionnaire, kDefaults.Questionnaire);
  ReadText(basePath, "LevelTextFile", gSettings.LevelTextFile, kDefaults.LevelTextFile);
  ReadText(basePath, "FlagTextFile", gSettings.FlagTextFile, kDefaults.FlagTextFile);
  ReadText(basePath, "ValidateSubject", gSettings.ValidateSubject, kDefaults.ValidateSubject);
  gSettings.FuzzySearchRate =
      ReadNumber(basePath, "FuzzySearchRate", kDefaults.FuzzySearchRate, kFuzzySearchRateMin, kFuzzySearchRateMax);
  gSettings.SysopMessageArea =
      ReadNumber(basePath, "SysopMessageArea", kDefaults.SysopMessageArea, kSysopMessageAreaMin, kSysopMessageAreaMax);
}
