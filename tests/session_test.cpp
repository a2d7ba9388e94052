#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

namespace demo {
namespace {

std::string TextAt(const SessionData& data, const std::string& key) {
  const auto found = data->find(key);
  if (found == data->end()) return "(absent)";
  return std::any_cast<std::string>(found->second);
}

// A manager holding one session created the ordinary way.
class SessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = manager_.CreateSession();
    ASSERT_TRUE(created.has_value()) << created.error().Text();
    sessionID_ = created->View();
  }

  SessionManager manager_;
  std::string sessionID_;
};

TEST_F(SessionManagerTest, ANewSessionHasAnEmptyTable) {
  const auto data = manager_.GetSessionData(sessionID_);
  ASSERT_TRUE(data.has_value()) << data.error().Text();
  EXPECT_TRUE((*data)->empty());
}

TEST_F(SessionManagerTest, EachNewSessionHasATableOfItsOwn) {
  const auto otherID = manager_.CreateSession();
  ASSERT_TRUE(otherID.has_value());
  EXPECT_NE(otherID->View(), sessionID_);
  EXPECT_EQ(manager_.SessionCount(), 2U);
  const auto first = manager_.GetSessionData(sessionID_);
  const auto second = manager_.GetSessionData(*otherID);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(&**first, &**second);
}

TEST_F(SessionManagerTest, UpdateStoresTheGivenTableItself) {
  const SessionData data{{"website", std::string("example.com")}};
  ASSERT_TRUE(manager_.UpdateSessionData(sessionID_, data).has_value());

  const auto updatedData = manager_.GetSessionData(sessionID_);
  ASSERT_TRUE(updatedData.has_value());
  EXPECT_EQ(&**updatedData, &*data);

  // Changes through either reference show through the other.
  (*data)["theme"] = std::string("dark");
  EXPECT_EQ(TextAt(*updatedData, "theme"), "dark");
  (**updatedData)["website"] = std::string("example.org");
  EXPECT_EQ(TextAt(data, "website"), "example.org");
  EXPECT_EQ(TextAt(*manager_.GetSessionData(sessionID_), "theme"), "dark");
}

TEST_F(SessionManagerTest, UpdateReplacesTheTableWholesale) {
  ASSERT_TRUE(manager_
                  .UpdateSessionData(sessionID_, {{"website", std::string("a.example")},
                                                  {"user", std::string("ann")}})
                  .has_value());
  ASSERT_TRUE(
      manager_.UpdateSessionData(sessionID_, {{"website", std::string("b.example")}}).has_value());

  const auto data = manager_.GetSessionData(sessionID_);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ((*data)->size(), 1U);
  EXPECT_EQ(TextAt(*data, "website"), "b.example");
  EXPECT_EQ(TextAt(*data, "user"), "(absent)");
}

TEST_F(SessionManagerTest, UnknownIdentifiersGiveErrSessionNotFound) {
  std::string otherCase = sessionID_;
  const auto letter =
      std::ranges::find_if(otherCase, [](unsigned char c) { return std::isalpha(c) != 0; });
  ASSERT_NE(letter, otherCase.end());
  const auto original = static_cast<unsigned char>(*letter);
  *letter = static_cast<char>(std::islower(original) != 0 ? std::toupper(original)
                                                          : std::tolower(original));

  const std::string unknown[] = {
      "",
      "never-created",
      otherCase,                 // differs only in letter case
      sessionID_.substr(0, 35),  // a prefix
      sessionID_ + "=",          // a longer text that starts the same
      std::string(36, 'A'),      // the right shape, never made
  };
  for (const std::string& sessionID : unknown) {
    SCOPED_TRACE(sessionID);
    const auto data = manager_.GetSessionData(sessionID);
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error(), ErrSessionNotFound);

    const auto updated = manager_.UpdateSessionData(sessionID, {{"k", std::string("v")}});
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error(), ErrSessionNotFound);
    // The failed update made no session.
    EXPECT_FALSE(manager_.GetSessionData(sessionID).has_value());
  }
  EXPECT_EQ(manager_.SessionCount(), 1U);
  EXPECT_TRUE((*manager_.GetSessionData(sessionID_))->empty());
}

TEST(ErrSessionNotFound, HasItsText) {
  EXPECT_EQ(ErrSessionNotFound.Text(), "SessionID does not exists");
}

TEST(SessionData, AHandleAlwaysRefersToATable) {
  static_assert(!std::is_constructible_v<SessionData, std::nullptr_t>);
  static_assert(!std::is_constructible_v<SessionData, std::shared_ptr<SessionData::Table>>);

  SessionData data{{"k", std::string("v")}};
  SessionData::Table* const table = &*data;
  // NOLINTNEXTLINE(performance-move-const-arg): the move that copies is the point
  const SessionData moved = std::move(data);
  EXPECT_EQ(&*moved, table);
  // A move shares the table, as a copy does: the source still holds it.
  // NOLINTNEXTLINE(bugprone-use-after-move)
  EXPECT_EQ(&*data, table);

  Session session;  // a new Session has a new, empty table
  EXPECT_TRUE(session.Data->empty());
  session = Session{moved};
  EXPECT_EQ(&*session.Data, table);
}

}  // namespace
}  // namespace demo
