// Local time for the log's timestamps, and the rule that picks its zone:
//
//   TZ unset           the system's zone file, /etc/localtime
//   TZ "" or "UTC"     UTC
//   TZ anything else   the zone of that name in the zone database
//   no such zone, or a file that is not a zone   UTC
//
// The C library accepts more than this rule does (POSIX rules such as
// "XYZ-3", ":Name", absolute paths) and looks in TZDIR; the rule is applied
// first, and the C library is then handed only a zone file or UTC.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace demo {

// Where zones are loaded from. Tests point these at files of their own.
struct ZoneFiles {
  std::string_view Database = "/usr/share/zoneinfo";
  std::string_view System = "/etc/localtime";
};

// Returns the zone file that local time follows when TZ is `tz` (nullopt:
// unset), or nullopt for UTC. A name is looked up in the zone database only
// when it is relative and has no ".." component, so TZ cannot lead outside it.
[[nodiscard]] std::optional<std::string> ChooseZoneFile(std::optional<std::string_view> tz,
                                                        const ZoneFiles& files = {});

// Makes local time in this process follow the zone that the rule picks for
// `tz`. It sets the process's TZ to that zone's file, or to UTC.
void UseTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files = {});

// Makes local time follow the TZ environment variable by the rule.
void UseTimeZoneFromEnvironment();

// Returns `time` broken down in the local time zone.
[[nodiscard]] std::tm LocalTime(std::time_t time);

}  // namespace demo
