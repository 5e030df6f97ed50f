// The module's settings from the configuration file shared by both modules, and its log line.
#pragma once

#include <cstdint>

struct Settings {
  int16_t WriteToLog = 0;  // off until the first reading
  int16_t HidePassword = 1;
  int16_t SearchAliasAlso = 0;
  int16_t ConfirmValidate = 0;
  int16_t ValidateMessage = 1;
  int16_t ShowCommandLine = 1;
  char Questionnaire[10] = "NEWUSER";
  char LevelTextFile[10] = "USEDLEVL";
  char FlagTextFile[10] = "USEDFLAG";
  char ValidateSubject[51] = "A word of wisdom from KALDERUS...";
  int16_t FuzzySearchRate = 75;
  int16_t SysopMessageArea = 1;
};

// Module-wide: one instance for the module's whole life.
extern Settings gSettings;

// How much of a value the reader takes, and the ranges of the numbers.
constexpr int kSettingYesNoChars = 4;
constexpr int kSettingNumberChars = 3;
constexpr int16_t kFuzzySearchRateMin = 25, kFuzzySearchRateMax = 99;
constexpr int16_t kSysopMessageAreaMin = 1, kSysopMessageAreaMax = 200;

// The keys ReadSettings reads, for a check of the file by a program other than the modules
// (bbshost check): a Yes/No, a number read from at most kSettingNumberChars characters, or a
// text cut to length characters; a value that cannot be used gives defaultValue.
enum class SettingKind { yesNo, number, text };
struct SettingKey {
  const char* name;
  SettingKind kind;
  int16_t defaultValue;  // yesNo: 1 Yes, 0 No
  int16_t minimum;
  int16_t maximum;
  int length;
};
constexpr int16_t kWriteToLogDefault = 1;
inline constexpr SettingKey kSettingKeys[] = {
    {"WriteToLog", SettingKind::yesNo, kWriteToLogDefault, 0, 0, 0},
    {"HidePassword", SettingKind::yesNo, Settings{}.HidePassword, 0, 0, 0},
    {"SearchAliasAlso", SettingKind::yesNo, Settings{}.SearchAliasAlso, 0, 0, 0},
    {"ConfirmValidate", SettingKind::yesNo, Settings{}.ConfirmValidate, 0, 0, 0},
    {"ValidateMessage", SettingKind::yesNo, Settings{}.ValidateMessage, 0, 0, 0},
    {"ShowCommandLine", SettingKind::yesNo, Settings{}.ShowCommandLine, 0, 0, 0},
    {"Questionnaire", SettingKind::text, 0, 0, 0, sizeof Settings::Questionnaire - 1},
    {"LevelTextFile", SettingKind::text, 0, 0, 0, sizeof Settings::LevelTextFile - 1},
    {"FlagTextFile", SettingKind::text, 0, 0, 0, sizeof Settings::FlagTextFile - 1},
    {"ValidateSubject", SettingKind::text, 0, 0, 0, sizeof Settings::ValidateSubject - 1},
    {"FuzzySearchRate", SettingKind::number, Settings{}.FuzzySearchRate, kFuzzySearchRateMin, kFuzzySearchRateMax, 0},
    {"SysopMessageArea", SettingKind::number, Settings{}.SysopMessageArea, kSysopMessageAreaMin, kSysopMessageAreaMax,
     0},
};

// A number as the reader takes it from a value: blanks, a sign, the digits up to the first
// other character ("12abc" is 12); never overflows.
int SettingNumber(const char* text);

// Fills all twelve settings, in the order of the struct; WriteToLog first.
void ReadSettings();
// printf-style; handed to the host's log as "KALDERUS says: <text>" when WriteToLog is on.
void WriteLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t ReadYesNo(const char* basePath, const char* key, int16_t defaultValue);
int16_t ReadNumber(const char* basePath, const char* key, int16_t defaultValue, int16_t minimum, int16_t maximum);
// "<system directory>KALDERUS" into buffer (128 bytes).
void SettingsBasePath(char* buffer, int size);
