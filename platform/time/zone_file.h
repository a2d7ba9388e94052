// A compiled zone file (TZif, versions 1 to 4), read by the program itself:
// a zone's transitions between kinds of local time, the POSIX rule for the
// time after the last one, and leap seconds.
//
// Parse takes a file's bytes and refuses anything that is not a whole,
// consistent zone; ReadZoneFile opens one file once, without waiting on
// it, and hands its bytes to Parse. Nothing here touches the C library's
// time-zone state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/time/civil.h"
#include "platform/time/posix_rule.h"

namespace demo {

// The largest zone file that is read; real ones are a few kilobytes.
inline constexpr std::size_t kMaxZoneFileSize = std::size_t{1} << 20;
// A zone file shorter than this is read without an allocation: nearly every
// file of the system's database is.
inline constexpr std::size_t kStackedZoneFileSize = 4096;

// A leap-second record: from `Occurrence` on, the file's instants count
// `Correction` seconds more than UTC's.
struct LeapSecond {
  std::int64_t Occurrence = 0;
  std::int32_t Correction = 0;

  friend constexpr bool operator==(const LeapSecond&, const LeapSecond&) = default;
};

class Zone {
 public:
  // Returns the zone that `bytes` hold, or nullopt where they are not a
  // whole, valid compiled zone: a wrong magic or version, counts that the
  // bytes cannot hold, an index out of range, transitions or leap seconds
  // out of order, or a rule at the end that does not parse. Of a file of
  // version 2 or later, the 64-bit data and the rule are read.
  [[nodiscard]] static std::optional<Zone> Parse(std::string_view bytes);

  // Returns the local time at `time`, seconds since 1970-01-01 00:00:00 UTC
  // (counted with the file's leap seconds, where it has any). The instant
  // of a leap-second record that adds a second reads as second 60.
  [[nodiscard]] CivilTime LocalTime(std::int64_t time) const;

  // Returns the kind of local time in force at `time`: that of the rule,
  // where the file has one, at and past the last transition and at every
  // instant of a file without transitions; else that of the last transition
  // at or before it, and the first kind before the first one (or throughout,
  // in a file with neither transitions nor a rule). For a file with leap
  // seconds, `time` is taken as UTC in the rule.
  [[nodiscard]] LocalType TypeAt(std::int64_t time) const;

  [[nodiscard]] const std::vector<std::int64_t>& Transitions() const { return transitions_; }
  [[nodiscard]] const std::vector<LocalType>& Types() const { return types_; }
  [[nodiscard]] const std::vector<LeapSecond>& LeapSeconds() const { return leapSeconds_; }
  [[nodiscard]] const std::optional<PosixRule>& Rule() const { return rule_; }

 private:
  Zone() = default;

  // TypeAt for `time` on the file's scale, which is `universal` in UTC.
  [[nodiscard]] LocalType TypeAt(std::int64_t time, std::int64_t universal) const;

  std::vector<std::int64_t> transitions_;      // ascending
  std::vector<std::uint8_t> transitionTypes_;  // an index into types_ for each
  std::vector<LocalType> types_;               // at least one
  std::vector<LeapSecond> leapSeconds_;        // ascending
  std::optional<PosixRule> rule_;
};

// Returns the zone in the file at `path`, or nullopt where it cannot be
// read or holds no zone. The file is opened once, non-blocking and
// close-on-exec, and must be a regular file on that descriptor (a FIFO or a
// device is closed unread); at most kMaxZoneFileSize bytes are taken.
[[nodiscard]] std::optional<Zone> ReadZoneFile(const char* path);

}  // namespace demo
