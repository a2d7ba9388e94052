#include "platform/text.h"

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace demo {
namespace {

TEST(Text, TextsAndErrorsAppearAsTheyAre) {
  EXPECT_EQ(ToText(std::string_view("plain \"text\"")), "plain \"text\"");
  EXPECT_EQ(ToText(Error::New("read /dev/urandom: Is a directory")),
            "read /dev/urandom: Is a directory");
}

TEST(Text, ATableReadsMapWithItsEntries) {
  EXPECT_EQ(ToText(SessionData{}), "map[]");
  EXPECT_EQ(ToText(SessionData{{"website", std::string("example.com")}}),
            "map[website:example.com]");
}

TEST(Text, EntriesAreSeparatedBySingleSpacesInTheTablesOrder) {
  const SessionData data{{"a", std::string("1")}, {"b", std::string("2")}, {"c", std::string("3")}};
  std::string expected = "map[";
  for (const auto& [key, value] : *data) {
    if (expected.size() > 4) expected += ' ';
    expected += key + ':' + std::any_cast<std::string>(value);
  }
  expected += ']';
  EXPECT_EQ(ToText(data), expected);
  EXPECT_EQ(expected.size(), std::string_view("map[a:1 b:2 c:3]").size());
}

TEST(Text, ValuesOtherThanTextsHaveAPlainForm) {
  struct Case {
    std::any Value;
    std::string_view Text;
  };
  struct Opaque {};
  const Case cases[] = {
      {std::string("text"), "text"},
      {std::string_view("view"), "view"},
      {static_cast<const char*>("chars"), "chars"},
      {static_cast<const char*>(nullptr), ""},
      {true, "true"},
      {false, "false"},
      // Every integer type the form lists, at its extremes.
      {42, "42"},
      {std::numeric_limits<int>::min(), "-2147483648"},
      {-7L, "-7"},
      {std::numeric_limits<long>::min(), "-9223372036854775808"},
      {std::numeric_limits<long long>::min(), "-9223372036854775808"},
      {std::numeric_limits<long long>::max(), "9223372036854775807"},
      {std::numeric_limits<unsigned>::max(), "4294967295"},
      {std::numeric_limits<unsigned long>::max(), "18446744073709551615"},
      {std::numeric_limits<unsigned long long>::max(), "18446744073709551615"},
      {0U, "0"},
      // Floating point: the shortest text that reads back, fixed unless
      // exponent notation is shorter.
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {10.0, "10"},
      {100.0, "100"},
      {123456.0, "123456"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.0 / 3, "0.6666666666666666"},
      {1.0 / 3, "0.3333333333333333"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {0.00001, "1e-05"},
      {1e21, "1e+21"},
      {1e16, "1e+16"},
      {123456789012345680.0, "123456789012345680"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.1F, "0.1"},
      {16777216.0F, "16777216"},
      {0.01F, "0.01"},
      {3.4028235e38F, "3.4028235e+38"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {SessionData{{"k", std::string("v")}}, "map[k:v]"},
      {Error::New("boom"), "boom"},
      {Opaque{}, "?"},
      {std::any{}, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string out;
    AppendValueText(out, c.Value);
    EXPECT_EQ(out, c.Text);
  }
}

// Returns std::to_chars's shortest form of `number`, which is the form the
// table values are meant to take.
template <class Floating>
std::string ShortestForm(Floating number) {
  std::array<char, 64> text{};
  char* const first = text.data();
  return {first, std::to_chars(first, first + text.size(), number).ptr};
}

TEST(Text, FloatingPointValuesTakeTheShortestFormThatReadsBack) {
  // Numbers of every magnitude and length of digits, beside the standard
  // library's own shortest form.
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double number = 0;
    std::memcpy(&number, &bits, sizeof number);
    if (!std::isfinite(number)) continue;
    // Every fifth one short and near 1, where fixed notation wins.
    if (i % 5 == 0) number = static_cast<double>(bits % 100000) / 1000;
    std::string out;
    AppendValueText(out, number);
    ASSERT_EQ(out, ShortestForm(number)) << std::hexfloat << number;
    const auto single = static_cast<float>(number);
    if (!std::isfinite(single)) continue;
    out.clear();
    AppendValueText(out, single);
    ASSERT_EQ(out, ShortestForm(single)) << std::hexfloat << single;
  }
}

TEST(Text, ATableThatHoldsItselfIsWrittenOnceWithAMarker) {
  SessionData self{{"name", std::string("self")}};
  (*self)["self"] = self;
  std::string expected = "map[";
  for (const auto& [key, value] : *self) {
    if (expected.size() > 4) expected += ' ';
    expected += key + ':' + (key == "self" ? "map[...]" : "self");
  }
  EXPECT_EQ(ToText(self), expected + "]");

  // Through another table: a holds b, which holds a.
  SessionData a;
  const SessionData b;
  (*a)["b"] = b;
  (*b)["a"] = a;
  EXPECT_EQ(ToText(a), "map[b:map[a:map[...]]]");
  EXPECT_EQ(ToText(b), "map[a:map[b:map[...]]]");

  // A table held twice side by side holds no circle: both are written out.
  const SessionData inner{{"k", std::string("v")}};
  const SessionData twice{{"x", inner}, {"y", inner}};
  const std::string text = ToText(twice);
  EXPECT_TRUE(text == "map[x:map[k:v] y:map[k:v]]" || text == "map[y:map[k:v] x:map[k:v]]") << text;

  // The circles keep their tables alive; break them so that nothing leaks.
  self->clear();
  a->clear();
}

}  // namespace
}  // namespace demo
