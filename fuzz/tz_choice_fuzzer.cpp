// Fuzzes the TZ rule with any bytes as TZ, against a small zone database
// made once at start: regular zone files, nested names, a directory, a
// FIFO, a symbolic link and a text file. Properties: "" and "UTC" give UTC;
// a value that is absolute, has a ".." component or a NUL byte is never
// looked up; any other is, and its path is the database's, "/" and the
// value, exactly, where that fits in the PATH_MAX bytes (its NUL included)
// that the system opens, and none where it does not; choosing opens no file
// (an inotify watch on the database sees nothing, on Linux); and loading a
// value that names one of the zone files gives that zone, while the FIFO,
// the directory and the text file give UTC, without waiting.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/time/local_time_internal.h"
#include "tests/open_watch.h"
#include "tests/zone_writer.h"

namespace {

namespace fs = std::filesystem;
namespace internal = demo::local_time_internal;
using demo::fuzz::Require;

// A UTC+05:30 zone, under which 00:00 UTC reads 05:30.
constexpr std::int32_t kZoneOffset = (5 * 3600) + (30 * 60);

// The length of the database's path as the rule is given it, whatever the
// temporary folder's: its folder, then slashes (which name the same folder).
// On Linux (PATH_MAX 4096) a value of 3,966 bytes makes a path of 4,095, the
// longest that the system opens; the corpus holds one such and one a byte
// longer.
constexpr std::size_t kDatabaseLength = 128;

// A database of the fuzzer's own, in the temporary folder (TMPDIR, which
// fuzz/run points into its scratch folder and empties however the run ends).
struct Database {
  Database() {
    std::string pattern = (fs::temp_directory_path() / "tz-choice-fuzzer-XXXXXX").native();
    Require(::mkdtemp(pattern.data()) != nullptr, "a database can be made");
    Require(pattern.size() < kDatabaseLength, "the temporary folder's path is short enough");
    Root = pattern;
    Padded = pattern + std::string(kDatabaseLength - pattern.size(), '/');
    const std::string zone = demo::testing::FixedZone(kZoneOffset);
    demo::testing::PutFile(Root / "Zone", zone);
    demo::testing::PutFile(Root / "Area/City", zone);
    demo::testing::PutFile(Root / "Area/Deeper/Town", zone);
    demo::testing::PutFile(Root / "UTC", zone);  // never read: "UTC" means UTC
    demo::testing::PutFile(Root / "Text", "not a zone\n");
    fs::create_symlink("Zone", Root / "Link");
    Require(::mkfifo((Root / "Fifo").c_str(), 0644) == 0, "a FIFO can be made");
    System = Root / "Zone";
    Files = {.Database = Padded, .System = System.native()};
  }
  ~Database() { fs::remove_all(Root); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  [[nodiscard]] const std::string& Path() const { return Padded; }

  fs::path Root;
  std::string Padded;  // Root and slashes, kDatabaseLength bytes
  fs::path System;     // the system's zone file; Files views it and Root
  internal::ZoneFiles Files;
};

bool HasParentComponent(std::string_view name) {
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Database database;
#ifdef __linux__
  static demo::testing::OpenWatch watch(
      {database.Root, database.Root / "Area", database.Root / "Area/Deeper"});
#endif
  // TZ unset, once a process: the system's zone file, and its zone.
  static const bool unsetChecked = [] {
    Require(internal::ChooseZoneFile(std::nullopt, database.Files) == database.System.native(),
            "TZ unset chooses the system's zone file");
    Require(internal::LoadTimeZone(std::nullopt, database.Files).LocalTime(0) ==
                demo::CivilTime{.Hour = 5, .Minute = 30},
            "TZ unset gives the system's zone");
    return true;
  }();
  (void)unsetChecked;
#ifdef __linux__
  (void)watch.Opened();
#endif
  const std::string_view tz(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> chosen = internal::ChooseZoneFile(tz, database.Files);
#ifdef __linux__
  Require(watch.Opened().empty(), "choosing opens no file");
#endif
  const bool neverLookedUp =
      tz.starts_with('/') || HasParentComponent(tz) || tz.find('\0') != std::string_view::npos;
  if (tz.empty() || tz == "UTC" || neverLookedUp) {
    Require(!chosen, "UTC, an absolute value, '..' or a NUL byte choose no file");
    return 0;
  }
  const std::string joined = database.Path() + "/" + std::string(tz);
  if (joined.size() + 1 > PATH_MAX) {
    Require(!chosen, "a path longer than the system opens chooses no file");
    Require(internal::LoadTimeZone(tz, database.Files).IsUTC(), "and gives UTC");
    return 0;
  }
  Require(chosen == joined, "the chosen file is the database joined with the value");

  // Which file, if any, the value names; links are followed.
  struct stat info{};
  const bool exists = ::stat(chosen->c_str(), &info) == 0;
  const fs::path named = exists ? fs::canonical(*chosen) : fs::path();
  const bool isZone = exists && S_ISREG(info.st_mode) && named.filename() != "Text";
  const demo::TimeZone zone = internal::LoadTimeZone(tz, database.Files);
#ifdef __linux__
  (void)watch.Opened();
#endif
  Require(zone.IsUTC() == !isZone, "a value that names a zone file gives that zone, else UTC");
  if (isZone) {
    Require(zone.LocalTime(0) == demo::CivilTime{.Hour = 5, .Minute = 30},
            "the zone's local time is its own");
  }
  return 0;
}
