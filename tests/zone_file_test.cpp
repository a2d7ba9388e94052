#include "platform/time/zone_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/time/civil.h"
#include "tests/descriptors.h"
#include "tests/time_oracle.h"
#include "tests/unsized_file.h"
#include "tests/zone_writer.h"

namespace demo {
namespace {

namespace fs = std::filesystem;
using testing::MakeZone;
using testing::ZoneContents;

// The largest zone file that is read whole, as doc/design.md promises it.
constexpr std::size_t kOneMiB = 1'048'576;

std::string Text(const CivilTime& t) {
  return std::to_string(t.Year) + "-" + std::to_string(t.Month) + "-" + std::to_string(t.Day) +
         " " + std::to_string(t.Hour) + ":" + std::to_string(t.Minute) + ":" +
         std::to_string(t.Second);
}

// A zone with every part a file can have: three kinds of local time,
// transitions before and after 1970 and one past 2038, which only 64-bit
// data can hold, leap seconds and a rule.
ZoneContents FullContents() {
  return {.Types = {{.Offset = -17762}, {.Offset = 3600}, {.Offset = 7200, .IsDST = true}},
          .Transitions = {{.At = -2000000000, .Type = 1},
                          {.At = 1000000000, .Type = 2},
                          {.At = 4102444800, .Type = 1}},
          .Leaps = testing::RealLeapSeconds(),
          .Rule = "CET-1CEST,M3.5.0,M10.5.0/3"};
}

// The time of transition `i` of ManyTransitions: ascending, and none of
// its eight bytes is 0, so that a byte of it lost in reading (or read from
// memory that was never written, which is mostly zeros) shows.
std::int64_t ManyTransitionsTime(int i) {
  return 0x0101010101010101 + (std::int64_t{i / 255} << 8) + (i % 255);
}

// A zone of `count` transitions (at most 60,000) between two kinds of local
// time, and a rule: 9 bytes a transition, so that a zone of some hundreds
// outgrows the buffer that a file of the usual size is read into.
ZoneContents ManyTransitions(int count) {
  ZoneContents contents{.Types = {{.Offset = 3600}, {.Offset = 7200, .IsDST = true}},
                        .Rule = "CET-1CEST,M3.5.0,M10.5.0/3"};
  for (int i = 0; i < count; ++i) {
    contents.Transitions.push_back({.At = ManyTransitionsTime(i), .Type = std::uint8_t(i % 2)});
  }
  return contents;
}

// The transition times that ManyTransitions(count) holds.
std::vector<std::int64_t> TransitionTimes(int count) {
  std::vector<std::int64_t> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) times.push_back(ManyTransitionsTime(i));
  return times;
}

TEST(ZoneFile, ReadsBackWhatTheFileHolds) {
  for (const char version : {'2', '3', '4'}) {
    SCOPED_TRACE(version);
    ZoneContents contents = FullContents();
    contents.Version = version;
    const auto zone = Zone::Parse(MakeZone(contents));
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->Transitions(),
              (std::vector<std::int64_t>{-2000000000, 1000000000, 4102444800}));
    EXPECT_EQ(zone->Types(),
              (std::vector<LocalType>{
                  {.Offset = -17762}, {.Offset = 3600}, {.Offset = 7200, .IsDST = true}}));
    ASSERT_EQ(zone->LeapSeconds().size(), 27U);
    EXPECT_EQ(zone->LeapSeconds().back(), (LeapSecond{.Occurrence = 1483228826, .Correction = 27}));
    ASSERT_TRUE(zone->Rule().has_value());
    EXPECT_EQ(zone->Rule()->Daylight(), (LocalType{.Offset = 7200, .IsDST = true}));
  }
  // Version 1: 32-bit data and no rule.
  const auto old = Zone::Parse(
      MakeZone({.Types = {{.Offset = 3600}, {.Offset = -3600}},
                .Transitions = {{.At = INT32_MIN, .Type = 1}, {.At = INT32_MAX, .Type = 0}},
                .Version = '\0'}));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->Transitions(), (std::vector<std::int64_t>{INT32_MIN, INT32_MAX}));
  EXPECT_FALSE(old->Rule());
}

TEST(ZoneFile, FindsTheKindOfLocalTimeForEachInstant) {
  ZoneContents contents = FullContents();
  contents.Leaps.clear();
  const auto zone = Zone::Parse(MakeZone(contents));
  ASSERT_TRUE(zone.has_value());
  struct Case {
    std::int64_t At;
    LocalType Type;
    std::string_view Why;
  };
  const Case cases[] = {
      {INT64_MIN, {.Offset = -17762}, "long before the first transition: the first type"},
      {-2000000001, {.Offset = -17762}, "the second before the first transition"},
      {-2000000000, {.Offset = 3600}, "the first transition"},
      {999999999, {.Offset = 3600}, "the second before the second"},
      {1000000000, {.Offset = 7200, .IsDST = true}, "the second"},
      {4102444799, {.Offset = 7200, .IsDST = true}, "before the last, past 2038"},
      {4102444800, {.Offset = 3600}, "the last: the rule, in winter"},
      {4118083200, {.Offset = 7200, .IsDST = true}, "2100-07-01: the rule, in summer"},
      {INT64_MAX, {.Offset = 3600}, "the end of time: the rule, in winter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_EQ(zone->TypeAt(c.At), c.Type);
  }
  // Without a rule, the last transition's type goes on.
  contents.Rule.clear();
  const auto ruleless = Zone::Parse(MakeZone(contents));
  ASSERT_TRUE(ruleless.has_value());
  EXPECT_EQ(ruleless->TypeAt(4118083200), (LocalType{.Offset = 3600}));
  const auto fixed = Zone::Parse(MakeZone({.Types = {{.Offset = 20700}}, .Rule = "<+0545>-5:45"}));
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->TypeAt(0), (LocalType{.Offset = 20700}));
  EXPECT_EQ(Text(fixed->LocalTime(0)), "1970-1-1 5:45:0");
}

TEST(ZoneFile, WithoutTransitionsTheRuleHoldsAtEveryInstant) {
  // New York's kinds of local time and rule, in a file that lists no
  // transitions: the rule gives local time throughout, in summer as in
  // winter, and type 0 (EST) only where it agrees.
  const auto zone =
      Zone::Parse(MakeZone({.Types = {{.Offset = -5 * 3600}, {.Offset = -4 * 3600, .IsDST = true}},
                            .Rule = "EST5EDT,M3.2.0,M11.1.0"}));
  ASSERT_TRUE(zone.has_value());
  EXPECT_EQ(Text(zone->LocalTime(1781913600)), "2026-6-19 20:0:0");  // 2026-06-20 00:00 UTC
  EXPECT_EQ(Text(zone->LocalTime(1768478400)), "2026-1-15 7:0:0");   // 2026-01-15 12:00 UTC
  EXPECT_EQ(zone->TypeAt(INT64_MIN), (LocalType{.Offset = -5 * 3600}));
  // A rule that is not type 0 at all: daylight time all year.
  const auto allYear =
      Zone::Parse(MakeZone({.Types = {{.Offset = 3600}}, .Rule = "EST5EDT,0/0,J365/25"}));
  ASSERT_TRUE(allYear.has_value());
  EXPECT_EQ(Text(allYear->LocalTime(0)), "1969-12-31 20:0:0");

  // With an empty footer, type 0 holds throughout, before 1970 and after.
  const auto footerless =
      Zone::Parse(MakeZone({.Types = {{.Offset = 3600}, {.Offset = 7200, .IsDST = true}}}));
  ASSERT_TRUE(footerless.has_value());
  for (const std::int64_t at : {INT64_MIN, std::int64_t{-1}, std::int64_t{1781913600}, INT64_MAX}) {
    EXPECT_EQ(footerless->TypeAt(at), (LocalType{.Offset = 3600})) << at;
  }
}

TEST(ZoneFile, CountsLeapSecondsAsTheFileSays) {
  const auto zone = Zone::Parse(MakeZone({.Leaps = testing::RealLeapSeconds(), .Rule = "UTC0"}));
  ASSERT_TRUE(zone.has_value());
  struct Case {
    std::int64_t At;  // on the file's scale, which counts the leap seconds
    std::string_view Local;
  };
  const Case cases[] = {
      {78796799, "1972-6-30 23:59:59"},
      {78796800, "1972-6-30 23:59:60"},  // the first inserted second
      {78796801, "1972-7-1 0:0:0"},
      {94694401, "1972-12-31 23:59:60"},  // the second
      {94694402, "1973-1-1 0:0:0"},
      {1483228825, "2016-12-31 23:59:59"},
      {1483228826, "2016-12-31 23:59:60"},  // the last
      {1483228827, "2017-1-1 0:0:0"},
      {1782907227, "2026-7-1 12:0:0"},  // 27 seconds later than UTC's count
      {-1, "1969-12-31 23:59:59"},
      {INT64_MIN, "-292277022657-1-27 8:29:52"},
      {INT64_MAX, "292277026596-12-4 15:29:40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.At);
    EXPECT_EQ(Text(zone->LocalTime(c.At)), c.Local);
  }
  // A second taken away shows no second 60; a record that only repeats the
  // correction (the expiry of a version 4 table) inserts none.
  const auto removed = Zone::Parse(MakeZone({.Leaps = {{.Occurrence = 60, .Correction = 1},
                                                       {.Occurrence = 181, .Correction = 0},
                                                       {.Occurrence = 300, .Correction = 0}},
                                             .Version = '4'}));
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(Text(removed->LocalTime(60)), "1970-1-1 0:0:60");
  EXPECT_EQ(Text(removed->LocalTime(180)), "1970-1-1 0:2:59");
  EXPECT_EQ(Text(removed->LocalTime(181)), "1970-1-1 0:3:1");
  EXPECT_EQ(Text(removed->LocalTime(300)), "1970-1-1 0:5:0");

  // A version 4 table may start late, with the correction so far: its
  // first record still inserts one second where that correction is
  // positive, and removes one where it is negative.
  struct Truncated {
    ZoneContents::Leap First;
    std::string_view Before, At, After;
  };
  for (const Truncated& t : {
           // zic -r @1000000000 of a UTC zone: 2005's leap second comes first.
           Truncated{{.Occurrence = 1136073622, .Correction = 23},
                     "2006-1-1 0:0:21",
                     "2005-12-31 23:59:60",
                     "2006-1-1 0:0:0"},
           Truncated{{.Occurrence = 1483228826, .Correction = 27},
                     "2017-1-1 0:0:25",
                     "2016-12-31 23:59:60",
                     "2017-1-1 0:0:0"},
           Truncated{{.Occurrence = 119, .Correction = -1},
                     "1970-1-1 0:1:58",
                     "1970-1-1 0:2:0",
                     "1970-1-1 0:2:1"},
           Truncated{{.Occurrence = 119, .Correction = -3},
                     "1970-1-1 0:1:58",
                     "1970-1-1 0:2:2",
                     "1970-1-1 0:2:3"},
           // A first correction of 0 is not positive: no second inserted.
           Truncated{{.Occurrence = 119, .Correction = 0},
                     "1970-1-1 0:1:58",
                     "1970-1-1 0:1:59",
                     "1970-1-1 0:2:0"},
       }) {
    SCOPED_TRACE(::testing::Message() << t.First.Occurrence << " " << t.First.Correction);
    const auto truncated = Zone::Parse(MakeZone({.Leaps = {t.First}, .Version = '4'}));
    ASSERT_TRUE(truncated.has_value());
    EXPECT_EQ(Text(truncated->LocalTime(t.First.Occurrence - 1)), t.Before);
    EXPECT_EQ(Text(truncated->LocalTime(t.First.Occurrence)), t.At);
    EXPECT_EQ(Text(truncated->LocalTime(t.First.Occurrence + 1)), t.After);
  }

  // At the ends of time, the rule is asked about the ends of time, not
  // about an instant that a correction carried round: the first day of the
  // range is January 27, its last December 4, and 1970 began in standard
  // time under both rules.
  struct End {
    std::int32_t Correction;
    std::string_view Rule;
    std::int64_t At;
    std::string_view Local;  // at + offset - correction, worked out apart
  };
  for (const End& end : {
           // The one record is the first, and its correction positive: at
           // its own instant, INT64_MIN, it inserts a second, one past 9:29:50.
           End{2, "XXX0YYY,J20/0,J330/0", INT64_MIN, "-292277022657-1-27 9:29:51"},
           // One second, the least correction that takes INT64_MIN past the
           // range: carried round, the rule would be asked about December.
           End{1, "XXX0YYY,J20/0,J330/0", INT64_MIN, "-292277022657-1-27 9:29:52"},
           End{-2, "XXX0YYY,J20/0,J330/0", INT64_MAX, "292277026596-12-4 15:30:9"},
           End{-2, "XXX0YYY,J334/0,J365/23", INT64_MAX, "292277026596-12-4 16:30:9"},
           End{-1, "XXX0YYY,J334/0,J365/23", INT64_MAX, "292277026596-12-4 16:30:8"},
           End{2, "XXX0YYY,J334/0,J365/23", INT64_MIN, "-292277022657-1-27 8:29:51"},
       }) {
    SCOPED_TRACE(::testing::Message() << end.Rule << " at " << end.At);
    const auto ends =
        Zone::Parse(MakeZone({.Types = {{}},
                              .Transitions = {{.At = INT64_MIN, .Type = 0}},
                              .Leaps = {{.Occurrence = INT64_MIN, .Correction = end.Correction}},
                              .Rule = std::string(end.Rule)}));
    ASSERT_TRUE(ends.has_value());
    EXPECT_EQ(Text(ends->LocalTime(end.At)), end.Local);
  }

  // Corrections at the ends of their range, with offsets that add to them
  // beyond 32 bits (found by the zone-file fuzzer).
  const auto extreme =
      Zone::Parse(MakeZone({.Types = {{.Offset = 8}, {.Offset = -8}},
                            .Transitions = {{.At = 0, .Type = 1}},
                            .Leaps = {{.Occurrence = -10, .Correction = INT32_MIN},
                                      {.Occurrence = 10, .Correction = INT32_MAX}}}));
  ASSERT_TRUE(extreme.has_value());
  EXPECT_EQ(Text(extreme->LocalTime(-5)), "2038-1-19 3:14:11");    // -5 + 8 + 2^31
  EXPECT_EQ(Text(extreme->LocalTime(10)), "1901-12-13 20:45:55");  // 10 - 8 - (2^31 - 1)
}

TEST(ZoneFile, AskTheRuleOfALeapSecondZoneInUTC) {
  // Berlin's rule in a file that counts the 27 leap seconds and lists no
  // transitions. The file's instant t is UTC's t - 27, and the rule changes
  // at 01:00 UTC: the 27 file seconds from the change's own count on are
  // still winter time, and only then summer time begins. Asked on the
  // file's scale, the rule would start summer time 27 seconds early.
  const auto zone = Zone::Parse(
      MakeZone({.Leaps = testing::RealLeapSeconds(), .Rule = "CET-1CEST,M3.5.0,M10.5.0/3"}));
  ASSERT_TRUE(zone.has_value());
  constexpr std::int64_t kSpring = 1774746000;  // 2026-03-29 01:00:00 UTC
  for (std::int64_t k = 0; k < 27; ++k) {
    EXPECT_EQ(Text(zone->LocalTime(kSpring + k)), "2026-3-29 1:59:" + std::to_string(33 + k));
  }
  EXPECT_EQ(Text(zone->LocalTime(kSpring + 27)), "2026-3-29 3:0:0");
  // Autumn: 03:00 summer time is 01:00 UTC, the file's 01:00:27.
  constexpr std::int64_t kAutumn = 1792890000;  // 2026-10-25 01:00:00 UTC
  EXPECT_EQ(Text(zone->LocalTime(kAutumn + 26)), "2026-10-25 2:59:59");
  EXPECT_EQ(Text(zone->LocalTime(kAutumn + 27)), "2026-10-25 2:0:0");
}

// Zones whose rules reach every kind of POSIX rule: northern and southern,
// a negative saving, Jn dates, Mm.w.d dates with times past 24 hours and
// negative, a half-hour saving, and a year whose two changes both fall in
// the next (zic writes it as J365/167,J364/167).
constexpr char kZicSource[] = R"(
Rule North 2000 max - Mar lastSun 1:00u 1:00 S
Rule North 2000 max - Oct lastSun 1:00u 0 -
Zone Test/North 1:00 North CE%sT
Rule South 2000 max - Oct Sun>=1 2:00s 1:00 D
Rule South 2000 max - Apr Sun>=1 3:00s 0 S
Zone Test/South 10:00 South AE%sT
Rule Negative 2000 max - Oct lastSun 1:00u -1:00 GMT
Rule Negative 2000 max - Mar lastSun 1:00u 0 IST
Zone Test/Negative 1:00 Negative %s
Rule Fixed 2000 max - Mar 1 0:00 1:00 -
Rule Fixed 2000 max - Oct 27 0:00 0 -
Zone Test/FixedDays -3:00 Fixed -03/-02
Rule Late 2000 max - Mar Sat>=8 25:00 1:00 D
Rule Late 2000 max - Nov Sun>=1 -1:00 0 S
Zone Test/LateTimes -5:00 Late X%sT
Rule Next 2000 max - Dec 31 167:00 1:00 -
Rule Next 2000 max - Dec 30 167:00 0 -
Zone Test/NextYear 0:00 Next +00/+01
Rule Half 2000 max - Oct Sun>=1 2:00 0:30 -
Rule Half 2000 max - Apr Sun>=1 2:00 0 -
Zone Test/HalfHour 10:30 Half +1030/+11
)";

// A folder of a test's own under /tmp, removed with everything in it
// however the test ends (a failed ASSERT returns early).
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string prefix) {
    std::string pattern = "/tmp/" + std::move(prefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

  // Empty where the folder could not be made.
  [[nodiscard]] const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Returns zic's path, or empty where it is not installed (on Debian it
// comes with the C library's tools, libc-bin).
std::string FindZic() {
  for (const char* path : {"/usr/sbin/zic", "/usr/bin/zic", "/sbin/zic", "/usr/local/sbin/zic"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// zic's own reading of the rules above, an oracle that shares nothing with
// the program: compiled "fat", a file lists every change to 2037; "slim",
// only the rule, which the program then applies itself. Both must give the
// same local time at each change, a second either side and half an hour on.
TEST(ZoneFile, AppliesRulesAsZicWritesTheirChangesOut) {
  const std::string zic = FindZic();
  if (zic.empty()) GTEST_SKIP() << "zic is not installed (Debian: libc-bin)";
  const ScratchFolder scratch("session-demo-zic");
  const fs::path& root = scratch.Path();
  ASSERT_FALSE(root.empty());
  testing::PutFile(root / "zones", kZicSource);
  for (const char* bloat : {"fat", "slim"}) {
    const fs::path diagnostics = root / (std::string(bloat) + ".log");
    const std::string command = zic + " -b " + bloat + " -d '" + (root / bloat).string() + "' '" +
                                (root / "zones").string() + "' 2>'" + diagnostics.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << ": " << testing::ReadFile(diagnostics);
  }
  for (const char* name :
       {"North", "South", "Negative", "FixedDays", "LateTimes", "NextYear", "HalfHour"}) {
    SCOPED_TRACE(name);
    const auto fat = ReadZoneFile((root / "fat/Test" / name).c_str());
    const auto slim = ReadZoneFile((root / "slim/Test" / name).c_str());
    ASSERT_TRUE(fat.has_value());
    ASSERT_TRUE(slim.has_value());
    ASSERT_GT(fat->Transitions().size(), 60U) << "a fat file lists the changes to 2037";
    ASSERT_LT(slim->Transitions().size(), fat->Transitions().size());
    // Before the first change the two files need not agree: a slim file
    // keeps only the kinds of local time in use from it on.
    const std::int64_t first = fat->Transitions().front();
    for (const std::int64_t change : fat->Transitions()) {
      for (const std::int64_t at : {change - 1, change, change + 1, change + 1800}) {
        if (at < first) continue;
        ASSERT_EQ(Text(slim->LocalTime(at)), Text(fat->LocalTime(at))) << "at " << at;
      }
    }
  }
}

#ifdef __linux__
TEST(ZoneFile, ReadsAWholeFileWhoseSizeReadsZero) {
  // A zone of three types and three transitions, some hundred bytes, in a
  // file whose size reads 0: read through every step of the buffer's
  // growth, it gives the zone the bytes hold.
  const ZoneContents contents = {
      .Types = {{.Offset = 3600}, {.Offset = 7200, .IsDST = true}, {.Offset = -1800}},
      .Transitions = {{.At = -1000, .Type = 1}, {.At = 0, .Type = 2}, {.At = 5000, .Type = 0}},
      .Rule = "CET-1CEST,M3.5.0,M10.5.0/3"};
  const std::string bytes = MakeZone(contents);
  const testing::UnsizedFile file(bytes);
  ASSERT_FALSE(file.Path().empty()) << file.Problem();
  struct stat info{};
  ASSERT_EQ(::stat(file.Path().c_str(), &info), 0);
  ASSERT_TRUE(S_ISREG(info.st_mode));
  ASSERT_EQ(info.st_size, 0) << "the premise: a regular file whose size reads 0";
  const auto read = ReadZoneFile(file.Path().c_str());
  ASSERT_TRUE(read.has_value()) << "read as empty, or not whole";
  EXPECT_EQ(read->Transitions(), (std::vector<std::int64_t>{-1000, 0, 5000}));
  EXPECT_EQ(Text(read->LocalTime(-1)), "1970-1-1 1:59:59");
  EXPECT_EQ(Text(read->LocalTime(4999)), "1970-1-1 0:53:19");

  // A zone longer than the buffer that a file of the usual size is read
  // into, whose size reads 0 too: read on past that buffer and past the
  // first one on the heap, every byte of it is kept.
  const testing::UnsizedFile larger(MakeZone(ManyTransitions(1000)));
  ASSERT_FALSE(larger.Path().empty()) << larger.Problem();
  const auto readLarger = ReadZoneFile(larger.Path().c_str());
  ASSERT_TRUE(readLarger.has_value()) << "read as empty, or not whole";
  EXPECT_EQ(readLarger->Transitions(), TransitionTimes(1000));

  // Its bound is the same as a sized file's: the zone followed by bytes to
  // 1 MiB (1,048,576 bytes) is read, and one byte more is refused. (The
  // padding is strings of the environment, each at most 128 KiB.)
  for (const std::size_t size : {kOneMiB, kOneMiB + 1}) {
    SCOPED_TRACE(size);
    std::string padded = bytes;
    while (padded.size() < size) {
      padded += std::string(std::min<std::size_t>(size - padded.size(), 100000), 'x');
      if (padded.size() < size) padded.back() = '\0';
    }
    // The environment's file ends with a NUL of its own after the last string.
    padded.back() = '\0';
    const testing::UnsizedFile large(padded);
    ASSERT_FALSE(large.Path().empty()) << large.Problem();
    EXPECT_EQ(ReadZoneFile(large.Path().c_str()).has_value(), size == kOneMiB);
  }
}
#endif

// Replaces the big-endian 32-bit word at `at` in `bytes`.
std::string WithWord(std::string bytes, std::size_t at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(word >> (24 - (8 * i)));
  return bytes;
}

TEST(ZoneFile, RefusesWhatIsNoWholeValidZone) {
  const std::string good = MakeZone(FullContents());
  ASSERT_TRUE(Zone::Parse(good));
  // Where the parts of `good` begin: its version 1 block holds one type and
  // 4 designation bytes (54 bytes), so the second header is at 54.
  constexpr std::size_t kSecond = 44 + 6 + 4;
  constexpr std::size_t kData = kSecond + 44;
  constexpr std::size_t kTypeIndices = kData + (std::size_t{3} * 8);
  constexpr std::size_t kTypes = kTypeIndices + 3;
  struct Case {
    std::string Bytes;
    std::string_view Why;
  };
  std::string unsorted = good;
  std::swap_ranges(unsorted.begin() + kData, unsorted.begin() + kData + 8,
                   unsorted.begin() + kData + 8);
  std::string leapsUnsorted = good;
  const std::size_t leaps = kTypes + (std::size_t{3} * 6) + 4;
  std::swap_ranges(leapsUnsorted.begin() + leaps, leapsUnsorted.begin() + leaps + 12,
                   leapsUnsorted.begin() + leaps + 12);
  const auto withByte = [&good](std::size_t at, char byte) {
    std::string bytes = good;
    bytes[at] = byte;
    return bytes;
  };
  const Case cases[] = {
      {"", "nothing"},
      {"TZif", "a magic alone"},
      {"TZiF" + good.substr(4), "a magic of another case"},
      {withByte(4, '1'), "version '1', which no file has"},
      {withByte(4, 'A'), "a version that is no digit"},
      {withByte(4, '\x80'), "a version byte above 127"},
      {withByte(kSecond + 4, '\0'), "a second header of version 1"},
      {withByte(kSecond, 'X'), "a second header without the magic"},
      {WithWord(good, kSecond + 20 + 12, 0xFFFFFFFF), "a count of transitions no file holds"},
      {WithWord(good, kSecond + 20 + 8, 0xFFFFFFFF), "a count of leap seconds no file holds"},
      {WithWord(good, kSecond + 20 + 16, 0), "no local time type"},
      {WithWord(good, kSecond + 20 + 16, 257), "more types than a byte can name"},
      {WithWord(good, kSecond + 20 + 20, 0), "no designation bytes"},
      {WithWord(good, kSecond + 20 + 4, 2), "standard/wall indicators for 2 of 3 types"},
      {WithWord(good, kSecond + 20, 1), "UT/local indicators for 1 of 3 types"},
      {WithWord(good, 20 + 16, 0), "a first header without types"},
      {WithWord(good, 20 + 12, 0x10000000), "a first block longer than the file"},
      {unsorted, "transitions out of order"},
      {withByte(kTypeIndices + 1, '\3'), "a transition to a type that is not there"},
      {WithWord(good, kTypes, 0x80000000), "an offset of -2^31"},
      {withByte(kTypes + 4, '\2'), "a daylight flag other than 0 and 1"},
      {withByte(kTypes + 5, '\4'), "a designation past the designations"},
      {leapsUnsorted, "leap seconds out of order"},
      {good.substr(0, good.size() - 1), "no newline after the rule"},
      {good.substr(0, good.find("\nCET")) + "CET-1CEST,M3.5.0,M10.5.0/3\n", "no newline before it"},
      {good.substr(0, good.find("\nCET")) + "\nCET-1CEST\n", "a rule that does not parse"},
      {good.substr(0, good.find("\nCET")) + "\nCET-1CEST,M3.5.0,M10.5.0/3 \n", "a rule and more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_FALSE(Zone::Parse(c.Bytes));
  }
  // Each leap-second record must come after the one before it, not only
  // after the first: a table in order but for its last record is refused,
  // and so is one whose transitions are.
  for (const auto& [leaps, why] :
       {std::pair{std::vector<ZoneContents::Leap>{{100, 1}, {300, 2}, {200, 3}},
                  "the third leap second before the second"},
        std::pair{std::vector<ZoneContents::Leap>{{100, 1}, {300, 2}, {300, 3}},
                  "the third leap second at the second's instant"}}) {
    SCOPED_TRACE(why);
    EXPECT_FALSE(Zone::Parse(MakeZone({.Leaps = leaps})));
    EXPECT_FALSE(Zone::Parse(MakeZone({.Leaps = leaps, .Version = '\0'}))) << "version 1";
  }
  EXPECT_TRUE(Zone::Parse(MakeZone({.Leaps = {{100, 1}, {200, 2}, {300, 3}}})));
  EXPECT_FALSE(Zone::Parse(MakeZone({.Transitions = {{.At = 100}, {.At = 300}, {.At = 200}}})))
      << "the third transition before the second";

  // A transition names its type in one byte: 256 types are the most.
  ZoneContents many;
  many.Types.resize(256);
  many.Transitions = {{.At = 0, .Type = 255}};
  EXPECT_TRUE(Zone::Parse(MakeZone(many)));
  many.Types.resize(257);
  EXPECT_FALSE(Zone::Parse(MakeZone(many))) << "257 types";

  // Every byte matters: each shorter prefix is refused, whichever section
  // it ends in.
  for (std::size_t size = 0; size < good.size(); ++size) {
    ASSERT_FALSE(Zone::Parse(good.substr(0, size))) << size << " of " << good.size() << " bytes";
  }
  // Indicators: none, or one of each kind for every type, each 0 or 1.
  struct Indicators {
    std::size_t StandardWall;
    std::size_t UTLocal;
    bool Valid;
  };
  for (const Indicators& c :
       {Indicators{0, 0, true}, Indicators{3, 3, true}, Indicators{3, 0, true},
        Indicators{0, 3, true}, Indicators{2, 0, false}, Indicators{0, 1, false},
        Indicators{4, 4, false}, Indicators{4, 0, false}, Indicators{0, 4, false},
        Indicators{3, 2, false}}) {
    SCOPED_TRACE(::testing::Message() << c.StandardWall << " and " << c.UTLocal);
    ZoneContents contents = FullContents();
    contents.StandardWallIndicators = c.StandardWall;
    contents.UTLocalIndicators = c.UTLocal;
    std::string bytes = MakeZone(contents);
    EXPECT_EQ(Zone::Parse(bytes).has_value(), c.Valid);
    if (!c.Valid || c.StandardWall + c.UTLocal == 0) continue;
    // The last indicator, just before the rule, may not be 2.
    bytes[bytes.find("\nCET") - 1] = '\2';
    EXPECT_FALSE(Zone::Parse(bytes));
  }
}

TEST(ZoneFile, RefusesWhatTheFormatForbidsThoughTheSizesFit) {
  struct Case {
    ZoneContents Contents;
    std::string_view Why;
  };
  const Case cases[] = {
      {{.Types = {}}, "no type, and no transition to name one"},
      {{.Types = {{}}, .Designations = ""}, "just one designation byte: accepted below"},
      {{.Types = {{}, {}}, .Transitions = {{.At = 5, .Type = 0}, {.At = 5, .Type = 1}}},
       "two transitions at one instant"},
      {{.Types = {{}}, .Transitions = {{.At = 5, .Type = 200}}}, "a type index far past the types"},
      {{.Leaps = {{.Occurrence = 5, .Correction = 1}, {.Occurrence = 5, .Correction = 2}}},
       "two leap seconds at one instant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    const bool accepted = Zone::Parse(MakeZone(c.Contents)).has_value();
    EXPECT_EQ(accepted, c.Why.ends_with("accepted below"));
  }
  // A designation index far past the designations.
  std::string bytes = MakeZone({.Rule = "UTC0"});
  bytes[44 + 6 + 4 + 44 + 5] = '\x7f';
  EXPECT_FALSE(Zone::Parse(bytes));
  // Versions beyond 4 keep the form of version 2, and are read.
  for (const char version : {'5', '9'}) {
    EXPECT_TRUE(Zone::Parse(MakeZone({.Rule = "UTC0", .Version = version}))) << version;
  }
}

// A file shorter than kStackedZoneFileSize is read without an allocation,
// a longer one into the heap: on either side of that size, and for a zone
// that is itself longer, the whole file is read.
TEST(ZoneFile, ReadsAFileWholeOnEitherSideOfTheSizeReadWithoutAnAllocation) {
  const ScratchFolder scratch("zone-file-sizes");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string zone = MakeZone(ManyTransitions(250));
  ASSERT_LT(zone.size(), kStackedZoneFileSize - 1) << "the premise: padding makes each size";
  for (const std::size_t size :
       {kStackedZoneFileSize - 1, kStackedZoneFileSize, kStackedZoneFileSize + 1}) {
    SCOPED_TRACE(size);
    const fs::path path = scratch.Path() / std::to_string(size);
    testing::PutFile(path, zone + std::string(size - zone.size(), 'x'));
    const auto read = ReadZoneFile(path.c_str());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Transitions(), TransitionTimes(250));
  }
  const std::string larger = MakeZone(ManyTransitions(1000));
  ASSERT_GT(larger.size(), 2 * kStackedZoneFileSize) << "the premise: a zone past the buffer";
  testing::PutFile(scratch.Path() / "larger", larger);
  const auto read = ReadZoneFile((scratch.Path() / "larger").c_str());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Transitions(), TransitionTimes(1000));
  EXPECT_TRUE(read->Rule().has_value());
}

TEST(ZoneFile, ReadsARegularFileOnceAndNothingElse) {
  const ScratchFolder scratch("zone-file-test");
  const fs::path& root = scratch.Path();
  ASSERT_FALSE(root.empty());
  const std::string zone = MakeZone(FullContents());
  testing::PutFile(root / "zone", zone);
  // Bytes past the rule are not looked at, but they count towards the bound
  // of 1 MiB.
  testing::PutFile(root / "largest", zone + std::string(kOneMiB - zone.size(), 'x'));
  testing::PutFile(root / "too-large", zone + std::string(kOneMiB - zone.size() + 1, 'x'));
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
  fs::create_directory(root / "directory");
  const std::vector<int> descriptors = testing::OpenDescriptors();
  EXPECT_TRUE(ReadZoneFile((root / "zone").c_str()));
  EXPECT_TRUE(ReadZoneFile((root / "largest").c_str()));
  EXPECT_FALSE(ReadZoneFile((root / "too-large").c_str()));
  EXPECT_FALSE(ReadZoneFile((root / "fifo").c_str())) << "a FIFO without writer: no wait";
  EXPECT_FALSE(ReadZoneFile((root / "directory").c_str()));
  EXPECT_FALSE(ReadZoneFile((root / "missing").c_str()));
  EXPECT_FALSE(ReadZoneFile("/dev/null")) << "a device";
  EXPECT_EQ(testing::OpenDescriptors(), descriptors) << "a descriptor was left open";

  // A FIFO that a writer has filled with a whole zone is closed unread too:
  // its bytes are all still there for the next reader.
  const fs::path written = root / "written-fifo";
  ASSERT_EQ(::mkfifo(written.c_str(), 0644), 0);
  const int readEnd = ::open(written.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readEnd, 0);
  const int writeEnd = ::open(written.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writeEnd, 0);
  ASSERT_EQ(::write(writeEnd, zone.data(), zone.size()), static_cast<ssize_t>(zone.size()))
      << "the premise: the FIFO holds the whole zone";
  EXPECT_FALSE(ReadZoneFile(written.c_str())) << "a FIFO that holds a zone";
  std::string left(zone.size() + 1, '\0');
  EXPECT_EQ(::read(readEnd, left.data(), left.size()), static_cast<ssize_t>(zone.size()))
      << "the FIFO's bytes were taken";
  (void)::close(writeEnd);
  (void)::close(readEnd);
}

// Returns the instants at which zdump, the C library's own lister of a
// zone's changes, lists one of the zone that TZ `name` gives (here a POSIX
// rule) from 2037 to 2500: each change's last second before it and its
// first, in UTC. Empty where it lists none, and nullopt where zdump cannot
// be run.
std::optional<std::vector<std::int64_t>> ChangesListedByZdump(const std::string& zdump,
                                                              const std::string& name) {
  const std::string command = zdump + " -v -c 2037,2500 '" + name + "' 2>/dev/null";
  FILE* listing = ::popen(command.c_str(), "r");
  if (listing == nullptr) return std::nullopt;
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::vector<std::int64_t> changes;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), listing) != nullptr) {
    // "America/New_York  Sun Mar  8 06:59:59 2037 UT = Sun Mar  8 01:59:59 2037 EST ..."
    const std::string_view text(line.data());
    if (text.find(" UT = ") == std::string_view::npos) continue;
    std::array<char, 4> month{};
    std::tm utc{};
    long long year = 0;
    if (std::sscanf(line.data() + name.size(), " %*3s %3s %d %d:%d:%d %lld UT", month.data(),
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &year) != 6) {
      continue;
    }
    utc.tm_mon = static_cast<int>(kMonths.find(month.data()) / 3);
    utc.tm_year = static_cast<int>(year - 1900);
    changes.push_back(::timegm(&utc));
  }
  if (::pclose(listing) != 0) return std::nullopt;
  return changes;
}

// Returns the POSIX rule at the end of the zone file at `path`, as its last
// line gives it (read here from the file's bytes, not by the reader);
// empty where the file has none.
std::string FooterRule(const fs::path& path) {
  const std::string bytes = testing::ReadFile(path);
  if (bytes.size() < 2 || bytes.back() != '\n') return {};
  const std::size_t start = bytes.rfind('\n', bytes.size() - 2);
  return start == std::string::npos ? std::string()
                                    : bytes.substr(start + 1, bytes.size() - start - 2);
}

// Returns how many seconds the leap-second zone `right` (a path in the
// database's right/) counts beyond the plain zone `plain` long after its
// last leap second, as the C library reads the two; nullopt where it
// cannot say.
std::optional<std::int64_t> LeapSecondsCounted(const std::string& right, const std::string& plain) {
  constexpr std::int64_t k2100 = 4102444800;
  const auto counting = testing::AskCLibrary({k2100}, right);
  const auto without = testing::AskCLibrary({k2100}, plain);
  if (counting.size() != 1 || without.size() != 1 || !counting[0] || !without[0]) {
    return std::nullopt;
  }
  const auto seconds = [](const CivilTime& civil) {
    std::tm fields{.tm_sec = civil.Second,
                   .tm_min = civil.Minute,
                   .tm_hour = civil.Hour,
                   .tm_mday = civil.Day,
                   .tm_mon = civil.Month - 1,
                   .tm_year = static_cast<int>(civil.Year - 1900)};
    return std::int64_t{::timegm(&fields)};
  };
  return seconds(*without[0]) - seconds(*counting[0]);
}

// zdump's lists of the changes of the database's rules, each listed once:
// the database's zones share a few dozen rules.
class ListedChanges {
 public:
  explicit ListedChanges(std::string zdump) : zdump_(std::move(zdump)) {}

  // Returns the changes to 2500 of the zone file at `path`, a file of
  // `database`, on the file's scale: those of its rule, which a right/ zone
  // has moved by the leap seconds it counts. nullopt where zdump or the C
  // library cannot say.
  std::optional<std::vector<std::int64_t>> Of(const fs::path& path, const fs::path& database) {
    const std::string rule = FooterRule(path);
    if (rule.find(',') == std::string::npos) return std::vector<std::int64_t>{};
    auto [known, added] = listings_.try_emplace(rule);
    if (added) {
      auto listing = ChangesListedByZdump(zdump_, rule);
      if (!listing) return std::nullopt;
      known->second = *std::move(listing);
    }
    std::vector<std::int64_t> changes = known->second;
    const std::string name = path.lexically_relative(database).string();
    if (name.starts_with("right/") && !changes.empty()) {
      const auto counted = LeapSecondsCounted(
          path.string(), (database / name.substr(std::strlen("right/"))).string());
      if (!counted) return std::nullopt;
      for (std::int64_t& change : changes) change += *counted;
    }
    return changes;
  }

 private:
  std::string zdump_;
  std::map<std::string, std::vector<std::int64_t>> listings_;  // by rule
};

// The instants at which a zone of the database is compared: each
// transition and a second either side, 400 instants spread from 1800 to
// 2100, and each change from 2037 to 2500 that zdump lists (`changes`, on
// the file's scale), a second either side and half an hour after.
std::vector<std::int64_t> InstantsToCompare(const Zone& zone,
                                            const std::vector<std::int64_t>& changes,
                                            std::mt19937_64& random) {
  std::uniform_int_distribution<std::int64_t> spread(-5364662400, 4102444800);  // 1800 to 2100
  std::vector<std::int64_t> instants;
  for (const std::int64_t at : zone.Transitions()) {
    instants.insert(instants.end(), {at - 1, at, at + 1});
  }
  for (int i = 0; i < 400; ++i) instants.push_back(spread(random));
  for (const std::int64_t change : changes) {
    instants.insert(instants.end(), {change - 1, change, change + 1, change + 1800});
  }
  return instants;
}

// Every zone of the system's database, the leap-second zones of right/
// among them, against the C library's localtime_r run in a clean process
// with TZ set to the zone file's path: at each transition and a second
// either side, at instants spread from 1800 to 2100, and at each change
// from 2037 to 2500, a second either side and half an hour after. The
// changes are zdump's list, not the reader's, so that a change the reader
// misses, or two it sees as none, are compared all the same; a right/
// zone's are its plain zone's, moved by the leap seconds it counts.
TEST(ZoneFile, AgreesWithTheCLibraryOnEveryZoneOfTheSystemDatabase) {
  const fs::path database = "/usr/share/zoneinfo";
  if (!fs::is_directory(database / "Europe")) {
    GTEST_SKIP() << "the system's zone database (tzdata) is not installed";
  }
  std::string zdump;
  for (const char* path : {"/usr/bin/zdump", "/usr/sbin/zdump", "/usr/local/bin/zdump"}) {
    if (::access(path, X_OK) == 0) zdump = path;
  }
  if (zdump.empty()) GTEST_SKIP() << "zdump is not installed (Debian: libc-bin)";
  std::mt19937_64 random(20261222);
  int zones = 0;
  std::size_t listed = 0;
  ListedChanges listedChanges(zdump);
  for (const auto& entry : fs::recursive_directory_iterator(database)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    const std::optional<Zone> zone = ReadZoneFile(entry.path().c_str());
    if (!zone) continue;  // the database's tables and lists
    ++zones;
    const auto listing = listedChanges.Of(entry.path(), database);
    ASSERT_TRUE(listing.has_value()) << "no list of the changes of " << entry.path();
    const std::vector<std::int64_t>& changes = *listing;
    listed += changes.size();
    const std::vector<std::int64_t> instants = InstantsToCompare(*zone, changes, random);
    const auto expected = testing::AskCLibrary(instants, entry.path().string());
    ASSERT_EQ(expected.size(), instants.size()) << entry.path();
    int mismatches = 0;
    for (std::size_t i = 0; i < instants.size() && mismatches < 5; ++i) {
      const std::optional<CivilTime>& want = expected[i];
      if (!want) continue;
      const CivilTime local = zone->LocalTime(instants[i]);
      if (local != *want) {
        ++mismatches;
        ADD_FAILURE() << entry.path() << " at " << instants[i] << ": " << Text(local)
                      << ", the C library " << Text(*want);
      }
    }
  }
  EXPECT_GT(zones, 300);
  EXPECT_GT(listed, std::size_t{100000}) << "zdump listed too few changes to 2500";
}

}  // namespace
}  // namespace demo
