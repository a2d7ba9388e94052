// Fuzzes the POSIX TZ rule against an independent reader of it: the C
// library's own, glibc's localtime_r with TZ set to the rule's text, in this
// process alone (the program itself never asks the C library).
//
// An input is a rule, made from its parts so that nearly every input is a
// valid one (offsets, dates of every kind, times from -167 to 167 hours),
// and an instant from 1971 to 2400. The property: the rule gives the offset
// and daylight flag that glibc gives. Where glibc is known to read a rule
// otherwise than the rule says, the input is passed over, and the quirk
// named (see the Quirk enum); the property itself is never loosened.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/time/posix_rule.h"

namespace {

namespace ch = std::chrono;
using demo::fuzz::Input;
using demo::fuzz::Require;

// One of a rule's two dates, as it is written.
struct Date {
  char Kind = 'M';  // 'J' (Jn), 'n' or 'M' (Mm.w.d)
  int Day = 0;
  int Week = 0;
  int Month = 0;
  int Time = 2 * 3600;  // local seconds from the day's start
};

// [+|-]hh[:mm[:ss]] for `seconds`, west or later positive.
std::string TimeText(int seconds) {
  std::string text = seconds < 0 ? "-" : "";
  const int magnitude = std::abs(seconds);
  text += std::to_string(magnitude / 3600) + ":" + std::to_string((magnitude / 60) % 60) + ":" +
          std::to_string(magnitude % 60);
  return text;
}

std::string DateText(const Date& date) {
  std::string text = ",";
  if (date.Kind == 'J') text += "J" + std::to_string(date.Day);
  if (date.Kind == 'n') text += std::to_string(date.Day);
  if (date.Kind == 'M') {
    text += "M" + std::to_string(date.Month) + "." + std::to_string(date.Week) + "." +
            std::to_string(date.Day);
  }
  return text + "/" + TimeText(date.Time);
}

Date TakeDate(Input& input) {
  Date date;
  const auto kind = input.Take<std::uint8_t>() % 3;
  const auto day = input.Take<std::uint16_t>();
  if (kind == 0) date = {.Kind = 'J', .Day = 1 + (day % 365)};
  if (kind == 1) date = {.Kind = 'n', .Day = day % 366};
  if (kind == 2) {
    date = {
        .Kind = 'M', .Day = day % 7, .Week = 1 + ((day / 7) % 5), .Month = 1 + ((day / 35) % 12)};
  }
  date.Time = static_cast<int>(input.Take<std::uint32_t>() % (2 * 167 * 3600 + 1)) - (167 * 3600);
  return date;
}

// The day of `year` (0 for January 1) that `date` names, from the calendar
// of <chrono>.
int DayOfYear(const Date& date, int year) {
  const ch::year y{year};
  const ch::sys_days january1 = y / ch::January / 1;
  ch::sys_days day;
  if (date.Kind == 'J') {
    // The Jn-th day of a year of 365 days: February 29 is never counted.
    const ch::sys_days inCommonYear =
        ch::sys_days(ch::year{2001} / ch::January / 1) + ch::days{date.Day - 1};
    const ch::year_month_day ymd{inCommonYear};
    day = y / ymd.month() / ymd.day();
  } else if (date.Kind == 'n') {
    day = january1 + ch::days{date.Day};
  } else {
    const ch::month month(static_cast<unsigned>(date.Month));
    const ch::weekday weekday(static_cast<unsigned>(date.Day));
    day = date.Week == 5 ? ch::sys_days(y / month / weekday[ch::last])
                         : ch::sys_days(y / month / weekday[static_cast<unsigned>(date.Week)]);
  }
  return static_cast<int>((day - january1).count());
}

// The instant, in UTC, at which `date` changes in `year`, written in local
// time `offset` east of UTC.
std::int64_t ChangeAt(const Date& date, int year, std::int64_t offset) {
  // In 64 bits: libc++ counts days in an int.
  const ch::sys_days january1 = ch::year{year} / ch::January / 1;
  const std::int64_t days =
      std::int64_t{january1.time_since_epoch().count()} + DayOfYear(date, year);
  return (days * 86400) + date.Time - offset;
}

// The ways in which glibc reads a rule otherwise than the rule says.
enum class Quirk : std::uint8_t {
  kNone,
  // glibc decides at an instant from the two changes of the instant's own
  // year (in UTC) alone, as northern (start before end: daylight between
  // them) or southern (daylight outside them); the rule means the last
  // change at or before the instant, which may be one of the year before
  // or after, and then glibc's answer differs from it.
  kOnlyTheInstantsYear,
};

// Returns the quirk that the instant `t` meets, if any, by comparing
// glibc's way with the rule's own, both worked out here.
Quirk QuirkAt(const Date& start, const Date& end, std::int64_t standard, std::int64_t daylight,
              std::int64_t t, int year) {
  // The rule's way: the last change at or before t; of two at one instant,
  // the later in the year's order (the end).
  bool ruleSaysDaylight = false;
  std::int64_t latest = INT64_MIN;
  for (int y = year - 2; y <= year + 2; ++y) {
    for (const auto& [at, isStart] : {std::pair{ChangeAt(start, y, standard), true},
                                      std::pair{ChangeAt(end, y, daylight), false}}) {
      if (at <= t && at >= latest) {
        latest = at;
        ruleSaysDaylight = isStart;
      }
    }
  }
  const std::int64_t startAt = ChangeAt(start, year, standard);
  const std::int64_t endAt = ChangeAt(end, year, daylight);
  const bool glibcSaysDaylight =
      startAt > endAt ? (t < endAt || t >= startAt) : (t >= startAt && t < endAt);
  return glibcSaysDaylight == ruleSaysDaylight ? Quirk::kNone : Quirk::kOnlyTheInstantsYear;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  // Offsets from -24:59:59 to 24:59:59, written west of Greenwich.
  const int standardWest = static_cast<int>(input.Take<std::uint32_t>() % (2 * 89999 + 1)) - 89999;
  const bool daylightOffsetGiven = (input.Take<std::uint8_t>() & 1) != 0;
  const int daylightWest =
      daylightOffsetGiven ? static_cast<int>(input.Take<std::uint32_t>() % (2 * 89999 + 1)) - 89999
                          : standardWest - 3600;
  const Date start = TakeDate(input);
  const Date end = TakeDate(input);
  // 1971 to 2400: glibc works out the changes of any year before 1970 as
  // if it were 1970, so earlier instants say nothing of the rule.
  constexpr std::int64_t kFirst = 31536000;    // 1971-01-01 00:00:00 UTC
  constexpr std::int64_t kLast = 13569465600;  // 2400-01-01 00:00:00 UTC
  const std::int64_t t =
      kFirst + static_cast<std::int64_t>(input.Take<std::uint64_t>() %
                                         static_cast<std::uint64_t>(kLast - kFirst));

  const std::string text = "AAA" + TimeText(standardWest) + "BBB" +
                           (daylightOffsetGiven ? TimeText(daylightWest) : std::string()) +
                           DateText(start) + DateText(end);
  const auto rule = demo::PosixRule::Parse(text);
  Require(rule.has_value(), "a rule made of valid parts parses");

#ifdef __GLIBC__
  const std::time_t instant = t;
  std::tm utc{};
  Require(::gmtime_r(&instant, &utc) != nullptr, "the instant breaks down");
  if (QuirkAt(start, end, -standardWest, -daylightWest, t, utc.tm_year + 1900) != Quirk::kNone) {
    return 0;
  }
  ::setenv("TZ", text.c_str(), 1);
  ::tzset();
  std::tm local{};
  Require(::localtime_r(&instant, &local) != nullptr, "glibc breaks the instant down");
  const demo::LocalType type = rule->TypeAt(t);
  const std::string at = " (" + text + " at " + std::to_string(t) + ": " +
                         std::to_string(type.Offset) + (type.IsDST ? " daylight" : " standard") +
                         ", glibc " + std::to_string(local.tm_gmtoff) +
                         (local.tm_isdst > 0 ? " daylight)" : " standard)");
  Require(type.Offset == local.tm_gmtoff, "the rule's offset is glibc's" + at);
  Require(type.IsDST == (local.tm_isdst > 0), "the rule's daylight flag is glibc's" + at);
#endif
  return 0;
}
