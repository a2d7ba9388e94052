#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/descriptors.h"
#include "tests/zone_file.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
using testing::FixedZone;
using testing::OpenDescriptors;
using testing::PutFile;

// 2026-07-01 12:00:00 UTC, in summer north of the equator.
constexpr std::time_t kSummerNoonUTC = 1782907200;

// Returns the hour and minute of `local`, as "hh:mm".
std::string HourAndMinute(const std::tm& local) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%02d:%02d", local.tm_hour, local.tm_min);
  return text.data();
}

// Keeps an environment variable's value and puts it back at the end.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;
  ~SavedVariable() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    ::tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// A zone database and system zone file of the test's own:
//   database/Test/Plus0530    UTC+05:30
//   database/Test/Minus3      UTC-03:00
//   database/Test/NotAZone    a text file
//   database/Test/AlmostZone  a zone, but for one letter of its first four
//   database/Test/Fifo        a FIFO, which nothing ever writes
//   database/Test             a directory
//   database/UTC              UTC+07:00, under the name that means UTC
//   database/Zone/Plus2       UTC+02:00, a name that sorts after "UTC"
//   outside                   UTC+09:00, beside the database, not in it
//   localtime                 UTC+01:00, the system's zone file
//   tzdir/...                 UTC-07:00 under every name that TZDIR could
//                             lead the C library to
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/local-time-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    database_ = (root_ / "database").string();
    system_ = (root_ / "localtime").string();
    PutFile(root_ / "database/Test/Plus0530", FixedZone((5 * 3600) + (30 * 60)));
    PutFile(root_ / "database/Test/Minus3", FixedZone(-3 * 3600));
    PutFile(root_ / "database/Test/NotAZone", "Not a zone\n");
    PutFile(root_ / "database/Test/AlmostZone", "TZiF" + FixedZone(4 * 3600).substr(4));
    ASSERT_EQ(::mkfifo((root_ / "database/Test/Fifo").c_str(), 0644), 0);
    PutFile(root_ / "database/UTC", FixedZone(7 * 3600));
    PutFile(root_ / "database/Zone/Plus2", FixedZone(2 * 3600));
    PutFile(root_ / "outside", FixedZone(9 * 3600));
    PutFile(root_ / "localtime", FixedZone(3600));
    for (const char* name :
         {"UTC", "UTC0", "Universal", "Etc/UTC", "Test/Plus0530", "Test/Nowhere", "Test/Fifo"}) {
      PutFile(root_ / "tzdir" / name, FixedZone(-7 * 3600));
    }
    files_ = {database_, system_};
  }

  void TearDown() override { fs::remove_all(root_); }

  [[nodiscard]] std::string Path(std::string_view relative) const {
    return root_.string() + "/" + std::string(relative);
  }

  // Returns the local hour and minute at kSummerNoonUTC in the zone that the
  // rule picks for `tz`.
  [[nodiscard]] std::string LocalNoonUnder(std::optional<std::string_view> tz) const {
    return HourAndMinute(UseTimeZone(tz, files_).LocalTime(kSummerNoonUTC));
  }

  SavedVariable savedTZ_{"TZ"};
  SavedVariable savedTZDIR_{"TZDIR"};
  fs::path root_;
  std::string database_;
  std::string system_;
  ZoneFiles files_;
};

TEST_F(LocalTimeTest, ChoosesAndFollowsTheRuleForEveryKindOfTZ) {
  struct Case {
    std::optional<std::string> Tz;
    std::optional<std::string_view> Chosen;  // under the test's root; nullopt: UTC
    std::string_view Local;                  // at 12:00 UTC
    std::string_view Why;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "localtime", "13:00", "unset: the system's zone file"},
      {"", std::nullopt, "12:00", "empty: UTC"},
      {"UTC", std::nullopt, "12:00", "UTC, though the database has a UTC+7 file of that name"},
      {"Test/Plus0530", "database/Test/Plus0530", "17:30", "a zone of the database"},
      {"Test/Minus3", "database/Test/Minus3", "09:00", "a zone west of UTC"},
      {"Zone/Plus2", "database/Zone/Plus2", "14:00", "a zone whose name sorts after UTC"},
      {"Test//Plus0530", "database/Test//Plus0530", "17:30", "an empty component"},
      {"./Test/Plus0530", "database/./Test/Plus0530", "17:30", "a '.' component"},
      {"Test/Nowhere", std::nullopt, "12:00", "names no zone: UTC"},
      {"Test/NotAZone", "database/Test/NotAZone", "12:00", "a text file: the C library's UTC"},
      {"Test/AlmostZone", "database/Test/AlmostZone", "12:00",
       "a zone but for its first bytes: the C library's UTC"},
      {"Test/Fifo", std::nullopt, "12:00", "a FIFO: UTC, and no read that could hang"},
      {"Test", std::nullopt, "12:00", "a directory: UTC"},
      // Values that the C library would take but the rule does not.
      {"XYZ-3", std::nullopt, "12:00", "a POSIX rule, UTC+3 to the C library: UTC"},
      {"TST-9:30", std::nullopt, "12:00", "another POSIX rule: UTC"},
      {":Test/Plus0530", std::nullopt, "12:00", "':' and a name, a zone to the C library: UTC"},
      {"../outside", std::nullopt, "12:00", "a path that leaves the database: UTC"},
      {"Test/../../outside", std::nullopt, "12:00", "a path that leaves the database: UTC"},
      {"Test/..", std::nullopt, "12:00", "'..' as the last component: UTC"},
      {Path("outside"), std::nullopt, "12:00", "an absolute path: UTC"},
      {Path("database/Test/Plus0530"), std::nullopt, "12:00",
       "an absolute path into the database: UTC"},
  };
  const std::vector<int> descriptors = OpenDescriptors();
  // TZDIR names a directory of the C library's; it changes nothing here.
  for (const bool withTZDIR : {false, true}) {
    if (withTZDIR) ::setenv("TZDIR", Path("tzdir").c_str(), 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.Why << (withTZDIR ? ", with TZDIR" : ""));
      const std::optional<std::string> chosen = ChooseZoneFile(c.Tz, files_);
      EXPECT_EQ(chosen, c.Chosen ? std::optional(Path(*c.Chosen)) : std::optional<std::string>());
      const TimeZone zone = UseTimeZone(c.Tz, files_);
      EXPECT_EQ(HourAndMinute(zone.LocalTime(kSummerNoonUTC)), c.Local);
      EXPECT_EQ(zone.IsUTC(), !chosen);
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a zone's check or load leaked a descriptor";
}

TEST_F(LocalTimeTest, WithoutASystemZoneFileLocalTimeIsUTC) {
  fs::remove(system_);
  EXPECT_EQ(ChooseZoneFile(std::nullopt, files_), std::nullopt);
  EXPECT_EQ(LocalNoonUnder(std::nullopt), "12:00");
}

#ifdef __linux__
// Watches the fixture's directories and reports every file or directory that
// the process opens in them.
class OpenWatch {
 public:
  explicit OpenWatch(const std::vector<fs::path>& directories)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& directory : directories) {
      watched_[::inotify_add_watch(fd_, directory.c_str(), IN_OPEN)] = directory;
    }
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() { ::close(fd_); }

  // Returns what was opened since the last call, one entry for each open
  // that a watch saw (a directory's own watch and its parent's both see it).
  std::vector<fs::path> Opened() {
    std::vector<fs::path> opened;
    alignas(inotify_event) std::array<char, 4096> events{};
    for (ssize_t got; (got = ::read(fd_, events.data(), events.size())) > 0;) {
      for (ssize_t at = 0; at < got;) {
        inotify_event event{};
        std::memcpy(&event, events.data() + at, sizeof event);
        const char* name = events.data() + at + sizeof event;
        opened.push_back(event.len > 0 ? watched_[event.wd] / name : watched_[event.wd]);
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    return opened;
  }

 private:
  int fd_;
  std::map<int, fs::path> watched_;
};

TEST_F(LocalTimeTest, OpensOnlyTheChosenZoneFileAndAtMostOnce) {
  ::setenv("TZDIR", Path("tzdir").c_str(), 1);
  OpenWatch watch({root_, root_ / "database", root_ / "database/Test", root_ / "database/Zone",
                   root_ / "tzdir", root_ / "tzdir/Test"});
  struct Case {
    std::optional<std::string_view> Tz;
    std::optional<std::string_view> Opened;  // under the test's root
  };
  const Case cases[] = {
      {"Test/Minus3", "database/Test/Minus3"},
      {std::nullopt, "localtime"},
      {"Zone/Plus2", "database/Zone/Plus2"},
      {"Test/NotAZone", "database/Test/NotAZone"},
      {"Test", std::nullopt},
      {"Test/Fifo", std::nullopt},
      {"Test/Nowhere", std::nullopt},
      {"UTC", std::nullopt},
      {"", std::nullopt},
      {"XYZ-3", std::nullopt},
  };
  (void)watch.Opened();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tz.value_or("(unset)"));
    (void)UseTimeZone(c.Tz, files_).LocalTime(kSummerNoonUTC);
    const std::vector<fs::path> opened = watch.Opened();
    // The C library may skip a file it has read before, so a chosen file is
    // opened once or not at all, never twice; UTC opens nothing.
    EXPECT_LE(opened.size(), c.Opened ? 1U : 0U);
    for (const fs::path& path : opened) EXPECT_EQ(path, Path(c.Opened.value_or("(nothing)")));
  }
}
#endif

TEST_F(LocalTimeTest, TheEnvironmentsTZFollowsTheRuleWhateverTZDIRSays) {
  ::setenv("TZDIR", Path("tzdir").c_str(), 1);
  for (const char* tz : {"", "UTC", "UTC0", "Test/Nowhere", "Nowhere/Zone"}) {
    SCOPED_TRACE(tz);
    ::setenv("TZ", tz, 1);
    const TimeZone zone = UseTimeZoneFromEnvironment();
    EXPECT_TRUE(zone.IsUTC());
    EXPECT_EQ(HourAndMinute(zone.LocalTime(kSummerNoonUTC)), "12:00");
  }
}

TEST(LocalTime, FollowsRealZonesOfTheSystemDatabase) {
  if (!fs::exists("/usr/share/zoneinfo/Asia/Kolkata") ||
      !fs::exists("/usr/share/zoneinfo/Europe/Paris")) {
    GTEST_SKIP() << "the system's zone database (tzdata) is not installed";
  }
  const SavedVariable savedTZ("TZ");
  struct Case {
    const char* Tz;
    std::string_view Summer;  // at 12:00 UTC on 2026-07-01
    std::string_view Winter;  // at 12:00 UTC on 2025-12-31
  };
  const Case cases[] = {
      {"Asia/Kolkata", "17:30", "17:30"},
      {"Europe/Paris", "14:00", "13:00"},
      {"America/Sao_Paulo", "09:00", "09:00"},
      {"UTC", "12:00", "12:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tz);
    ::setenv("TZ", c.Tz, 1);
    const TimeZone zone = UseTimeZoneFromEnvironment();
    EXPECT_EQ(HourAndMinute(zone.LocalTime(kSummerNoonUTC)), c.Summer);
    EXPECT_EQ(HourAndMinute(zone.LocalTime(kSummerNoonUTC - (std::time_t{182} * 86400))), c.Winter);
  }
}

}  // namespace
}  // namespace demo
