// Local time for the log's timestamps, and the rule that picks its zone:
//
//   TZ unset           the system's zone file, /etc/localtime
//   TZ "" or "UTC"     UTC
//   TZ anything else   the zone of that name in the zone database
//   no such zone, or a file that is not a zone   UTC
//
// The C library accepts more than this rule does (POSIX rules such as
// "XYZ-3", ":Name", absolute paths) and looks names up in TZDIR, so the rule
// is applied first. UTC is then converted here, with gmtime_r, which reads no
// file and no environment variable. A zone is handed to the C library only as
// the absolute path of the one file that the rule picked, which the C library
// reads once and which TZDIR cannot redirect.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace demo {

// The system's zone file, which the C library also reads when TZ is unset.
inline constexpr char kSystemZoneFile[] = "/etc/localtime";

// Where zones are loaded from: absolute paths. Tests point these at files of
// their own.
struct ZoneFiles {
  std::string_view Database = "/usr/share/zoneinfo";
  std::string_view System = kSystemZoneFile;
};

// Returns the zone file that local time follows when TZ is `tz` (nullopt:
// unset), or nullopt for UTC. A name is looked up in the zone database only
// when it is relative and has no ".." component, so TZ cannot lead outside it.
// The file must be a regular file (links are followed): a FIFO, a device or a
// directory under a zone's name gives UTC, and this opens nothing. Whether a
// regular file holds a compiled zone is for the C library to tell when it
// reads it; it takes a file that does not as UTC.
[[nodiscard]] std::optional<std::string> ChooseZoneFile(std::optional<std::string_view> tz,
                                                        const ZoneFiles& files = {});

class TimeZone;

// Returns the zone that the rule picks for `tz`. For a zone file this points
// the process's TZ at it (":" and the file's path) and applies it with tzset;
// for UTC it changes nothing in the process.
[[nodiscard]] TimeZone UseTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files = {});

// Returns the zone that the rule picks for the TZ environment variable.
[[nodiscard]] TimeZone UseTimeZoneFromEnvironment();

// A time zone that the rule picked: UTC or the C library's local time.
class TimeZone {
 public:
  // Makes UTC.
  constexpr TimeZone() noexcept = default;

  // Returns `time` broken down in this zone.
  [[nodiscard]] std::tm LocalTime(std::time_t time) const;

  [[nodiscard]] constexpr bool IsUTC() const noexcept { return utc_; }

 private:
  friend TimeZone UseTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files);
  friend TimeZone UseTimeZoneFromEnvironment();
  constexpr explicit TimeZone(bool utc) noexcept : utc_(utc) {}

  bool utc_ = true;
};

}  // namespace demo
