#include "platform/time/posix_rule.h"

#include <array>
#include <cstddef>

#include "platform/time/civil.h"

namespace demo {
namespace {

// Reads a rule from left to right; each Read* consumes what it reads and
// returns nullopt, or false, where the text is not what it expects.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  [[nodiscard]] bool AtEnd() const { return text_.empty(); }

  // Consumes `c` if it comes next.
  bool Take(char c) {
    if (text_.empty() || text_.front() != c) return false;
    text_.remove_prefix(1);
    return true;
  }

  [[nodiscard]] bool NextIsOffset() const {
    return !text_.empty() &&
           (IsDigit(text_.front()) || text_.front() == '+' || text_.front() == '-');
  }

  // A zone's name: three or more letters, or between '<' and '>' three or
  // more letters, digits, '+' and '-'.
  bool ReadName() {
    std::size_t length = 0;
    if (Take('<')) {
      while (length < text_.size() && IsQuotedNameChar(text_[length])) ++length;
      if (length < 3 || length == text_.size() || text_[length] != '>') return false;
      text_.remove_prefix(length + 1);
      return true;
    }
    while (length < text_.size() && IsLetter(text_[length])) ++length;
    if (length < 3) return false;
    text_.remove_prefix(length);
    return true;
  }

  // A decimal number of at most `maxDigits` digits, at most `max`.
  std::optional<int> ReadNumber(int maxDigits, int max) {
    int value = 0;
    int digits = 0;
    while (digits < maxDigits && !text_.empty() && IsDigit(text_.front())) {
      value = (value * 10) + (text_.front() - '0');
      text_.remove_prefix(1);
      ++digits;
    }
    if (digits == 0 || value > max) return std::nullopt;
    return value;
  }

  // [+|-]hh[:mm[:ss]] with hours up to `maxHours`, in seconds, west or
  // later positive as written.
  std::optional<std::int32_t> ReadTime(int maxHours) {
    const bool negative = Take('-');
    if (!negative) (void)Take('+');
    const auto hours = ReadNumber(3, maxHours);
    if (!hours) return std::nullopt;
    std::int32_t seconds = *hours * 3600;
    if (Take(':')) {
      const auto minutes = ReadNumber(2, 59);
      if (!minutes) return std::nullopt;
      seconds += *minutes * 60;
      if (Take(':')) {
        const auto secs = ReadNumber(2, 59);
        if (!secs) return std::nullopt;
        seconds += *secs;
      }
    }
    return negative ? -seconds : seconds;
  }

  // ",date[/time]": Jn, n or Mm.w.d.
  std::optional<PosixRule::Change> ReadChange() {
    using Kind = PosixRule::Change::Kind;
    PosixRule::Change change;
    if (!Take(',')) return std::nullopt;
    std::optional<int> day;
    if (Take('J')) {
      change.DayKind = Kind::kJulian;
      day = ReadNumber(3, 365);
      if (day == 0) return std::nullopt;
    } else if (Take('M')) {
      const auto month = ReadNumber(2, 12);
      const auto week = month && Take('.') ? ReadNumber(1, 5) : std::nullopt;
      day = week && Take('.') ? ReadNumber(1, 6) : std::nullopt;
      if (month == 0 || week == 0) return std::nullopt;
      change.Month = month.value_or(0);
      change.Week = week.value_or(0);
    } else {
      change.DayKind = Kind::kZeroBased;
      day = ReadNumber(3, 365);
    }
    if (!day) return std::nullopt;
    change.Day = *day;
    if (Take('/')) {
      const auto time = ReadTime(167);
      if (!time) return std::nullopt;
      change.Time = *time;
    }
    return change;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsQuotedNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '+' || c == '-'; }

  std::string_view text_;
};

}  // namespace

int PosixRule::Change::DayOfYear(std::int64_t year) const {
  switch (DayKind) {
    case Kind::kJulian:
      // February 29 is never counted: from March on, a leap year's day is
      // one later.
      return Day - 1 + (IsLeapYear(year) && Day >= 60 ? 1 : 0);
    case Kind::kZeroBased:
      return Day;
    case Kind::kMonthWeekDay:
      break;
  }
  const std::int64_t first = DaysFromCivil(year, Month, 1);
  int dayOfMonth = ((Day - Weekday(first) + 7) % 7) + ((Week - 1) * 7);  // from 0
  // Week 5 is the last such day, which may be in the fourth week.
  while (dayOfMonth >= DaysInMonth(year, Month)) dayOfMonth -= 7;
  return static_cast<int>(first - DaysFromCivil(year, 1, 1)) + dayOfMonth;
}

std::optional<PosixRule> PosixRule::Parse(std::string_view text) {
  RuleReader reader(text);
  PosixRule rule;
  if (!reader.ReadName()) return std::nullopt;
  const auto standardOffset = reader.ReadTime(24);
  if (!standardOffset) return std::nullopt;
  rule.standard_ = {.Offset = -*standardOffset, .IsDST = false};
  if (reader.AtEnd()) return rule;

  if (!reader.ReadName()) return std::nullopt;
  rule.hasDaylight_ = true;
  rule.daylight_ = {.Offset = rule.standard_.Offset + 3600, .IsDST = true};
  if (reader.NextIsOffset()) {
    const auto daylightOffset = reader.ReadTime(24);
    if (!daylightOffset) return std::nullopt;
    rule.daylight_.Offset = -*daylightOffset;
  }
  const auto start = reader.ReadChange();
  const auto end = start ? reader.ReadChange() : std::nullopt;
  if (!end || !reader.AtEnd()) return std::nullopt;
  rule.start_ = *start;
  rule.end_ = *end;
  return rule;
}

LocalType PosixRule::TypeAt(std::int64_t time) const {
  if (!hasDaylight_) return standard_;
  // Seconds of standard time since the start of the year it falls in;
  // the changes of that year and its neighbours are placed on the same
  // scale, which stays small whatever the year.
  const CivilTime local = CivilFromSeconds(time, standard_.Offset);
  const std::int64_t yearStart = DaysFromCivil(local.Year, 1, 1);
  const std::int64_t sinceYearStart =
      ((DaysFromCivil(local.Year, local.Month, local.Day) - yearStart) * kSecondsPerDay) +
      (std::int64_t{local.Hour} * 3600) + (std::int64_t{local.Minute} * 60) + local.Second;
  // The end is written in daylight time; on the standard scale it is the
  // daylight saving earlier.
  const std::int64_t saving = std::int64_t{daylight_.Offset} - standard_.Offset;

  // The last change at or before the instant. Changes two years back lie
  // before any instant of this year (a change's time is under a week), so
  // one is always found; of two at the same instant the later in the year's
  // order wins, so that daylight time all year has no gap at the new year.
  bool inDaylight = false;
  std::int64_t latest = INT64_MIN;
  for (std::int64_t year = local.Year - 2; year <= local.Year + 1; ++year) {
    const std::int64_t base = (DaysFromCivil(year, 1, 1) - yearStart) * kSecondsPerDay;
    const std::array<std::pair<std::int64_t, bool>, 2> changes = {{
        {base + (start_.DayOfYear(year) * kSecondsPerDay) + start_.Time, true},
        {base + (end_.DayOfYear(year) * kSecondsPerDay) + end_.Time - saving, false},
    }};
    for (const auto& [at, daylight] : changes) {
      if (at <= sinceYearStart && at >= latest) {
        latest = at;
        inDaylight = daylight;
      }
    }
  }
  return inDaylight ? daylight_ : standard_;
}

}  // namespace demo
