// The log: timestamped lines on standard error, each written in one piece.
//
// A line is the local date and time, a space, the message and a newline
// ("2026/12/21 23:05:09 message\n"); there is no prefix, level or fraction of
// a second. An informational message is its operands' default text forms
// separated by single spaces; a fatal one is an error's text, after which the
// process exits with status 1.
#pragma once

#include <unistd.h>

#include <ctime>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/text.h"

namespace demo {

// Appends the timestamp that starts a log line, "YYYY/MM/DD hh:mm:ss ", for
// the local time `local`.
void AppendTimestamp(std::string& line, const std::tm& local);

// Returns the log line for `message` logged at `local`. The newline is added
// unless the message already ends with one.
[[nodiscard]] std::string FormatLogLine(const std::tm& local, std::string_view message);

class Logger {
 public:
  // Makes a logger that writes to `fd`. Its timestamps follow the TZ rule of
  // platform/local_time.h, which this applies to the whole process.
  explicit Logger(int fd = STDERR_FILENO);

  // Logs the operands' default text forms, separated by single spaces.
  template <class... Operands>
  void Info(const Operands&... operands) const {
    std::string line = StartLine();
    bool first = true;
    const auto append = [&line, &first](const auto& operand) {
      if (!first) line.push_back(' ');
      first = false;
      AppendText(line, operand);
    };
    (append(operands), ...);
    EndLine(line);
  }

  // Logs the error's text and ends the process with exit status 1.
  [[noreturn]] void Fatal(const Error& error) const;

 private:
  // Returns a new line holding the timestamp for now.
  [[nodiscard]] static std::string StartLine();

  // Ends `line` as FormatLogLine does and writes it with one write(2). A
  // failed write is ignored: the line is lost and the caller goes on. A pipe
  // whose reader has gone raises SIGPIPE, which ends the process unless it
  // is ignored.
  void EndLine(std::string& line) const;

  int fd_;
};

}  // namespace demo
