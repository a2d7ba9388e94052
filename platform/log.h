// The log: timestamped lines on standard error, each written in one piece.
//
// A line is the local date and time, a space, the message and a newline
// ("2026/12/21 23:05:09 message\n"); there is no prefix, level or fraction of
// a second. An informational message is its operands' default text forms
// separated by single spaces; a fatal one is an error's text, after which the
// process exits with status 1.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/text.h"
#include "platform/time/civil.h"
#include "platform/time/local_time.h"

namespace demo {

// A line's room for its timestamp and a message of the usual length; a
// longer message makes the line grow.
inline constexpr std::size_t kLogLineCapacity = 128;

// Appends the timestamp that starts a log line, "YYYY/MM/DD hh:mm:ss ", for
// the local time `local`. A year outside 0 to 9999 has no four-digit form and
// is written with the digits it needs, after a "-" before year 0.
void AppendTimestamp(std::string& line, const CivilTime& local);

// Returns the system clock's time: seconds since 1970-01-01 00:00:00 UTC.
[[nodiscard]] std::int64_t SecondsSinceEpoch();

// Ends `line` with a newline unless it already ends with one. A line starts
// with a timestamp that ends in a space, so this asks about the message.
inline void EndLogLine(std::string& line) {
  if (!line.ends_with('\n')) line.push_back('\n');
}

// Appends the message of a log line, the operands' default text forms
// separated by single spaces, and ends the line.
template <class... Operands>
void AppendLogMessage(std::string& line, const Operands&... operands) {
  bool first = true;
  const auto append = [&line, &first](const auto& operand) {
    if (!first) line.push_back(' ');
    first = false;
    AppendText(line, operand);
  };
  (append(operands), ...);
  EndLogLine(line);
}

// Returns the log line whose message is the operands' default text forms,
// separated by single spaces, logged at `local`. The logger writes exactly
// what this returns.
template <class... Operands>
[[nodiscard]] std::string FormatLogLine(const CivilTime& local, const Operands&... operands) {
  std::string line;
  line.reserve(kLogLineCapacity);
  AppendTimestamp(line, local);
  AppendLogMessage(line, operands...);
  return line;
}

class LogCalls;  // platform/log_calls.h

class Logger {
 public:
  // Makes a logger that writes to `fd`. Its timestamps follow the TZ rule of
  // platform/time/local_time.h; the zone is read once, here.
  explicit Logger(int fd = STDERR_FILENO);
  // Makes a logger that reads the clock and waits on a full descriptor
  // through `calls`, a test's own, which must outlive it.
  Logger(int fd, LogCalls& calls);

  // Logs the operands' default text forms, separated by single spaces.
  template <class... Operands>
  void Info(const Operands&... operands) {
    StartLine();
    AppendLogMessage(line_, operands...);
    Write(line_);
  }

  // Logs the error's text and ends the process with exit status 1.
  [[noreturn]] void Fatal(const Error& error);

 private:
  // Leaves in line_ the timestamp of now, in the logger's zone, and nothing
  // else. A second's timestamp depends on that second alone, so the lines
  // of one second share one: the last line's is kept where it still holds.
  void StartLine();

  // Writes `line` with one write(2). Where a non-blocking descriptor is
  // full, this waits until it can take more and writes the rest. A failed
  // write is ignored: the rest of the line is lost and the caller goes on.
  // The one exception is a pipe whose reader has gone, which ends the
  // process by SIGPIPE, even when the process started with SIGPIPE ignored
  // or blocked.
  void Write(std::string_view line) const;

  // Returns the calls that the logger makes: a test's own, or else `system`.
  [[nodiscard]] LogCalls& Calls(LogCalls& system) const {
    return calls_ != nullptr ? *calls_ : system;
  }

  int fd_;
  LogCalls* calls_ = nullptr;  // a test's own, or nullptr for the system's
  TimeZone zone_;
  // Each line is made here in turn, so that a run of lines of the usual
  // length allocates once. It starts with the timestamp of stampedSecond_,
  // stampSize_ characters, once a line has been made.
  std::string line_;
  std::optional<std::int64_t> stampedSecond_;
  std::size_t stampSize_ = 0;
};

}  // namespace demo
