// Compiled zone files made by the tests themselves, so that a test of local
// time needs no zone database and knows each zone's offset for certain.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace demo::testing {

inline void PutBigEndian32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(bits >> shift));
}

// Returns a compiled zone (TZif version 1) with one fixed offset from UTC.
inline std::string FixedZone(std::int32_t offsetSeconds) {
  std::string zone = "TZif";
  zone.append(16, '\0');  // version 1, then reserved bytes
  // Counts: UT/local and standard/wall indicators, leap seconds,
  // transitions, local time types, abbreviation characters.
  for (const std::int32_t count : {0, 0, 0, 0, 1, 4}) PutBigEndian32(zone, count);
  PutBigEndian32(zone, offsetSeconds);
  zone.append({'\0', '\0'});  // not daylight time; abbreviation at index 0
  zone.append("TST", 4);
  return zone;
}

// Writes `content` to `path`, making the directories it needs.
inline void PutFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace demo::testing
