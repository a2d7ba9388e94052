#include "platform/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/read_full.h"

namespace demo {
namespace {

// Returns whether `path` is a regular file that starts as a compiled zone
// (TZif) file does. O_NONBLOCK keeps a FIFO under that name from hanging us.
bool IsZoneFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  std::array<std::byte, 4> magic{};
  const bool isZone = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      ReadFull(fd, path, magic).has_value() &&
                      std::memcmp(magic.data(), "TZif", magic.size()) == 0;
  ::close(fd);
  return isZone;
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
  if (!IsZoneFile(path)) return std::nullopt;
  return path;
}

void UseTimeZone(std::optional<std::string_view> tz, const ZoneFiles& files) {
  const auto zoneFile = ChooseZoneFile(tz, files);
  // ":" makes the C library read the value as a file and nothing else.
  const std::string value = zoneFile ? ":" + *zoneFile : "UTC0";
  // Without memory for the new value TZ stays as it was; the log goes on.
  (void)::setenv("TZ", value.c_str(), 1);
  ::tzset();
}

void UseTimeZoneFromEnvironment() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    // With TZ unset the C library already follows the rule: /etc/localtime,
    // or UTC when that cannot be loaded. Leaving TZ alone spares a start-up
    // the zone file's check and the change to the environment.
    ::tzset();
    return;
  }
  UseTimeZone(tz);
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

}  // namespace demo
