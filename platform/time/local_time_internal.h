// The seams of local time's rule (platform/time/local_time.h) for its tests
// and fuzz targets: where zones are loaded from, and the path that the rule
// chooses, apart from loading it. The program itself uses none of these but
// through LoadTimeZone.
#pragma once

#include <climits>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time/local_time.h"

namespace demo::local_time_internal {

// Where zones are loaded from: absolute paths. Tests point these at files of
// their own.
struct ZoneFiles {
  std::string_view Database = "/usr/share/zoneinfo";
  std::string_view System = kSystemZoneFile;
};

// The path of a zone file, joined in place: at most PATH_MAX bytes with its
// NUL, the most that the system opens, so that choosing a zone allocates
// nothing.
class ZoneFilePath {
 public:
  // An empty path. The bytes past the path's NUL are never read, so they
  // are left as they are, not cleared: the run's cost counts every byte.
  ZoneFilePath() { bytes_[0] = '\0'; }

  [[nodiscard]] std::string_view View() const { return {bytes_.data(), size_}; }
  [[nodiscard]] const char* CString() const { return bytes_.data(); }

  // Appends `part`; returns false, leaving the path as it was, where the
  // path would not fit.
  bool Append(std::string_view part);

 private:
  std::array<char, PATH_MAX> bytes_;
  std::size_t size_ = 0;
};

// Returns the path of the zone file that the rule picks for `tz` (nullopt:
// unset), or nullopt for UTC: where the rule says so, and where the path
// would be longer than the system opens (ENAMETOOLONG), which is not cut
// short. ChooseZoneFile and LoadTimeZone both take the path from here.
[[nodiscard]] std::optional<ZoneFilePath> ChooseZoneFilePath(std::optional<std::string_view> tz,
                                                             const ZoneFiles& files);

// Returns the zone file that local time follows when TZ is `tz` (nullopt:
// unset), or nullopt for UTC. A name is looked up in the zone database only
// when it is relative and has no ".." component: the path is the
// database's, "/" and the name as it is, so TZ itself cannot name a file
// outside the database by an absolute path or by climbing out of it. A
// symbolic link inside the database is followed wherever it points, as
// the database's own links are meant to be (Debian's zoneinfo/localtime
// names /etc/localtime). A path longer than the system opens gives nullopt.
// This is the rule alone: it opens and asks nothing.
[[nodiscard]] std::optional<std::string> ChooseZoneFile(std::optional<std::string_view> tz,
                                                        const ZoneFiles& files);

// Returns the zone that the rule picks for `tz` (nullopt: unset) from
// `files`, reading the one file it chooses, if any, once.
[[nodiscard]] TimeZone LoadTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files);

}  // namespace demo::local_time_internal
