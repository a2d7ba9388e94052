#include "platform/text.h"

#include <array>
#include <charconv>
#include <type_traits>

namespace demo {
namespace {

// Appends `number` in its shortest decimal form.
template <class Number>
void AppendNumber(std::string& out, Number number) {
  std::array<char, 32> digits{};  // enough for any 64-bit integer or double
  const auto written = std::to_chars(digits.begin(), digits.end(), number);
  out.append(digits.data(), written.ptr);
}

// Appends `value` if it holds a `T`, returning whether it did.
template <class T>
bool AppendIf(std::string& out, const std::any& value) {
  const T* held = std::any_cast<T>(&value);
  if (held == nullptr) return false;
  if constexpr (std::is_same_v<T, const char*>) {
    if (*held != nullptr) out.append(*held);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(*held ? "true" : "false");
  } else if constexpr (std::is_arithmetic_v<T>) {
    AppendNumber(out, *held);
  } else {
    AppendText(out, *held);
  }
  return true;
}

}  // namespace

void AppendText(std::string& out, std::string_view text) { out.append(text); }

void AppendText(std::string& out, const Error& error) { out.append(error.Text()); }

void AppendText(std::string& out, const SessionData& data) {
  out.append("map[");
  bool first = true;
  for (const auto& [key, value] : *data) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(key).push_back(':');
    AppendValueText(out, value);
  }
  out.push_back(']');
}

void AppendValueText(std::string& out, const std::any& value) {
  const bool known = AppendIf<std::string>(out, value) || AppendIf<std::string_view>(out, value) ||
                     AppendIf<const char*>(out, value) || AppendIf<bool>(out, value) ||
                     AppendIf<int>(out, value) || AppendIf<long>(out, value) ||
                     AppendIf<long long>(out, value) || AppendIf<unsigned>(out, value) ||
                     AppendIf<unsigned long>(out, value) ||
                     AppendIf<unsigned long long>(out, value) || AppendIf<double>(out, value) ||
                     AppendIf<float>(out, value) || AppendIf<SessionData>(out, value) ||
                     AppendIf<Error>(out, value);
  if (!known) out.push_back('?');
}

}  // namespace demo
