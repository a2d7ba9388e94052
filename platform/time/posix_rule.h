// The POSIX TZ rule that ends a compiled zone file and gives local time
// after its last transition: "std offset [dst [offset] [,start[/time],end[/time]]]",
// for example "CET-1CEST,M3.5.0,M10.5.0/3".
//
// Offsets are written west of Greenwich ("EST5" is five hours behind UTC);
// a daylight-time offset left out is one hour ahead of standard time. Dates
// are Jn (1 to 365, February 29 never counted), n (0 to 365, counted from 0,
// February 29 counted) or Mm.w.d (day d, 0 for Sunday, of week w, 5 for the
// last, of month m). A date's time, 02:00:00 when left out, is local time
// then in force, from -167 to 167 hours. A rule with a daylight-time name
// but no dates names no dates to change on, and is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace demo {

// A kind of local time: its offset from UTC in seconds (east positive), and
// whether it is daylight-saving time.
struct LocalType {
  std::int32_t Offset = 0;
  bool IsDST = false;

  friend constexpr bool operator==(const LocalType&, const LocalType&) = default;
};

class PosixRule {
 public:
  // Returns the rule that `text` spells in full, or nullopt where it is no
  // such rule.
  [[nodiscard]] static std::optional<PosixRule> Parse(std::string_view text);

  // Returns the local time type in force at `time`, seconds since
  // 1970-01-01 00:00:00 UTC.
  [[nodiscard]] LocalType TypeAt(std::int64_t time) const;

  [[nodiscard]] LocalType Standard() const { return standard_; }
  // Returns daylight-saving time, or nullopt for a rule without it.
  [[nodiscard]] std::optional<LocalType> Daylight() const {
    return hasDaylight_ ? std::optional(daylight_) : std::nullopt;
  }

  // A day on which the rule changes: which day of a year, and the local
  // time of day at which it changes, in seconds.
  struct Change {
    enum class Kind : std::uint8_t { kJulian, kZeroBased, kMonthWeekDay };
    Kind DayKind = Kind::kMonthWeekDay;
    int Day = 0;    // Jn's n, n, or Mm.w.d's d
    int Week = 0;   // Mm.w.d's w
    int Month = 0;  // Mm.w.d's m
    std::int32_t Time = 2 * 3600;

    // Returns the day of `year` (0 for January 1) on which it changes.
    [[nodiscard]] int DayOfYear(std::int64_t year) const;
  };

 private:
  PosixRule() = default;

  LocalType standard_;
  LocalType daylight_;
  bool hasDaylight_ = false;
  Change start_;  // into daylight time, at a standard time of day
  Change end_;    // back to standard time, at a daylight time of day
};

}  // namespace demo
