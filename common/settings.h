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

// Fills all twelve settings, in the order of the struct; WriteToLog first.
void ReadSettings();
// printf-style; handed to the host's log as "KALDERUS says: <text>" when WriteToLog is on.
void WriteLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t ReadYesNo(const char* basePath, const char* key, int16_t defaultValue);
int16_t ReadNumber(const char* basePath, const char* key, int16_t defaultValue, int16_t minimum,
                   int16_t maximum);
// "<system directory>KALDERUS" into buffer (128 bytes).
void SettingsBasePath(char* buffer, int size);
