#include "platform/text.h"

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>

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
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {-0.0F, "-0"},
      {std::numeric_limits<double>::lowest(), "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
      // Powers of two whose shortest form lies below the nearest decimal of
      // each length.
      {0x1p-24, "5.960464477539063e-08"},
      {0x1p89, "6.189700196426902e+26"},
      {0x1p87F, "1.5474251e+26"},
      {0x1p-96F, "1.2621775e-29"},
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

// Returns whether `text` reads back as `number`.
template <class Floating>
bool ReadsBackAs(const std::string& text, Floating number) {
  if constexpr (std::is_same_v<Floating, float>) {
    return std::strtof(text.c_str(), nullptr) == number;
  } else {
    return std::strtod(text.c_str(), nullptr) == number;
  }
}

// Returns the fewest significant digits of a decimal that reads back as the
// finite, nonzero `number`, and that decimal's power of ten. For each count
// of digits the two decimals nearest the number, one at or below and one
// above it, are made from its exact decimal expansion (which glibc's printf
// gives digit for digit); the numbers that read back as `number` form one
// range around it, so if neither of those two lies in it, none does.
template <class Floating>
std::pair<int, int> FewestDigits(Floating number) {
  std::array<char, 1200> exact{};
  std::snprintf(exact.data(), exact.size(), "%.1100e", std::fabs(static_cast<double>(number)));
  const std::string expansion = exact.data();
  const int exponent = std::atoi(expansion.c_str() + expansion.find('e') + 1);
  const std::string sign = std::signbit(number) ? "-" : "";
  for (int digits = 1;; ++digits) {
    std::string below = expansion.substr(0, 1) + expansion.substr(2, digits - 1);
    std::string above = below;
    int abovePower = exponent;
    for (std::size_t i = above.size(); i-- > 0;) {  // one more in the last place
      if (above[i] != '9') {
        ++above[i];
        break;
      }
      above[i] = '0';
      if (i == 0) {
        above.insert(above.begin(), '1');
        above.pop_back();
        ++abovePower;
      }
    }
    const auto text = [&sign](const std::string& significand, int power) {
      return sign + significand.substr(0, 1) + "." + significand.substr(1) + "e" +
             std::to_string(power);
    };
    if (ReadsBackAs(text(below, exponent), number)) return {digits, exponent};
    if (ReadsBackAs(text(above, abovePower), number)) return {digits, abovePower};
  }
}

// Tells whether `text` is the shortest form of the finite `number`: it reads
// back as `number`, with the fewest significant digits that do (a whole
// number in fixed notation shows all its digits), in fixed notation unless
// exponent notation is shorter.
template <class Floating>
::testing::AssertionResult IsShortestForm(const std::string& text, Floating number) {
  if (!ReadsBackAs(text, number)) {
    return ::testing::AssertionFailure() << text << " reads back wrong";
  }
  if (number == 0) return ::testing::AssertionSuccess();
  const auto [fewest, power] = FewestDigits(number);
  // The lengths of the two notations with that many digits.
  const std::size_t sign = std::signbit(number) ? 1 : 0;
  const std::size_t exponentDigits =
      std::max<std::size_t>(2, std::to_string(std::abs(power)).size());
  const std::size_t exponentLength = sign + fewest + (fewest > 1 ? 1 : 0) + 2 + exponentDigits;
  const auto digits = static_cast<std::size_t>(fewest);
  // Fixed: a whole number's digits; or the digits and a point; or "0.",
  // zeros and the digits.
  std::size_t fixedLength = sign + 2 + static_cast<std::size_t>(-power - 1) + digits;
  if (power >= fewest - 1) {
    fixedLength = sign + static_cast<std::size_t>(power) + 1;
  } else if (power >= 0) {
    fixedLength = sign + digits + 1;
  }
  const bool exponentForm = text.find('e') != std::string::npos;
  if (exponentForm != (exponentLength < fixedLength) ||
      text.size() != std::min(exponentLength, fixedLength)) {
    return ::testing::AssertionFailure()
           << text << ": " << fewest << " digits, times 10^" << power << ", read back";
  }
  // Of the same length, the digits must be that few (or a whole number's).
  const std::string mantissa = text.substr(0, text.find('e'));
  const std::size_t first = mantissa.find_first_of("123456789");
  const std::size_t last = mantissa.find_last_of("123456789");
  std::size_t significant = 0;
  for (std::size_t i = first; i <= last; ++i) significant += mantissa[i] == '.' ? 0 : 1;
  if (significant > digits && (exponentForm || mantissa.find('.') != std::string::npos)) {
    return ::testing::AssertionFailure() << text << " has more digits than " << fewest;
  }
  return ::testing::AssertionSuccess();
}

template <class Floating>
std::string FormOf(Floating number) {
  std::string out;
  AppendValueText(out, number);
  return out;
}

// Returns std::to_chars's shortest form, which the table values' form is
// meant to equal.
template <class Floating>
std::string ToCharsForm(Floating number) {
  std::array<char, 64> text{};
  char* const first = text.data();
  return {first, std::to_chars(first, first + text.size(), number).ptr};
}

TEST(Text, FloatingPointValuesTakeTheShortestFormThatReadsBack) {
  // Numbers of every magnitude and length of digits.
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double number = 0;
    std::memcpy(&number, &bits, sizeof number);
    if (!std::isfinite(number)) continue;
    // Every fifth one short and near 1, where fixed notation wins.
    if (i % 5 == 0) number = static_cast<double>(bits % 100000) / 1000;
    ASSERT_TRUE(IsShortestForm(FormOf(number), number)) << std::hexfloat << number;
    ASSERT_EQ(FormOf(number), ToCharsForm(number)) << std::hexfloat << number;
    const auto single = static_cast<float>(number);
    if (!std::isfinite(single)) continue;
    ASSERT_TRUE(IsShortestForm(FormOf(single), single)) << std::hexfloat << single;
    ASSERT_EQ(FormOf(single), ToCharsForm(single)) << std::hexfloat << single;
  }
}

// At a power of two the numbers that read back reach half as far below it
// as above it, so the decimal nearest to it may be no shortest form.
template <class Floating>
void ExpectShortestAroundEveryPowerOfTwo() {
  using Limits = std::numeric_limits<Floating>;
  for (int exponent = Limits::min_exponent - Limits::digits; exponent < Limits::max_exponent;
       ++exponent) {
    const Floating power = std::ldexp(Floating{1}, exponent);
    for (const Floating number : {power, std::nextafter(power, Floating{0}),
                                  std::nextafter(power, Limits::infinity()), -power}) {
      if (number == 0 || !std::isfinite(number)) continue;
      ASSERT_TRUE(IsShortestForm(FormOf(number), number)) << std::hexfloat << number;
      ASSERT_EQ(FormOf(number), ToCharsForm(number)) << std::hexfloat << number;
    }
  }
}

TEST(Text, EveryPowerOfTwoAndItsNeighboursTakeTheShortestForm) {
  ExpectShortestAroundEveryPowerOfTwo<double>();
  ExpectShortestAroundEveryPowerOfTwo<float>();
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

// Returns the top of a chain of `depth` + 1 tables, each holding the next under
// "k" (and under "j" too, where `twice`), and gives its bottom table.
SessionData Chain(int depth, SessionData& bottom, bool twice = false) {
  const SessionData top;
  bottom = top;
  for (int i = 0; i < depth; ++i) {
    const SessionData next;
    (*bottom)["k"] = next;
    if (twice) (*bottom)["j"] = next;
    bottom = next;
  }
  return top;
}

// A million tables deep: written and released without a recursion that
// deep, which would overflow the stack.
TEST(Text, ATableNestedAMillionDeepIsWrittenAndReleased) {
  constexpr int kDepth = 1000000;
  SessionData bottom;
  {
    const SessionData top = Chain(kDepth, bottom);
    const std::string text = ToText(top);
    const std::size_t opened = kDepth * std::string_view("map[k:").size();
    ASSERT_EQ(text.size(), opened + std::string_view("map[]").size() + kDepth);
    EXPECT_EQ(text.find("map[]"), opened);
    EXPECT_EQ(text.find_first_not_of("map[k:"), opened + 4);
    EXPECT_EQ(text.find_first_not_of(']', opened + 4), std::string::npos);
  }
  // The chain is released with its top; the bottom table lives on alone.
  EXPECT_TRUE(bottom->empty());

  // Closed into a circle at the bottom: the marker comes at the end, found
  // among a million tables on the path.
  {
    const SessionData top = Chain(kDepth, bottom);
    (*bottom)["top"] = top;
    const std::string text = ToText(top);
    const std::size_t opened = kDepth * std::string_view("map[k:").size();
    EXPECT_EQ(text.find("map[top:map[...]]"), opened) << text.substr(opened - 10, 40);
    EXPECT_EQ(text.size(), opened + std::string_view("map[top:map[...]]").size() + kDepth);
    bottom->clear();
  }
}

TEST(Text, TablesThatHoldEachOtherTwiceAreReleasedWithoutDeepRecursion) {
  SessionData bottom;
  { const SessionData top = Chain(200000, bottom, /*twice=*/true); }
  EXPECT_TRUE(bottom->empty());
}

}  // namespace
}  // namespace demo
