#include "platform/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace demo {
namespace {

// Written for a table met again inside itself, where writing it out in full
// would never end.
constexpr char kRepeatedTable[] = "map[...]";

// Appends `number` in decimal.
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

// A decimal in exponent notation, "d.ddde+xx" as printf writes it.
using ExponentForm = std::array<char, 32>;  // at most "d.dddddddddddddddde-308"

// Moves the last digit of `form` one up, unless it is a 9: carried on, it
// would give a decimal of fewer digits, one that was tried before.
bool IncrementLastDigit(ExponentForm& form) {
  char& last = form[std::string_view(form.data()).find('e') - 1];
  if (last == '9') return false;
  ++last;
  return true;
}

// Appends `number` in its shortest form, std::to_chars's: the fewest
// significant digits that read back as the same number (of those, the
// closest to it), in fixed notation ("10", "0.001") unless exponent notation
// is shorter ("1e+21", "1e-05"); a tie goes to fixed notation. It is made
// with the C library's printf and strtod, which a static session-demo holds
// anyway: std::to_chars's tables for floating point would add a seventh to
// the program's resident size.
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
  ExponentForm exponent{};
  int digits = 1;
  for (;; ++digits) {
    // The nearest decimal of this many digits; max_digits10 always reads
    // back.
    std::snprintf(exponent.data(), exponent.size(), "%.*e", digits - 1, value);
    if (digits == std::numeric_limits<Floating>::max_digits10 ||
        ReadsBackAs(exponent.data(), number)) {
      break;
    }
    // At a power of two the numbers that read back reach twice as far above
    // it as below, so where the nearest decimal lies below and misses them,
    // the next one above may not. (Elsewhere they reach as far either way,
    // and the farther decimal misses them when the nearer one does.)
    ExponentForm above = exponent;
    if (std::fabs(std::strtod(exponent.data(), nullptr)) < std::fabs(value) &&
        IncrementLastDigit(above) && ReadsBackAs(above.data(), number)) {
      exponent = above;
      break;
    }
  }
  const std::string_view exponentForm = exponent.data();
  // The same digits in fixed notation: a whole number's digits, "ddd.ddd",
  // or "0.000ddd" below 1.
  const std::size_t e = exponentForm.find('e');
  const int power = std::atoi(exponent.data() + e + 1);
  const int decimals = std::max(0, digits - 1 - power);
  const bool negative = std::signbit(number);
  const std::size_t fixedSize = (negative ? 1U : 0U) +
                                static_cast<std::size_t>(std::max(power, 0) + 1) +
                                (decimals > 0 ? 1U + static_cast<std::size_t>(decimals) : 0U);
  if (fixedSize > exponentForm.size()) {
    out.append(exponentForm);
    return;
  }
  if (decimals == 0) {
    // A whole number: all its digits, exactly.
    std::array<char, 32> whole{};
    std::snprintf(whole.data(), whole.size(), "%.0f", value);
    out.append(whole.data());
    return;
  }
  // The digits of the exponent form, without its point, placed around one.
  std::string significand(exponentForm.substr(negative ? 1 : 0, e - (negative ? 1 : 0)));
  std::erase(significand, '.');
  if (negative) out.push_back('-');
  if (power < 0) {
    out.append("0.").append(static_cast<std::size_t>(-power - 1), '0').append(significand);
  } else {
    out.append(significand, 0, static_cast<std::size_t>(power) + 1)
        .append(".")
        .append(significand, static_cast<std::size_t>(power) + 1);
  }
}

// Appends `value` if it holds a `T` other than a table, returning whether
// it did.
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

// Appends a value that is no table.
void AppendPlainValue(std::string& out, const std::any& value) {
  const bool known = AppendIf<std::string>(out, value) || AppendIf<std::string_view>(out, value) ||
                     AppendIf<const char*>(out, value) || AppendIf<bool>(out, value) ||
                     AppendIf<int>(out, value) || AppendIf<long>(out, value) ||
                     AppendIf<long long>(out, value) || AppendIf<unsigned>(out, value) ||
                     AppendIf<unsigned long>(out, value) ||
                     AppendIf<unsigned long long>(out, value) || AppendIf<double>(out, value) ||
                     AppendIf<float>(out, value) || AppendIf<Error>(out, value);
  if (!known) out.push_back('?');
}

// The tables whose text is being written, outermost first, each with the
// entry it goes on with. A table that holds itself, directly or through
// others, is met again among them. The first few tables of the path are
// kept in place, the rest on the heap, so that a table nested as deep as
// memory allows is written without deep recursion, and one of the usual
// depth without an allocation; past those few a set of the tables on it
// keeps each lookup short.
class TablePath {
 public:
  // Returns whether `table` is on the path.
  [[nodiscard]] bool Has(const SessionData::Table* table) const {
    if (depth_ > kScanned) return onPath_.contains(table);
    return std::ranges::any_of(std::span(near_).first(depth_),
                               [table](const Frame& f) { return f.Table == table; });
  }

  void Enter(const SessionData::Table* table) {
    const Frame frame{table, table->begin()};
    if (depth_ < kScanned) {
      near_[depth_] = frame;
    } else {
      far_.push_back(frame);
    }
    ++depth_;
    if (depth_ == kScanned + 1) {
      for (const Frame& f : near_) onPath_.insert(f.Table);
      onPath_.insert(table);
    } else if (depth_ > kScanned) {
      onPath_.insert(table);
    }
  }

  void Leave() {
    if (depth_ == kScanned + 1) {
      onPath_.clear();
    } else if (depth_ > kScanned) {
      onPath_.erase(Innermost().Table);
    }
    if (depth_ > kScanned) far_.pop_back();
    --depth_;
  }

  [[nodiscard]] bool Empty() const { return depth_ == 0; }

  // The innermost table's next entry, or nullptr at its end; moves on.
  const SessionData::Table::value_type* NextEntry(bool& first) {
    Frame& frame = Innermost();
    first = frame.Next == frame.Table->begin();
    if (frame.Next == frame.Table->end()) return nullptr;
    return &*frame.Next++;
  }

 private:
  // Paths up to this deep are kept in place and searched there.
  static constexpr std::size_t kScanned = 16;

  struct Frame {
    const SessionData::Table* Table = nullptr;
    SessionData::Table::const_iterator Next;
  };

  Frame& Innermost() { return depth_ > kScanned ? far_.back() : near_[depth_ - 1]; }

  std::size_t depth_ = 0;
  std::array<Frame, kScanned> near_;  // the first kScanned tables
  std::vector<Frame> far_;            // the tables below them
  std::unordered_set<const SessionData::Table*> onPath_;
};

}  // namespace

void AppendText(std::string& out, std::string_view text) { out.append(text); }

void AppendText(std::string& out, const Error& error) { out.append(error.Text()); }

void AppendText(std::string& out, const SessionData& data) {
  TablePath path;
  out.append("map[");
  path.Enter(&*data);
  while (!path.Empty()) {
    bool first = false;
    const auto* entry = path.NextEntry(first);
    if (entry == nullptr) {
      out.push_back(']');
      path.Leave();
      continue;
    }
    if (!first) out.push_back(' ');
    out.append(entry->first).push_back(':');
    const auto* nested = std::any_cast<SessionData>(&entry->second);
    if (nested == nullptr) {
      AppendPlainValue(out, entry->second);
    } else if (path.Has(&**nested)) {
      out.append(kRepeatedTable);
    } else {
      out.append("map[");
      path.Enter(&**nested);
    }
  }
}

void AppendValueText(std::string& out, const std::any& value) {
  if (const auto* table = std::any_cast<SessionData>(&value)) {
    AppendText(out, *table);
  } else {
    AppendPlainValue(out, value);
  }
}

}  // namespace demo
