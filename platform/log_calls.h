// The system calls through which the logger reads the clock and waits on a
// full non-blocking descriptor, apart from the log's public header: only
// the logger and its test include it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <ctime>

namespace demo {

// The system calls that the logger makes; a test derives its own to see
// what the logger asks for.
class LogCalls {
 public:
  LogCalls() = default;
  LogCalls(const LogCalls&) = delete;
  LogCalls& operator=(const LogCalls&) = delete;
  virtual ~LogCalls() = default;

  virtual int ReadClock(clockid_t clock, timespec* now) { return ::clock_gettime(clock, now); }
  virtual int Poll(pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); }
  virtual int Sleep(const timespec* pause, timespec* left) { return ::nanosleep(pause, left); }
};

// Returns the system clock's time, CLOCK_REALTIME read whole (never a
// coarse clock, which may lag into the second before): seconds since
// 1970-01-01 00:00:00 UTC.
[[nodiscard]] std::int64_t SecondsSinceEpoch(LogCalls& calls);

// How long the wait pauses where poll cannot watch the descriptor.
inline constexpr timespec kUnwatchablePause{.tv_sec = 0, .tv_nsec = 10'000'000};  // 10 ms

// Waits until `fd` can take more, however long that takes, or until poll
// reports a condition that the next write will tell (a reader gone, an
// error); returns false where it cannot wait. Where poll answers at once
// that it cannot watch the descriptor (POLLNVAL: macOS's poll does not
// support devices, so a full non-blocking terminal answers so every
// time), it pauses for kUnwatchablePause instead, so that the writer's
// tries do not spin on the processor.
bool AwaitWritable(int fd, LogCalls& calls);

}  // namespace demo
