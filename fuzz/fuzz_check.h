// What the fuzz targets share: a check that stops the process when a
// property does not hold, so that libFuzzer keeps the input as a finding
// (and a replay of the corpus fails).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace demo::fuzz {

// Stops the process, naming the property, unless `holds`.
inline void Require(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %.*s\n", static_cast<int>(property.size()),
               property.data());
  std::abort();
}

}  // namespace demo::fuzz
