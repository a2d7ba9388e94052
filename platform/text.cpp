#include "platform/text.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace demo {
namespace {

// Appends the integer `number` in decimal.
template <class Integer>
void AppendInteger(std::string& out, Integer number) {
  std::array<char, 24> digits{};  // enough for any 64-bit integer
  out.append(digits.data(), std::to_chars(digits.begin(), digits.end(), number).ptr);
}

// Appends `number` with the fewest significant digits that read back as the
// same number ("0.1", "1e+21", "inf"). This uses the C library's printf and
// strtod, which a static session-demo holds anyway, rather than
// std::to_chars, whose tables for floating point would add a seventh to it.
template <class Floating>
void AppendFloating(std::string& out, Floating number) {
  std::array<char, 32> text{};
  for (int precision = 1; precision <= std::numeric_limits<Floating>::max_digits10; ++precision) {
    std::snprintf(text.data(), text.size(), "%.*g", precision, static_cast<double>(number));
    if (static_cast<Floating>(std::strtod(text.data(), nullptr)) == number) break;
  }
  out.append(text.data());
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
  } else if constexpr (std::is_floating_point_v<T>) {
    AppendFloating(out, *held);
  } else if constexpr (std::is_integral_v<T>) {
    AppendInteger(out, *held);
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
