#include "platform/text.h"

#include <gtest/gtest.h>

#include <any>
#include <limits>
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
      {42, "42"},
      {-7L, "-7"},
      {18446744073709551615ULL, "18446744073709551615"},
      {0.5, "0.5"},
      {1e21, "1e+21"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.1F, "0.1"},
      {std::numeric_limits<double>::infinity(), "inf"},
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

}  // namespace
}  // namespace demo
