#include "platform/time/local_time.h"

#include "platform/time/local_time_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/descriptors.h"
#include "tests/open_watch.h"
#include "tests/saved_variable.h"
#include "tests/zone_writer.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
using demo::LoadTimeZone;  // from the system's files, beside the seam's
using local_time_internal::ChooseZoneFile;
using local_time_internal::LoadTimeZone;
using local_time_internal::ZoneFiles;
using testing::FixedZone;
using testing::MakeZone;
using testing::OpenDescriptors;
using testing::PutFile;
using testing::SavedVariable;

// 2026-07-01 12:00:00 UTC, in summer north of the equator.
constexpr std::int64_t kSummerNoonUTC = 1782907200;

// Returns the time of day of `local`, as "hh:mm:ss".
std::string TimeOfDay(const CivilTime& local) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%02d:%02d:%02d", local.Hour, local.Minute, local.Second);
  return text.data();
}

// A zone database and system zone file of the test's own:
//   database/Test/Plus0530    UTC+05:30
//   database/Test/Minus3      UTC-03:00
//   database/Test/Leaps       UTC, counted with the 27 leap seconds
//   database/Test/NotAZone    a text file
//   database/Test/AlmostZone  a zone, but for one letter of its first four
//   database/Test/Fifo        a FIFO, which nothing ever writes
//   database/Test/Link        a symbolic link to Plus0530
//   database/Test             a directory
//   database/UTC              UTC+07:00, under the name that means UTC
//   database/Zone/Plus2       UTC+02:00, a name that sorts after "UTC"
//   outside                   UTC+09:00, beside the database, not in it
//   localtime                 UTC+01:00, the system's zone file
//   tzdir/...                 UTC-07:00 under names a C library looks up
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
    PutFile(root_ / "database/Test/Leaps",
            MakeZone({.Leaps = testing::RealLeapSeconds(), .Rule = "UTC0"}));
    PutFile(root_ / "database/Test/NotAZone", "Not a zone\n");
    PutFile(root_ / "database/Test/AlmostZone", "TZiF" + FixedZone(4 * 3600).substr(4));
    ASSERT_EQ(::mkfifo((root_ / "database/Test/Fifo").c_str(), 0644), 0);
    fs::create_symlink("Plus0530", root_ / "database/Test/Link");
    PutFile(root_ / "database/UTC", FixedZone(7 * 3600));
    PutFile(root_ / "database/Zone/Plus2", FixedZone(2 * 3600));
    PutFile(root_ / "outside", FixedZone(9 * 3600));
    PutFile(root_ / "localtime", FixedZone(3600));
    for (const char* name : {"UTC", "UTC0", "Universal", "Etc/UTC", "Test/Plus0530", "Test/Nowhere",
                             "Test/Fifo", "posixrules"}) {
      PutFile(root_ / "tzdir" / name, FixedZone(-7 * 3600));
    }
    files_ = {database_, system_};
  }

  void TearDown() override { fs::remove_all(root_); }

  [[nodiscard]] std::string Path(std::string_view relative) const {
    return root_.string() + "/" + std::string(relative);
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
    std::string_view Local;                  // at 12:00:00 UTC
    std::string_view Why;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "localtime", "13:00:00", "unset: the system's zone file"},
      {"", std::nullopt, "12:00:00", "empty: UTC"},
      {"UTC", std::nullopt, "12:00:00", "UTC, though the database has a UTC+7 file of that name"},
      {"Test/Plus0530", "database/Test/Plus0530", "17:30:00", "a zone of the database"},
      {"Test/Minus3", "database/Test/Minus3", "09:00:00", "a zone west of UTC"},
      {"Test/Leaps", "database/Test/Leaps", "11:59:33", "a zone counted with leap seconds"},
      {"Test/Link", "database/Test/Link", "17:30:00", "a link to a zone"},
      {"Zone/Plus2", "database/Zone/Plus2", "14:00:00", "a zone whose name sorts after UTC"},
      {"Test//Plus0530", "database/Test//Plus0530", "17:30:00", "an empty component"},
      {"./Test/Plus0530", "database/./Test/Plus0530", "17:30:00", "a '.' component"},
      {"Test/Nowhere", "database/Test/Nowhere", "12:00:00", "names no file: UTC"},
      {"Test/NotAZone", "database/Test/NotAZone", "12:00:00", "a text file: UTC"},
      {"Test/AlmostZone", "database/Test/AlmostZone", "12:00:00",
       "a zone but for its first bytes: UTC"},
      {"Test/Fifo", "database/Test/Fifo", "12:00:00", "a FIFO: UTC, and no read that could hang"},
      {"Test", "database/Test", "12:00:00", "a directory: UTC"},
      {"utc", "database/utc", "12:00:00", "only \"UTC\" itself means UTC"},
      // Values that a C library would take but the rule does not.
      {"XYZ-3", "database/XYZ-3", "12:00:00", "a POSIX rule names no file: UTC"},
      {":Test/Plus0530", "database/:Test/Plus0530", "12:00:00", "':' and a name: no file, UTC"},
      {"../outside", std::nullopt, "12:00:00", "a path that leaves the database: UTC"},
      {"Test/../../outside", std::nullopt, "12:00:00", "a path that leaves the database: UTC"},
      {"Test/..", std::nullopt, "12:00:00", "'..' as the last component: UTC"},
      {"..", std::nullopt, "12:00:00", "'..' alone: UTC"},
      {Path("outside"), std::nullopt, "12:00:00", "an absolute path: UTC"},
      {Path("database/Test/Plus0530"), std::nullopt, "12:00:00",
       "an absolute path into the database: UTC"},
      {"/Test/Plus0530", std::nullopt, "12:00:00",
       "absolute, though the database joined with it names a zone: UTC"},
      {std::string("Test/Plus0530\0/../x", 19), std::nullopt, "12:00:00",
       "a NUL byte, after which the system would read no further: UTC"},
      {std::string("Test/Plus0530\0x", 15), std::nullopt, "12:00:00",
       "a NUL byte after a zone's name: UTC"},
  };
  const std::vector<int> descriptors = OpenDescriptors();
  // TZDIR names a directory of the C library's; it changes nothing here.
  for (const bool withTZDIR : {false, true}) {
    if (withTZDIR) ::setenv("TZDIR", Path("tzdir").c_str(), 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.Why << (withTZDIR ? ", with TZDIR" : ""));
      const std::optional<std::string> chosen = ChooseZoneFile(c.Tz, files_);
      EXPECT_EQ(chosen, c.Chosen ? std::optional(Path(*c.Chosen)) : std::optional<std::string>());
      const TimeZone zone = LoadTimeZone(c.Tz, files_);
      EXPECT_EQ(TimeOfDay(zone.LocalTime(kSummerNoonUTC)), c.Local);
      EXPECT_EQ(zone.IsUTC(), c.Local == "12:00:00");
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a zone's load leaked a descriptor";
}

TEST_F(LocalTimeTest, WithoutASystemZoneFileLocalTimeIsUTC) {
  fs::remove(system_);
  EXPECT_EQ(ChooseZoneFile(std::nullopt, files_), system_);
  EXPECT_TRUE(LoadTimeZone(std::nullopt, files_).IsUTC());
}

TEST_F(LocalTimeTest, ANameLongerThanAPathIsUTC) {
  // The path is joined in a buffer of PATH_MAX bytes, its NUL included: the
  // longest path that fits is chosen whole and read, and a longer one, which
  // the system would refuse too, gives UTC without being cut short or
  // running past it. The rule and the loading share the one join.
  for (const std::size_t pathLength : {std::size_t{PATH_MAX} - 2, std::size_t{PATH_MAX} - 1,
                                       std::size_t{PATH_MAX}, std::size_t{3} * PATH_MAX}) {
    SCOPED_TRACE(pathLength);
    // Zone/Plus2 by a longer name: slashes in a row are one.
    const std::size_t slashes = pathLength - files_.Database.size() - 1 - std::strlen("ZonePlus2");
    const std::string name = "Zone" + std::string(slashes, '/') + "Plus2";
    const std::string whole = std::string(files_.Database) + "/" + name;
    ASSERT_EQ(whole.size(), pathLength);
    const bool fits = pathLength < PATH_MAX;
    EXPECT_EQ(ChooseZoneFile(name, files_), fits ? std::optional(whole) : std::nullopt);
    EXPECT_EQ(LoadTimeZone(name, files_).IsUTC(), !fits);
  }
}

TEST_F(LocalTimeTest, TheEnvironmentsTZFollowsTheRuleWhateverTZDIRSays) {
  ::setenv("TZDIR", Path("tzdir").c_str(), 1);
  for (const char* tz : {"", "UTC", "UTC0", "Test/Nowhere", "Nowhere/Zone"}) {
    SCOPED_TRACE(tz);
    ::setenv("TZ", tz, 1);
    const TimeZone zone = LoadTimeZoneFromEnvironment();
    EXPECT_TRUE(zone.IsUTC());
    EXPECT_EQ(TimeOfDay(zone.LocalTime(kSummerNoonUTC)), "12:00:00");
  }
}

#ifdef __linux__
TEST_F(LocalTimeTest, OpensTheChosenZoneFileOnceAndNothingElse) {
  ::setenv("TZDIR", Path("tzdir").c_str(), 1);
  testing::OpenWatch watch({root_, root_ / "database", root_ / "database/Test",
                            root_ / "database/Zone", root_ / "tzdir", root_ / "tzdir/Test"});
  struct Case {
    std::optional<std::string_view> Tz;
    std::vector<std::string_view> Opened;  // under the test's root
  };
  const Case cases[] = {
      {"Test/Minus3", {"database/Test/Minus3"}},
      {std::nullopt, {"localtime"}},
      {"Zone/Plus2", {"database/Zone/Plus2"}},
      {"Test/NotAZone", {"database/Test/NotAZone"}},
      {"Test/Fifo", {"database/Test/Fifo"}},
      // A directory is seen by its own watch and by its parent's.
      {"Test", {"database/Test", "database/Test"}},
      {"Test/Nowhere", {}},
      {"UTC", {}},
      {"", {}},
      {"../outside", {}},
  };
  (void)watch.Opened();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tz.value_or("(unset)"));
    (void)LoadTimeZone(c.Tz, files_).LocalTime(kSummerNoonUTC);
    std::vector<fs::path> expected;
    expected.reserve(c.Opened.size());
    for (const std::string_view path : c.Opened) expected.emplace_back(Path(path));
    EXPECT_EQ(watch.Opened(), expected);
  }
}
#endif

TEST(LocalTime, FollowsRealZonesOfTheSystemDatabase) {
  if (!fs::exists("/usr/share/zoneinfo/Asia/Kolkata") ||
      !fs::exists("/usr/share/zoneinfo/Europe/Paris")) {
    GTEST_SKIP() << "the system's zone database (tzdata) is not installed";
  }
  struct Case {
    const char* Tz;
    std::string_view Summer;  // at 12:00 UTC on 2026-07-01
    std::string_view Winter;  // at 12:00 UTC on 2025-12-31
  };
  const Case cases[] = {
      {"Asia/Kolkata", "17:30:00", "17:30:00"},      {"Europe/Paris", "14:00:00", "13:00:00"},
      {"America/Sao_Paulo", "09:00:00", "09:00:00"}, {"Australia/Sydney", "22:00:00", "23:00:00"},
      {"right/UTC", "11:59:33", "11:59:33"},         {"UTC", "12:00:00", "12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tz);
    const TimeZone zone = LoadTimeZone(c.Tz);
    EXPECT_EQ(TimeOfDay(zone.LocalTime(kSummerNoonUTC)), c.Summer);
    EXPECT_EQ(TimeOfDay(zone.LocalTime(kSummerNoonUTC - (std::int64_t{182} * 86400))), c.Winter);
  }
}

}  // namespace
}  // namespace demo
