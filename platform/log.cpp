#include "platform/log.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/log_calls.h"

namespace demo {
namespace {

// Writes `value`, which has at most `width` digits, zero-filled to `width`.
// Every field of a timestamp is at least 0, and unsigned division by ten
// needs no correction for a sign.
void PutDigits(char* out, int value, int width) {
  auto digits = static_cast<unsigned>(value);
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + (digits % 10));
    digits /= 10;
  }
}

// Ends the process by SIGPIPE, as a write to a pipe without reader does by
// default. A process may start with SIGPIPE ignored or blocked (both survive
// exec), and then the write only fails with EPIPE; this puts the default back
// and delivers the signal. A SIGPIPE already pending arrives at the unblock.
void EndByBrokenPipe() {
  struct sigaction byDefault{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  (void)::sigaction(SIGPIPE, &byDefault, nullptr);
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  (void)::sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
  (void)std::raise(SIGPIPE);
}

// Returns whether a write that failed with `error` may go on once the
// descriptor can take more: a non-blocking descriptor that is full.
bool IsFull(int error) {
#if EAGAIN != EWOULDBLOCK
  if (error == EWOULDBLOCK) return true;
#endif
  return error == EAGAIN;
}

}  // namespace

bool AwaitWritable(int fd, LogCalls& calls) {
  pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
  for (;;) {
    // No timeout: a slow reader is waited for, and a signal only restarts
    // the wait.
    if (calls.Poll(&writable, 1, -1) > 0) {
      if ((writable.revents & POLLNVAL) != 0) (void)calls.Sleep(&kUnwatchablePause, nullptr);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

void AppendTimestamp(std::string& line, const CivilTime& local) {
  // "YYYY/MM/DD hh:mm:ss ", with the digits put in below.
  std::array<char, 20> stamp{};
  std::memcpy(stamp.data(), "0000/00/00 00:00:00 ", stamp.size());
  PutDigits(&stamp[5], local.Month, 2);
  PutDigits(&stamp[8], local.Day, 2);
  PutDigits(&stamp[11], local.Hour, 2);
  PutDigits(&stamp[14], local.Minute, 2);
  PutDigits(&stamp[17], local.Second, 2);
  const std::int64_t year = local.Year;
  if (year >= 0 && year <= 9999) {
    PutDigits(stamp.data(), static_cast<int>(year), 4);
    line.append(stamp.data(), stamp.size());
    return;
  }
  // No four-digit form: the year as it is, then the rest.
  std::array<char, 24> digits{};
  char* const first = digits.data();
  line.append(first, std::to_chars(first, first + digits.size(), year).ptr);
  line.append(stamp.data() + 4, stamp.size() - 4);
}

std::int64_t SecondsSinceEpoch(LogCalls& calls) {
  timespec now{};
  // A 32-bit tv_sec would run out in January 2038 (a 32-bit Linux target
  // is built with _TIME_BITS=64 for that).
  static_assert(sizeof(now.tv_sec) >= sizeof(std::int64_t), "the clock needs 64-bit seconds");
  (void)calls.ReadClock(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::int64_t SecondsSinceEpoch() {
  LogCalls system;
  return SecondsSinceEpoch(system);
}

Logger::Logger(int fd) : fd_(fd), zone_(LoadTimeZoneFromEnvironment()) {
  line_.reserve(kLogLineCapacity);
}

Logger::Logger(int fd, LogCalls& calls) : Logger(fd) { calls_ = &calls; }

void Logger::StartLine() {
  LogCalls system;
  const std::int64_t now = SecondsSinceEpoch(Calls(system));
  if (stampedSecond_ == now) {
    line_.resize(stampSize_);
    return;
  }
  line_.clear();
  AppendTimestamp(line_, zone_.LocalTime(now));
  stampedSecond_ = now;
  stampSize_ = line_.size();
}

void Logger::Fatal(const Error& error) {
  Info(error);
  std::exit(1);
}

void Logger::Write(std::string_view line) const {
  // One write(2) puts the whole line out. The loop goes on only where the
  // system takes part of it, a signal interrupts it, or a non-blocking
  // descriptor is full, so that a line is never torn by a condition that
  // passes; any other failure loses the rest of the line.
  while (!line.empty()) {
    const ssize_t written = ::write(fd_, line.data(), line.size());
    if (written > 0) {
      line.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) return;
    if (errno == EINTR) continue;
    if (IsFull(errno)) {
      LogCalls system;
      if (AwaitWritable(fd_, Calls(system))) continue;
    }
    if (errno == EPIPE) EndByBrokenPipe();
    return;
  }
}

}  // namespace demo
