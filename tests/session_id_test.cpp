#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "helper.h"
#include "tests/descriptors.h"
#include "tests/target_command.h"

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

// Returns the descriptors below 256 that are open on the random device;
// fstat opens nothing, so descriptor 0 stays as it is.
std::vector<int> DescriptorsOnTheDevice() {
  struct stat device{};
  std::vector<int> onDevice;
  if (::stat(kRandomDevicePath, &device) != 0) return onDevice;
  for (int fd = 0; fd < 256; ++fd) {
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device.st_rdev) {
      onDevice.push_back(fd);
    }
  }
  return onDevice;
}

TEST(MakeSessionID, KeepsTheDeviceOpenOnOneDescriptorThatClosesOnExec) {
  ASSERT_TRUE(MakeSessionID().has_value());  // the device is open from here on
  const std::vector<int> open = testing::OpenDescriptors();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(MakeSessionID().has_value());
  EXPECT_EQ(testing::OpenDescriptors(), open) << "identifiers opened or closed descriptors";

  const std::vector<int> onDevice = DescriptorsOnTheDevice();
  ASSERT_EQ(onDevice.size(), 1U) << "the device is open once";
  EXPECT_NE(::fcntl(onDevice[0], F_GETFD) & FD_CLOEXEC, 0) << "a child that execs inherits it";
}

TEST(MakeSessionIDDeathTest, KeepsTheDeviceOnDescriptorZeroAndOpensItOnce) {
  // In a fresh process, where the device has not been opened: with standard
  // input closed, the device's descriptor is 0, and it is kept like any.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  demo::testing::StartDeathTestsThroughTheEmulator();
  EXPECT_EXIT(
      {
        ::close(STDIN_FILENO);
        const bool made = MakeSessionID().has_value() && MakeSessionID().has_value();
        std::_Exit(made && DescriptorsOnTheDevice() == std::vector<int>{STDIN_FILENO} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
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
