#include "platform/time/zone_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace demo {
namespace {

// The six counts of a header, in the file's order.
struct Counts {
  std::uint64_t IsUT = 0;   // UT/local indicators
  std::uint64_t IsStd = 0;  // standard/wall indicators
  std::uint64_t Leap = 0;   // leap-second records
  std::uint64_t Time = 0;   // transitions
  std::uint64_t Type = 0;   // local time types
  std::uint64_t Char = 0;   // bytes of designations
};

constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kTypeSize = 6;

// Reads big-endian integers from the front of a span of bytes. Callers check
// with Has that the bytes are there before they take them.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] bool Has(std::uint64_t count) const { return count <= bytes_.size(); }

  std::string_view Take(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(count);
    return taken;
  }

  std::uint8_t Byte() { return static_cast<std::uint8_t>(Take(1).front()); }

  std::uint64_t Unsigned(std::size_t size) {
    std::uint64_t value = 0;
    for (const char c : Take(size)) value = (value << 8U) | static_cast<std::uint8_t>(c);
    return value;
  }

  // A two's complement integer of `size` bytes (4 or 8).
  std::int64_t Signed(std::size_t size) {
    const std::uint64_t bits = Unsigned(size);
    if (size == 8) return static_cast<std::int64_t>(bits);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  }

  [[nodiscard]] std::string_view Rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// Reads a header: the magic "TZif", the version (0 for version 1, else a
// digit from '2' on), 15 unused bytes and the counts, which must describe a
// possible zone.
std::optional<Counts> ReadHeader(ByteReader& reader, char& version) {
  if (!reader.Has(kHeaderSize) || reader.Take(4) != "TZif") return std::nullopt;
  version = static_cast<char>(reader.Byte());
  if (version != '\0' && (version < '2' || version > '9')) return std::nullopt;
  (void)reader.Take(15);
  Counts counts;
  for (std::uint64_t* count :
       {&counts.IsUT, &counts.IsStd, &counts.Leap, &counts.Time, &counts.Type, &counts.Char}) {
    *count = reader.Unsigned(4);
  }
  // A transition names its type in one byte, so there are at most 256.
  const bool possible = counts.Type >= 1 && counts.Type <= 256 && counts.Char >= 1 &&
                        (counts.IsStd == 0 || counts.IsStd == counts.Type) &&
                        (counts.IsUT == 0 || counts.IsUT == counts.Type);
  if (!possible) return std::nullopt;
  return counts;
}

// Returns the size of the data block that `counts` describe, with times of
// `timeSize` bytes. Each count is below 2^32, so the sum cannot overflow.
std::uint64_t BlockSize(const Counts& counts, std::size_t timeSize) {
  return (counts.Time * (timeSize + 1)) + (counts.Type * kTypeSize) + counts.Char +
         (counts.Leap * (timeSize + 4)) + counts.IsStd + counts.IsUT;
}

// Reads `count` transition times, which must ascend strictly.
std::optional<std::vector<std::int64_t>> ReadTransitions(ByteReader& reader, std::uint64_t count,
                                                         std::size_t timeSize) {
  std::vector<std::int64_t> times;
  times.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t time = reader.Signed(timeSize);
    if (!times.empty() && time <= times.back()) return std::nullopt;
    times.push_back(time);
  }
  return times;
}

// Reads `count` type indices, each below `types`.
std::optional<std::vector<std::uint8_t>> ReadTransitionTypes(ByteReader& reader,
                                                             std::uint64_t count,
                                                             std::uint64_t types) {
  std::vector<std::uint8_t> indices;
  indices.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    indices.push_back(reader.Byte());
    if (indices.back() >= types) return std::nullopt;
  }
  return indices;
}

// Reads the local time types and passes over their designations.
std::optional<std::vector<LocalType>> ReadTypes(ByteReader& reader, const Counts& counts) {
  std::vector<LocalType> types;
  types.reserve(counts.Type);
  for (std::uint64_t i = 0; i < counts.Type; ++i) {
    const std::int64_t offset = reader.Signed(4);
    const std::uint8_t isDST = reader.Byte();
    const std::uint8_t designation = reader.Byte();
    // -2^31 is refused, so that an offset can always be negated.
    if (offset == INT32_MIN || isDST > 1 || designation >= counts.Char) return std::nullopt;
    types.push_back({.Offset = static_cast<std::int32_t>(offset), .IsDST = isDST == 1});
  }
  (void)reader.Take(counts.Char);
  return types;
}

// Reads `count` leap-second records, whose occurrences must ascend strictly.
std::optional<std::vector<LeapSecond>> ReadLeapSeconds(ByteReader& reader, std::uint64_t count,
                                                       std::size_t timeSize) {
  std::vector<LeapSecond> leaps;
  leaps.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t occurrence = reader.Signed(timeSize);
    const auto correction = static_cast<std::int32_t>(reader.Signed(4));
    if (!leaps.empty() && occurrence <= leaps.back().Occurrence) return std::nullopt;
    leaps.push_back({.Occurrence = occurrence, .Correction = correction});
  }
  return leaps;
}

// Passes over the standard/wall and UT/local indicators, each 0 or 1. They
// only matter for rules that a file without a footer leaves to its reader.
bool SkipIndicators(ByteReader& reader, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    if (reader.Byte() > 1) return false;
  }
  return true;
}

// Reads the footer: a newline, a POSIX rule (maybe empty, then no rule) and
// a newline. Returns false where it is not there or the rule does not parse.
bool ReadFooter(ByteReader& reader, std::optional<PosixRule>& rule) {
  const std::string_view rest = reader.Rest();
  const std::size_t end = rest.find('\n', 1);
  if (!rest.starts_with('\n') || end == std::string_view::npos) return false;
  const std::string_view text = rest.substr(1, end - 1);
  if (text.empty()) return true;
  rule = PosixRule::Parse(text);
  return rule.has_value();
}

// Returns time - seconds, or the end of the range where that lies beyond it.
std::int64_t SubtractWithinRange(std::int64_t time, std::int32_t seconds) {
  if (seconds > 0 && time < INT64_MIN + seconds) return INT64_MIN;
  if (seconds < 0 && time > INT64_MAX + seconds) return INT64_MAX;
  return time - seconds;
}

}  // namespace

std::optional<Zone> Zone::Parse(std::string_view bytes) {
  ByteReader reader(bytes);
  char version = '\0';
  auto counts = ReadHeader(reader, version);
  if (!counts) return std::nullopt;
  std::size_t timeSize = 4;
  if (version != '\0') {
    // Version 2 and later repeat the data with 64-bit times after the
    // version 1 block, which is skipped, under a header of their own.
    const std::uint64_t firstBlock = BlockSize(*counts, 4);
    if (!reader.Has(firstBlock)) return std::nullopt;
    (void)reader.Take(firstBlock);
    char secondVersion = '\0';
    counts = ReadHeader(reader, secondVersion);
    if (!counts || secondVersion == '\0') return std::nullopt;
    timeSize = 8;
  }
  if (!reader.Has(BlockSize(*counts, timeSize))) return std::nullopt;

  auto transitions = ReadTransitions(reader, counts->Time, timeSize);
  auto transitionTypes =
      transitions ? ReadTransitionTypes(reader, counts->Time, counts->Type) : std::nullopt;
  auto types = transitionTypes ? ReadTypes(reader, *counts) : std::nullopt;
  auto leapSeconds = types ? ReadLeapSeconds(reader, counts->Leap, timeSize) : std::nullopt;
  if (!leapSeconds || !SkipIndicators(reader, counts->IsStd + counts->IsUT)) return std::nullopt;
  Zone zone;
  if (version != '\0' && !ReadFooter(reader, zone.rule_)) return std::nullopt;
  zone.transitions_ = *std::move(transitions);
  zone.transitionTypes_ = *std::move(transitionTypes);
  zone.types_ = *std::move(types);
  zone.leapSeconds_ = *std::move(leapSeconds);
  return zone;
}

LocalType Zone::TypeAt(std::int64_t time) const { return TypeAt(time, time); }

LocalType Zone::TypeAt(std::int64_t time, std::int64_t universal) const {
  const auto after = std::ranges::upper_bound(transitions_, time);
  if (after == transitions_.begin()) return types_.front();
  if (after == transitions_.end() && rule_) return rule_->TypeAt(universal);
  return types_[transitionTypes_[static_cast<std::size_t>(after - transitions_.begin() - 1)]];
}

CivilTime Zone::LocalTime(std::int64_t time) const {
  // The file's instants count the leap seconds so far: the correction of
  // the last record at or before `time` is taken off. At a record that adds
  // a second, the instant is that second itself, shown as second 60 of the
  // minute before.
  std::int32_t correction = 0;
  bool inserted = false;
  const auto after = std::ranges::upper_bound(leapSeconds_, time, {}, &LeapSecond::Occurrence);
  if (after != leapSeconds_.begin()) {
    const LeapSecond& last = *(after - 1);
    const std::int32_t before = after - 1 == leapSeconds_.begin() ? 0 : (after - 2)->Correction;
    correction = last.Correction;
    inserted = time == last.Occurrence && std::int64_t{last.Correction} - before == 1;
  }
  // Transitions are on the file's scale, the rule's dates in UTC.
  const std::int64_t universal = SubtractWithinRange(time, correction);
  CivilTime local =
      CivilFromSeconds(time, std::int64_t{TypeAt(time, universal).Offset} - correction);
  if (inserted) ++local.Second;
  return local;
}

std::optional<Zone> ReadZoneFile(const char* path) {
  // O_NONBLOCK: opening a FIFO that has no writer would otherwise wait.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string bytes;
  bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (whole) {
    // One byte more than the file's size, to see it end; a file that grows
    // meanwhile is read on, up to the bound.
    bytes.resize(
        std::min(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), kMaxZoneFileSize) + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        if (bytes.size() > kMaxZoneFileSize) {
          whole = false;
          break;
        }
        bytes.resize(std::min(bytes.size() * 2, kMaxZoneFileSize + 1));
      }
      const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        whole = false;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
  }
  (void)::close(fd);
  if (!whole) return std::nullopt;
  return Zone::Parse(bytes);
}

}  // namespace demo
