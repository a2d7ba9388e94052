#include "platform/time/local_time.h"

#include <climits>

#include <algorithm>
#include <array>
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

// The parts of the path of the zone file that the rule picks for `tz`, to
// be joined; nullopt for UTC. ChooseZoneFile joins them into a string, and
// LoadTimeZone on the stack, so that loading a zone allocates no path.
std::optional<std::array<std::string_view, 3>> ZoneFileParts(std::optional<std::string_view> tz,
                                                             const ZoneFiles& files) {
  if (!tz) return std::array<std::string_view, 3>{files.System, "", ""};
  if (tz->empty() || *tz == "UTC" || !IsRelativeWithoutParent(*tz)) return std::nullopt;
  return std::array<std::string_view, 3>{files.Database, "/", *tz};
}

}  // namespace

std::optional<std::string> ChooseZoneFile(std::optional<std::string_view> tz,
                                          const ZoneFiles& files) {
  const auto parts = ZoneFileParts(tz, files);
  if (!parts) return std::nullopt;
  std::string path;
  path.reserve((*parts)[0].size() + (*parts)[1].size() + (*parts)[2].size());
  for (const std::string_view part : *parts) path.append(part);
  return path;
}

TimeZone LoadTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files) {
  const auto parts = ZoneFileParts(tz, files);
  if (!parts) return {};
  // The path is joined on the stack, and only the bytes it needs are
  // written. One longer than the system takes could not be opened either
  // (ENAMETOOLONG), so it gives UTC as well.
  std::array<char, PATH_MAX> path;
  std::size_t size = 0;
  for (const std::string_view part : *parts) {
    if (part.size() >= path.size() - size) return {};
    part.copy(path.data() + size, part.size());
    size += part.size();
  }
  path[size] = '\0';
  std::optional<Zone> zone = ReadZoneFile(path.data());
  if (!zone) return {};
  return TimeZone(*std::move(zone));
}

TimeZone LoadTimeZoneFromEnvironment() {
  const char* tz = std::getenv("TZ");
  return LoadTimeZone(tz == nullptr ? std::nullopt : std::optional<std::string_view>(tz));
}

}  // namespace demo
