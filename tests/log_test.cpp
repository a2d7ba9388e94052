#include "platform/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <ctime>
#include <regex>
#include <string>

namespace demo {
namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

TEST(FormatLogLine, GivesDateTimeMessageAndOneNewline) {
  struct Case {
    std::tm Local;
    std::string_view Message;
    std::string_view Line;
  };
  const Case cases[] = {
      {At(2026, 12, 21, 23, 5, 9), "message", "2026/12/21 23:05:09 message\n"},
      {At(2027, 1, 2, 0, 0, 0), "ends in a newline\n", "2027/01/02 00:00:00 ends in a newline\n"},
      {At(987, 6, 7, 8, 9, 10), "", "0987/06/07 08:09:10 \n"},
      {At(2026, 3, 29, 2, 30, 60), "leap second", "2026/03/29 02:30:60 leap second\n"},
      {At(2026, 1, 1, 12, 0, 0), "two\n\n", "2026/01/01 12:00:00 two\n\n"},
      {At(10000, 1, 1, 0, 0, 0), "far", "10000/01/01 00:00:00 far\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(FormatLogLine(c.Local, c.Message), c.Line);
  }
}

// A logger that writes into a pipe the test reads.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }

  // Returns what the logger has written so far (at most one pipe buffer).
  std::string Written() {
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string all;
    std::array<char, 4096> chunk{};
    for (ssize_t got; (got = ::read(fds_[0], chunk.data(), chunk.size())) > 0;) {
      all.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return all;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(LoggerTest, InfoJoinsOperandsWithSingleSpaces) {
  const Logger log(fds_[1]);
  log.Info("Created new session with ID", std::string("abc"));
  log.Info("Get session data:", SessionData{{"website", std::string("example.com")}});
  log.Info("alone");
  const std::regex expected(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Created new session with ID abc
\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Get session data: map\[website:example.com\]
\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} alone
)");
  const std::string written = Written();
  EXPECT_TRUE(std::regex_match(written, expected)) << written;
}

TEST_F(LoggerTest, AFailedWriteIsIgnored) {
  const Logger log(-1);
  log.Info("nowhere to go");  // EBADF: nothing happens, nothing throws
  const Logger closed(fds_[1]);
  ::close(fds_[0]);
  fds_[0] = -1;
  // With SIGPIPE ignored the write fails with EPIPE, and that is ignored too.
  ::signal(SIGPIPE, SIG_IGN);
  closed.Info("reader gone");
  ::signal(SIGPIPE, SIG_DFL);
  SUCCEED();
}

TEST(LoggerDeathTest, FatalWritesTheErrorTextAndExitsWithOne) {
  EXPECT_EXIT(Logger().Fatal(Error::New("unexpected EOF")), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} unexpected EOF\n$");
}

}  // namespace
}  // namespace demo
