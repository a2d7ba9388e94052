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

// Identifiers.

void MakeSessionID(benchmark::State& state) {
  for (auto _ : state) {
    auto sessionID = demo::MakeSessionID();
    benchmark::DoNotOptimize(sessionID);
  }
}

void MakeSessionIDFloor(benchmark::State& state) {
  FloorID id{};
  for (auto _ : state) {
    if (!MakeFloorID(id)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(id);
  }
}

// CreateSession: sessions are added to a copy of the store, made anew (with
// the clock stopped) before the copy grows by a tenth.
template <class Store, class Create>
void CreateInCopies(benchmark::State& state, const Store& prefilled, Create create) {
  const std::size_t batch = std::max<std::size_t>(1, static_cast<std::size_t>(state.range(0)) / 10);
  std::unique_ptr<Store> store;
  std::size_t made = batch;
  for (auto _ : state) {
    if (made == batch) {
      state.PauseTiming();
      store.reset();
      store = std::make_unique<Store>(prefilled);
      made = 0;
      state.ResumeTiming();
    }
    create(*store);
    ++made;
  }
}

void CreateSession(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  CreateInCopies(state, stores.Manager, [](demo::SessionManager& manager) {
    auto sessionID = manager.CreateSession();
    benchmark::DoNotOptimize(sessionID);
  });
}

void CreateSessionFloor(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  CreateInCopies(state, stores.Floor, [&state](FloorTable& floor) {
    FloorID id{};
    if (!MakeFloorID(id)) state.SkipWithError("read failed");
    auto [where, added] = floor.insert_or_assign(id, std::make_shared<SessionData::Table>());
    benchmark::DoNotOptimize(where);
  });
}

// UpdateSessionData and GetSessionData, over the stored identifiers in a
// shuffled order (or over identifiers that are stored nowhere).

// Runs `operation` on each of `ids` in turn, round and round, and keeps its
// result from being optimised away.
template <class Operation>
void Cycle(benchmark::State& state, const std::vector<std::string>& ids, Operation operation) {
  std::size_t next = 0;
  for (auto _ : state) {
    auto result = operation(ids[next]);
    benchmark::DoNotOptimize(result);
    if (++next == ids.size()) next = 0;
  }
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
  Cycle(state, stores.Stored, [&](const std::string& sessionID) {
    return stores.Manager.UpdateSessionData(sessionID, data);
  });
}

void UpdateSessionDataFloor(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  const auto data = std::make_shared<SessionData::Table>();
  Cycle(state, stores.Stored, [&](const std::string& sessionID) {
    const auto found = stores.Floor.find(ToFloorID(sessionID));
    if (found != stores.Floor.end()) found->second = data;
    return found;
  });
}

void GetSessionData(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  Cycle(state, stores.Stored,
        [&](const std::string& sessionID) { return stores.Manager.GetSessionData(sessionID); });
}

void GetSessionDataFloor(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  Cycle(state, stores.Stored,
        [&](const std::string& sessionID) { return FloorGet(stores.Floor, sessionID); });
}

void GetSessionDataNotFound(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  Cycle(state, stores.Absent,
        [&](const std::string& sessionID) { return stores.Manager.GetSessionData(sessionID); });
}

void GetSessionDataNotFoundFloor(benchmark::State& state) {
  Stores& stores = StoresOf(static_cast<std::size_t>(state.range(0)));
  Cycle(state, stores.Absent,
        [&](const std::string& sessionID) { return FloorGet(stores.Floor, sessionID); });
}

// Bytes per live session: what operator new holds for a store of the given
// size, made afresh, divided by its number of sessions.

void BytesPerSession(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    const LiveBytesCount count;
    demo::SessionManager manager;
    for (std::size_t i = 0; i < size; ++i) {
      if (!manager.CreateSession()) state.SkipWithError("no identifier");
    }
    state.counters["bytes_per_session"] =
        static_cast<double>(count.Bytes()) / static_cast<double>(size);
  }
}

void BytesPerSessionFloor(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    const LiveBytesCount count;
    FloorTable floor;
    FloorID id{};
    for (std::size_t i = 0; i < size; ++i) {
      if (!MakeFloorID(id)) state.SkipWithError("read failed");
      floor.emplace(id, std::make_shared<SessionData::Table>());
    }
    state.counters["bytes_per_session"] =
        static_cast<double>(count.Bytes()) / static_cast<double>(size);
  }
}

constexpr int kSmall = 1000;
constexpr int kLarge = 1000000;

BENCHMARK(MakeSessionID)->Name("MakeSessionID");
BENCHMARK(MakeSessionIDFloor)->Name("MakeSessionID/floor");
// At a million sessions, 10,000 creates grow the store by 1% and need one copy.
constexpr int kLargeCreates = 10000;

BENCHMARK(CreateSession)->Name("CreateSession")->Arg(kSmall);
BENCHMARK(CreateSession)->Name("CreateSession")->Arg(kLarge)->Iterations(kLargeCreates);
BENCHMARK(CreateSessionFloor)->Name("CreateSession/floor")->Arg(kSmall);
BENCHMARK(CreateSessionFloor)->Name("CreateSession/floor")->Arg(kLarge)->Iterations(kLargeCreates);
BENCHMARK(UpdateSessionData)->Name("UpdateSessionData")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(UpdateSessionDataFloor)->Name("UpdateSessionData/floor")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(GetSessionData)->Name("GetSessionData")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(GetSessionDataFloor)->Name("GetSessionData/floor")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(GetSessionDataNotFound)->Name("GetSessionDataNotFound")->Arg(kSmall)->Arg(kLarge);
BENCHMARK(GetSessionDataNotFoundFloor)
    ->Name("GetSessionDataNotFound/floor")
    ->Arg(kSmall)
    ->Arg(kLarge);
// Bytes are counted, not timed: one measurement each is the figure.
BENCHMARK(BytesPerSession)->Name("BytesPerSession")->Arg(kLarge)->Iterations(1)->Repetitions(1);
BENCHMARK(BytesPerSessionFloor)
    ->Name("BytesPerSession/floor")
    ->Arg(kLarge)
    ->Iterations(1)
    ->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
