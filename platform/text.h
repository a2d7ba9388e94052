// The default text form of the values that the log shows: texts as they are,
// an error as its text, and a session data table as "map[" key ":" value ...
// "]", entries in the table's own order, separated by single spaces. A table
// met again inside itself (it holds itself, directly or through other tables)
// is written there as "map[...]".
#pragma once

#include <any>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/session_data.h"

namespace demo {

// Append the default text form of their operand to `out`.
void AppendText(std::string& out, std::string_view text);
void AppendText(std::string& out, const Error& error);
void AppendText(std::string& out, const SessionData& data);

// Appends the default text form of a table value: texts (std::string,
// std::string_view, const char*) as they are; bool as "true" or "false";
// integers (int, long, long long and their unsigned kinds) in decimal;
// double and float in their shortest form: the fewest significant digits that
// read back as the same number, in fixed notation unless exponent notation is
// shorter ("10", "0.30000000000000004", "1e+21", "1e-05", "inf", "nan"); a
// nested table or an error as above; anything else as "?", its type unknown.
void AppendValueText(std::string& out, const std::any& value);

// Returns the default text form of `value`.
template <class T>
[[nodiscard]] std::string ToText(const T& value) {
  std::string out;
  AppendText(out, value);
  return out;
}

}  // namespace demo
