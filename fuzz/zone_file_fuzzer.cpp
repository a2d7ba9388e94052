// Fuzzes the zone-file reader. An input whose first byte is even is taken
// as a file's bytes: the reader gives a zone or nothing, reads nothing
// outside them (AddressSanitizer watches), and for a zone it takes, the
// kind of local time at any instant is one the file declares (one of its
// types, or one of its rule's two) and the local time's fields are in
// range. An input whose first byte is odd is taken as a list of
// transitions, types and leap seconds: the tests' zone-file writer makes a
// file of it, and the reader must read it back to that list and find each
// transition's type at it; and where the list has leap seconds and a rule,
// past the last transition the local time must be that of its rule (as the
// C library reads it) less the correction in force, but for an inserted
// second, which reads 60.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/time/zone_file.h"
#include "tests/zone_writer.h"

namespace {

using demo::LocalType;
using demo::Zone;
using demo::fuzz::Input;
using demo::fuzz::InRange;
using demo::fuzz::Require;
using demo::testing::ZoneContents;

// A zone file's data block as the format lays it out, read here from the
// raw bytes on its own (big-endian counts and values, the 64-bit block
// after the first for version 2 and later), so that what the reader
// accepts can be held to what the format requires.
struct RawBlock {
  std::uint32_t TypeCount = 0;
  std::uint32_t CharCount = 0;
  std::vector<std::int64_t> Times;
  std::vector<std::uint8_t> Indices;
  std::vector<std::uint8_t> IsDST;
  std::vector<std::uint8_t> Designations;  // each type's index into the characters
  std::vector<demo::LeapSecond> Leaps;
  std::vector<std::uint8_t> Indicators;
};

std::int64_t BigEndian(std::string_view bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  // Sign-extend a 4-byte value.
  if (size == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return static_cast<std::int64_t>(value);
}

// Reads the block that a reader of the file must read; the file is one
// that the reader accepted, so its counts fit its bytes.
RawBlock ReadRawBlock(std::string_view bytes) {
  std::size_t at = 0;
  int timeSize = 4;
  const auto counts = [&bytes](std::size_t header, int i) {
    return static_cast<std::uint32_t>(
        BigEndian(bytes, header + 20 + (std::size_t{4} * static_cast<std::size_t>(i)), 4));
  };
  if (bytes[4] != '\0') {
    // Past the first header and its 32-bit block, to the second header.
    const std::uint64_t skip = (std::uint64_t{counts(0, 3)} * 5) +
                               (std::uint64_t{counts(0, 4)} * 6) + counts(0, 5) +
                               (std::uint64_t{counts(0, 2)} * 8) + counts(0, 1) + counts(0, 0);
    at = 44 + skip;
    timeSize = 8;
  }
  RawBlock raw;
  const std::uint32_t isUT = counts(at, 0);
  const std::uint32_t isStd = counts(at, 1);
  const std::uint32_t leaps = counts(at, 2);
  const std::uint32_t times = counts(at, 3);
  raw.TypeCount = counts(at, 4);
  raw.CharCount = counts(at, 5);
  at += 44;
  for (std::uint32_t i = 0; i < times; ++i, at += timeSize) {
    raw.Times.push_back(BigEndian(bytes, at, timeSize));
  }
  for (std::uint32_t i = 0; i < times; ++i) raw.Indices.push_back(bytes[at++]);
  for (std::uint32_t i = 0; i < raw.TypeCount; ++i, at += 6) {
    raw.IsDST.push_back(bytes[at + 4]);
    raw.Designations.push_back(bytes[at + 5]);
  }
  at += raw.CharCount;
  for (std::uint32_t i = 0; i < leaps; ++i, at += timeSize + 4) {
    raw.Leaps.push_back(
        {.Occurrence = BigEndian(bytes, at, timeSize),
         .Correction = static_cast<std::int32_t>(BigEndian(bytes, at + timeSize, 4))});
  }
  for (std::uint32_t i = 0; i < isStd + isUT; ++i) raw.Indicators.push_back(bytes[at++]);
  return raw;
}

// What the format requires of every file, held to a file that the reader
// accepted, and the reader's lists the file's own.
void CheckAcceptedFile(const Zone& zone, std::string_view bytes) {
  const RawBlock raw = ReadRawBlock(bytes);
  Require(std::ranges::adjacent_find(raw.Times, std::greater_equal<>()) == raw.Times.end(),
          "an accepted file's transitions ascend strictly");
  Require(std::ranges::adjacent_find(raw.Leaps, std::greater_equal<>(),
                                     &demo::LeapSecond::Occurrence) == raw.Leaps.end(),
          "an accepted file's leap seconds ascend strictly");
  Require(raw.TypeCount >= 1 && raw.CharCount >= 1,
          "an accepted file has a type and a designation");
  Require(std::ranges::all_of(raw.Indices, [&raw](std::uint8_t i) { return i < raw.TypeCount; }),
          "an accepted file's transitions name types it has");
  Require(std::ranges::all_of(raw.IsDST, [](std::uint8_t d) { return d <= 1; }),
          "an accepted file's daylight flags are 0 or 1");
  Require(
      std::ranges::all_of(raw.Designations, [&raw](std::uint8_t d) { return d < raw.CharCount; }),
      "an accepted file's designations lie within its characters");
  Require(std::ranges::all_of(raw.Indicators, [](std::uint8_t d) { return d <= 1; }),
          "an accepted file's indicators are 0 or 1");
  Require(zone.Transitions() == raw.Times, "the reader's transitions are the file's");
  Require(zone.LeapSeconds() == raw.Leaps, "the reader's leap seconds are the file's");
  Require(zone.Types().size() == raw.TypeCount, "the reader's types are the file's");
}

void CheckAnyZone(const Zone& zone, Input& instants) {
  std::vector<LocalType> declared = zone.Types();
  if (zone.Rule()) {
    declared.push_back(zone.Rule()->Standard());
    if (zone.Rule()->Daylight()) declared.push_back(*zone.Rule()->Daylight());
  }
  std::vector<std::int64_t> at = {INT64_MIN, INT64_MAX, 0, -1};
  for (const std::int64_t t : zone.Transitions()) {
    at.push_back(t);
    if (t > INT64_MIN) at.push_back(t - 1);
    if (t < INT64_MAX) at.push_back(t + 1);
  }
  for (const auto& leap : zone.LeapSeconds()) at.push_back(leap.Occurrence);
  for (int i = 0; i < 16 && !instants.Empty(); ++i) at.push_back(instants.Take<std::int64_t>());
  for (const std::int64_t t : at) {
    Require(std::ranges::find(declared, zone.TypeAt(t)) != declared.end(),
            "the kind of local time at any instant is one the file declares");
    Require(InRange(zone.LocalTime(t), 60), "the local time's fields are in range");
  }
}

#ifdef __GLIBC__
// The C library's local time at `t` under the POSIX rule `rule`, in this
// process alone: apart from the reader, and from its rule's code.
demo::CivilTime CLibraryLocalTime(const char* rule, std::int64_t t) {
  ::setenv("TZ", rule, 1);
  ::tzset();
  const std::time_t instant = t;
  std::tm local{};
  Require(::localtime_r(&instant, &local) != nullptr, "the C library breaks the instant down");
  return {.Year = std::int64_t{local.tm_year} + 1900,
          .Month = local.tm_mon + 1,
          .Day = local.tm_mday,
          .Hour = local.tm_hour,
          .Minute = local.tm_min,
          .Second = local.tm_sec};
}

// A zone that counts leap seconds and has a rule, checked past its last
// transition against the format's own words: with the last record whose
// occurrence is at or before t, subtract its correction before the calendar
// breakdown, and at the second that a record inserts, the seconds field
// reads 60; the first record inserts one if and only if its correction is
// positive, and every later one if and only if its correction is one more
// than the record before. The breakdown under the rule is the C library's.
// The first record's correction is any, 0 included: a truncated table
// starts with the seconds inserted (or removed) before it, up to 48 days'
// worth, which puts a change of the rule between t and t less the
// correction at most instants, where asking the rule on the wrong scale
// shows.
void CheckLeapsWithRule(demo::testing::ZoneContents contents, const std::vector<int>& steps,
                        Input& input) {
  // Rules whose changes fall well inside a year, where glibc's reading of a
  // rule is the rule's (the rule fuzzer shows where it is not).
  static constexpr const char* kRules[] = {
      "CET-1CEST,M3.5.0,M10.5.0/3",      "EST5EDT,M3.2.0,M11.1.0",
      "AEST-10AEDT,M10.1.0,M4.1.0/3",    "IST-1GMT0,M10.5.0,M3.5.0/1",
      "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
  };
  const char* const rule = kRules[input.Take<std::uint8_t>() % std::size(kRules)];
  contents.Rule = rule;
  std::int32_t correction = static_cast<std::int32_t>(input.Take<std::uint32_t>() % (1U << 22)) *
                            ((input.Take<std::uint8_t>() & 1) != 0 ? 1 : -1);
  for (std::size_t i = 0; i < contents.Leaps.size(); ++i) {
    if (i > 0) correction += steps[i];
    contents.Leaps[i].Correction = correction;
  }
  const std::optional<Zone> counting = Zone::Parse(demo::testing::MakeZone(contents));
  Require(counting.has_value(), "a file made by the writer is read");
  const auto& leaps = contents.Leaps;
  const std::int64_t last =
      contents.Transitions.empty() ? INT64_MIN : contents.Transitions.back().At;
  std::vector<std::int64_t> instants;
  for (const auto& leap : leaps) {
    instants.insert(instants.end(), {leap.Occurrence - 1, leap.Occurrence, leap.Occurrence + 1});
  }
  for (int i = 0; i < 4; ++i) instants.push_back(input.Take<std::uint32_t>() * std::int64_t{2});
  for (const std::int64_t t : instants) {
    std::int32_t inForce = 0;
    bool inserted = false;
    for (std::size_t i = 0; i < leaps.size() && leaps[i].Occurrence <= t; ++i) {
      inForce = leaps[i].Correction;
      const bool inserts =
          i == 0 ? leaps[0].Correction > 0 : leaps[i].Correction == leaps[i - 1].Correction + 1;
      inserted = leaps[i].Occurrence == t && inserts;
    }
    const std::int64_t universal = t - inForce;
    if (t <= last || universal <= last) continue;
    demo::CivilTime expected = CLibraryLocalTime(rule, universal);
    if (inserted) ++expected.Second;
    Require(counting->LocalTime(t) == expected,
            "past the last transition, a leap-second zone is its rule's local time at t less "
            "the correction in force, and an inserted second reads 60");
  }
}
#endif

// Makes a zone of up to 8 types, 64 transitions and 8 leap seconds from the
// input, in the writer's terms, writes it, and reads it back.
void CheckWrittenZone(Input& input) {
  ZoneContents contents;
  const auto types = static_cast<std::size_t>(1 + (input.Take<std::uint8_t>() % 8));
  contents.Types.clear();
  for (std::size_t i = 0; i < types; ++i) {
    const auto offset = input.Take<std::int32_t>() % (26 * 3600);
    contents.Types.push_back({.Offset = offset, .IsDST = (input.Take<std::uint8_t>() & 1) != 0});
  }
  std::int64_t at = input.Take<std::int32_t>();  // the first transition, then steps up
  const std::size_t transitions = input.Take<std::uint8_t>() % 65;
  for (std::size_t i = 0; i < transitions; ++i) {
    contents.Transitions.push_back(
        {.At = at, .Type = static_cast<std::uint8_t>(input.Take<std::uint8_t>() % types)});
    at += 1 + (input.Take<std::uint32_t>() % 100000000);
  }
  // Each leap second inserts a second (+1) or removes one (-1).
  std::int64_t occurrence = input.Take<std::uint32_t>();
  std::int32_t correction = 0;
  std::vector<int> steps;
  const std::size_t leaps = input.Take<std::uint8_t>() % 9;
  for (std::size_t i = 0; i < leaps; ++i) {
    steps.push_back((input.Take<std::uint8_t>() & 1) != 0 ? 1 : -1);
    correction += steps.back();
    contents.Leaps.push_back({.Occurrence = occurrence, .Correction = correction});
    occurrence += 1 + (input.Take<std::uint32_t>() % 100000000);
  }
  const std::uint8_t version = input.Take<std::uint8_t>() % 4;
  contents.Version = version == 0 ? '\0' : static_cast<char>('1' + version);
  if (contents.Version == '\0') {
    // Version 1 holds 32-bit times.
    std::erase_if(contents.Transitions, [](const auto& t) { return t.At > INT32_MAX; });
    std::erase_if(contents.Leaps, [](const auto& l) { return l.Occurrence > INT32_MAX; });
  }
  const std::optional<Zone> zone = Zone::Parse(demo::testing::MakeZone(contents));
  Require(zone.has_value(), "a file made by the writer is read");
  std::vector<std::int64_t> times;
  times.reserve(contents.Transitions.size());
  for (const auto& t : contents.Transitions) times.push_back(t.At);
  Require(zone->Transitions() == times, "the transitions read back");
  Require(zone->Types().size() == contents.Types.size(), "the types read back");
  for (std::size_t i = 0; i < contents.Types.size(); ++i) {
    Require(zone->Types()[i] ==
                LocalType{.Offset = contents.Types[i].Offset, .IsDST = contents.Types[i].IsDST},
            "each type reads back");
  }
  Require(zone->LeapSeconds().size() == contents.Leaps.size(), "the leap seconds read back");
  for (std::size_t i = 0; i < contents.Leaps.size(); ++i) {
    Require(zone->LeapSeconds()[i].Occurrence == contents.Leaps[i].Occurrence &&
                zone->LeapSeconds()[i].Correction == contents.Leaps[i].Correction,
            "each leap second reads back");
  }
  // Without a rule, each transition's type holds from it to the next, and
  // the first type before the first.
  const auto typeOf = [&contents](std::size_t i) {
    return LocalType{.Offset = contents.Types[i].Offset, .IsDST = contents.Types[i].IsDST};
  };
  for (std::size_t i = 0; i < contents.Transitions.size(); ++i) {
    const std::int64_t t = contents.Transitions[i].At;
    Require(zone->TypeAt(t) == typeOf(contents.Transitions[i].Type),
            "a transition's type holds at it");
    const std::size_t before = i == 0 ? 0 : contents.Transitions[i - 1].Type;
    Require(zone->TypeAt(t - 1) == typeOf(before),
            "the type before a transition is the last one's");
  }
  if (contents.Transitions.empty()) {
    Require(zone->TypeAt(0) == typeOf(0), "no transitions: the first type");
  }
#ifdef __GLIBC__
  if (contents.Version != '\0' && !contents.Leaps.empty()) {
    CheckLeapsWithRule(contents, steps, input);
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input rest(data + 1, size - 1);
  if ((data[0] & 1) != 0) {
    CheckWrittenZone(rest);
    return 0;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<Zone> zone = Zone::Parse(bytes);
  if (!zone) return 0;
  // The instants to look at come from the end of the input.
  const std::size_t half = (size - 1) / 2;
  Input instants(data + 1 + half, size - 1 - half);
  CheckAcceptedFile(*zone, bytes);
  CheckAnyZone(*zone, instants);
  return 0;
}
