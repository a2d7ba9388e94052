// Compiled zone files made by the tests themselves, so that a test of local
// time needs no zone database and knows each zone's offsets for certain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace demo::testing {

inline void PutBigEndian(std::string& out, std::int64_t value, int bytes) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>(bits >> shift));
  }
}

inline void PutBigEndian32(std::string& out, std::int32_t value) { PutBigEndian(out, value, 4); }

// What a zone file says: its kinds of local time, its transitions between
// them, its leap-second records and the POSIX rule at its end.
struct ZoneContents {
  struct Type {
    std::int32_t Offset = 0;  // seconds east of UTC
    bool IsDST = false;
  };
  struct Transition {
    std::int64_t At = 0;
    std::uint8_t Type = 0;
  };
  struct Leap {
    std::int64_t Occurrence = 0;
    std::int32_t Correction = 0;
  };
  std::vector<Type> Types = {{}};
  std::vector<Transition> Transitions;
  std::vector<Leap> Leaps;
  std::string Rule;                        // the footer's rule, maybe empty
  char Version = '2';                      // '\0' (version 1), '2', '3' or '4'
  std::string Designations = "TST";        // every type's, NUL-terminated in the file
  std::size_t StandardWallIndicators = 0;  // how many, each 0
  std::size_t UTLocalIndicators = 0;       // how many, each 0
};

// Returns the header and data block that `contents` gives, with times of
// `timeSize` bytes.
inline std::string ZoneBlock(const ZoneContents& contents, int timeSize) {
  std::string block = "TZif";
  block.push_back(contents.Version);
  block.append(15, '\0');
  // Counts: UT/local and standard/wall indicators, leap seconds,
  // transitions, local time types, designation characters.
  const std::string& designations = contents.Designations;
  for (const std::size_t count :
       {contents.UTLocalIndicators, contents.StandardWallIndicators, contents.Leaps.size(),
        contents.Transitions.size(), contents.Types.size(), designations.size() + 1}) {
    PutBigEndian32(block, static_cast<std::int32_t>(count));
  }
  for (const auto& transition : contents.Transitions) PutBigEndian(block, transition.At, timeSize);
  for (const auto& transition : contents.Transitions) {
    block.push_back(static_cast<char>(transition.Type));
  }
  for (const auto& type : contents.Types) {
    PutBigEndian32(block, type.Offset);
    block.push_back(type.IsDST ? '\1' : '\0');
    block.push_back('\0');  // every type's designation is the first
  }
  block.append(designations.c_str(), designations.size() + 1);
  for (const auto& leap : contents.Leaps) {
    PutBigEndian(block, leap.Occurrence, timeSize);
    PutBigEndian32(block, leap.Correction);
  }
  block.append(contents.StandardWallIndicators + contents.UTLocalIndicators, '\0');
  return block;
}

// Returns the compiled zone that `contents` describes. From version 2 on, the
// version 1 block holds just the first type, as a reader of 64-bit data
// skips it, and the data follows with 64-bit times and then the rule.
inline std::string MakeZone(const ZoneContents& contents) {
  if (contents.Version == '\0') return ZoneBlock(contents, 4);
  ZoneContents first;
  first.Types = {contents.Types.empty() ? ZoneContents::Type{} : contents.Types.front()};
  first.Version = contents.Version;
  return ZoneBlock(first, 4) + ZoneBlock(contents, 8) + "\n" + contents.Rule + "\n";
}

// Returns a compiled zone (version 1) with one fixed offset from UTC.
inline std::string FixedZone(std::int32_t offsetSeconds) {
  return MakeZone({.Types = {{.Offset = offsetSeconds}}, .Version = '\0'});
}

// The leap seconds that UTC has had, from 1972 to 2016, as a zone file
// counts them: each record's occurrence is the inserted second on the
// file's scale, which counts the seconds inserted before it.
inline std::vector<ZoneContents::Leap> RealLeapSeconds() {
  // The UTC instants at which each second was inserted (the start of the
  // day after it).
  constexpr std::int64_t kInserted[] = {
      78796800,  94694400,   126230400,  157766400,  189302400,  220924800, 252460800,
      283996800, 315532800,  362793600,  394329600,  425865600,  489024000, 567993600,
      631152000, 662688000,  709948800,  741484800,  773020800,  820454400, 867715200,
      915148800, 1136073600, 1230768000, 1341100800, 1435708800, 1483228800};
  std::vector<ZoneContents::Leap> leaps;
  for (const std::int64_t at : kInserted) {
    const auto count = static_cast<std::int32_t>(leaps.size());
    leaps.push_back({.Occurrence = at + count, .Correction = count + 1});
  }
  return leaps;
}

// Writes `content` to `path`, making the directories it needs.
inline void PutFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Returns what the file at `path` holds; empty where it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace demo::testing
