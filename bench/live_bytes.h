// Counting the heap bytes in use, for the bytes that each session holds.
#pragma once

#include <cstddef>

// Counts, while it lives, the bytes of the blocks that operator new hands out
// less those that operator delete takes back, as the allocator sizes them
// (each block's usable size). Only blocks made and freed while it lives
// count, so free nothing made before it.
class LiveBytesCount {
 public:
  LiveBytesCount() noexcept;
  ~LiveBytesCount();
  LiveBytesCount(const LiveBytesCount&) = delete;
  LiveBytesCount& operator=(const LiveBytesCount&) = delete;

  // Returns the bytes in use now less those in use when counting began.
  [[nodiscard]] std::size_t Bytes() const noexcept;

 private:
  std::size_t start_;
};
