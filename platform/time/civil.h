// The civil calendar: seconds since 1970-01-01 00:00:00 UTC broken down into
// a proleptic Gregorian date and a time of day, and dates counted back into
// days, by arithmetic alone.
//
// Every 64-bit count of seconds has its date: years before 1 and after 9999
// are counted as they come (year 0 is 1 BC), and nothing here can overflow.
// The functions are constexpr, so known dates are checked at compile time.
#pragma once

#include <cstdint>

namespace demo {

// A date and a time of day. Month is 1 to 12, Day 1 to 31, Second 0 to 59,
// or 60 in an inserted leap second.
struct CivilTime {
  std::int64_t Year = 1970;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  friend constexpr bool operator==(const CivilTime&, const CivilTime&) = default;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Returns a / b rounded towards negative infinity; b > 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return (a / b) - (a % b < 0 ? 1 : 0);
}

// Returns a - b * FloorDiv(a, b), which lies in [0, b); b > 0.
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
  const std::int64_t rest = a % b;
  return rest < 0 ? rest + b : rest;
}

constexpr bool IsLeapYear(std::int64_t year) {
  return FloorMod(year, 4) == 0 && (FloorMod(year, 100) != 0 || FloorMod(year, 400) == 0);
}

// Returns the days of `month` (1 to 12) in `year`.
constexpr int DaysInMonth(std::int64_t year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The calendar is counted in 400-year eras of 146097 days that start on
// March 1, so that a leap day is the last day of its year; day 0 of era 0 is
// 0000-03-01, 719468 days before 1970-01-01.
inline constexpr std::int64_t kDaysPerEra = 146097;
inline constexpr std::int64_t kEraDaysTo1970 = 719468;

// Returns the days from 1970-01-01 to year/month/day (negative before it).
// `year` must lie within a few hundred billion years of 1970, as the year of
// every 64-bit count of seconds does; month is 1 to 12, day 1 to 31.
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  const std::int64_t marchYear = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = FloorDiv(marchYear, 400);
  const std::int64_t yearOfEra = marchYear - (era * 400);                       // [0, 399]
  const std::int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;        // [0, 11]
  const std::int64_t dayOfYear = (((153 * monthFromMarch) + 2) / 5) + day - 1;  // [0, 365]
  const std::int64_t dayOfEra =
      (yearOfEra * 365) + (yearOfEra / 4) - (yearOfEra / 100) + dayOfYear;  // [0, 146096]
  return (era * kDaysPerEra) + dayOfEra - kEraDaysTo1970;
}

// Returns the day of the week of the day `days` after 1970-01-01, 0 for
// Sunday to 6 for Saturday.
constexpr int Weekday(std::int64_t days) {
  return static_cast<int>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday
}

// Returns the civil time `seconds` after 1970-01-01 00:00:00, moved by
// `offset` seconds (positive east of UTC; any offset below 2^40 in size).
// The offset is added to the time of day, not to `seconds`, so no sum can
// overflow at the ends of the range.
constexpr CivilTime CivilFromSeconds(std::int64_t seconds, std::int64_t offset = 0) {
  const std::int64_t secondOfDay = FloorMod(seconds, kSecondsPerDay) + offset;
  const std::int64_t days =
      FloorDiv(seconds, kSecondsPerDay) + FloorDiv(secondOfDay, kSecondsPerDay);
  const auto time = static_cast<int>(FloorMod(secondOfDay, kSecondsPerDay));

  const std::int64_t fromEraStart = days + kEraDaysTo1970;  // cannot overflow: |days| < 2^47
  const std::int64_t era = FloorDiv(fromEraStart, kDaysPerEra);
  const std::int64_t dayOfEra = fromEraStart - (era * kDaysPerEra);  // [0, 146096]
  const std::int64_t yearOfEra =
      (dayOfEra - (dayOfEra / 1460) + (dayOfEra / 36524) - (dayOfEra / 146096)) / 365;  // [0, 399]
  const std::int64_t dayOfYear =
      dayOfEra - ((365 * yearOfEra) + (yearOfEra / 4) - (yearOfEra / 100));  // [0, 365]
  const std::int64_t monthFromMarch = ((5 * dayOfYear) + 2) / 153;           // [0, 11]

  CivilTime civil;
  civil.Day = static_cast<int>(dayOfYear - (((153 * monthFromMarch) + 2) / 5) + 1);
  civil.Month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  civil.Year = yearOfEra + (era * 400) + (civil.Month <= 2 ? 1 : 0);
  civil.Hour = time / 3600;
  civil.Minute = time / 60 % 60;
  civil.Second = time % 60;
  return civil;
}

}  // namespace demo
