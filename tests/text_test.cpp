#include "platform/text.h"

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ios>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>

#include "tests/shortest_form.h"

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

// An integer type's extremes as decimal texts, written out for each width
// that the type may have (long is 32 bits wide on a 32-bit target, 64 on a
// 64-bit one).
template <class Integer>
constexpr std::string_view LowestText() {
  static_assert(std::numeric_limits<Integer>::is_signed);
  constexpr int kBits = std::numeric_limits<Integer>::digits + 1;
  static_assert(kBits == 32 || kBits == 64, "no text written out for this width");
  return kBits == 32 ? "-2147483648" : "-9223372036854775808";
}

template <class Integer>
constexpr std::string_view HighestText() {
  constexpr int kBits =
      std::numeric_limits<Integer>::digits + (std::numeric_limits<Integer>::is_signed ? 1 : 0);
  static_assert(kBits == 32 || kBits == 64, "no text written out for this width");
  if constexpr (std::numeric_limits<Integer>::is_signed) {
    return kBits == 32 ? "2147483647" : "9223372036854775807";
  } else {
    return kBits == 32 ? "4294967295" : "18446744073709551615";
  }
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
      // Every integer type the form lists, at its extremes, whatever its
      // width on this target.
      {42, "42"},
      {std::numeric_limits<int>::min(), LowestText<int>()},
      {-7L, "-7"},
      {std::numeric_limits<long>::min(), LowestText<long>()},
      {std::numeric_limits<long long>::min(), LowestText<long long>()},
      {std::numeric_limits<long long>::max(), HighestText<long long>()},
      {std::numeric_limits<unsigned>::max(), HighestText<unsigned>()},
      {std::numeric_limits<unsigned long>::max(), HighestText<unsigned long>()},
      {std::numeric_limits<unsigned long long>::max(), HighestText<unsigned long long>()},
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

// Tells whether `text` is the shortest form of the finite `number`.
template <class Floating>
::testing::AssertionResult IsShortestForm(const std::string& text, Floating number) {
  const std::string fault = testing::ShortestFormFault(text, number);
  if (fault.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fault;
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

// Returns the parts joined.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined.append(part);
  return joined;
}

// Returns the text of a chain of `depth` tables made by Chain, whose bottom
// reads `bottom`.
std::string ChainText(int depth, std::string_view bottom) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "map[k:";
  return Cat({text, bottom, std::string(static_cast<std::size_t>(depth), ']')});
}

// Around the depth where the path of tables being written moves from a
// search in place to a set: a circle closed at each depth is found, and a
// table reached twice at each depth, side by side, is written in full both
// times.
TEST(Text, CirclesAndTablesReachedTwiceAreToldApartAtEveryDepth) {
  for (int depth = 1; depth <= 40; ++depth) {
    SCOPED_TRACE(depth);
    SessionData bottom;
    const SessionData top = Chain(depth, bottom);
    (*bottom)["top"] = top;
    EXPECT_EQ(ToText(top), ChainText(depth, "map[top:map[...]]"));
    bottom->clear();

    // Closed to the bottom's own parent, deeper than the set's start for
    // the longer chains.
    SessionData parent;
    const SessionData upper = Chain(depth - 1, parent);
    const SessionData last;
    (*parent)["k"] = last;
    (*last)["up"] = parent;
    EXPECT_EQ(ToText(upper), ChainText(depth, "map[up:map[...]]"));
    last->clear();

    // A table held twice side by side at the bottom: met the second time
    // just after it was left, at the same depth.
    SessionData fork;
    const SessionData forked = Chain(depth, fork);
    const SessionData leaf{{"s", std::string("v")}};
    (*fork)["x"] = leaf;
    (*fork)["y"] = leaf;
    const std::string forkText = ToText(forked);
    EXPECT_TRUE(forkText.find("x:map[s:v] y:map[s:v]") != std::string::npos ||
                forkText.find("y:map[s:v] x:map[s:v]") != std::string::npos)
        << forkText;

    // A chain `depth` deep reached twice: beside a second chain, and again
    // at that one's bottom, so that whichever the table's order writes
    // first, one of the two meetings comes after the path has been deep and
    // shallow again.
    SessionData unused;
    const SessionData shared = Chain(depth, unused);
    SessionData right;
    const SessionData other = Chain(depth, right);
    (*right)["x"] = shared;
    const std::string sharedText = ChainText(depth, "map[]");
    const std::string otherText = ChainText(depth, Cat({"map[x:", sharedText, "]"}));
    for (const bool sharedUnderA : {true, false}) {
      const SessionData pair{{"a", sharedUnderA ? shared : other},
                             {"b", sharedUnderA ? other : shared}};
      const std::string& aText = sharedUnderA ? sharedText : otherText;
      const std::string& bText = sharedUnderA ? otherText : sharedText;
      const std::string text = ToText(pair);
      EXPECT_TRUE(text == Cat({"map[a:", aText, " b:", bText, "]"}) ||
                  text == Cat({"map[b:", bText, " a:", aText, "]"}))
          << text;
    }
  }
}

// Two tables side by side just above the depth where the path's set of
// tables begins: the first, written with a table of its own below it, has
// left the path when the second leads two tables down to it, so it is
// written in full there.
TEST(Text, ATableLeftAroundTheSetsDepthIsWrittenInFullBelowItsSibling) {
  for (int depth = 12; depth <= 20; ++depth) {
    SCOPED_TRACE(depth);
    SessionData parent;
    const SessionData top = Chain(depth - 1, parent);
    const SessionData x;
    const SessionData y;
    (*parent)["x"] = x;
    (*parent)["y"] = y;
    const std::string firstKey = parent->begin()->first;
    const SessionData& first = firstKey == "x" ? x : y;
    const SessionData& second = firstKey == "x" ? y : x;
    (*first)["c"] = SessionData{};
    const SessionData down;
    (*down)["e"] = first;
    (*second)["d"] = down;
    const std::string firstText = "map[c:map[]]";
    EXPECT_EQ(ToText(top), ChainText(depth - 1, Cat({"map[", firstKey, ":", firstText, " ",
                                                     firstKey == "x" ? "y" : "x",
                                                     ":map[d:map[e:", firstText, "]]]"})));
  }
}

TEST(Text, ReleasingATableLeavesTheTablesOthersStillHold) {
  SessionData bottom;
  const SessionData kept{{"kept", std::string("yes")}};
  {
    const SessionData top = Chain(100, bottom);
    (*bottom)["kept"] = kept;
    (*top)["also"] = kept;
  }
  // The chain is gone, but the tables held from outside keep what they
  // hold: the bottom its entry, and the shared table its own.
  EXPECT_EQ(ToText(bottom), "map[kept:map[kept:yes]]");
  EXPECT_EQ(ToText(kept), "map[kept:yes]");
}

TEST(Text, TablesThatHoldEachOtherTwiceAreReleasedWithoutDeepRecursion) {
  SessionData bottom;
  {
    const SessionData top = Chain(200000, bottom, /*twice=*/true);
  }
  EXPECT_TRUE(bottom->empty());
}

}  // namespace
}  // namespace demo
