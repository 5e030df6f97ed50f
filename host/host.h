// The Host… functions a module calls. Each forwards through the table the host passed
// to module_main; HostBind must run first.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host_api.h"

void HostBind(const HostApi* api);
// vsnprintf's result for the texts the modules print, with a fast path for plain conversions.
int FormatText(char* out, int size, const char* format, va_list args);
const HostApi* HostTable();

void HostPutString(const char* text);
void HostPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HostSetColor(int colourCode);
void HostGotoXY(int column, int row);
void HostClearEol();

int HostWaitKeys(const char* allowed);
int HostKeyPressed();
int HostGetKey();
void HostInputField(char* buffer, int maxLength, int mode);
int HostAskYesNo(int defaultYes);

int HostShowTextFile(const char* baseName, const char* hotKeys);
void HostLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int HostReadConfigValue(const char* basePath, const char* key, char* dest, int maxChars);

int HostReadUser(UserRecord* buffer, int recordNumber);
void HostWriteUser(const UserRecord* buffer, int recordNumber);
void HostUserChanged();
int HostFuzzyMatch(const char* text, const char* pattern, int rate);
// The table's matchUsers; false when the host has none (older than version 3), and the pass
// goes record by record.
bool HostHasMatchUsers();
int HostMatchUsers(int first, int count, const char* pattern, int rate, bool withAlias);

int HostGetMessageArea(int area, void* areaRecord);
void HostMessageEditor();
void HostMessageTextStart(const char* text);
void HostMessageTextAppend(const char* text);
int HostPostMessage(const char* from, const char* to, const char* subject, int area, int isPrivate);

void HostInstallHandler(int event, HostHandler handler);
void HostRemoveHandler(int event);
void HostModuleEnter();
void HostModuleLeave();

// The local console's video memory and keyboard (for windows the caller does not see).
uint8_t* HostLocalVideo();
int HostLocalColumns();
int HostLocalRows();
int HostLocalVideoMode();
void HostLocalRefresh();
int HostLocalGetKey();
int HostLocalKeyPressed();

// The variable block and the configuration fields the modules read.
HostVars& HostVariables();
UserRecord& HostCallerRecord();
const char* HostSysopName();
const char* HostUserFileDir();
const char* HostSystemDir();
bool HostDayFirst();
char HostPasswordMask();
