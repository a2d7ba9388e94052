#include "platform/log.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/local_time.h"

namespace demo {
namespace {

// A line's room for its timestamp and a message of the usual length.
constexpr std::size_t kLineCapacity = 128;

// Writes `value`, which has at most `width` digits, zero-filled to `width`.
void PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + (value % 10));
    value /= 10;
  }
}

// Ends `line` with a newline unless it already has one. A line starts with a
// timestamp that ends in a space, so this asks about the message.
void EndWithNewline(std::string& line) {
  if (!line.ends_with('\n')) line.push_back('\n');
}

}  // namespace

void AppendTimestamp(std::string& line, const std::tm& local) {
  const int year = local.tm_year + 1900;
  if (year < 0 || year > 9999) {  // no four-digit form: the year as it is
    std::array<char, 16> digits{};
    line.append(digits.data(), std::to_chars(digits.begin(), digits.end(), year).ptr);
  } else {
    std::array<char, 4> digits{};
    PutDigits(digits.data(), year, 4);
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

std::string FormatLogLine(const std::tm& local, std::string_view message) {
  std::string line;
  line.reserve(kLineCapacity + message.size());
  AppendTimestamp(line, local);
  line.append(message);
  EndWithNewline(line);
  return line;
}

Logger::Logger(int fd) : fd_(fd) { UseTimeZoneFromEnvironment(); }

void Logger::Fatal(const Error& error) const {
  std::string line = StartLine();
  line.append(error.Text());
  EndLine(line);
  std::exit(1);
}

std::string Logger::StartLine() {
  std::string line;
  line.reserve(kLineCapacity);
  AppendTimestamp(line, LocalTime(std::time(nullptr)));
  return line;
}

void Logger::EndLine(std::string& line) const {
  EndWithNewline(line);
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
