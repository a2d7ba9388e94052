#include "platform/log.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>

namespace demo {
namespace {

// Writes `value`, which has at most `width` digits, zero-filled to `width`.
void PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + (value % 10));
    value /= 10;
  }
}

// Ends the process by SIGPIPE, as a write to a pipe without reader does by
// default. A process may start with SIGPIPE ignored or blocked (both survive
// exec), and then the write only fails with EPIPE; this puts the default back
// and delivers the signal. A SIGPIPE already pending arrives at the unblock.
void EndByBrokenPipe() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  (void)::sigaction(SIGPIPE, &byDefault, nullptr);
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  (void)::sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
  (void)std::raise(SIGPIPE);
}

}  // namespace

void AppendTimestamp(std::string& line, const std::tm& local) {
  // tm_year counts from 1900; a wide type keeps INT_MAX from overflowing.
  const long long year = local.tm_year + 1900LL;
  if (year < 0 || year > 9999) {  // no four-digit form: the year as it is
    std::array<char, 24> digits{};
    char* const first = digits.data();
    line.append(first, std::to_chars(first, first + digits.size(), year).ptr);
  } else {
    std::array<char, 4> digits{};
    PutDigits(digits.data(), static_cast<int>(year), 4);
    line.append(digits.data(), digits.size());
  }
  std::array<char, 16> rest = {'/', 0, 0, '/', 0, 0, ' ', 0, 0, ':', 0, 0, ':', 0, 0, ' '};
  PutDigits(&rest[1], local.tm_mon + 1, 2);
  PutDigits(&rest[4], local.tm_mday, 2);
  PutDigits(&rest[7], local.tm_hour, 2);
  PutDigits(&rest[10], local.tm_min, 2);
  PutDigits(&rest[13], local.tm_sec, 2);
  line.append(rest.data(), rest.size());
}

// A line starts with a timestamp that ends in a space, so this asks about the
// message.
void EndLogLine(std::string& line) {
  if (!line.ends_with('\n')) line.push_back('\n');
}

Logger::Logger(int fd) : fd_(fd), zone_(UseTimeZoneFromEnvironment()) {}

void Logger::Fatal(const Error& error) const {
  Write(FormatLogLine(Now(), error));
  std::exit(1);
}

std::tm Logger::Now() const { return zone_.LocalTime(std::time(nullptr)); }

void Logger::Write(std::string_view line) const {
  // One write(2) puts the whole line out; the loop only goes on when the
  // system takes part of it or a signal interrupts it.
  while (!line.empty()) {
    const ssize_t written = ::write(fd_, line.data(), line.size());
    if (written > 0) {
      line.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EPIPE) {
      EndByBrokenPipe();
      return;
    } else if (written == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace demo
