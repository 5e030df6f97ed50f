/*
 * Gives a module ordinary functions over the host's table of function pointers. HostBind stores
 * the table pointer in gApi, and the wrappers after it read services, console fields and the
 * variable block through that pointer on each call, with no check for null. Most pass their
 * arguments and result straight on. The printf-style ones format into a local buffer first,
 * because the table takes finished text, not a variable argument list. The accessors at the end
 * return references and pointers into the host's own block rather than copies, so a change made
 * through a reference is a change to the host's data.
 */
#include "host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Null until HostBind runs; every wrapper dereferences it unchecked.
const HostApi* gApi = nullptr;

// Formatted output is cut at this size; no screen text comes near it.
constexpr int kFormatBuffer = 1024;
}  // namespace

// The screens print short texts with a few plain conversions, and a search prints its counter
// once per record: those are formatted here directly, which costs a fraction of vsnprintf.
// Anything else (a precision on a number, floating point, length modifiers other than l) goes
// to vsnprintf, so the result is always what vsnprintf would give, cut to the buffer.
int FormatText(char* out, int size, const char* format, va_list args) {
  // The fast path consumes args as it goes, so an untouched copy is kept from the start: the
  // fallback has to format the whole text again from the first argument.
  va_list copy;
  va_copy(copy, args);
  char* const limit = size > 0 ? out + size - 1 : out;  // room for the terminator
  char* w = out;
  // Counts characters that did not fit as well. With size 4 and the text "hello", the buffer holds
  // "hel" and the result is 5.
  long n = 0;  // the length vsnprintf would report
  auto emit = [&](const char* text, long length) {
    long room = limit - w;
    long take = length < room ? length : room;
    if (take > 0) {
      std::memcpy(w, text, static_cast<size_t>(take));
      w += take;
    }
    n += length;
  };
  auto pad = [&](long count, char c) {
    for (; count > 0; --count) {
      if (w < limit) *w++ = c;
      ++n;
    }
  };
  const char* p = format;
  for (;;) {
    const char* literal = p;
    while (*p && *p != '%') ++p;
    if (p != literal) emit(literal, p - literal);
    if (!*p) break;
    const char* start = p++;
    bool left = false, zero = false;
    // Leading zeros are taken here as a flag, before the width is read, so "%05d" gives zero =
    // true and width 5.
    for (; *p == '-' || *p == '0'; ++p) (*p == '-' ? left : zero) = true;
    long width = 0;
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
    // Enough for the longest number produced: 20 decimal digits of a 64-bit value, or 19 and a
    // sign.
    char digits[24];
    const char* text = digits;
    long length = 0;
    bool number = false, negative = false;
    const char conversion = *p++;
    switch (conversion) {
      case '%':
        // Only a bare "%%" is handled here; with a flag or width in between, p is further along
        // and vsnprintf decides.
        if (p != start + 2) goto fallback;
        emit("%", 1);
        continue;
      case 'c':
        if (isLong || precision >= 0) goto fallback;
        digits[0] = static_cast<char>(va_arg(args, int));
        length = 1;
        break;
      case 's':
        if (isLong) goto fallback;
        text = va_arg(args, const char*);
        if (!text) goto fallback;
        // With a precision, strnlen stops at that many bytes, so the text needs no terminator
        // within them: "%.3s" of "abcdef" has length 3.
        length = static_cast<long>(precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : strlen(text));
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        if (precision >= 0) goto fallback;
        number = true;
        unsigned long long value;
        if (conversion == 'd' || conversion == 'i') {
          long long v = isLong ? va_arg(args, long) : va_arg(args, int);
          negative = v < 0;
          // Negating in unsigned arithmetic keeps the most negative value from overflowing.
          value = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        } else {
          value = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        }
        char* end = digits + sizeof digits;
        char* d = end;
        if (conversion == 'x' || conversion == 'X') {
          const char* alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
          do *--d = alphabet[value & 15];
          while (value >>= 4);
        } else {
          // Digits are written backwards from the end of the buffer; the do loop runs at least
          // once, so 0 prints as "0".
          do *--d = static_cast<char>('0' + value % 10);
          while (value /= 10);
        }
        if (negative) *--d = '-';
        text = d;
        length = end - d;
        break;
      }
      // Also reached by the flags +, # and space, a width given as *, "ll", and a format that ends
      // right after a percent sign.
      default: goto fallback;
    }
    if (left) {
      emit(text, length);
      pad(width - length, ' ');
    } else if (zero && number) {
      // The sign must come before the zeros. For "%05d" of -42, "-" goes out first, leaving width
      // 4 and length 2, so two zeros and "42" follow: "-0042".
      if (negative) emit(text++, 1), --length, --width;
      pad(width - length, '0');
      emit(text, length);
    } else {
      pad(width - length, ' ');
      emit(text, length);
    }
  }
  // w never passes limit, so the terminator always has room; with size 0 nothing is written at
  // all.
  if (size > 0) *w = '\0';
  va_end(copy);
  return static_cast<int>(n);

fallback:
  // Starts again at out, overwriting whatever the fast path wrote, and replaces its count.
  n = vsnprintf(out, static_cast<size_t>(size), format, copy);
  va_end(copy);
  return static_cast<int>(n);
}

// Keeps the pointer, not a copy, so the table must outlive every later call.
void HostBind(const HostApi* api) { gApi = api; }
const HostApi* HostTable() { return gApi; }

void HostPutString(const char* text) { gApi->putString(text); }

void HostPrintf(const char* format, ...) {
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  // The returned length is ignored: a longer text is sent cut to 1023 characters.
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

int HostShowTextFile(const char* baseName, const char* hotKeys) { return gApi->showTextFile(baseName, hotKeys); }

void HostLog(int level, const char* format, ...) {
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  // Goes straight to vsnprintf, with the same cut as HostPrintf.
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
int HostFuzzyMatch(const char* text, const char* pattern, int rate) { return gApi->fuzzyMatch(text, pattern, rate); }

// The version is tested first because an older host's table ends before matchUsers, and reading
// the field would run past it. Call this before HostMatchUsers, which does not check.
bool HostHasMatchUsers() { return gApi->version >= 3 && gApi->matchUsers; }
int HostMatchUsers(int first, int count, const char* pattern, int rate, bool withAlias) {
  return gApi->matchUsers(first, count, pattern, rate, withAlias ? 1 : 0);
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

// Two bytes a cell, so the cell at a row and column, both from 0, starts at byte 2 * (row *
// columns + column): with 80 columns, row 1 starts at byte 160.
uint8_t* HostLocalVideo() { return gApi->localVideo; }
int HostLocalColumns() { return gApi->localColumns; }
int HostLocalRows() { return gApi->localRows; }
int HostLocalVideoMode() { return gApi->localVideoMode; }
void HostLocalRefresh() { gApi->localRefresh(); }
int HostLocalGetKey() { return gApi->localGetKey(); }
int HostLocalKeyPressed() { return gApi->localKeyPressed(); }

HostVars& HostVariables() { return *gApi->vars; }
// The live record itself; copy it first if the old values are needed later.
UserRecord& HostCallerRecord() { return gApi->vars->user; }
const char* HostSysopName() { return gApi->vars->config.sysopName; }
const char* HostUserFileDir() { return gApi->vars->config.userFileDir; }
const char* HostSystemDir() { return gApi->vars->config.systemDir; }
bool HostDayFirst() { return gApi->vars->config.dateFormat == 1; }
char HostPasswordMask() { return gApi->vars->config.passwordMask; }
