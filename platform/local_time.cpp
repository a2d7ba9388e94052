#include "platform/local_time.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace demo {
namespace {

// Returns whether `path` names a regular file. stat opens nothing, so a FIFO
// under that name cannot hang us, and the C library alone reads the file.
bool IsRegularFile(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Returns whether `name` stays inside the directory it is looked up in.
bool IsRelativeWithoutParent(std::string_view name) {
  if (name.starts_with('/')) return false;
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
  std::string path;
  if (!tz) {
    path = files.System;
  } else if (tz->empty() || *tz == "UTC" || !IsRelativeWithoutParent(*tz)) {
    return std::nullopt;
  } else {
    path.append(files.Database).append("/").append(*tz);
  }
  if (!IsRegularFile(path.c_str())) return std::nullopt;
  return path;
}

TimeZone UseTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files) {
  const auto zoneFile = ChooseZoneFile(tz, files);
  if (!zoneFile) return {};
  // ":" makes the C library read the value as a file and nothing else; the
  // path is absolute, so TZDIR plays no part. Where TZ cannot be changed
  // (no memory for the value), the zone cannot be loaded: UTC.
  if (::setenv("TZ", (":" + *zoneFile).c_str(), 1) != 0) return {};
  ::tzset();
  return TimeZone(false);
}

TimeZone UseTimeZoneFromEnvironment() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr) return UseTimeZone(tz);
  // With TZ unset the C library reads /etc/localtime itself, as the rule
  // does, and takes a file that is no zone as UTC; leaving TZ unset spares a
  // start-up the change to the environment. A file of another kind there (a
  // FIFO would hang the C library's read) gives UTC without it.
  if (!IsRegularFile(kSystemZoneFile)) return {};
  ::tzset();
  return TimeZone(false);
}

std::tm TimeZone::LocalTime(std::time_t time) const {
  std::tm local{};
  if (utc_) {
    ::gmtime_r(&time, &local);
  } else {
    ::localtime_r(&time, &local);
  }
  return local;
}

}  // namespace demo
