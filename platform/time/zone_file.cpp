#include "platform/time/zone_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <concepts>
#include <cstring>
#include <memory>
#include <type_traits>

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

// Returns the big-endian integer of type T whose bytes start at `at`.
template <std::integral T>
T LoadBigEndian(const char* at) {
  std::make_unsigned_t<T> bits;
  std::memcpy(&bits, at, sizeof bits);
  if constexpr (std::endian::native == std::endian::little) bits = std::byteswap(bits);
  return static_cast<T>(bits);
}

// Takes the parts of a data block in the file's order. The caller has
// checked the block's size against the header's counts, so no read checks
// again.
class BlockReader {
 public:
  explicit BlockReader(std::string_view bytes) : at_(bytes.data()) {}

  template <std::integral T>
  T Next() {
    const T value = LoadBigEndian<T>(at_);
    at_ += sizeof(T);
    return value;
  }

  // Copies the next `count` bytes into `values`.
  void NextBytes(std::uint64_t count, std::vector<std::uint8_t>& values) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(at_);
    values.assign(first, first + count);
    at_ += count;
  }

  void Skip(std::uint64_t count) { at_ += count; }

 private:
  const char* at_;
};

// Reads the header at the front of `bytes`: the magic "TZif", the version
// (0 for version 1, else a digit from '2' on), 15 unused bytes and the
// counts, which must describe a possible zone.
std::optional<Counts> ReadHeader(std::string_view bytes, char& version) {
  if (bytes.size() < kHeaderSize || !bytes.starts_with("TZif")) return std::nullopt;
  BlockReader reader(bytes.substr(4));
  version = reader.Next<char>();
  if (version != '\0' && (version < '2' || version > '9')) return std::nullopt;
  reader.Skip(15);
  Counts counts;
  for (std::uint64_t* count :
       {&counts.IsUT, &counts.IsStd, &counts.Leap, &counts.Time, &counts.Type, &counts.Char}) {
    *count = reader.Next<std::uint32_t>();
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

// The parts of a data block, with times of type Time (std::int32_t in
// version 1's block, std::int64_t in the later one). Each Read* returns
// false where what it reads is out of order or out of range.
template <typename Time>
class BlockParts {
 public:
  BlockParts(std::string_view block, const Counts& counts) : reader_(block), counts_(counts) {}

  // Transition times, which must ascend strictly.
  bool ReadTransitions(std::vector<std::int64_t>& times) {
    times.reserve(counts_.Time);
    std::int64_t previous = 0;
    for (std::uint64_t i = 0; i < counts_.Time; ++i) {
      const auto time = std::int64_t{reader_.Next<Time>()};
      if (i != 0 && time <= previous) return false;
      times.push_back(time);
      previous = time;
    }
    return true;
  }

  // The type of each transition, an index below the number of types.
  bool ReadTransitionTypes(std::vector<std::uint8_t>& indices) {
    reader_.NextBytes(counts_.Time, indices);
    return indices.empty() || std::ranges::max(indices) < counts_.Type;
  }

  // The local time types; their designations are passed over.
  bool ReadTypes(std::vector<LocalType>& types) {
    types.reserve(counts_.Type);
    for (std::uint64_t i = 0; i < counts_.Type; ++i) {
      const auto offset = reader_.Next<std::int32_t>();
      const auto isDST = reader_.Next<std::uint8_t>();
      const auto designation = reader_.Next<std::uint8_t>();
      // -2^31 is refused, so that an offset can always be negated.
      if (offset == INT32_MIN || isDST > 1 || designation >= counts_.Char) return false;
      types.push_back({.Offset = offset, .IsDST = isDST == 1});
    }
    reader_.Skip(counts_.Char);
    return true;
  }

  // Leap-second records, whose occurrences must ascend strictly.
  bool ReadLeapSeconds(std::vector<LeapSecond>& leaps) {
    leaps.reserve(counts_.Leap);
    for (std::uint64_t i = 0; i < counts_.Leap; ++i) {
      const auto occurrence = std::int64_t{reader_.Next<Time>()};
      const auto correction = reader_.Next<std::int32_t>();
      if (i != 0 && occurrence <= leaps.back().Occurrence) return false;
      leaps.push_back({.Occurrence = occurrence, .Correction = correction});
    }
    return true;
  }

  // The standard/wall and UT/local indicators, each 0 or 1. They only
  // matter for rules that a file without a footer leaves to its reader.
  bool SkipIndicators() {
    for (std::uint64_t i = 0; i < counts_.IsStd + counts_.IsUT; ++i) {
      if (reader_.Next<std::uint8_t>() > 1) return false;
    }
    return true;
  }

 private:
  BlockReader reader_;
  const Counts& counts_;
};

// Reads the footer: a newline, a POSIX rule (maybe empty, then no rule) and
// a newline. Returns false where it is not there or the rule does not parse.
bool ReadFooter(std::string_view rest, std::optional<PosixRule>& rule) {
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
  char version = '\0';
  auto counts = ReadHeader(bytes, version);
  if (!counts) return std::nullopt;
  bytes.remove_prefix(kHeaderSize);
  if (version != '\0') {
    // Version 2 and later repeat the data with 64-bit times after the
    // version 1 block, which is skipped, under a header of their own.
    const std::uint64_t firstBlock = BlockSize(*counts, 4);
    if (bytes.size() < firstBlock) return std::nullopt;
    bytes.remove_prefix(firstBlock);
    char secondVersion = '\0';
    counts = ReadHeader(bytes, secondVersion);
    if (!counts || secondVersion == '\0') return std::nullopt;
    bytes.remove_prefix(kHeaderSize);
  }
  const std::size_t timeSize = version == '\0' ? 4 : 8;
  const std::uint64_t blockSize = BlockSize(*counts, timeSize);
  if (bytes.size() < blockSize) return std::nullopt;
  Zone zone;
  const auto readBlock = [&zone](auto parts) {
    return parts.ReadTransitions(zone.transitions_) &&
           parts.ReadTransitionTypes(zone.transitionTypes_) && parts.ReadTypes(zone.types_) &&
           parts.ReadLeapSeconds(zone.leapSeconds_) && parts.SkipIndicators();
  };
  const bool valid = timeSize == 4 ? readBlock(BlockParts<std::int32_t>(bytes, *counts))
                                   : readBlock(BlockParts<std::int64_t>(bytes, *counts));
  if (!valid) return std::nullopt;
  bytes.remove_prefix(blockSize);
  if (version != '\0' && !ReadFooter(bytes, zone.rule_)) return std::nullopt;
  return zone;
}

LocalType Zone::TypeAt(std::int64_t time) const { return TypeAt(time, time); }

LocalType Zone::TypeAt(std::int64_t time, std::int64_t universal) const {
  const auto after = std::ranges::upper_bound(transitions_, time);
  // The rule holds past the last transition, and so at every instant of a
  // file that has none.
  if (after == transitions_.end() && rule_) return rule_->TypeAt(universal);
  if (after == transitions_.begin()) return types_.front();
  return types_[transitionTypes_[static_cast<std::size_t>(after - transitions_.begin() - 1)]];
}

CivilTime Zone::LocalTime(std::int64_t time) const {
  // The file's instants count the leap seconds so far: the correction of
  // the last record at or before `time` is taken off. At a record that adds
  // a second, the instant is that second itself, shown as second 60 of the
  // minute before. The first record adds one where its correction is
  // positive (a table that starts late starts with the sum so far, such as
  // 23, and still adds one second); each later one where its correction is
  // one more than the one before.
  std::int32_t correction = 0;
  bool inserted = false;
  const auto after = std::ranges::upper_bound(leapSeconds_, time, {}, &LeapSecond::Occurrence);
  if (after != leapSeconds_.begin()) {
    const LeapSecond& last = *(after - 1);
    correction = last.Correction;
    const bool adds = after - 1 == leapSeconds_.begin()
                          ? last.Correction > 0
                          : std::int64_t{last.Correction} - (after - 2)->Correction == 1;
    inserted = time == last.Occurrence && adds;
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
  struct stat info{};
  bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Room for one byte more than the file's size, to see it end; a file that
  // grows meanwhile is read on, up to the bound. A file of the usual size is
  // read into a buffer on the stack, a larger one into one on the heap. Only
  // the bytes that read(2) fills are used, so no buffer is cleared first.
  const std::size_t wanted =
      std::min(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), kMaxZoneFileSize) + 1;
  std::array<char, kStackedZoneFileSize> stacked;
  std::unique_ptr<char[]> heap;
  char* bytes = stacked.data();
  std::size_t capacity = stacked.size();
  if (whole && wanted > capacity) {
    heap = std::make_unique_for_overwrite<char[]>(wanted);
    bytes = heap.get();
    capacity = wanted;
  }
  std::size_t filled = 0;
  while (whole) {
    if (filled == capacity) {
      if (capacity > kMaxZoneFileSize) {
        whole = false;
        break;
      }
      capacity = std::min(capacity * 2, kMaxZoneFileSize + 1);
      auto larger = std::make_unique_for_overwrite<char[]>(capacity);
      std::memcpy(larger.get(), bytes, filled);
      heap = std::move(larger);
      bytes = heap.get();
    }
    const ssize_t got = ::read(fd, bytes + filled, capacity - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      whole = false;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  (void)::close(fd);
  if (!whole) return std::nullopt;
  return Zone::Parse(std::string_view(bytes, filled));
}

}  // namespace demo
