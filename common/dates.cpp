#include "common/dates.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace {

char gFillText[80];
char gCentreText[256];

constexpr int kMaxFill = static_cast<int>(sizeof gFillText) - 1;
constexpr int kMaxCentred = static_cast<int>(sizeof gCentreText) - 1;

// Two digits at most: the typed text has a terminator two places behind each field's start.
int FieldValue(const char* field) {
  int value = 0;
  for (int i = 0; i < 2 && field[i] >= '0' && field[i] <= '9'; ++i) value = value * 10 + (field[i] - '0');
  return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

}  // namespace

DateString DateText(const PackedDate& date) {
  DateString s;
  const unsigned year = date.year % 100u;
  if (HostDayFirst())
    std::snprintf(s.text, sizeof s.text, "%02u-%02u-%02u", unsigned{date.day}, unsigned{date.month}, year);
  else
    std::snprintf(s.text, sizeof s.text, "%02u-%02u-%02u", unsigned{date.month}, unsigned{date.day}, year);
  return s;
}

namespace {

// The year byte (year - 1900) of the two-digit year yy in the window.
int YearByte(int yy, YearWindow window) {
  if (window == YearWindow::fixed) return yy < 80 ? 100 + yy : yy;
  const PackedDate& today = HostVariables().today;
  const int thisYear = 1900 + today.year;
  const int first = window == YearWindow::past ? thisYear - 99 : thisYear - 20;
  int year = first + ((yy - first) % 100 + 100) % 100;
  // The year byte holds 1900 to 2155.
  if (year < 1900) year += 100;
  if (year > 2155) year -= 100;
  return year - 1900;
}

}  // namespace

bool ParseDateText(char* text, PackedDate& date, YearWindow window) {
  if (!AllCharsIn(text, "0123456789-/")) return false;

  // Measured before the terminators go in: a field that starts behind the end of a short text
  // is empty, and the bytes there are not part of what was typed.
  const size_t length = std::strlen(text);
  text[2] = text[5] = text[8] = '\0';
  int fields[3];
  for (int i = 0; i < 3; ++i) {
    const size_t start = static_cast<size_t>(i) * 3;
    fields[i] = start < length ? FieldValue(text + start) : 0;
  }

  const bool dayFirst = HostDayFirst();
  const int day = dayFirst ? fields[0] : fields[1];
  const int month = dayFirst ? fields[1] : fields[0];
  const int yearByte = YearByte(fields[2], window);
  if (month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(month, 1900 + yearByte)) return false;

  date.day = static_cast<uint8_t>(day);
  date.month = static_cast<uint8_t>(month);
  date.year = static_cast<uint8_t>(yearByte);
  return true;
}

bool AllCharsIn(const char* text, const char* allowed) {
  for (; *text; ++text)
    if (!std::strchr(allowed, *text)) return false;
  return true;
}

const char* FillString(char character, int count) {
  const int n = std::clamp(count, 0, kMaxFill);
  std::memset(gFillText, static_cast<unsigned char>(character), static_cast<size_t>(n));
  gFillText[n] = '\0';
  return gFillText;
}

int VisibleLength(const char* text) {
  int n = 0;
  for (; *text; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    if (c >= 32 && c <= 127) ++n;
  }
  return n;
}

const char* CentreText(int width, const char* format, ...) {
  char text[sizeof gCentreText];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);

  const int visible = VisibleLength(text);
  // More blanks than the buffer holds would all be cut anyway.
  const int blanks = visible < width ? std::min((width - visible) / 2, kMaxCentred) : 0;
  std::snprintf(gCentreText, sizeof gCentreText, "%*s%s", blanks, "", text);
  return gCentreText;
}
