#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "helper.h"

namespace demo {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TEST(MakeSessionID, GivesThirtySixStandardBase64CharactersEndingInOnePad) {
  for (int i = 0; i < 200; ++i) {
    const auto made = MakeSessionID();
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    const std::string_view sessionID = *made;
    SCOPED_TRACE(sessionID);
    ASSERT_EQ(sessionID.size(), 36U);
    EXPECT_EQ(sessionID.back(), '=');
    EXPECT_EQ(sessionID.substr(0, 35).find_first_not_of(kAlphabet), std::string_view::npos);
    // The 35th character holds four random bits and two zero bits.
    EXPECT_EQ(kAlphabet.find(sessionID[34]) % 4, 0U);
  }
}

TEST(MakeSessionID, UsesTheWholeAlphabetAndNeverRepeats) {
  // 3,000 identifiers hold 105,000 random characters: every one of the 64
  // turns up (the chance that one never does is below 1e-600), and a repeat
  // among 208-bit values is as unlikely.
  std::set<std::string> seen;
  std::set<char> characters;
  for (int i = 0; i < 3000; ++i) {
    const auto made = MakeSessionID();
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    const std::string_view sessionID = *made;
    EXPECT_TRUE(seen.emplace(sessionID).second) << "repeated " << sessionID;
    characters.insert(sessionID.begin(), sessionID.end() - 1);
  }
  EXPECT_EQ(characters.size(), kAlphabet.size());
  EXPECT_TRUE(characters.contains('+'));
  EXPECT_TRUE(characters.contains('/'));
}

TEST(SessionID, IsTheBase64FormOfItsBytesAndComparesByThem) {
  std::array<std::byte, kSessionIDBytes> bytes{};
  bytes.fill(std::byte{0xff});
  const SessionID ones(bytes);
  EXPECT_EQ(ones.View(), "//////////////////////////////////8=");
  EXPECT_EQ(static_cast<std::string_view>(ones), ones.View());
  EXPECT_EQ(SessionID(bytes), ones);
  bytes[25] = std::byte{0xfe};
  EXPECT_NE(SessionID(bytes), ones);
}

}  // namespace
}  // namespace demo
