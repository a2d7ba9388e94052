// Fuzzes the POSIX TZ rule against two readers of it that share nothing
// with its code: a calendar of this target's own, built on <chrono>, on every
// input; and the C library's, glibc's localtime_r with TZ set to the rule's
// text, in this process alone (the program itself never asks the C library).
//
// An input is a rule, made from its parts so that nearly every input is a
// valid one (offsets, dates of every kind, times from -167 to 167 hours,
// each written in any of the forms the rule allows: with or without '+',
// hours alone, with minutes, with seconds, with leading zeros), and an
// instant from 1971 to 2400: anywhere, or from a second before one of the
// rule's changes to a minute after it. The property: the rule gives the
// offset and daylight flag of the last change at or before the instant, and
// the ones that glibc gives. Where glibc is known to read a rule otherwise
// than the rule says, glibc's answer is passed over, and the quirk named
// (see the Quirk enum); the property itself is never loosened.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/time/posix_rule.h"

namespace {

namespace ch = std::chrono;
using demo::fuzz::Input;
using demo::fuzz::Require;

// How a time is written: to the second, the minute or the hour, with
// leading zeros or without, and with '+' before a time that is not negative
// or without.
struct Spelling {
  enum class Unit : std::uint8_t { kSecond, kMinute, kHour };
  Unit Precision = Unit::kSecond;
  bool LeadingZeros = false;
  bool Plus = false;
};

Spelling TakeSpelling(Input& input) {
  const auto bits = input.Take<std::uint8_t>();
  return {.Precision = static_cast<Spelling::Unit>((bits % 3)),
          .LeadingZeros = (bits & 4) != 0,
          .Plus = (bits & 8) != 0};
}

// `seconds` cut to what `spelling` can write.
int Written(int seconds, const Spelling& spelling) {
  if (spelling.Precision == Spelling::Unit::kHour) return seconds / 3600 * 3600;
  if (spelling.Precision == Spelling::Unit::kMinute) return seconds / 60 * 60;
  return seconds;
}

// [+|-]hh[:mm[:ss]] for `seconds`, west or later positive, as `spelling`
// writes it; `seconds` is one that it can write.
std::string TimeText(int seconds, const Spelling& spelling) {
  std::string text;
  if (seconds < 0) {
    text = "-";
  } else if (spelling.Plus) {
    text = "+";
  }
  const int magnitude = std::abs(seconds);
  const auto field = [&](int value) {
    return (spelling.LeadingZeros && value < 10 ? "0" : "") + std::to_string(value);
  };
  text += field(magnitude / 3600);
  if (spelling.Precision != Spelling::Unit::kHour) text += ":" + field((magnitude / 60) % 60);
  if (spelling.Precision == Spelling::Unit::kSecond) text += ":" + field(magnitude % 60);
  return text;
}

// One of a rule's two dates, as it is written.
struct Date {
  char Kind = 'M';  // 'J' (Jn), 'n' or 'M' (Mm.w.d)
  int Day = 0;
  int Week = 0;
  int Month = 0;
  int Time = 2 * 3600;  // local seconds from the day's start
  Spelling TimeSpelling;
};

std::string DateText(const Date& date) {
  std::string text = ",";
  if (date.Kind == 'J') text += "J" + std::to_string(date.Day);
  if (date.Kind == 'n') text += std::to_string(date.Day);
  if (date.Kind == 'M') {
    text += "M" + std::to_string(date.Month) + "." + std::to_string(date.Week) + "." +
            std::to_string(date.Day);
  }
  return text + "/" + TimeText(date.Time, date.TimeSpelling);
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

// Returns whether daylight time is in force at `t` by the rule's own
// meaning: the last change at or before t, of the years around `year`, t's
// year in UTC; of two at one instant, the later in the year's order (the
// end).
bool RuleSaysDaylightAt(const Date& start, const Date& end, std::int64_t standard,
                        std::int64_t daylight, std::int64_t t, int year) {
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
  return ruleSaysDaylight;
}

#ifdef __GLIBC__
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

// Returns the quirk that glibc meets at the instant `t`, if any, by
// comparing its way, worked out here, with the rule's.
Quirk QuirkAt(const Date& start, const Date& end, std::int64_t standard, std::int64_t daylight,
              std::int64_t t, int year, bool ruleSaysDaylight) {
  const std::int64_t startAt = ChangeAt(start, year, standard);
  const std::int64_t endAt = ChangeAt(end, year, daylight);
  const bool glibcSaysDaylight =
      startAt > endAt ? (t < endAt || t >= startAt) : (t >= startAt && t < endAt);
  return glibcSaysDaylight == ruleSaysDaylight ? Quirk::kNone : Quirk::kOnlyTheInstantsYear;
}
#endif

// The year, in UTC, of the instant `t`.
int UtcYear(std::int64_t t) {
  const ch::sys_days day = ch::floor<ch::days>(ch::sys_seconds{ch::seconds{t}});
  return static_cast<int>(ch::year_month_day{day}.year());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  // Offsets from -24:59:59 to 24:59:59, written west of Greenwich.
  int standardWest = static_cast<int>(input.Take<std::uint32_t>() % (2 * 89999 + 1)) - 89999;
  const bool daylightOffsetGiven = (input.Take<std::uint8_t>() & 1) != 0;
  // Without an offset of its own, daylight time is an hour ahead.
  int daylightWest = daylightOffsetGiven
                         ? static_cast<int>(input.Take<std::uint32_t>() % (2 * 89999 + 1)) - 89999
                         : 0;
  Date start = TakeDate(input);
  Date end = TakeDate(input);
  // 1971 to 2400: glibc works out the changes of any year before 1970 as
  // if it were 1970, so earlier instants say nothing of the rule.
  constexpr std::int64_t kFirst = 31536000;    // 1971-01-01 00:00:00 UTC
  constexpr std::int64_t kLast = 13569465600;  // 2400-01-01 00:00:00 UTC
  const auto drawn = input.Take<std::uint64_t>();
  std::int64_t t =
      kFirst + static_cast<std::int64_t>(drawn % static_cast<std::uint64_t>(kLast - kFirst));

  // How each time is written; all zeros, as in the inputs made before the
  // spellings were, is to the second, without leading zeros or '+'.
  const Spelling standardSpelling = TakeSpelling(input);
  const Spelling daylightSpelling = TakeSpelling(input);
  start.TimeSpelling = TakeSpelling(input);
  end.TimeSpelling = TakeSpelling(input);
  standardWest = Written(standardWest, standardSpelling);
  daylightWest =
      daylightOffsetGiven ? Written(daylightWest, daylightSpelling) : standardWest - 3600;
  start.Time = Written(start.Time, start.TimeSpelling);
  end.Time = Written(end.Time, end.TimeSpelling);

  // Where the instant is: anywhere (0), or from a second before the start
  // (1) or the end (2) of one of the years to a minute after it, where a
  // change a few seconds late or early shows.
  const auto place = input.Take<std::uint8_t>() % 3;
  if (place != 0) {
    const int year = 1971 + static_cast<int>(drawn % 429);
    const std::int64_t change =
        place == 1 ? ChangeAt(start, year, -standardWest) : ChangeAt(end, year, -daylightWest);
    t = std::clamp<std::int64_t>(change - 1 + (input.Take<std::uint8_t>() % 62), kFirst, kLast - 1);
  }

  const std::string text =
      "AAA" + TimeText(standardWest, standardSpelling) + "BBB" +
      (daylightOffsetGiven ? TimeText(daylightWest, daylightSpelling) : std::string()) +
      DateText(start) + DateText(end);
  const auto rule = demo::PosixRule::Parse(text);
  Require(rule.has_value(), "a rule made of valid parts parses: " + text);

  const int year = UtcYear(t);
  const bool daylight = RuleSaysDaylightAt(start, end, -standardWest, -daylightWest, t, year);
  const demo::LocalType type = rule->TypeAt(t);
  const std::string at = " (" + text + " at " + std::to_string(t) + ": " +
                         std::to_string(type.Offset) + (type.IsDST ? " daylight" : " standard") +
                         ", ";
  Require(type == demo::LocalType{.Offset = daylight ? -daylightWest : -standardWest,
                                  .IsDST = daylight},
          "the rule's type is that of its last change" + at + "the calendar says" +
              (daylight ? " daylight)" : " standard)"));

#ifdef __GLIBC__
  if (QuirkAt(start, end, -standardWest, -daylightWest, t, year, daylight) != Quirk::kNone) {
    return 0;
  }
  ::setenv("TZ", text.c_str(), 1);
  ::tzset();
  const std::time_t instant = t;
  std::tm local{};
  Require(::localtime_r(&instant, &local) != nullptr, "glibc breaks the instant down");
  const std::string glibc = at + "glibc " + std::to_string(local.tm_gmtoff) +
                            (local.tm_isdst > 0 ? " daylight)" : " standard)");
  Require(type.Offset == local.tm_gmtoff, "the rule's offset is glibc's" + glibc);
  Require(type.IsDST == (local.tm_isdst > 0), "the rule's daylight flag is glibc's" + glibc);
#else
  static const bool said = [] {
    std::fputs(
        "posix_rule: this C library is not glibc, so the rule is checked against this "
        "target's own calendar alone, not against the C library's reading of it\n",
        stderr);
    return true;
  }();
  (void)said;
#endif
  return 0;
}
