#include "platform/time/posix_rule.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/civil.h"

namespace demo {
namespace {

constexpr std::int64_t UTC(std::int64_t year, int month, int day, int hour, int minute,
                           int second) {
  return (DaysFromCivil(year, month, day) * kSecondsPerDay) + (std::int64_t{hour} * 3600) +
         (std::int64_t{minute} * 60) + second;
}

constexpr int kHour = 3600;

TEST(PosixRule, ReadsEveryPartOfARule) {
  struct Case {
    std::string_view Text;
    std::int32_t Standard;
    std::optional<std::int32_t> Daylight;
  };
  const Case cases[] = {
      {"UTC0", 0, std::nullopt},
      {"EST5", -5 * kHour, std::nullopt},
      {"JST-9", 9 * kHour, std::nullopt},
      {"<+0330>-3:30", (3 * kHour) + 1800, std::nullopt},
      {"<-03>3", -3 * kHour, std::nullopt},
      {"XYZ+4:05:06", -((4 * kHour) + 306), std::nullopt},
      {"LMT24", -24 * kHour, std::nullopt},
      {"Aaz5", -5 * kHour, std::nullopt},  // letters of either case, at their ends
      {"zZA5", -5 * kHour, std::nullopt},
      {"<azAZ09+->5", -5 * kHour, std::nullopt},
      {"EST5EDT,M3.2.0,M11.1.0", -5 * kHour, -4 * kHour},
      {"XXX3YYY1,M3.2.0,M11.1.0", -3 * kHour, -1 * kHour},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 12 * kHour, 13 * kHour},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", -2 * kHour, -1 * kHour},
      {"XXX0YYY,J60/0,J300/0", 0, kHour},
      {"XXX0YYY,59/0,300/0", 0, kHour},
      {"EST5EDT,0/0,J365/25", -5 * kHour, -4 * kHour},
      {"XXX0YYY,J1/167,J100/-167:59:59", 0, kHour},
      {"XXX0YYY,M12.5.6,M1.1.0", 0, kHour},  // the last month, week and weekday
      {"XXX0YYY,0/0,365/0", 0, kHour},       // the first and last zero-based days
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto rule = PosixRule::Parse(c.Text);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->Standard(), (LocalType{.Offset = c.Standard, .IsDST = false}));
    const auto daylight = rule->Daylight();
    EXPECT_EQ(daylight ? std::optional(daylight->Offset) : std::nullopt, c.Daylight);
    EXPECT_TRUE(!daylight || daylight->IsDST);
  }
}

TEST(PosixRule, RefusesWhatIsNoWholeRule) {
  const std::string_view cases[] = {
      "",
      "EST",                          // no offset
      "ES5",                          // a name of two letters
      "<AB>5",                        // a quoted name of two
      "<ABC5",                        // no '>'
      "<A*C>5",                       // a character no name has
      "<ABC*>5",                      // one after three good ones
      "<ABC@>5",                      // likewise, '@' coming after '>'
      "<ABC*5",                       // and no '>' at all
      "<ABC@5",                       // '@', which comes after '>', in its place
      "<12",                          // two digits and no '>', though "12" alone would be an offset
      "EST25",                        // hours beyond 24
      "EST5:60",                      // minutes beyond 59
      "EST5:30:60",                   // seconds beyond 59
      "EST+",                         // a sign without hours
      "EST5 ",                        // something after the rule
      "EST5EDT",                      // daylight time without dates
      "EST5EDT4",                     // likewise
      "EST5EDT,M3.2.0",               // a start without an end
      "EST5EDT,M3.2.0,",              // an empty end
      "EST5EDT,M13.1.0,M11.1.0",      // month 13
      "EST5EDT,M0.1.0,M11.1.0",       // month 0
      "EST5EDT,M3.6.0,M11.1.0",       // week 6
      "EST5EDT,M3.0.0,M11.1.0",       // week 0
      "EST5EDT,M3.2.7,M11.1.0",       // day 7
      "EST5EDT,M3.2,M11.1.0",         // no day
      "EST5EDT,J0,J100",              // Julian day 0
      "EST5EDT,J366,J100",            // Julian day 366
      "EST5EDT,366,100",              // day 366
      "EST5EDT,M3.2.0/168,M11.1.0",   // a time beyond 167 hours
      "EST5EDT,M3.2.0/,M11.1.0",      // an empty time
      "EST5EDT,M3.2.0,M11.1.0,J5",    // a third date
      "EST5EDT,M3.2.0,M11.1.0/2x",    // something after the end's time
      "5EST",                         // no name first
      "5",                            // an offset alone
      "AB@5",                         // a name cut short by a character before 'A'
      "AB[5",                         // ... after 'Z'
      "ab`5",                         // ... before 'a'
      "ab{5",                         // ... after 'z'
      "EST5EDT25,M3.2.0,M11.1.0",     // a daylight offset beyond 24 hours
      "EST5EDT+,M3.2.0,M11.1.0",      // a daylight sign without hours
      "EST5EDT,M3.2.0/0001,M11.1.0",  // hours of four digits
      "EST5EDT,M003.2.0,M11.1.0",     // a month of three digits
      "EST0005",                      // hours of four digits in an offset
      "EST5:030",                     // minutes of three digits
      "EST5:00:030",                  // seconds of three digits
      "EST5EDT,M3.2.00,M11.1.0",      // a weekday of two digits
      "EST5EDT,M3.02.0,M11.1.0",      // a week of two digits
      "XXX0YYY,0365/0,300/0",         // a zero-based day of four digits
      "<*BC>5",                       // a quoted name whose first character no name has
      "9BC5",                         // a name whose first character is no letter
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(PosixRule::Parse(text));
  }
}

// A rule at a zone file's end is a view into the file's bytes, so it is
// followed in memory by more of them: a rule cut short at any point must read
// as the same text alone would, never on past its end. (A copy that ends
// where its heap block ends lets AddressSanitizer see any read past it.)
TEST(PosixRule, ReadsNoFurtherThanItsText) {
  for (const std::string_view full :
       {"<+0330>-3:30<+0430>,J79/24,J263/24", "EST5EDT,M3.2.0/2:30:15,M11.1.0",
        "NZST-12NZDT,M9.5.0,M4.1.0/3", "XXX0YYY,J60/0,300/-167", "<ABC>5<DEF>4,1,2"}) {
    for (std::size_t size = 0; size <= full.size(); ++size) {
      SCOPED_TRACE(full.substr(0, size));
      const std::string alone(full.substr(0, size));  // ends in a NUL
      const std::vector<char> exact(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
      const auto cut = PosixRule::Parse(full.substr(0, size));
      const auto expected = PosixRule::Parse(alone);
      ASSERT_EQ(cut.has_value(), expected.has_value());
      ASSERT_EQ(PosixRule::Parse({exact.data(), exact.size()}).has_value(), expected.has_value());
      if (!cut.has_value() || !expected.has_value()) continue;
      EXPECT_EQ(cut->Standard(), expected->Standard());
      EXPECT_EQ(cut->Daylight(), expected->Daylight());
      for (const std::int64_t at : {UTC(2026, 1, 1, 0, 0, 0), UTC(2026, 7, 1, 0, 0, 0)}) {
        EXPECT_EQ(cut->TypeAt(at), expected->TypeAt(at));
      }
    }
  }
}

TEST(PosixRule, ChangesAtTheInstantsItsDatesAndTimesName) {
  struct Case {
    std::string_view Rule;
    std::int64_t At;
    std::int32_t Offset;
    bool IsDST;
    std::string_view Why;
  };
  const Case cases[] = {
      // New York, 2026: from March 8, 02:00 EST to November 1, 02:00 EDT.
      {"EST5EDT,M3.2.0,M11.1.0", UTC(2026, 3, 8, 6, 59, 59), -5 * kHour, false, "before the start"},
      {"EST5EDT,M3.2.0,M11.1.0", UTC(2026, 3, 8, 7, 0, 0), -4 * kHour, true, "at the start"},
      {"EST5EDT,M3.2.0,M11.1.0", UTC(2026, 11, 1, 5, 59, 59), -4 * kHour, true, "before the end"},
      {"EST5EDT,M3.2.0,M11.1.0", UTC(2026, 11, 1, 6, 0, 0), -5 * kHour, false, "at the end"},
      // Minutes and seconds of the instant count as well as its hours.
      {"EST5EDT,M3.2.0,M11.1.0", UTC(2026, 3, 8, 6, 30, 0), -5 * kHour, false, "01:30 EST"},
      {"EST5EDT,M3.2.0,M11.1.0", UTC(2026, 3, 8, 7, 30, 0), -4 * kHour, true, "02:30 EST, after"},
      {"EST5EDT,M3.2.0,M11.1.0", UTC(2026, 3, 8, 7, 0, 30), -4 * kHour, true,
       "half a minute after"},
      {"EST5EDT,M3.2.0,M11.1.0", UTC(2026, 11, 1, 5, 30, 0), -4 * kHour, true, "01:30 EDT, before"},
      // Sydney, south of the equator: daylight time spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", UTC(2026, 1, 15, 0, 0, 0), 11 * kHour, true, "January"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", UTC(2026, 4, 4, 15, 59, 59), 11 * kHour, true,
       "before the end, 03:00 daylight time"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", UTC(2026, 4, 4, 16, 0, 0), 10 * kHour, false, "the end"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", UTC(2026, 10, 3, 15, 59, 59), 10 * kHour, false,
       "before the start"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", UTC(2026, 10, 3, 16, 0, 0), 11 * kHour, true, "the start"},
      // Dublin: "daylight" time is winter time, an hour behind.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", UTC(2026, 1, 15, 0, 0, 0), 0, true, "negative saving, winter"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", UTC(2026, 7, 1, 0, 0, 0), kHour, false,
       "negative saving, summer"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", UTC(2026, 3, 29, 0, 59, 59), 0, true, "before the spring"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", UTC(2026, 3, 29, 1, 0, 0), kHour, false, "the spring"},
      // Nuuk: a start at -1:00, the evening before the last Sunday.
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", UTC(2026, 3, 29, 0, 59, 59), -2 * kHour, false,
       "before a negative time"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", UTC(2026, 3, 29, 1, 0, 0), -kHour, true,
       "at a negative time"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", UTC(2026, 10, 25, 0, 59, 59), -kHour, true,
       "before the end"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", UTC(2026, 10, 25, 1, 0, 0), -2 * kHour, false, "the end"},
      // Week 5 is the last such day: in February 2026 the fourth Sunday.
      {"XXX0YYY,M2.5.0/0,M10.1.0/0", UTC(2026, 2, 21, 23, 59, 59), 0, false, "the day before"},
      {"XXX0YYY,M2.5.0/0,M10.1.0/0", UTC(2026, 2, 22, 0, 0, 0), kHour, true, "Feb 22, last Sunday"},
      {"XXX0YYY,M3.5.0/0,M10.1.0/0", UTC(2026, 3, 28, 23, 59, 59), 0, false, "March 29, fifth"},
      {"XXX0YYY,M3.5.0/0,M10.1.0/0", UTC(2026, 3, 29, 0, 0, 0), kHour, true, "March 29, fifth"},
      {"XXX0YYY,M3.1.1/0,M10.1.0/0", UTC(2026, 3, 1, 23, 59, 59), 0, false, "first Monday: 2nd"},
      {"XXX0YYY,M3.1.1/0,M10.1.0/0", UTC(2026, 3, 2, 0, 0, 0), kHour, true, "first Monday: 2nd"},
      // Jn never counts February 29: J60 is March 1 in every year.
      {"XXX0YYY,J60/0,J300/0", UTC(2028, 2, 29, 23, 59, 59), 0, false, "J60, a leap year"},
      {"XXX0YYY,J60/0,J300/0", UTC(2028, 3, 1, 0, 0, 0), kHour, true, "J60, a leap year"},
      {"XXX0YYY,J60/0,J300/0", UTC(2027, 3, 1, 0, 0, 0), kHour, true, "J60, another year"},
      {"XXX0YYY,J60/0,J300/0", UTC(2027, 2, 28, 23, 59, 59), 0, false, "J60, another year"},
      {"XXX0YYY,J60/0,J300/0", UTC(2028, 10, 26, 22, 59, 59), kHour, true, "J300 is October 27"},
      {"XXX0YYY,J60/0,J300/0", UTC(2028, 10, 26, 23, 0, 0), 0, false, "J300 is October 27"},
      // ... and before March a leap year's Jn is the same day as any year's.
      {"XXX0YYY,J1/0,J59/0", UTC(2027, 12, 31, 23, 59, 59), 0, false, "J1: before Jan 1, 2028"},
      {"XXX0YYY,J1/0,J59/0", UTC(2028, 1, 1, 0, 0, 0), kHour, true, "J1: Jan 1 of a leap year"},
      {"XXX0YYY,J1/0,J59/0", UTC(2028, 2, 27, 22, 59, 59), kHour, true, "J59: before Feb 28"},
      {"XXX0YYY,J1/0,J59/0", UTC(2028, 2, 27, 23, 0, 0), 0, false, "J59: Feb 28 of a leap year"},
      // n counts from 0 and counts February 29.
      {"XXX0YYY,59/0,300/0", UTC(2028, 2, 28, 23, 59, 59), 0, false, "59 in a leap year"},
      {"XXX0YYY,59/0,300/0", UTC(2028, 2, 29, 0, 0, 0), kHour, true, "59 in a leap year: Feb 29"},
      {"XXX0YYY,59/0,300/0", UTC(2027, 2, 28, 23, 59, 59), 0, false, "59 in another: March 1"},
      {"XXX0YYY,59/0,300/0", UTC(2027, 3, 1, 0, 0, 0), kHour, true, "59 in another: March 1"},
      // Daylight time all year, across the new year.
      {"EST5EDT,0/0,J365/25", UTC(2026, 1, 1, 4, 59, 59), -4 * kHour, true, "new year's eve"},
      {"EST5EDT,0/0,J365/25", UTC(2026, 1, 1, 5, 0, 0), -4 * kHour, true, "the new year"},
      {"EST5EDT,0/0,J365/25", UTC(2026, 7, 1, 0, 0, 0), -4 * kHour, true, "summer"},
      {"EST5EDT,0/0,J365/25", UTC(2028, 12, 31, 23, 0, 0), -4 * kHour, true, "a leap year's end"},
      // Times beyond a day, which move a change into the neighbouring year.
      {"XXX0YYY,J1/167,J100/0", UTC(2026, 1, 7, 22, 59, 59), 0, false, "167 hours after Jan 1"},
      {"XXX0YYY,J1/167,J100/0", UTC(2026, 1, 7, 23, 0, 0), kHour, true, "167 hours after Jan 1"},
      {"XXX0YYY,J2/-167,J100/0", UTC(2025, 12, 26, 0, 59, 59), 0, false, "167 hours before Jan 2"},
      {"XXX0YYY,J2/-167,J100/0", UTC(2025, 12, 26, 1, 0, 0), kHour, true, "167 hours before"},
      {"XXX0YYY,J2/-167,J100/0", UTC(2026, 1, 1, 12, 0, 0), kHour, true, "into the next year"},
      // Both changes of 2025 fall in 2026, days on: on January 1, 2026 the
      // last change is 2024's start, on January 6, 2025, 23:00.
      {"XXX0YYY,J365/167,J364/167", UTC(2026, 1, 1, 0, 0, 0), kHour, true,
       "both changes of the year before fall later"},
      {"XXX0YYY,J365/167,J364/167", UTC(2026, 1, 5, 21, 59, 59), kHour, true,
       "before 2025's end, January 5, 23:00 daylight time"},
      {"XXX0YYY,J365/167,J364/167", UTC(2026, 1, 5, 22, 0, 0), 0, false, "2025's end"},
      {"XXX0YYY,J365/167,J364/167", UTC(2026, 1, 6, 22, 59, 59), 0, false, "before 2025's start"},
      {"XXX0YYY,J365/167,J364/167", UTC(2026, 1, 6, 23, 0, 0), kHour, true, "2025's start"},
      // No daylight time.
      {"<+0330>-3:30", UTC(2026, 7, 1, 0, 0, 0), (3 * kHour) + 1800, false, "a fixed offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Rule << ": " << c.Why);
    const auto rule = PosixRule::Parse(c.Rule);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->TypeAt(c.At), (LocalType{.Offset = c.Offset, .IsDST = c.IsDST}));
  }
}

TEST(PosixRule, GivesOneOfItsTypesAtTheEndsOfTime) {
  const auto rule = PosixRule::Parse("AEST-10AEDT,M10.1.0,M4.1.0/3");
  ASSERT_TRUE(rule.has_value());
  for (const std::int64_t at : {INT64_MIN, INT64_MIN + 1, INT64_MAX - 1, INT64_MAX}) {
    SCOPED_TRACE(at);
    const LocalType type = rule->TypeAt(at);
    EXPECT_TRUE(type == rule->Standard() || type == rule->Daylight());
  }
}

}  // namespace
}  // namespace demo
