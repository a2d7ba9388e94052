#include "platform/error.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace demo {
namespace {

constexpr char kTestNamedText[] = "named";
constexpr char kOtherNamedText[] = "named";
constinit const NamedError ErrTestNamed{kTestNamedText};
constinit const NamedError ErrOtherNamed{kOtherNamedText};

// A named error is a constant with nothing to destroy: the program registers
// nothing at start-up for one, and runs nothing for it at exit.
static_assert(std::is_trivially_destructible_v<NamedError>);

TEST(Error, CarriesItsText) {
  EXPECT_EQ(Error::New("open x: No such file").Text(), "open x: No such file");
  EXPECT_EQ(ErrTestNamed.Text(), "named");
  EXPECT_EQ(Error::New("").Text(), "");
}

TEST(Error, IsEqualOnlyToItselfAndItsCopies) {
  const Error made = Error::New("same text");
  const Error copy = made;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy, made);
  EXPECT_NE(Error::New("same text"), made);

  const Error namedCopy = ErrTestNamed;
  EXPECT_EQ(namedCopy, ErrTestNamed);
  EXPECT_NE(Error::New("named"), ErrTestNamed);
  // Named errors among themselves, each way round.
  const NamedError sameNamed = ErrTestNamed;
  EXPECT_EQ(sameNamed, ErrTestNamed);
  EXPECT_NE(ErrOtherNamed, ErrTestNamed);
  EXPECT_NE(ErrTestNamed, ErrOtherNamed);
}

TEST(Error, KeepsItsTextAfterTheOriginalIsGone) {
  std::string text = "read dev: Input/output error";
  Error copy = Error::New("placeholder");
  {
    const Error original = Error::New(text);
    copy = original;
  }
  text.clear();
  EXPECT_EQ(copy.Text(), "read dev: Input/output error");
}

}  // namespace
}  // namespace demo
