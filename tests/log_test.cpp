#include "platform/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/log_calls.h"
#include "tests/descriptors.h"
#include "tests/interrupting_timer.h"
#include "tests/saved_variable.h"

namespace demo {
namespace {

using testing::InterruptingTimer;
using testing::ReadAll;
using testing::SavedVariable;

constexpr char kTimestamp[] = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

CivilTime At(std::int64_t year, int month, int day, int hour, int minute, int second) {
  return {
      .Year = year, .Month = month, .Day = day, .Hour = hour, .Minute = minute, .Second = second};
}

TEST(FormatLogLine, GivesDateTimeMessageAndOneNewline) {
  const std::string longMessage(3 * kLogLineCapacity, 'x');
  struct Case {
    CivilTime Local;
    std::string_view Message;
    std::string Line;
  };
  const Case cases[] = {
      {At(2026, 12, 21, 23, 5, 9), "message", "2026/12/21 23:05:09 message\n"},
      {At(2027, 1, 2, 0, 0, 0), "ends in a newline\n", "2027/01/02 00:00:00 ends in a newline\n"},
      {At(987, 6, 7, 8, 9, 10), "", "0987/06/07 08:09:10 \n"},
      {At(2026, 3, 29, 2, 30, 60), "leap second", "2026/03/29 02:30:60 leap second\n"},
      {At(2026, 1, 1, 12, 0, 0), "two\n\n", "2026/01/01 12:00:00 two\n\n"},
      {At(2026, 1, 1, 12, 0, 0), "\n", "2026/01/01 12:00:00 \n"},
      {At(2026, 1, 1, 12, 0, 0), "newline\ninside", "2026/01/01 12:00:00 newline\ninside\n"},
      {At(0, 1, 1, 0, 0, 0), "year 0", "0000/01/01 00:00:00 year 0\n"},
      {At(-1, 12, 31, 23, 59, 59), "before year 0", "-1/12/31 23:59:59 before year 0\n"},
      {At(-12345, 1, 1, 0, 0, 0), "long ago", "-12345/01/01 00:00:00 long ago\n"},
      {At(10000, 1, 1, 0, 0, 0), "far", "10000/01/01 00:00:00 far\n"},
      {At(9999, 12, 31, 23, 59, 59), "last", "9999/12/31 23:59:59 last\n"},
      {At(2026, 1, 1, 0, 0, 0), longMessage, "2026/01/01 00:00:00 " + longMessage + "\n"},
      // The years at the ends of a 64-bit count.
      {At(INT64_MAX, 1, 1, 0, 0, 0), "x", "9223372036854775807/01/01 00:00:00 x\n"},
      {At(INT64_MIN, 1, 1, 0, 0, 0), "x", "-9223372036854775808/01/01 00:00:00 x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line.substr(0, 40));
    EXPECT_EQ(FormatLogLine(c.Local, c.Message), c.Line);
  }
}

TEST(FormatLogLine, JoinsOperandsWithSingleSpaces) {
  const CivilTime local = At(2026, 12, 21, 23, 5, 9);
  EXPECT_EQ(FormatLogLine(local, "Created new session with ID", std::string("abc")),
            "2026/12/21 23:05:09 Created new session with ID abc\n");
  EXPECT_EQ(FormatLogLine(
                local, "Get session data:", SessionData{{"website", std::string("example.com")}}),
            "2026/12/21 23:05:09 Get session data: map[website:example.com]\n");
  EXPECT_EQ(FormatLogLine(local, Error::New("unexpected EOF")),
            "2026/12/21 23:05:09 unexpected EOF\n");
  EXPECT_EQ(FormatLogLine(local, "a", "", "b"), "2026/12/21 23:05:09 a  b\n");
}

// Tells whether `line` is one log line: a timestamp, `message` and a
// newline.
::testing::AssertionResult IsLogLineOf(const std::string& line, const std::string& message) {
  constexpr std::size_t kTimestampSize = std::string_view("2026/12/21 23:05:09 ").size();
  if (line.size() < kTimestampSize ||
      !std::regex_match(line.substr(0, kTimestampSize), std::regex(kTimestamp))) {
    return ::testing::AssertionFailure() << "no timestamp first: " << line.substr(0, 40);
  }
  if (line.substr(kTimestampSize) != message + "\n") {
    return ::testing::AssertionFailure() << "another message, of " << line.size() << " bytes";
  }
  return ::testing::AssertionSuccess();
}

// A logger that writes into a pipe the test reads.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }

  // Logs `message` to the pipe while the 1 ms timer keeps interrupting,
  // then closes the write end and waits for `reader`; returns how many
  // times the timer went off.
  int LogInterrupted(const std::string& message, std::thread& reader) {
    int interruptions = 0;
    {
      const InterruptingTimer timer;
      Logger(fds_[1]).Info(message);
      interruptions = InterruptingTimer::Count();
    }
    ::close(fds_[1]);
    fds_[1] = -1;
    reader.join();
    return interruptions;
  }

  // Returns what the logger has written so far (at most one pipe buffer).
  std::string Written() {
    ::close(fds_[1]);
    fds_[1] = -1;
    return ReadAll(fds_[0]);
  }

  int fds_[2] = {-1, -1};
};

TEST_F(LoggerTest, InfoWritesEachLineAsFormatLogLineGivesIt) {
  Logger log(fds_[1]);
  log.Info("Created new session with ID", std::string("abc"));
  log.Info("Get session data:", SessionData{{"website", std::string("example.com")}});
  log.Info("alone\n");
  const std::regex expected(std::string(kTimestamp) + "Created new session with ID abc\n" +
                            kTimestamp + R"(Get session data: map\[website:example.com\]
)" + kTimestamp + "alone\n");
  const std::string written = Written();
  EXPECT_TRUE(std::regex_match(written, expected)) << written;
}

// Returns the system clock's seconds, as the logger reads them.
std::time_t ClockSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// Waits until the system clock's second turns, and returns the new second.
std::time_t NextSecond() {
  const std::time_t start = ClockSeconds();
  while (ClockSeconds() == start) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ClockSeconds();
}

// Returns the timestamp of a line logged in UTC at `seconds`, as the C
// library's gmtime and strftime give it.
std::string UTCTimestamp(std::time_t seconds) {
  std::tm utc{};
  if (::gmtime_r(&seconds, &utc) == nullptr) return "no UTC time";
  std::array<char, 32> stamp{};
  if (std::strftime(stamp.data(), stamp.size(), "%Y/%m/%d %H:%M:%S ", &utc) == 0) return "";
  return stamp.data();
}

// Lines logged within one second share its timestamp, and a line of a later
// second shows that second, not the timestamp of the line before it.
TEST(Logger, EachLineShowsTheSecondItIsLoggedIn) {
  const SavedVariable savedTZ("TZ");
  ::setenv("TZ", "UTC", 1);
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    std::time_t first = 0;
    std::time_t next = 0;
    bool onTime = false;
    {
      Logger log(fds[1]);
      first = NextSecond();
      log.Info("first");
      log.Info("same second");
      onTime = ClockSeconds() == first;
      next = NextSecond();
      log.Info("next second");
      onTime = onTime && ClockSeconds() == next;
    }
    ::close(fds[1]);
    const std::string written = ReadAll(fds[0]);
    ::close(fds[0]);
    if (!onTime) continue;  // a line went past the second it was meant for: again
    EXPECT_EQ(written, UTCTimestamp(first) + "first\n" + UTCTimestamp(first) + "same second\n" +
                           UTCTimestamp(next) + "next second\n");
    return;
  }
  FAIL() << "no two lines fell within one second in five tries";
}

TEST_F(LoggerTest, ALongLineArrivesWholeThroughInterruptedWrites) {
  // 1 MiB is sixteen pipe buffers: the write blocks until the slow reader
  // has taken most of it, and the timer interrupts it many times meanwhile.
  const std::string message(std::size_t{1} << 20, 'm');
  std::string received;
  std::thread reader = InterruptingTimer::Uninterrupted([this, &received] {
    std::array<char, 4096> chunk{};
    for (ssize_t got; (got = ::read(fds_[0], chunk.data(), chunk.size())) > 0;) {
      received.append(chunk.data(), static_cast<std::size_t>(got));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const int interruptions = LogInterrupted(message, reader);
  EXPECT_GT(interruptions, 0) << "the timer never interrupted the write";
  EXPECT_TRUE(IsLogLineOf(received, message));
}

// Fills the pipe whose write end is `fd`, made non-blocking; returns how
// many bytes it took.
std::size_t FillNonBlocking(int fd) {
  EXPECT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  std::size_t filled = 0;
  for (const std::string block(4096, 'f'); ::write(fd, block.data(), block.size()) > 0;) {
    filled += block.size();
  }
  EXPECT_EQ(errno, EAGAIN);
  return filled;
}

TEST_F(LoggerTest, AFullNonBlockingDescriptorIsWaitedOnAndTheLineArrivesWhole) {
  // The pipe's write end is non-blocking and full; its reader starts to
  // drain only after a pause, so the line's first write fails with EAGAIN,
  // and its later ones take part of it each (it is three pipe buffers).
  // The wait is interrupted by a signal every millisecond meanwhile.
  const std::size_t filled = FillNonBlocking(fds_[1]);
  std::string received;
  std::thread reader = InterruptingTimer::Uninterrupted([this, &received] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    received = ReadAll(fds_[0]);
  });
  const std::string message(std::size_t{3} << 16, 'm');
  const int interruptions = LogInterrupted(message, reader);
  EXPECT_GT(interruptions, 0) << "the timer never interrupted the wait";
  ASSERT_GE(received.size(), filled);
  EXPECT_EQ(received.find_first_not_of('f'), filled);
  EXPECT_TRUE(IsLogLineOf(received.substr(filled), message));
}

TEST(Logger, ReturnsWhenItsWritesFailForGood) {
  int readOnly[2];
  ASSERT_EQ(::pipe(readOnly), 0);
  struct Case {
    int Fd;
    std::string_view Why;
  };
  std::vector<Case> cases = {
      {-1, "no descriptor: EBADF"},
      {readOnly[0], "a pipe's read end: EBADF"},
  };
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) cases.push_back({full, "/dev/full: ENOSPC"});
#ifdef __linux__
  // A memory file sealed against writes refuses them with EPERM.
  const int sealed = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(sealed, 0);
  ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
  ASSERT_EQ(::write(sealed, "x", 1), -1);
  ASSERT_EQ(errno, EPERM);
  cases.push_back({sealed, "a sealed memory file: EPERM"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    Logger log(c.Fd);
    log.Info("lost");  // a loop that retried these would never return
    log.Info("lost", "again");
  }
  for (const Case& c : cases) ::close(c.Fd);
  ::close(readOnly[1]);
}

TEST(LoggerDeathTest, APipeWithoutReaderEndsTheProcessBySIGPIPE) {
  // The process may start with SIGPIPE at its default, ignored or blocked.
  const std::function<void()> starts[] = {
      [] {},
      [] { ::signal(SIGPIPE, SIG_IGN); },
      [] {
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        ::sigprocmask(SIG_BLOCK, &brokenPipe, nullptr);
      },
  };
  for (std::size_t i = 0; i < std::size(starts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EXIT(
        {
          starts[i]();
          int fds[2];
          if (::pipe(fds) != 0) std::_Exit(2);
          ::close(fds[0]);
          Logger(fds[1]).Info("reader gone");
          std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGPIPE), "");
  }
}

// The logger's system calls, through calls of the test's own that keep
// what the logger asked: each clock read, each poll's timeout and each
// sleep's pause.
class RecordingCalls : public LogCalls {
 public:
  std::vector<int> Timeouts;      // each poll's timeout
  std::vector<int> Answers;       // what each poll returns in turn; then 1
  short Revents = POLLOUT;        // what a poll that answers 1 reports
  std::vector<timespec> Pauses;   // each sleep's pause
  std::vector<clockid_t> Clocks;  // each clock read
  timespec Now{.tv_sec = 1798070400, .tv_nsec = 999'999'999};  // what a clock read gives

  int ReadClock(clockid_t clock, timespec* now) override {
    Clocks.push_back(clock);
    *now = Now;
    return 0;
  }

  int Poll(pollfd* fds, nfds_t count, int timeout) override {
    EXPECT_EQ(count, 1U);
    Timeouts.push_back(timeout);
    const std::size_t turn = Timeouts.size() - 1;
    const int answer = turn < Answers.size() ? Answers[turn] : 1;
    if (answer < 0) errno = -answer;
    fds[0].revents = answer > 0 ? Revents : short{0};
    return answer > 0 ? 1 : -1;
  }

  int Sleep(const timespec* pause, timespec* /*left*/) override {
    Pauses.push_back(*pause);
    return 0;
  }

  bool Await() { return AwaitWritable(1, *this); }
};

// A line keeps the last line's timestamp only where its second is the same
// one: a later second, and an earlier one after the clock was set back, get
// their own.
TEST(Logger, ALineOfAnotherSecondThanTheLastGetsItsOwnTimestamp) {
  const SavedVariable savedTZ("TZ");
  ::setenv("TZ", "UTC", 1);
  int fds[2] = {-1, -1};
  ASSERT_EQ(::pipe(fds), 0);
  const std::time_t seconds[] = {1798070400, 1798070400, 1798070460, 1798066800, 1798066800};
  std::string expected;
  {
    RecordingCalls calls;
    Logger log(fds[1], calls);
    for (const std::time_t second : seconds) {
      calls.Now = {.tv_sec = second, .tv_nsec = 0};
      log.Info("at", std::to_string(second));
      expected += UTCTimestamp(second) + "at " + std::to_string(second) + "\n";
    }
    EXPECT_EQ(calls.Clocks.size(), std::size(seconds)) << "one clock read a line";
  }
  ::close(fds[1]);
  EXPECT_EQ(ReadAll(fds[0]), expected);
  ::close(fds[0]);
}

TEST(SecondsSinceEpoch, ReadsTheRealTimeClockWholeOnceAndDropsTheFraction) {
  // CLOCK_REALTIME itself: a coarse clock (CLOCK_REALTIME_COARSE) lags by
  // up to a tick, and stamps a line made early in a second with the second
  // before. The fraction is dropped, not rounded.
  RecordingCalls calls;
  EXPECT_EQ(SecondsSinceEpoch(calls), 1798070400);
  EXPECT_EQ(calls.Clocks, (std::vector<clockid_t>{CLOCK_REALTIME}));
}

TEST(SecondsSinceEpoch, IsNeverBehindTheRealTimeClockReadJustBefore) {
  // Just after a second begins, where a coarse or lagging clock still gives
  // the second before: each of these reads comes after a CLOCK_REALTIME read
  // that had already reached the new second.
  timespec before{};
  do {
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &before), 0);
  } while (before.tv_nsec > 1'000'000);  // the first millisecond of a second
  for (int i = 0; i < 100; ++i) EXPECT_GE(SecondsSinceEpoch(), before.tv_sec);
}

TEST(AwaitWritableTest, WaitsWithoutATimeoutHoweverOftenASignalInterrupts) {
  // A finite timeout would give up on a reader slower than it, and a timer
  // that interrupts more often than the timeout would hide that: the
  // timeout itself is what must be none.
  RecordingCalls calls;
  calls.Answers = {-EINTR, -EINTR, 1};
  EXPECT_TRUE(calls.Await());
  EXPECT_EQ(calls.Timeouts, (std::vector<int>{-1, -1, -1}));
  EXPECT_TRUE(calls.Pauses.empty()) << "a writable descriptor is written at once";
}

TEST(AwaitWritableTest, AnErrorOfThePollItselfEndsTheWait) {
  RecordingCalls calls;
  calls.Answers = {-EINVAL};
  EXPECT_FALSE(calls.Await());
  EXPECT_EQ(calls.Timeouts.size(), 1U);
}

TEST(AwaitWritableTest, PausesWherePollCannotWatchTheDescriptor) {
  // poll answers POLLNVAL at once, every time: each try pauses, briefly,
  // rather than going straight back to a write that will be refused again.
  for (const short revents : {short{POLLNVAL}, short{POLLNVAL | POLLOUT}}) {
    SCOPED_TRACE(revents);
    RecordingCalls calls;
    calls.Revents = revents;
    EXPECT_TRUE(calls.Await());
    ASSERT_EQ(calls.Pauses.size(), 1U);
    const auto pause = std::chrono::seconds(calls.Pauses[0].tv_sec) +
                       std::chrono::nanoseconds(calls.Pauses[0].tv_nsec);
    EXPECT_GE(pause, std::chrono::milliseconds(1));
    EXPECT_LE(pause, std::chrono::milliseconds(100));
  }
  // A reader gone or an error is for the next write to tell: no pause.
  for (const short revents : {short{POLLHUP}, short{POLLERR}}) {
    RecordingCalls calls;
    calls.Revents = revents;
    EXPECT_TRUE(calls.Await());
    EXPECT_TRUE(calls.Pauses.empty()) << revents;
  }
}

TEST(LoggerDeathTest, FatalWritesTheErrorTextAndExitsWithOne) {
  EXPECT_EXIT(Logger().Fatal(Error::New("unexpected EOF")), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} unexpected EOF\n$");
}

}  // namespace
}  // namespace demo
