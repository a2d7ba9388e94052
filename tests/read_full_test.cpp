/*
 * Checks that ReadFull fills a 26-byte buffer from a descriptor, whatever pieces the bytes come
 * in, and that it reports an early end or a failed read as the right error. The fixture's pipe
 * carries bytes that count up from 0, so a lost, repeated or misplaced byte shows as a wrong value
 * at its index. Where bytes must arrive during the read, a second thread writes them while the
 * test's own thread is in ReadFull. The last two tests need no fixture: they check failing
 * descriptors and the text that SystemError builds.
 */
#include "platform/read_full.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <expected>
#include <string>
#include <thread>
#include <vector>

#include "tests/interrupting_timer.h"

namespace demo {
namespace {

using testing::InterruptingTimer;

// A pipe that the test writes and ReadFull reads.
class ReadFullTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    CloseWriter();
    ::close(fds_[0]);
  }

  [[nodiscard]] int Reader() const { return fds_[0]; }

  // Bytes count up from `first`, so a later call continues the sequence: Write(10) and then
  // Write(16, 10) put 0 to 25 in the pipe. A failed ASSERT here returns from this helper only, not
  // from the test that called it.
  void Write(std::size_t count, unsigned char first = 0) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    ASSERT_EQ(::write(fds_[1], bytes.data(), count), static_cast<ssize_t>(count));
  }

  void CloseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // The -1 lets TearDown call this again after a test has closed the end itself, without closing
    // a number that may since belong to another descriptor.
    fds_[1] = -1;
  }

  static void ExpectCounting(const std::array<std::byte, 26>& buf) {
    for (std::size_t i = 0; i < buf.size(); ++i) {
      EXPECT_EQ(buf[i], static_cast<std::byte>(i)) << "byte " << i;
    }
  }

  // Starts as zeros, so a byte after the first that is never filled fails ExpectCounting.
  std::array<std::byte, 26> buf_{};

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(ReadFullTest, FillsTheBufferFromASourceThatDeliversInPieces) {
  std::thread writer([this] {
    for (unsigned char next = 0; next < 26; next += 5) {
      // `next` goes 0, 5, ... 25: five writes of 5 bytes, then one of 26 - 25 = 1.
      Write(std::min<std::size_t>(5, 26 - next), next);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto filled = ReadFull(Reader(), "pipe", buf_);
  // Joined before any ASSERT, which returns from the test on failure: destroying a thread that is
  // still joinable ends the whole program.
  writer.join();
  ASSERT_TRUE(filled.has_value()) << filled.error().Text();
  ExpectCounting(buf_);
}

TEST_F(ReadFullTest, ReadsNoMoreThanTheBufferHolds) {
  // 10 bytes, then 30 more: the second read asks for the 16 that are
  // missing, and the other 14 stay in the pipe.
  Write(10);
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Write(30, 10);
  });
  const auto filled = ReadFull(Reader(), "pipe", buf_);
  writer.join();
  ASSERT_TRUE(filled.has_value()) << filled.error().Text();
  ExpectCounting(buf_);
  // With the write end still open, a read of an empty pipe would wait forever; non-blocking, it
  // fails at once if ReadFull took too much.
  ASSERT_EQ(::fcntl(Reader(), F_SETFL, ::fcntl(Reader(), F_GETFL) | O_NONBLOCK), 0);
  std::array<std::byte, 64> rest{};
  ASSERT_EQ(::read(Reader(), rest.data(), rest.size()), 14);
  EXPECT_EQ(rest[0], std::byte{26});
  EXPECT_EQ(rest[13], std::byte{39});
}

TEST_F(ReadFullTest, GoesOnThroughReadsThatASignalInterrupts) {
  // The pipe is empty when the read starts; the bytes come in two pieces
  // while the timer interrupts the reads that wait for them.
  std::thread writer = InterruptingTimer::Uninterrupted([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Write(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Write(16, 10);
  });
  std::expected<void, Error> filled;
  int interruptions = 0;
  {
    const InterruptingTimer timer;
    filled = ReadFull(Reader(), "pipe", buf_);
    // Taken inside the block, while the timer still exists; `filled` is declared outside so that
    // it can be checked afterwards.
    interruptions = InterruptingTimer::Count();
  }
  writer.join();
  ASSERT_TRUE(filled.has_value()) << filled.error().Text();
  // Without an interruption the test would pass and prove nothing.
  EXPECT_GT(interruptions, 0) << "the timer never interrupted the read";
  ExpectCounting(buf_);
}

TEST_F(ReadFullTest, ASourceThatEndsAtOnceGivesEOF) {
  // Once the only write end is closed, a read of the empty pipe returns 0, which means the end.
  CloseWriter();
  const auto filled = ReadFull(Reader(), "pipe", buf_);
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(filled.error(), ErrEOF);
  EXPECT_EQ(filled.error().Text(), "EOF");
}

TEST_F(ReadFullTest, ASourceThatEndsPartWayGivesUnexpectedEOF) {
  Write(10);
  CloseWriter();
  const auto filled = ReadFull(Reader(), "pipe", buf_);
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(filled.error(), ErrUnexpectedEOF);
  EXPECT_EQ(filled.error().Text(), "unexpected EOF");
}

TEST_F(ReadFullTest, RepeatsReadsThatWouldBlock) {
  ASSERT_EQ(::fcntl(Reader(), F_SETFL, ::fcntl(Reader(), F_GETFL) | O_NONBLOCK), 0);
  Write(10);
  // The first read takes the 10 bytes; the next ones find the pipe empty
  // (EAGAIN) until the rest arrives.
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Write(16, 10);
  });
  const auto filled = ReadFull(Reader(), "pipe", buf_);
  writer.join();
  ASSERT_TRUE(filled.has_value()) << filled.error().Text();
  ExpectCounting(buf_);
}

TEST(ReadFull, AFailingReadGivesTheSystemErrorWithTheSourceNameAndStops) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int directory = ::open(".", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  struct Case {
    int Fd;
    int Errno;
    std::string_view Why;
  };
  std::vector<Case> cases = {
      {-1, EBADF, "no descriptor"},
      {fds[1], EBADF, "a pipe's write end"},
      {directory, EISDIR, "a directory"},
  };
#ifdef __linux__
  // A process's stat file, read after the process has been reaped.
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the output buffers that the child copied from the test
  // process.
  if (child == 0) ::_exit(0);
  // Opened before the waitpid below: until it is reaped, an exited child keeps its /proc entry,
  // and afterwards this open would fail.
  const int stat = ::open(("/proc/" + std::to_string(child) + "/stat").c_str(), O_RDONLY);
  ASSERT_GE(stat, 0);
  ::waitpid(child, nullptr, 0);
  cases.push_back({stat, ESRCH, "a reaped process's /proc file"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    std::array<std::byte, 26> buf{};
    const auto filled = ReadFull(c.Fd, "/dev/urandom", buf);  // a loop here would never end
    ASSERT_FALSE(filled.has_value());
    EXPECT_EQ(filled.error().Text(), "read /dev/urandom: " + std::string(std::strerror(c.Errno)));
  }
  // This closes fds[1] too, leaving only the read end; for the case of -1, close merely fails.
  for (const Case& c : cases) ::close(c.Fd);
  ::close(fds[0]);
}

TEST(SystemError, NamesTheOperationThePathAndTheReason) {
  EXPECT_EQ(SystemError("open", "/dev/urandom", ENOENT).Text(),
            "open /dev/urandom: No such file or directory");
  EXPECT_EQ(SystemError("read", "/dev/urandom", EACCES).Text(),
            "read /dev/urandom: Permission denied");
  // A number the system has no text for still says what it is.
  const Error unknown = SystemError("read", "x", 99999);
  // The start and the number are checked apart, since systems differ in what they put between
  // them.
  EXPECT_TRUE(unknown.Text().starts_with("read x: Unknown error")) << unknown.Text();
  EXPECT_NE(unknown.Text().find("99999"), std::string_view::npos) << unknown.Text();
}

}  // namespace
}  // namespace demo
