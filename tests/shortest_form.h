// An oracle for the shortest form of floating-point numbers, of its own:
// it asks strtod which decimals read back, and builds the candidates from a
// number's exact decimal expansion, which glibc's printf gives digit for
// digit. The text tests and the text fuzzer share it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

namespace demo::testing {

// Returns whether `text` reads back as `number`.
template <class Floating>
bool ReadsBackAs(const std::string& text, Floating number) {
  if constexpr (std::is_same_v<Floating, float>) {
    return std::strtof(text.c_str(), nullptr) == number;
  } else {
    return std::strtod(text.c_str(), nullptr) == number;
  }
}

// Returns the fewest significant digits of a decimal that reads back as the
// finite, nonzero `number`, and that decimal's power of ten. For each count
// of digits the two decimals nearest the number, one at or below and one
// above it, are made from its exact decimal expansion (which glibc's printf
// gives digit for digit); the numbers that read back as `number` form one
// range around it, so if neither of those two lies in it, none does.
template <class Floating>
std::pair<int, int> FewestDigits(Floating number) {
  std::array<char, 1200> exact{};
  std::snprintf(exact.data(), exact.size(), "%.1100e", std::fabs(static_cast<double>(number)));
  const std::string expansion = exact.data();
  const int exponent = std::atoi(expansion.c_str() + expansion.find('e') + 1);
  const std::string sign = std::signbit(number) ? "-" : "";
  for (int digits = 1;; ++digits) {
    std::string below = expansion.substr(0, 1) + expansion.substr(2, digits - 1);
    std::string above = below;
    int abovePower = exponent;
    for (std::size_t i = above.size(); i-- > 0;) {  // one more in the last place
      if (above[i] != '9') {
        ++above[i];
        break;
      }
      above[i] = '0';
      if (i == 0) {
        above.insert(above.begin(), '1');
        above.pop_back();
        ++abovePower;
      }
    }
    const auto text = [&sign](const std::string& significand, int power) {
      return sign + significand.substr(0, 1) + "." + significand.substr(1) + "e" +
             std::to_string(power);
    };
    if (ReadsBackAs(text(below, exponent), number)) return {digits, exponent};
    if (ReadsBackAs(text(above, abovePower), number)) return {digits, abovePower};
  }
}

// Returns what is wrong with `text` as the shortest form of the finite
// `number`, or nothing: it must read back as `number`, with the fewest
// significant digits that do (a whole number in fixed notation shows all
// its digits), in fixed notation unless exponent notation is shorter.
template <class Floating>
std::string ShortestFormFault(const std::string& text, Floating number) {
  if (!ReadsBackAs(text, number)) {
    return text + " reads back wrong";
  }
  if (number == 0) return text == (std::signbit(number) ? "-0" : "0") ? "" : text + " for zero";
  const auto [fewest, power] = FewestDigits(number);
  // The lengths of the two notations with that many digits.
  const std::size_t sign = std::signbit(number) ? 1 : 0;
  const std::size_t exponentDigits =
      std::max<std::size_t>(2, std::to_string(std::abs(power)).size());
  const std::size_t exponentLength = sign + fewest + (fewest > 1 ? 1 : 0) + 2 + exponentDigits;
  const auto digits = static_cast<std::size_t>(fewest);
  // Fixed: a whole number's digits; or the digits and a point; or "0.",
  // zeros and the digits.
  std::size_t fixedLength = sign + 2 + static_cast<std::size_t>(-power - 1) + digits;
  if (power >= fewest - 1) {
    fixedLength = sign + static_cast<std::size_t>(power) + 1;
  } else if (power >= 0) {
    fixedLength = sign + digits + 1;
  }
  const bool exponentForm = text.find('e') != std::string::npos;
  if (exponentForm != (exponentLength < fixedLength) ||
      text.size() != std::min(exponentLength, fixedLength)) {
    return text + ": " + std::to_string(fewest) + " digits, times 10^" + std::to_string(power) +
           ", read back";
  }
  // Of the same length, the digits must be that few (or a whole number's).
  const std::string mantissa = text.substr(0, text.find('e'));
  const std::size_t first = mantissa.find_first_of("123456789");
  const std::size_t last = mantissa.find_last_of("123456789");
  std::size_t significant = 0;
  for (std::size_t i = first; i <= last; ++i) significant += mantissa[i] == '.' ? 0 : 1;
  if (significant > digits && (exponentForm || mantissa.find('.') != std::string::npos)) {
    return text + " has more digits than " + std::to_string(fewest);
  }
  return "";
}

}  // namespace demo::testing
