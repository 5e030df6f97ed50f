#include "host.h"

#include <cstdarg>
#include <cstdio>

namespace {
const HostApi* gApi = nullptr;

// Formatted output is cut at this size; no screen text comes near it.
constexpr int kFormatBuffer = 1024;
}  // namespace

void HostBind(const HostApi* api) { gApi = api; }
const HostApi* HostTable() { return gApi; }

void HostPutString(const char* text) { gApi->putString(text); }

void HostPrintf(const char* format, ...) {
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  gApi->printText(buffer);
}

void HostSetColor(int colourCode) { gApi->setColor(colourCode); }
void HostGotoXY(int column, int row) { gApi->gotoXY(column, row); }
void HostClearEol() { gApi->clearEol(); }

int HostWaitKeys(const char* allowed) { return gApi->waitKeys(allowed); }
int HostKeyPressed() { return gApi->keyPressed(); }
int HostGetKey() { return gApi->getKey(); }
void HostInputField(char* buffer, int maxLength, int mode) { gApi->inputField(buffer, maxLength, mode); }
int HostAskYesNo(int defaultYes) { return gApi->askYesNo(defaultYes); }

int HostShowTextFile(const char* baseName, const char* hotKeys) {
  return gApi->showTextFile(baseName, hotKeys);
}

void HostLog(int level, const char* format, ...) {
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  gApi->log(level, buffer);
}

int HostReadConfigValue(const char* basePath, const char* key, char* dest, int maxChars) {
  return gApi->readConfigValue(basePath, key, dest, maxChars);
}

int HostReadUser(UserRecord* buffer, int recordNumber) { return gApi->readUser(buffer, recordNumber); }
void HostWriteUser(const UserRecord* buffer, int recordNumber) { gApi->writeUser(buffer, recordNumber); }
void HostUserChanged() { gApi->userChanged(); }
int HostFuzzyMatch(const char* text, const char* pattern, int rate) {
  return gApi->fuzzyMatch(text, pattern, rate);
}

int HostGetMessageArea(int area, void* areaRecord) { return gApi->getMessageArea(area, areaRecord); }
void HostMessageEditor() { gApi->messageEditor(); }
void HostMessageTextStart(const char* text) { gApi->messageTextStart(text); }
void HostMessageTextAppend(const char* text) { gApi->messageTextAppend(text); }
int HostPostMessage(const char* from, const char* to, const char* subject, int area, int isPrivate) {
  return gApi->postMessage(from, to, subject, area, isPrivate);
}

void HostInstallHandler(int event, HostHandler handler) { gApi->installHandler(event, handler); }
void HostRemoveHandler(int event) { gApi->removeHandler(event); }
void HostModuleEnter() { gApi->moduleEnter(); }
void HostModuleLeave() { gApi->moduleLeave(); }

HostVars& HostVariables() { return *gApi->vars; }
UserRecord& HostCallerRecord() { return gApi->vars->user; }
const char* HostSysopName() { return gApi->vars->config.sysopName; }
const char* HostUserFileDir() { return gApi->vars->config.userFileDir; }
const char* HostSystemDir() { return gApi->vars->config.systemDir; }
bool HostDayFirst() { return gApi->vars->config.dateFormat == 1; }
char HostPasswordMask() { return gApi->vars->config.passwordMask; }
