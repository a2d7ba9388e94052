#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace demo {
namespace {

namespace fs = std::filesystem;

// 2026-07-01 12:00:00 UTC, in summer north of the equator.
constexpr std::time_t kSummerNoonUTC = 1782907200;

void PutBigEndian32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(bits >> shift));
}

// Returns a compiled zone (TZif version 1) with one fixed offset from UTC.
std::string FixedZone(std::int32_t offsetSeconds) {
  std::string zone = "TZif";
  zone.append(16, '\0');  // version 1, then reserved bytes
  // Counts: UT/local and standard/wall indicators, leap seconds,
  // transitions, local time types, abbreviation characters.
  for (const std::int32_t count : {0, 0, 0, 0, 1, 4}) PutBigEndian32(zone, count);
  PutBigEndian32(zone, offsetSeconds);
  zone.append({'\0', '\0'});  // not daylight time; abbreviation at index 0
  zone.append("TST", 4);
  return zone;
}

// A zone database and system zone file of the test's own:
//   database/Test/Plus0530   UTC+05:30
//   database/Test/Minus3     UTC-03:00
//   database/Test/NotAZone   a text file
//   database/Test            a directory
//   outside                  UTC+09:00, beside the database, not in it
//   localtime                UTC+01:00, the system's zone file
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/local-time-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    database_ = (root_ / "database").string();
    system_ = (root_ / "localtime").string();
    fs::create_directories(root_ / "database" / "Test");
    Put("database/Test/Plus0530", FixedZone((5 * 3600) + (30 * 60)));
    Put("database/Test/Minus3", FixedZone(-3 * 3600));
    Put("database/Test/NotAZone", "Not a zone\n");
    Put("outside", FixedZone(9 * 3600));
    Put("localtime", FixedZone(3600));
    files_ = {database_, system_};
  }

  void TearDown() override {
    fs::remove_all(root_);
    UseTimeZoneFromEnvironment();
  }

  void Put(const std::string& name, const std::string& content) {
    std::ofstream(root_ / name, std::ios::binary) << content;
  }

  // Returns the local hour and minute at kSummerNoonUTC after applying `tz`.
  std::string LocalNoonUnder(std::optional<std::string_view> tz) {
    UseTimeZone(tz, files_);
    const std::tm local = LocalTime(kSummerNoonUTC);
    char text[6];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    return text;
  }

  fs::path root_;
  std::string database_;
  std::string system_;
  ZoneFiles files_;
};

TEST_F(LocalTimeTest, FollowsTheRuleForEveryKindOfTZ) {
  struct Case {
    std::optional<std::string_view> Tz;
    std::string_view Local;  // at 12:00 UTC
    std::string_view Why;
  };
  const Case cases[] = {
      {std::nullopt, "13:00", "unset: the system's zone file"},
      {"", "12:00", "empty: UTC"},
      {"UTC", "12:00", "UTC, whatever the database holds"},
      {"Test/Plus0530", "17:30", "a zone of the database"},
      {"Test/Minus3", "09:00", "a zone west of UTC"},
      {"Test/Nowhere", "12:00", "names no zone: UTC"},
      {"Test/NotAZone", "12:00", "a file that is no zone: UTC"},
      {"Test", "12:00", "a directory: UTC"},
      // Values that the C library would take but the rule does not.
      {"XYZ-3", "12:00", "a POSIX rule, UTC+3 to the C library: UTC"},
      {"TST-9:30", "12:00", "another POSIX rule: UTC"},
      {":Test/Plus0530", "12:00", "':' and a name, a zone to the C library: UTC"},
      {"../outside", "12:00", "a path that leaves the database: UTC"},
      {"Test/../../outside", "12:00", "a path that leaves the database: UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_EQ(LocalNoonUnder(c.Tz), c.Local);
  }
  // An absolute path is no zone name: UTC, not the file it names.
  const std::string outside = (root_ / "outside").string();
  EXPECT_EQ(LocalNoonUnder(outside), "12:00");
}

TEST_F(LocalTimeTest, WithoutASystemZoneFileLocalTimeIsUTC) {
  fs::remove(system_);
  EXPECT_EQ(ChooseZoneFile(std::nullopt, files_), std::nullopt);
  EXPECT_EQ(LocalNoonUnder(std::nullopt), "12:00");
}

TEST_F(LocalTimeTest, ChoosesTheFileInTheDatabase) {
  EXPECT_EQ(ChooseZoneFile("Test/Plus0530", files_), database_ + "/Test/Plus0530");
  EXPECT_EQ(ChooseZoneFile(std::nullopt, files_), system_);
  EXPECT_EQ(ChooseZoneFile("UTC", files_), std::nullopt);
}

TEST(LocalTime, FollowsRealZonesOfTheSystemDatabase) {
  if (!fs::exists("/usr/share/zoneinfo/Asia/Kolkata") ||
      !fs::exists("/usr/share/zoneinfo/Europe/Paris")) {
    GTEST_SKIP() << "the system's zone database (tzdata) is not installed";
  }
  struct Case {
    std::string_view Tz;
    int Hour;
    int Minute;
  };
  const Case cases[] = {{"Asia/Kolkata", 17, 30}, {"Europe/Paris", 14, 0}, {"UTC", 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tz);
    UseTimeZone(c.Tz);
    const std::tm local = LocalTime(kSummerNoonUTC);
    EXPECT_EQ(local.tm_hour, c.Hour);
    EXPECT_EQ(local.tm_min, c.Minute);
  }
  // Winter in Paris: one hour from UTC, not two.
  UseTimeZone("Europe/Paris");
  EXPECT_EQ(LocalTime(kSummerNoonUTC - (std::time_t{182} * 86400)).tm_hour, 13);
  UseTimeZoneFromEnvironment();
}

}  // namespace
}  // namespace demo
