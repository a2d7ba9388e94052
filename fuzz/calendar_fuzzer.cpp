// Fuzzes the calendar with any 64-bit instant and offset. Properties: the
// C library's gmtime_r, in a plain UTC environment set up once, gives the
// same date and time wherever it gives one; the fields are in range for
// every instant; one second later is the next second of the calendar; and
// an offset moves the time as adding it to the instant would.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fuzz/fuzz_check.h"
#include "platform/time/civil.h"

namespace {

using demo::CivilTime;
using demo::fuzz::Input;
using demo::fuzz::InRange;
using demo::fuzz::Require;

// Returns the civil time one second after `t`.
CivilTime NextSecond(CivilTime t) {
  if (++t.Second < 60) return t;
  t.Second = 0;
  if (++t.Minute < 60) return t;
  t.Minute = 0;
  if (++t.Hour < 24) return t;
  t.Hour = 0;
  if (++t.Day <= demo::DaysInMonth(t.Year, t.Month)) return t;
  t.Day = 1;
  if (++t.Month <= 12) return t;
  t.Month = 1;
  ++t.Year;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The C library's UTC, with no zone file and no TZDIR behind it.
  static const bool plainUTC = [] {
    ::unsetenv("TZDIR");
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    return true;
  }();
  (void)plainUTC;

  Input input(data, size);
  const auto instant = input.Take<std::int64_t>();
  const auto offset = input.Take<std::int32_t>();

  const CivilTime civil = demo::CivilFromSeconds(instant);
  Require(InRange(civil), "the fields are in range");
  const auto time = static_cast<std::time_t>(instant);
  std::tm broken{};
  if (::gmtime_r(&time, &broken) != nullptr) {
    Require(civil == CivilTime{.Year = broken.tm_year + std::int64_t{1900},
                               .Month = broken.tm_mon + 1,
                               .Day = broken.tm_mday,
                               .Hour = broken.tm_hour,
                               .Minute = broken.tm_min,
                               .Second = broken.tm_sec},
            "gmtime_r gives the same date and time");
  }
  if (instant < INT64_MAX) {
    Require(demo::CivilFromSeconds(instant + 1) == NextSecond(civil),
            "one second later is the next second");
  }
  const CivilTime moved = demo::CivilFromSeconds(instant, offset);
  Require(InRange(moved), "the fields of a moved time are in range");
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(instant, std::int64_t{offset}, &sum)) {
    Require(moved == demo::CivilFromSeconds(sum), "an offset moves the time as adding it would");
  }
  return 0;
}
