#include "bbshost/users/dates.h"

#include <algorithm>
#include <vector>

#include "bbshost/app/sysop_text.h"

namespace bbshost::users {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}
bool ValidYmd(const Ymd& d) { return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= DaysIn(d.month, d.year); }

// Days since 1970-01-01 of a civil date.
long DayNumber(const Ymd& d) {
  const int y = d.year - (d.month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long>(era) * 146097 + doe - 719468;
}

// nullopt for no date (all zero) and for bytes that are no date.
std::optional<Ymd> DateOf(const PackedDate& p) {
  if (p.day == 0 && p.month == 0 && p.year == 0) return std::nullopt;
  Ymd d{1900 + p.year, p.month, p.day};
  if (!ValidYmd(d)) return std::nullopt;
  return d;
}

bool NoDate(const PackedDate& p) { return p.day == 0 && p.month == 0 && p.year == 0; }

namespace {
// n (below 1000) in decimal, at least two digits, as "%02u" writes it.
char* TwoDigits(char* p, unsigned n) {
  if (n >= 100) *p++ = static_cast<char>('0' + n / 100);
  *p++ = static_cast<char>('0' + n / 10 % 10);
  *p++ = static_cast<char>('0' + n % 10);
  return p;
}
}  // namespace

// In the configured order; four-digit years, or the editor's two when short. A list writes
// one per user: no formatting call.
char* DateTextAt(char* at, const PackedDate& p, bool dayFirst, bool shortYear) {
  if (NoDate(p)) return at;
  at = TwoDigits(at, dayFirst ? p.day : p.month);
  *at++ = '-';
  at = TwoDigits(at, dayFirst ? p.month : p.day);
  *at++ = '-';
  const unsigned year = 1900u + p.year;
  if (!shortYear) at = TwoDigits(at, year / 100);
  return TwoDigits(at, year % 100);
}

std::string DateText(const PackedDate& p, bool dayFirst, bool shortYear) {
  char s[16];
  return std::string(s, DateTextAt(s, p, dayFirst, shortYear));
}

char* IsoDateAt(char* p, const PackedDate& d) {
  const unsigned year = 1900u + d.year;
  p = TwoDigits(p, year / 100);
  p = TwoDigits(p, year % 100);
  *p++ = '-';
  p = TwoDigits(p, d.month);
  *p++ = '-';
  return TwoDigits(p, d.day);
}

// YYYY-MM-DD; the bytes as they are when they are no date ("0-13-126" cannot be read as one).
std::string IsoDate(const PackedDate& p) {
  char s[16];
  return std::string(s, IsoDateAt(s, p));
}

// YYYY-MM-DD, or three numbers in the configured order split by '-', '/' or '.', with a year
// of four digits or two (never after this year).
std::optional<Ymd> ParseDate(const std::string& text, bool dayFirst, int thisYear) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '-' || c == '/' || c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() != 3) return std::nullopt;
  for (const auto& p : parts)
    if (p.empty() || p.size() > 4 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
  Ymd d;
  if (parts[0].size() == 4) {
    d = {std::stoi(parts[0]), std::stoi(parts[1]), std::stoi(parts[2])};
  } else {
    const int a = std::stoi(parts[0]), b = std::stoi(parts[1]);
    d.day = dayFirst ? a : b;
    d.month = dayFirst ? b : a;
    if (parts[2].size() == 4) {
      d.year = std::stoi(parts[2]);
    } else if (parts[2].size() == 2) {
      const int yy = std::stoi(parts[2]);
      d.year = thisYear - ((thisYear - yy) % 100 + 100) % 100;
    } else {
      return std::nullopt;
    }
  }
  if (d.year < 1900 || d.year > 2155 || !ValidYmd(d)) return std::nullopt;
  return d;
}

std::string JsonDate(const PackedDate& p) { return NoDate(p) ? "null" : JsonString(IsoDate(p)); }

Ymd Today(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace bbshost::users
