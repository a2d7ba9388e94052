/*
 * Checks the conversion from a count of seconds since 1970 to a calendar date and time, and the
 * day counts, weekdays and month lengths that go with it. Fixed dates pin known answers, at
 * compile time and as text. The other tests compare with a reference: the standard library's
 * calendar, the C library, and a plain carry from one second to the next. The carry needs no
 * outside source, so it also checks values in years that the other two cannot reach.
 */
#include "platform/time/civil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"
#include "tests/time_oracle.h"

namespace demo {
namespace {

constexpr CivilTime At(std::int64_t year, int month, int day, int hour = 0, int minute = 0,
                       int second = 0) {
  return {
      .Year = year, .Month = month, .Day = day, .Hour = hour, .Minute = minute, .Second = second};
}

// Known dates, checked by the compiler.
static_assert(CivilFromSeconds(0) == At(1970, 1, 1));
// A count before 1970 must round down to its day: -1 is second 86399 of day -1, whereas plain
// integer division would put it on day 0.
static_assert(CivilFromSeconds(-1) == At(1969, 12, 31, 23, 59, 59));
static_assert(CivilFromSeconds(951782400) == At(2000, 2, 29));
static_assert(CivilFromSeconds(4107542400 - 1) == At(2100, 2, 28, 23, 59, 59));
static_assert(CivilFromSeconds(13574563200) == At(2400, 2, 29));
static_assert(DaysFromCivil(1970, 1, 1) == 0);
// The distance from February 28 to March 1 shows whether February 29 is counted: 2 days in 2000,
// which 400 divides, but 1 in 1900.
static_assert(DaysFromCivil(2000, 3, 1) - DaysFromCivil(2000, 2, 28) == 2);
static_assert(DaysFromCivil(1900, 3, 1) - DaysFromCivil(1900, 2, 28) == 1);
static_assert(Weekday(DaysFromCivil(2026, 12, 22)) == 2);  // a Tuesday

// Seconds and offset are passed on separately, as adding them here would overflow for INT64_MAX
// with an offset of 14 hours. The text ends in a space, which the expected strings carry too.
std::string Stamp(std::int64_t seconds, std::int64_t offset = 0) {
  std::string line;
  AppendTimestamp(line, CivilFromSeconds(seconds, offset));
  return line;
}

TEST(Civil, GivesTheDateAndTimeOfKnownInstants) {
  struct Case {
    std::int64_t Seconds;
    int Offset;
    std::string_view Text;
  };
  // Years count through zero: the second before 0001 falls in year 0000, and the second before
  // 0000 in year -1.
  const Case cases[] = {
      {0, 0, "1970/01/01 00:00:00 "},
      {-1, 0, "1969/12/31 23:59:59 "},
      {1782907200, 0, "2026/07/01 12:00:00 "},
      {-2208988800, 0, "1900/01/01 00:00:00 "},
      {-2203891200 - 1, 0, "1900/02/28 23:59:59 "},  // 1900 is no leap year
      {-2203891200, 0, "1900/03/01 00:00:00 "},
      {951782400, 0, "2000/02/29 00:00:00 "},  // 2000 is one
      {4107456000 + 86399, 0, "2100/02/28 23:59:59 "},
      {4107542400, 0, "2100/03/01 00:00:00 "},
      {13574563200, 0, "2400/02/29 00:00:00 "},
      {-62135596800, 0, "0001/01/01 00:00:00 "},
      {-62135596800 - 1, 0, "0000/12/31 23:59:59 "},
      {-62167219200 - 1, 0, "-1/12/31 23:59:59 "},
      {253402214400 + 86399, 0, "9999/12/31 23:59:59 "},
      {253402214400 + 86400, 0, "10000/01/01 00:00:00 "},
      // The ends of a 64-bit count, and offsets that cross them.
      {INT64_MAX, 0, "292277026596/12/04 15:30:07 "},
      {INT64_MIN, 0, "-292277022657/01/27 08:29:52 "},
      {INT64_MAX, 14 * 3600, "292277026596/12/05 05:30:07 "},
      {INT64_MIN, -12 * 3600, "-292277022657/01/26 20:29:52 "},
      // An offset moves the day across month, year and leap day.
      {0, -1, "1969/12/31 23:59:59 "},
      {951782400 - 1, 1, "2000/02/29 00:00:00 "},
      {951868800, -(5 * 3600) - (30 * 60), "2000/02/29 18:30:00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Seconds);
    EXPECT_EQ(Stamp(c.Seconds, c.Offset), c.Text);
  }
}

// The standard library's calendar, over the years it covers, as an oracle
// for every day: date, weekday, and the count back from the date.
TEST(Civil, AgreesWithTheStandardCalendarOnEveryDayOfTenThousandYears) {
  using std::chrono::days;
  using std::chrono::sys_days;
  const std::int64_t first = DaysFromCivil(-2000, 1, 1);
  const std::int64_t last = DaysFromCivil(8000, 12, 31);
  for (std::int64_t day = first; day <= last; ++day) {
    const std::chrono::year_month_day date{sys_days{days{day}}};
    // Noon is 43200 seconds into the day, hence the expected hour of 12. Day -1 gives -43200,
    // which must still read as December 31, 1969.
    const CivilTime civil = CivilFromSeconds((day * kSecondsPerDay) + 43200);
    const CivilTime expected =
        At(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
           static_cast<int>(static_cast<unsigned>(date.day())), 12);
    if (civil != expected) {
      ADD_FAILURE() << "day " << day << ": " << Stamp(day * kSecondsPerDay);
      break;
    }
    ASSERT_EQ(DaysFromCivil(civil.Year, civil.Month, civil.Day), day);
    ASSERT_EQ(Weekday(day),
              static_cast<int>(std::chrono::weekday{sys_days{days{day}}}.c_encoding()));
    ASSERT_EQ(DaysInMonth(civil.Year, civil.Month),
              static_cast<int>(static_cast<unsigned>(
                  std::chrono::year_month_day_last{date.year(), date.month() / std::chrono::last}
                      .day())));
  }
}

// The C library's gmtime_r, in a clean process, over the last second of each
// day and the first of the next from 1900 to 2400, and a sample of every
// range: years of four digits, of any int, and beyond.
TEST(Civil, AgreesWithTheCLibrarysGmtime) {
  std::vector<std::int64_t> instants;
  // Running to January 1, 2401 inclusive brings in the last second of 2400. Day 0, for example,
  // yields -1 and 0.
  for (std::int64_t day = DaysFromCivil(1900, 1, 1); day <= DaysFromCivil(2401, 1, 1); ++day) {
    instants.push_back((day * kSecondsPerDay) - 1);
    instants.push_back(day * kSecondsPerDay);
  }
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<std::int64_t> fourDigitYears(-62167219200, 253402300799);
  std::uniform_int_distribution<std::int64_t> intYears(-67000000000000000, 67000000000000000);
  std::uniform_int_distribution<std::int64_t> any(INT64_MIN, INT64_MAX);
  for (int i = 0; i < 100000; ++i) {
    instants.push_back(fourDigitYears(random));
    instants.push_back(intYears(random));
    instants.push_back(any(random));
  }
  const auto expected = testing::AskCLibrary(instants, std::nullopt);
  // Answers are matched to instants by index, so a short reply must stop the test before the loop
  // reads past its end.
  ASSERT_EQ(expected.size(), instants.size());
  int compared = 0;
  for (std::size_t i = 0; i < instants.size(); ++i) {
    const CivilTime civil = CivilFromSeconds(instants[i]);
    // Beyond the years of an int the C library gives no result; then the
    // fields are still in range.
    ASSERT_TRUE(civil.Month >= 1 && civil.Month <= 12 && civil.Day >= 1 &&
                civil.Day <= DaysInMonth(civil.Year, civil.Month) && civil.Hour >= 0 &&
                civil.Hour <= 23 && civil.Minute >= 0 && civil.Minute <= 59 && civil.Second >= 0 &&
                civil.Second <= 59)
        << instants[i];
    const std::optional<CivilTime>& want = expected[i];
    if (!want) continue;
    ++compared;
    std::string wanted;
    AppendTimestamp(wanted, *want);
    ASSERT_EQ(Stamp(instants[i]), wanted) << instants[i];
  }
  // Skipped instants could otherwise let the test pass with nothing compared. The fixed days give
  // 365976 instants and the two bounded samples 200000, all in years that an int holds, so well
  // over 500000 should have an answer.
  EXPECT_GT(compared, 500000);
}

TEST(Civil, EachSecondIsFollowedByTheNextOfTheCalendar) {
  std::mt19937_64 random(7);
  // The upper bound leaves room for t + 1, which would overflow at INT64_MAX.
  std::uniform_int_distribution<std::int64_t> any(INT64_MIN, INT64_MAX - 1);
  std::vector<std::int64_t> instants = {INT64_MIN, INT64_MAX - 1, -1, 0, 951868799, 4107542399};
  for (int i = 0; i < 100000; ++i) instants.push_back(any(random));
  for (const std::int64_t t : instants) {
    const CivilTime now = CivilFromSeconds(t);
    const CivilTime next = CivilFromSeconds(t + 1);
    CivilTime expected = now;
    // Each field carries into the next only when it wraps. 951868799 is the last second of
    // February 29, 2000: second, minute and hour go to 0, day 30 exceeds 29, and March 1 results.
    // From 4107542399, in 2100, day 29 already exceeds 28.
    if (++expected.Second == 60) {
      expected.Second = 0;
      if (++expected.Minute == 60) {
        expected.Minute = 0;
        if (++expected.Hour == 24) {
          expected.Hour = 0;
          if (++expected.Day > DaysInMonth(now.Year, now.Month)) {
            expected.Day = 1;
            if (++expected.Month == 13) {
              expected.Month = 1;
              ++expected.Year;
            }
          }
        }
      }
    }
    ASSERT_EQ(next, expected) << t;
  }
}

}  // namespace
}  // namespace demo
