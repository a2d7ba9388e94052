#include "platform/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <type_traits>

namespace demo {
namespace {

// Written for a table met again inside itself, where writing it out in full
// would never end.
constexpr char kRepeatedTable[] = "map[...]";

// The tables whose text is being written, innermost first. A table that
// holds itself, directly or through others, is met again among them.
struct Enclosing {
  const SessionData::Table* Table;
  const Enclosing* Outer;
};

bool IsAmong(const SessionData::Table* table, const Enclosing* tables) {
  for (; tables != nullptr; tables = tables->Outer) {
    if (tables->Table == table) return true;
  }
  return false;
}

void AppendTable(std::string& out, const SessionData& data, const Enclosing* outer);

// Appends the integer `number` in decimal.
template <class Integer>
void AppendInteger(std::string& out, Integer number) {
  std::array<char, 24> digits{};  // enough for any 64-bit integer
  char* const first = digits.data();
  out.append(first, std::to_chars(first, first + digits.size(), number).ptr);
}

// Returns whether `text` reads back as `number`.
template <class Floating>
bool ReadsBackAs(const char* text, Floating number) {
  if constexpr (std::is_same_v<Floating, float>) {
    return std::strtof(text, nullptr) == number;
  } else {
    return std::strtod(text, nullptr) == number;
  }
}

// Appends `number` in its shortest form: the fewest significant digits that
// read back as the same number, in fixed notation ("10", "0.001") unless
// exponent notation is shorter ("1e+21", "1e-05"); a tie goes to fixed
// notation. This is std::to_chars's shortest form, made with the C library's
// printf and strtod, which a static session-demo holds anyway, rather than
// std::to_chars, whose tables for floating point would add a seventh to it.
template <class Floating>
void AppendFloating(std::string& out, Floating number) {
  if (std::isnan(number)) {
    out.append(std::signbit(number) ? "-nan" : "nan");
    return;
  }
  if (std::isinf(number)) {
    out.append(number < 0 ? "-inf" : "inf");
    return;
  }
  const auto value = static_cast<double>(number);
  std::array<char, 32> exponent{};  // at most "-d.dddddddddddddddde-308"
  int digits = 1;
  for (;; ++digits) {
    std::snprintf(exponent.data(), exponent.size(), "%.*e", digits - 1, value);
    if (digits == std::numeric_limits<Floating>::max_digits10) break;
    if (ReadsBackAs(exponent.data(), number)) break;
  }
  const std::string_view exponentForm = exponent.data();
  // The same digits in fixed notation: "ddd.ddd", or "0.000ddd" below 1.
  const int power = std::atoi(exponent.data() + exponentForm.find('e') + 1);
  const int decimals = std::max(0, digits - 1 - power);
  const std::size_t fixedSize = (std::signbit(number) ? 1U : 0U) +
                                static_cast<std::size_t>(std::max(power, 0) + 1) +
                                (decimals > 0 ? 1U + static_cast<std::size_t>(decimals) : 0U);
  if (fixedSize > exponentForm.size()) {
    out.append(exponentForm);
    return;
  }
  std::array<char, 32> fixed{};
  std::snprintf(fixed.data(), fixed.size(), "%.*f", decimals, value);
  out.append(fixed.data());
}

// Appends `value` if it holds a `T`, returning whether it did.
template <class T>
bool AppendIf(std::string& out, const std::any& value, const Enclosing* outer) {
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
  } else if constexpr (std::is_same_v<T, SessionData>) {
    AppendTable(out, *held, outer);
  } else {
    AppendText(out, *held);
  }
  return true;
}

void AppendValue(std::string& out, const std::any& value, const Enclosing* outer) {
  const bool known =
      AppendIf<std::string>(out, value, outer) || AppendIf<std::string_view>(out, value, outer) ||
      AppendIf<const char*>(out, value, outer) || AppendIf<bool>(out, value, outer) ||
      AppendIf<int>(out, value, outer) || AppendIf<long>(out, value, outer) ||
      AppendIf<long long>(out, value, outer) || AppendIf<unsigned>(out, value, outer) ||
      AppendIf<unsigned long>(out, value, outer) ||
      AppendIf<unsigned long long>(out, value, outer) || AppendIf<double>(out, value, outer) ||
      AppendIf<float>(out, value, outer) || AppendIf<SessionData>(out, value, outer) ||
      AppendIf<Error>(out, value, outer);
  if (!known) out.push_back('?');
}

void AppendTable(std::string& out, const SessionData& data, const Enclosing* outer) {
  if (IsAmong(&*data, outer)) {
    out.append(kRepeatedTable);
    return;
  }
  const Enclosing tables{&*data, outer};
  out.append("map[");
  bool first = true;
  for (const auto& [key, value] : *data) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(key).push_back(':');
    AppendValue(out, value, &tables);
  }
  out.push_back(']');
}

}  // namespace

void AppendText(std::string& out, std::string_view text) { out.append(text); }

void AppendText(std::string& out, const Error& error) { out.append(error.Text()); }

void AppendText(std::string& out, const SessionData& data) { AppendTable(out, data, nullptr); }

void AppendValueText(std::string& out, const std::any& value) { AppendValue(out, value, nullptr); }

}  // namespace demo
