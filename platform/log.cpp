#include "platform/log.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/local_time.h"

namespace demo {
namespace {

// Appends `value` with at least `width` digits, zero-filled.
void AppendPadded(std::string& out, int value, int width) {
  std::array<char, 16> digits{};
  const auto written = std::to_chars(digits.begin(), digits.end(), value);
  const auto count = written.ptr - digits.data();
  if (value >= 0 && count < width) out.append(static_cast<std::size_t>(width - count), '0');
  out.append(digits.data(), written.ptr);
}

}  // namespace

std::string FormatLogLine(const std::tm& local, std::string_view message) {
  std::string line;
  line.reserve(sizeof "YYYY/MM/DD hh:mm:ss " + message.size());
  AppendPadded(line, local.tm_year + 1900, 4);
  line.push_back('/');
  AppendPadded(line, local.tm_mon + 1, 2);
  line.push_back('/');
  AppendPadded(line, local.tm_mday, 2);
  line.push_back(' ');
  AppendPadded(line, local.tm_hour, 2);
  line.push_back(':');
  AppendPadded(line, local.tm_min, 2);
  line.push_back(':');
  AppendPadded(line, local.tm_sec, 2);
  line.push_back(' ');
  line.append(message);
  if (!message.ends_with('\n')) line.push_back('\n');
  return line;
}

Logger::Logger(int fd) : fd_(fd) { UseTimeZoneFromEnvironment(); }

void Logger::Fatal(const Error& error) const {
  Write(error.Text());
  std::exit(1);
}

void Logger::Write(std::string_view message) const {
  const std::string line = FormatLogLine(LocalTime(std::time(nullptr)), message);
  // One write(2) puts the whole line out; the loop only goes on when the
  // system takes part of it or a signal interrupts it.
  std::string_view left = line;
  while (!left.empty()) {
    const ssize_t written = ::write(fd_, left.data(), left.size());
    if (written > 0) {
      left.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace demo
