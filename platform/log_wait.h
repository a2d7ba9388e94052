// The logger's wait on a full non-blocking descriptor, apart from the log's
// public header: only the logger and its test include it.
#pragma once

#include <poll.h>

#include <ctime>

namespace demo {

// The system calls through which the logger waits; a test derives its own
// to see what the wait asks for.
class WaitCalls {
 public:
  WaitCalls() = default;
  WaitCalls(const WaitCalls&) = delete;
  WaitCalls& operator=(const WaitCalls&) = delete;
  virtual ~WaitCalls() = default;

  virtual int Poll(pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); }
  virtual int Sleep(const timespec* pause, timespec* left) { return ::nanosleep(pause, left); }
};

// How long the wait pauses where poll cannot watch the descriptor.
inline constexpr timespec kUnwatchablePause{.tv_sec = 0, .tv_nsec = 10'000'000};  // 10 ms

// Waits until `fd` can take more, however long that takes, or until poll
// reports a condition that the next write will tell (a reader gone, an
// error); returns false where it cannot wait. Where poll answers at once
// that it cannot watch the descriptor (POLLNVAL: macOS's poll does not
// support devices, so a full non-blocking terminal answers so every
// time), it pauses for kUnwatchablePause instead, so that the writer's
// tries do not spin on the processor.
bool AwaitWritable(int fd, WaitCalls& calls);

}  // namespace demo
