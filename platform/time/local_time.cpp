#include "platform/time/local_time.h"

#include "platform/time/local_time_internal.h"

#include <climits>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>

namespace demo {
namespace local_time_internal {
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

std::optional<ZoneFilePath> ChooseZoneFilePath(std::optional<std::string_view> tz,
                                               const ZoneFiles& files) {
  // The one object that every return gives, so that it is made in the
  // caller's place and the path is never copied. It is made by the path's
  // own constructor, which writes one byte: an empty optional of it would
  // have its every byte cleared first.
  std::optional<ZoneFilePath> path(std::in_place);
  std::array<std::string_view, 3> parts = {files.System, "", ""};
  if (tz) {
    if (tz->empty() || *tz == "UTC" || !IsRelativeWithoutParent(*tz)) {
      path.reset();
      return path;
    }
    parts = {files.Database, "/", *tz};
  }
  for (std::size_t i = 0; path && i < parts.size(); ++i) {
    if (!path->Append(parts[i])) path.reset();
  }
  return path;
}

bool ZoneFilePath::Append(std::string_view part) {
  // Room for the part and the NUL after it.
  if (part.size() >= bytes_.size() - size_) return false;
  part.copy(bytes_.data() + size_, part.size());
  size_ += part.size();
  bytes_[size_] = '\0';
  return true;
}

std::optional<std::string> ChooseZoneFile(std::optional<std::string_view> tz,
                                          const ZoneFiles& files) {
  const auto path = ChooseZoneFilePath(tz, files);
  if (!path) return std::nullopt;
  return std::string(path->View());
}

TimeZone LoadTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files) {
  const auto path = ChooseZoneFilePath(tz, files);
  if (!path) return {};
  std::optional<Zone> zone = ReadZoneFile(path->CString());
  if (!zone) return {};
  return TimeZone(*std::move(zone));
}

}  // namespace local_time_internal

TimeZone LoadTimeZone(std::optional<std::string_view> tz) {
  return local_time_internal::LoadTimeZone(tz, {});
}

TimeZone LoadTimeZoneFromEnvironment() {
  const char* tz = std::getenv("TZ");
  return LoadTimeZone(tz == nullptr ? std::nullopt : std::optional<std::string_view>(tz));
}

}  // namespace demo
