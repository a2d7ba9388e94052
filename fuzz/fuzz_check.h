// What the fuzz targets share: a check that stops the process when a
// property does not hold, so that libFuzzer keeps the input as a finding
// (and a replay of the corpus fails); a reader of values from the input;
// and the ranges of a civil time's fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/time/civil.h"

namespace demo::fuzz {

// Stops the process, naming the property, unless `holds`.
inline void Require(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %.*s\n", static_cast<int>(property.size()),
               property.data());
  std::abort();
}

// Takes values from the front of the input; past its end, zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Takes the bytes of a `T`.
  template <class T>
  T Take() {
    T value{};
    const std::size_t n = std::min(sizeof value, size_);
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }

  // Takes a length below 16, then that many bytes.
  std::string TakeText() {
    const std::size_t length = std::min<std::size_t>(Take<std::uint8_t>() % 16, size_);
    std::string text(reinterpret_cast<const char*>(data_), length);
    data_ += length;
    size_ -= length;
    return text;
  }

  [[nodiscard]] bool Empty() const { return size_ == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Returns whether each field of `t` is in its range; the seconds up to
// `lastSecond` (60 where a leap second may be inserted).
inline bool InRange(const CivilTime& t, int lastSecond = 59) {
  return t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= DaysInMonth(t.Year, t.Month) &&
         t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 && t.Second >= 0 &&
         t.Second <= lastSecond;
}

}  // namespace demo::fuzz
