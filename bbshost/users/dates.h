// Dates of the user record as the sysop reads and types them: civil dates and day numbers, the
// packed dates in the configured order or as YYYY-MM-DD, and typed dates with two-digit years.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "host/user_record.h"

namespace bbshost::users {

struct Ymd {
  int year = 0, month = 0, day = 0;
};
bool IsLeap(int y);
int DaysIn(int month, int year);
bool ValidYmd(const Ymd& d);
// Days since 1970-01-01 of a civil date.
long DayNumber(const Ymd& d);
// nullopt for no date (all zero) and for bytes that are no date.
std::optional<Ymd> DateOf(const PackedDate& p);
bool NoDate(const PackedDate& p);
// In the configured order; four-digit years, or the editor's two when short.
std::string DateText(const PackedDate& p, bool dayFirst, bool shortYear);
// Writes DateText(p, dayFirst, shortYear) at p (no terminator; nothing for no date); the
// place after it. At most 11 bytes.
char* DateTextAt(char* at, const PackedDate& p, bool dayFirst, bool shortYear);
// YYYY-MM-DD; the bytes as they are when they are no date.
std::string IsoDate(const PackedDate& p);
std::string JsonDate(const PackedDate& p);
// Writes YYYY-MM-DD of d at p (no terminator); the place after it.
char* IsoDateAt(char* p, const PackedDate& d);
// YYYY-MM-DD, or three numbers in the configured order split by '-', '/' or '.', with a year
// of four digits or two (never after this year).
std::optional<Ymd> ParseDate(const std::string& text, bool dayFirst, int thisYear);
// The local date at now.
Ymd Today(std::time_t now);

}  // namespace bbshost::users
