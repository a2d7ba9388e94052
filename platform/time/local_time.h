// Local time for the log's timestamps, and the rule that picks its zone:
//
//   TZ unset           the system's zone file, /etc/localtime
//   TZ "" or "UTC"     UTC
//   TZ a relative name without a ".." component
//                      the file of that name in the zone database
//   TZ anything else   UTC
//   a zone file that cannot be read or holds no zone   UTC
//
// The zone file is read by platform/time/zone_file.h and UTC is broken down
// by platform/time/civil.h: the C library's time-zone code, and with it
// TZDIR, its own reading of TZ and its hidden state, plays no part, and the
// process's environment is left as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/time/civil.h"
#include "platform/time/zone_file.h"

namespace demo {

// The system's zone file, which local time follows when TZ is unset.
inline constexpr char kSystemZoneFile[] = "/etc/localtime";

// A time zone: UTC, or a zone read from a file.
class TimeZone {
 public:
  // Makes UTC.
  TimeZone() = default;
  explicit TimeZone(Zone zone) : zone_(std::move(zone)) {}

  // Returns the local time at `time`, seconds since 1970-01-01 00:00:00 UTC.
  [[nodiscard]] CivilTime LocalTime(std::int64_t time) const {
    return zone_ ? zone_->LocalTime(time) : CivilFromSeconds(time);
  }

  [[nodiscard]] bool IsUTC() const noexcept { return !zone_; }

 private:
  std::optional<Zone> zone_;
};

// Returns the zone that the rule picks for `tz` (nullopt: unset), from the
// system's zone database and zone file, reading the one file it chooses, if
// any, once.
[[nodiscard]] TimeZone LoadTimeZone(std::optional<std::string_view> tz);

// Returns the zone that the rule picks for the TZ environment variable.
[[nodiscard]] TimeZone LoadTimeZoneFromEnvironment();

}  // namespace demo
