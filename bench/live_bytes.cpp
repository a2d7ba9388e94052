// Replaces the global operator new and delete of session-bench with ones that
// count the bytes in use. Kept in a file of its own so that no caller sees
// through them.
#include "bench/live_bytes.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__APPLE__)
#include <malloc/malloc.h>
#define USABLE_SIZE malloc_size
#else
#include <malloc.h>
#define USABLE_SIZE malloc_usable_size
#endif

namespace {
// Counting is off but while a LiveBytesCount lives, so that the timed
// benchmarks pay nothing for it.
std::atomic<bool> counting{false};
std::atomic<std::size_t> liveBytes{0};
}  // namespace

LiveBytesCount::LiveBytesCount() noexcept : start_(liveBytes.load()) { counting.store(true); }
LiveBytesCount::~LiveBytesCount() { counting.store(false); }
std::size_t LiveBytesCount::Bytes() const noexcept { return liveBytes.load() - start_; }

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  if (counting.load(std::memory_order_relaxed)) {
    liveBytes.fetch_add(USABLE_SIZE(block), std::memory_order_relaxed);
  }
  return block;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  if (counting.load(std::memory_order_relaxed)) {
    liveBytes.fetch_sub(USABLE_SIZE(block), std::memory_order_relaxed);
  }
  std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept { operator delete(block); }
