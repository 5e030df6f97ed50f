// Dates as the operator sees and types them, and two small text builders.
// Results live in one buffer per operation that the next call of it overwrites.
#pragma once

#include "host/user_record.h"

// A date as the screens show it, held by value: two in one line are two texts.
struct DateString {
  char text[12];  // three numbers of up to three digits each: a damaged record's bytes fit
  const char* c_str() const { return text; }
};
// "dd-mm-yy" or "mm-dd-yy" in the host's date order; the year byte's last two digits.
DateString DateText(const PackedDate& date);
// Which century a typed two-digit year is in.
enum class YearWindow {
  fixed,   // 00-79 are 2000-2079, 80-99 are 1980-1999
  past,    // never after today's year: a birth date, a first call
  around,  // from 20 years before today's year to 79 after: an expiration
};
// text: what was typed, at least 9 bytes; terminators are put at positions 2, 5 and 8.
// date is changed only when the text is a valid date.
bool ParseDateText(char* text, PackedDate& date, YearWindow window = YearWindow::fixed);
bool AllCharsIn(const char* text, const char* allowed);
// count copies of character (at most 79).
const char* FillString(char character, int count);
// The formatted text with (width - visible characters) / 2 blanks in front; only codes 32 to
// 127 count as visible.
const char* CentreText(int width, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Characters 32 to 127 in text.
int VisibleLength(const char* text);
