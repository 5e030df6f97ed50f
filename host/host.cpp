#include "host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
const HostApi* gApi = nullptr;

// Formatted output is cut at this size; no screen text comes near it.
constexpr int kFormatBuffer = 1024;
}  // namespace

// The screens print short texts with a few plain conversions, and a search prints its counter
// once per record: those are formatted here directly, which costs a fraction of vsnprintf.
// Anything else (a precision on a number, floating point, length modifiers other than l) goes
// to vsnprintf, so the result is always what vsnprintf would give, cut to the buffer.
int FormatText(char* out, int size, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = 0;
  auto put = [&](char c) {
    if (n < size - 1) out[n] = c;
    ++n;
  };
  auto pad = [&](int count, char c) {
    for (int i = 0; i < count; ++i) put(c);
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    const char* start = p++;
    bool left = false, zero = false;
    for (; *p == '-' || *p == '0'; ++p) (*p == '-' ? left : zero) = true;
    int width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
    int precision = -1;
    if (*p == '.') {
      precision = 0;
      for (++p; *p >= '0' && *p <= '9'; ++p) precision = precision * 10 + (*p - '0');
    }
    bool isLong = false;
    if (*p == 'l') {
      isLong = true;
      ++p;
    }
    char digits[24];
    int length = 0;
    bool negative = false;
    const char* text = nullptr;
    switch (*p) {
      case '%':
        if (p != start + 1) goto fallback;
        put('%');
        continue;
      case 'c':
        if (isLong || precision >= 0) goto fallback;
        digits[0] = static_cast<char>(va_arg(args, int));
        text = digits;
        length = 1;
        break;
      case 's': {
        if (isLong) goto fallback;
        text = va_arg(args, const char*);
        if (!text) goto fallback;
        length = precision >= 0 ? static_cast<int>(strnlen(text, static_cast<size_t>(precision)))
                                : static_cast<int>(strlen(text));
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        if (precision >= 0) goto fallback;
        unsigned long long value;
        if (*p == 'd' || *p == 'i') {
          long long v = isLong ? va_arg(args, long) : va_arg(args, int);
          negative = v < 0;
          value = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        } else {
          value = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        }
        const char* alphabet = *p == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        const unsigned base = (*p == 'x' || *p == 'X') ? 16 : 10;
        char reversed[24];
        int r = 0;
        do {
          reversed[r++] = alphabet[value % base];
          value /= base;
        } while (value);
        if (negative) digits[length++] = '-';
        while (r) digits[length++] = reversed[--r];
        text = digits;
        break;
      }
      default:
        goto fallback;
    }
    if (left) {
      for (int i = 0; i < length; ++i) put(text[i]);
      pad(width - length, ' ');
    } else if (zero && text == digits && *p != 'c') {
      int signs = negative ? 1 : 0;
      for (int i = 0; i < signs; ++i) put(text[i]);
      pad(width - length, '0');
      for (int i = signs; i < length; ++i) put(text[i]);
    } else {
      pad(width - length, ' ');
      for (int i = 0; i < length; ++i) put(text[i]);
    }
  }
  if (size > 0) out[n < size ? n : size - 1] = '\0';
  va_end(copy);
  return n;

fallback:
  n = vsnprintf(out, static_cast<size_t>(size), format, copy);
  va_end(copy);
  return n;
}

void HostBind(const HostApi* api) { gApi = api; }
const HostApi* HostTable() { return gApi; }

void HostPutString(const char* text) { gApi->putString(text); }

void HostPrintf(const char* format, ...) {
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  FormatText(buffer, sizeof buffer, format, args);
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

uint8_t* HostLocalVideo() { return gApi->localVideo; }
int HostLocalColumns() { return gApi->localColumns; }
int HostLocalRows() { return gApi->localRows; }
int HostLocalVideoMode() { return gApi->localVideoMode; }
void HostLocalRefresh() { gApi->localRefresh(); }
int HostLocalGetKey() { return gApi->localGetKey(); }
int HostLocalKeyPressed() { return gApi->localKeyPressed(); }

HostVars& HostVariables() { return *gApi->vars; }
UserRecord& HostCallerRecord() { return gApi->vars->user; }
const char* HostSysopName() { return gApi->vars->config.sysopName; }
const char* HostUserFileDir() { return gApi->vars->config.userFileDir; }
const char* HostSystemDir() { return gApi->vars->config.systemDir; }
bool HostDayFirst() { return gApi->vars->config.dateFormat == 1; }
char HostPasswordMask() { return gApi->vars->config.passwordMask; }
