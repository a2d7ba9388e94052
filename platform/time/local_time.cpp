#include "platform/time/local_time.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace demo {
namespace {

// Returns whether `name` stays inside the directory it is looked up in. A
// name with a NUL byte has no path: the system would read it only up to
// that byte.
bool IsRelativeWithoutParent(std::string_view name) {
  if (name.starts_with('/') || name.find('\0') != std::string_view::npos) return false;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> ChooseZoneFile(std::optional<std::string_view> tz,
                                          const ZoneFiles& files) {
  if (!tz) return std::string(files.System);
  if (tz->empty() || *tz == "UTC" || !IsRelativeWithoutParent(*tz)) return std::nullopt;
  std::string path;
  path.reserve(files.Database.size() + 1 + tz->size());
  path.append(files.Database).append("/").append(*tz);
  return path;
}

TimeZone LoadTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files) {
  const std::optional<std::string> path = ChooseZoneFile(tz, files);
  if (!path) return {};
  std::optional<Zone> zone = ReadZoneFile(path->c_str());
  if (!zone) return {};
  return TimeZone(*std::move(zone));
}

TimeZone LoadTimeZoneFromEnvironment() {
  const char* tz = std::getenv("TZ");
  return LoadTimeZone(tz == nullptr ? std::nullopt : std::optional<std::string_view>(tz));
}

}  // namespace demo
