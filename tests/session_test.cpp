#include "session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/read_full.h"
#include "tests/private_mounts.h"
#include "tests/target_command.h"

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

TEST(SessionManager, AmongManySessionsEachIdentifierFindsItsOwnTableAndNoOther) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  SessionManager manager;
  std::vector<std::pair<std::string, SessionData>> stored;
  for (int i = 0; i < 1000; ++i) {
    const auto sessionID = manager.CreateSession();
    ASSERT_TRUE(sessionID.has_value()) << sessionID.error().Text();
    const SessionData data{{"n", std::to_string(i)}};
    ASSERT_TRUE(manager.UpdateSessionData(*sessionID, data).has_value());
    stored.emplace_back(sessionID->View(), data);
  }
  ASSERT_EQ(manager.SessionCount(), stored.size());

  for (const auto& [sessionID, data] : stored) {
    const auto found = manager.GetSessionData(sessionID);
    ASSERT_TRUE(found.has_value()) << sessionID;
    EXPECT_EQ(&**found, &*data) << sessionID;
  }

  // Near misses: each character changed in turn, the first letter in the
  // other case, a prefix and a longer text.
  const auto expectNotFound = [&manager](const std::string& sessionID) {
    const auto found = manager.GetSessionData(sessionID);
    EXPECT_FALSE(found.has_value()) << sessionID;
    if (!found) {
      EXPECT_EQ(found.error(), ErrSessionNotFound);
    }
    const auto updated = manager.UpdateSessionData(sessionID, SessionData{});
    EXPECT_FALSE(updated.has_value()) << sessionID;
  };
  for (const auto& [sessionID, data] : stored) {
    for (std::size_t at = 0; at < sessionID.size(); ++at) {
      std::string changed = sessionID;
      changed[at] = kAlphabet[(kAlphabet.find(changed[at]) + 1) % kAlphabet.size()];
      expectNotFound(changed);
    }
    std::string otherCase = sessionID;
    const auto letter =
        std::ranges::find_if(otherCase, [](unsigned char c) { return std::isalpha(c) != 0; });
    if (letter != otherCase.end()) {
      *letter = static_cast<char>(*letter ^ 0x20);  // ASCII letters differ in case by one bit
      expectNotFound(otherCase);
    }
    expectNotFound(sessionID.substr(0, 35));
    expectNotFound(sessionID + "A");
  }
  // Identifiers that were made but never stored.
  for (int i = 0; i < 1000; ++i) {
    const auto fresh = MakeSessionID();
    ASSERT_TRUE(fresh.has_value());
    expectNotFound(std::string(fresh->View()));
  }
  EXPECT_EQ(manager.SessionCount(), stored.size());
}

// Gives this process a private /dev holding `content` at /dev/urandom, or no
// /dev/urandom at all (nullopt). Returns whether that worked.
bool UseDevice(std::optional<std::string_view> content) {
  return testing::EnterPrivateMounts() && testing::MountEmptyDev() &&
         (!content || testing::WriteFile(kRandomDevicePath, *content));
}

// Returns `ok`, first saying on standard error what failed when it is false.
bool Check(bool ok, std::string_view what) {
  if (!ok) std::fputs(("failed: " + std::string(what) + "\n").c_str(), stderr);
  return ok;
}

// The session store with a random device that the test makes. Each case runs
// in a fresh process of this test program (the threadsafe death-test style
// starts one), where no identifier has been made yet, so the device is
// opened there for the first time.
class SessionStoreWithDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CanUsePrivateMounts()) {
      GTEST_SKIP() << testing::NoPrivateMountsReason() << ", to replace /dev/urandom";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    demo::testing::StartDeathTestsThroughTheEmulator();
  }

  // In the fresh process: puts `content` at /dev/urandom and exits with 0
  // when `check` holds.
  [[noreturn]] static void RunWith(std::optional<std::string_view> content,
                                   const std::function<bool()>& check) {
    if (!UseDevice(content)) {
      std::fputs("failed: could not replace /dev/urandom\n", stderr);
      std::_Exit(2);
    }
    std::_Exit(check() ? 0 : 1);
  }
};

TEST_F(SessionStoreWithDevice, AFailingDeviceStoresNothingAndGivesItsErrorItself) {
  struct Case {
    std::optional<std::string_view> Content;  // nullopt: no /dev/urandom
    const NamedError* Named;                  // the error itself, where it is a named one
    std::string_view Text;
  };
  const Case cases[] = {
      {"", &ErrEOF, "EOF"},
      {"0123456789", &ErrUnexpectedEOF, "unexpected EOF"},
      {std::nullopt, nullptr, "open /dev/urandom: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EXIT(RunWith(c.Content,
                        [&c] {
                          SessionManager manager;
                          const auto created = manager.CreateSession();
                          if (!Check(!created.has_value(), "CreateSession failed")) return false;
                          const Error& error = created.error();
                          return Check(error.Text() == c.Text, error.Text()) &&
                                 Check(c.Named == nullptr || error == *c.Named,
                                       "the named error itself, not a copy of its text") &&
                                 Check(manager.SessionCount() == 0, "nothing was stored");
                        }),
                ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(SessionStoreWithDevice, TheDeviceIsReadOnFromOneOpenAndAFailedOpenIsTriedAgain) {
  // 52 bytes 0, 1, ... 51: two identifiers' worth.
  std::string twoIdentifiers;
  for (int i = 0; i < 52; ++i) twoIdentifiers.push_back(static_cast<char>(i));
  EXPECT_EXIT(
      RunWith(twoIdentifiers,
              [] {
                const auto first = MakeSessionID();
                // Gone from /dev, the device stays open and reads on.
                ::unlink(kRandomDevicePath);
                const auto second = MakeSessionID();
                return Check(first && first->View() == "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBk=",
                             "the first 26 bytes") &&
                       Check(second && second->View() == "GhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM=",
                             "the next 26 bytes, from the same open");
              }),
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      RunWith(std::nullopt,
              [] {
                SessionManager manager;
                const bool failed = !manager.CreateSession().has_value();
                const bool put = testing::WriteFile(kRandomDevicePath, std::string(26, '\0'));
                const auto created = manager.CreateSession();
                return Check(failed, "no device: CreateSession failed") && put &&
                       Check(created && created->View() == "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
                             "the device, once there, is opened") &&
                       Check(manager.SessionCount() == 1, "one session stored");
              }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SessionStoreWithDevice, AnIdentifierMadeAgainReplacesItsSessionWithANewEmptyOne) {
  // The same 26 bytes twice: the second session is made under the first's
  // identifier, and takes its place with a table of its own, empty.
  std::string sameTwice;
  for (int copy = 0; copy < 2; ++copy) {
    for (int i = 0; i < 26; ++i) sameTwice.push_back(static_cast<char>(100 + i));
  }
  EXPECT_EXIT(RunWith(sameTwice,
                      [] {
                        SessionManager manager;
                        const auto first = manager.CreateSession();
                        if (!Check(first.has_value(), "the first session")) return false;
                        const SessionData old{{"website", std::string("example.com")}};
                        if (!Check(manager.UpdateSessionData(first->View(), old).has_value(),
                                   "the first session's table set")) {
                          return false;
                        }
                        const auto second = manager.CreateSession();
                        const auto data = manager.GetSessionData(first->View());
                        return Check(second && *second == *first, "the same identifier again") &&
                               Check(manager.SessionCount() == 1, "one session stored") &&
                               Check(data && &**data != &*old, "a new table, not the old") &&
                               Check(data && (*data)->empty(), "the new table is empty") &&
                               Check(old->size() == 1, "the old table itself is left as it was");
                      }),
              ::testing::ExitedWithCode(0), "");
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
