// Benchmarks of the session store, each operation beside its floor: the
// leanest standard-library code that does the same work, measured in the same
// binary and the same run. bench/run prints each pair with its ratio.
//
// The floor of the store is a bare std::unordered_map keyed by the 36-byte
// identifier held inline, whose value is a std::shared_ptr to the table; its
// identifiers come from one read(2) of 26 bytes and a plain Base64 loop.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/live_bytes.h"
#include "helper.h"
#include "session.h"

namespace {

using demo::SessionData;

// The floor's identifier: 26 bytes in one read(2), then plain Base64.
using FloorID = std::array<char, demo::kSessionIDLength>;

int OpenDevice() {
  static const int fd = ::open(demo::kRandomDevicePath, O_RDONLY | O_CLOEXEC);
  return fd;
}

bool MakeFloorID(FloorID& id) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<unsigned char, demo::kSessionIDBytes> buf{};
  if (::read(OpenDevice(), buf.data(), buf.size()) != static_cast<ssize_t>(buf.size())) {
    return false;
  }
  char* out = id.data();
  std::size_t i = 0;
  for (; i + 3 <= buf.size(); i += 3) {
    const unsigned group = (buf[i] << 16U) | (buf[i + 1] << 8U) | buf[i + 2];
    *out++ = kAlphabet[(group >> 18U) & 63U];
    *out++ = kAlphabet[(group >> 12U) & 63U];
    *out++ = kAlphabet[(group >> 6U) & 63U];
    *out++ = kAlphabet[group & 63U];
  }
  const unsigned group = (buf[i] << 16U) | (buf[i + 1] << 8U);
  *out++ = kAlphabet[(group >> 18U) & 63U];
  *out++ = kAlphabet[(group >> 12U) & 63U];
  *out++ = kAlphabet[(group >> 6U) & 63U];
  *out = '=';
  return true;
}

struct FloorHash {
  std::size_t operator()(const FloorID& id) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(id.data(), id.size()));
  }
};

using FloorTable = std::unordered_map<FloorID, std::shared_ptr<SessionData::Table>, FloorHash>;

FloorID ToFloorID(std::string_view text) {
  FloorID id{};
  std::memcpy(id.data(), text.data(), id.size());
  return id;
}

// A store of `size` sessions in both forms, with identifiers to look up: the
// stored ones in a shuffled order, and as many that are stored in neither.
struct Stores {
  demo::SessionManager Manager;
  FloorTable Floor;
  std::vector<std::string> Stored;
  std::vector<std::string> Absent;
};

Stores& StoresOf(std::size_t size) {
  static std::unordered_map<std::size_t, std::unique_ptr<Stores>> made;
  auto& stores = made[size];
  if (stores) return *stores;
  stores = std::make_unique<Stores>();
  // Each store is built in a pass of its own, and the texts to look up in a
  // third: built side by side, each text would follow the floor's node and
  // table in memory, often on a cache line that the floor's lookup reads
  // anyway, and the floor would be spared a miss that the store pays.
  std::vector<demo::SessionID> created;
  created.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    auto sessionID = stores->Manager.CreateSession();
    if (!sessionID) std::abort();
    created.push_back(*sessionID);
  }
  for (const demo::SessionID& sessionID : created) {
    stores->Floor.emplace(ToFloorID(sessionID.View()), std::make_shared<SessionData::Table>());
  }
  stores->Stored.reserve(size);
  stores->Absent.reserve(size);
  for (const demo::SessionID& sessionID : created) stores->Stored.emplace_back(sessionID.View());
  for (std::size_t i = 0; i < size; ++i) {
    auto sessionID = demo::MakeSessionID();
    if (!sessionID) std::abort();
    stores->Absent.emplace_back(sessionID->View());
  }
  std::mt19937_64 shuffle(42);
  std::ranges::shuffle(stores->Stored, shuffle);
  return *stores;
}

// Each timed benchmark measures an operation and its floor in turn, in
// blocks of a few hundred operations, so that both sides of a ratio are
// timed within the same fraction of a millisecond. On a shared machine the
// host's speed moves by a fifth and more from minute to minute; timed in
// repetitions of their own, the two sides would each meet it at other
// moments and the ratio would carry it. Each repetition reports both
// sides' time per operation ("session_demo_ns", "floor_ns"), whose ratio
// bench/report.py takes repetition by repetition.

using Clock = std::chrono::steady_clock;

class InTurn {
 public:
  explicit InTurn(benchmark::State& state) : state_(state) {}
  InTurn(const InTurn&) = delete;
  InTurn& operator=(const InTurn&) = delete;

  // Times `count` calls of `program`, then as many of `floor`; the next
  // block times the floor first, so that neither side always runs on the
  // caches and the processor state that the other one left.
  template <class Program, class Floor>
  void Block(std::size_t count, Program&& program, Floor&& floor) {
    if (programFirst_) {
      programTime_ += Timed(count, program);
      floorTime_ += Timed(count, floor);
    } else {
      floorTime_ += Timed(count, floor);
      programTime_ += Timed(count, program);
    }
    programFirst_ = !programFirst_;
    operations_ += count;
  }

  ~InTurn() {
    if (operations_ == 0) return;
    const auto perOperation = [this](Clock::duration time) {
      return std::chrono::duration<double, std::nano>(time).count() /
             static_cast<double>(operations_);
    };
    state_.counters["session_demo_ns"] = perOperation(programTime_);
    state_.counters["floor_ns"] = perOperation(floorTime_);
  }

 private:
  template <class Operation>
  static Clock::duration Timed(std::size_t count, Operation& operation) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) operation();
    return Clock::now() - start;
  }

  benchmark::State& state_;
  Clock::duration programTime_{};
  Clock::duration floorTime_{};
  std::size_t operations_ = 0;
  bool programFirst_ = true;
};

// Operations a block: some tens of microseconds of the quickest lookups, a
// tenth of a millisecond of the slowest.
constexpr std::size_t kBlock = 256;

// Identifiers.

void MakeSessionID(benchmark::State& state) {
  InTurn inTurn(state);
  FloorID id{};
  for (auto _ : state) {
    inTurn.Block(
        kBlock,
        [] {
          auto sessionID = demo::MakeSessionID();
          benchmark::DoNotOptimize(sessionID);
        },
        [&] {
          if (!MakeFloorID(id)) state.SkipWithError("read failed");
          benchmark::DoNotOptimize(id);
        });
  }
}

// Sessions in the small store, which stays in the caches, and in the large
// one, which is far larger than any cache (about 160 MB).
constexpr int kSmall = 1000;
constexpr int kLarge = 1000000;

// Writes to every cache line of more memory than the caches hold, so that
// nothing that was read or written before is found in them.
void EvictCaches() {
  static std::vector<unsigned char> scratch(std::size_t{128} << 20);
  for (std::size_t i = 0; i < scratch.size(); i += 64) ++scratch[i];
  benchmark::ClobberMemory();
}

// CreateSession: sessions are added to copies of the two stores, made anew
// (outside the timed blocks) every `perCopy` creates, one store first and
// then the other in turn. The store copied last finds more of itself in the
// caches and has the allocator's latest blocks: copied in one order alone,
// the ratio at a million sessions was 1.35 one way round and 0.97 the other.
// The large store's copies are evicted from the caches as well, as a
// store of its size is, so each create pays for the memory it reaches.
void CreateSession(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Stores& stores = StoresOf(size);
  const std::size_t perCopy = std::min<std::size_t>(size / 10, 5000);
  const std::size_t block = std::min<std::size_t>(perCopy, 1000);
  std::unique_ptr<demo::SessionManager> manager;
  std::unique_ptr<FloorTable> floor;
  bool managerFirst = true;
  std::size_t made = perCopy;
  InTurn inTurn(state);
  for (auto _ : state) {
    if (made == perCopy) {
      manager.reset();
      floor.reset();
      const auto copyManager = [&] {
        manager = std::make_unique<demo::SessionManager>(stores.Manager);
      };
      const auto copyFloor = [&] { floor = std::make_unique<FloorTable>(stores.Floor); };
      if (managerFirst) {
        copyManager();
        copyFloor();
      } else {
        copyFloor();
        copyManager();
      }
      managerFirst = !managerFirst;
      if (size >= kLarge) EvictCaches();
      made = 0;
    }
    inTurn.Block(
        block,
        [&] {
          auto sessionID = manager->CreateSession();
          benchmark::DoNotOptimize(sessionID);
        },
        [&] {
          FloorID id{};
          if (!MakeFloorID(id)) state.SkipWithError("read failed");
          auto [where, added] = floor->insert_or_assign(id, std::make_shared<SessionData::Table>());
          benchmark::DoNotOptimize(where);
        });
    made += block;
  }
}

// UpdateSessionData and GetSessionData, over the stored identifiers in a
// shuffled order (or over identifiers that are stored nowhere).

// Runs `program` and `floor` in turn, each on every one of `ids` in order,
// round and round, and keeps their results from being optimised away.
template <class Program, class Floor>
void Cycle(benchmark::State& state, const std::vector<std::string>& ids, Program program,
           Floor floor) {
  const auto onEach = [&ids](auto& operation) {
    return [&ids, &operation, next = std::size_t{0}]() mutable {
      auto result = operation(ids[next]);
      benchmark::DoNotOptimize(result);
      if (++next == ids.size()) next = 0;
    };
  };
  auto programOnEach = onEach(program);
  auto floorOnEach = onEach(floor);
  InTurn inTurn(state);
  for (auto _ : state) inTurn.Block(kBlock, programOnEach, floorOnEach);
}

// The floor's lookup: the table found under `sessionID`, or none.
std::shared_ptr<SessionData::Table> FloorGet(const FloorTable& floor,
                                             const std::string& sessionID) {
  const auto found = floor.find(ToFloorID(sessionID));
  return found == floor.end() ? nullptr : found->second;
}

void UpdateSessionData(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  const SessionData data{{"website", std::string("example.com")}};
  const auto floorData = std::make_shared<SessionData::Table>();
  Cycle(
      state, stores.Stored,
      [&](const std::string& sessionID) {
        return stores.Manager.UpdateSessionData(sessionID, data);
      },
      [&](const std::string& sessionID) {
        const auto found = stores.Floor.find(ToFloorID(sessionID));
        if (found != stores.Floor.end()) found->second = floorData;
        return found;
      });
}

void GetSessionData(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  Cycle(
      state, stores.Stored,
      [&](const std::string& sessionID) { return stores.Manager.GetSessionData(sessionID); },
      [&](const std::string& sessionID) { return FloorGet(stores.Floor, sessionID); });
}

void GetSessionDataNotFound(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  Cycle(
      state, stores.Absent,
      [&](const std::string& sessionID) { return stores.Manager.GetSessionData(sessionID); },
      [&](const std::string& sessionID) { return FloorGet(stores.Floor, sessionID); });
}

// Bytes per live session: what operator new holds for a store of the given
// size, made afresh, divided by its number of sessions; the store, then its
// floor, each gone before the other is counted.

// `fill(size)` makes and returns a store of `size` sessions.
template <class Fill>
double BytesPerSessionOf(std::size_t size, Fill fill) {
  const LiveBytesCount count;
  const auto store = fill(size);
  return static_cast<double>(count.Bytes()) / static_cast<double>(size);
}

void BytesPerSession(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.counters["session_demo_bytes"] = BytesPerSessionOf(size, [&](std::size_t n) {
      demo::SessionManager manager;
      for (std::size_t i = 0; i < n; ++i) {
        if (!manager.CreateSession()) state.SkipWithError("no identifier");
      }
      return manager;
    });
    state.counters["floor_bytes"] = BytesPerSessionOf(size, [&](std::size_t n) {
      FloorTable floor;
      FloorID id{};
      for (std::size_t i = 0; i < n; ++i) {
        if (!MakeFloorID(id)) state.SkipWithError("read failed");
        floor.emplace(id, std::make_shared<SessionData::Table>());
      }
      return floor;
    });
  }
}

BENCHMARK(MakeSessionID);
BENCHMARK(CreateSession)->Arg(kSmall);
// At a million sessions, 10,000 creates a repetition grow the store by 1%,
// 5,000 after each of two copies, one in each order.
BENCHMARK(CreateSession)->Arg(kLarge)->Iterations(10);
BENCHMARK(UpdateSessionData)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(GetSessionData)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(GetSessionDataNotFound)->Arg(kSmall)->Arg(kLarge);
// Bytes are counted, not timed: one measurement is the figure.
BENCHMARK(BytesPerSession)->Arg(kLarge)->Iterations(1)->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
