// Descriptors in the tests: listing the process's open ones, to show that
// code keeps the descriptors it should and leaks none, and reading one to
// its end.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace demo::testing {

// Returns the descriptors that this process has open, in ascending order.
// /dev/fd lists them on Linux and macOS; the list includes the descriptor
// that reads it, the same one each time.
inline std::vector<int> OpenDescriptors() {
  std::vector<int> open;
  DIR* const list = ::opendir("/dev/fd");
  if (list == nullptr) return open;
  while (const dirent* entry = ::readdir(list)) {
    if (entry->d_name[0] != '.') open.push_back(std::atoi(entry->d_name));
  }
  ::closedir(list);
  std::ranges::sort(open);
  return open;
}

// Returns what `fd` gives until its end (or its first error).
inline std::string ReadAll(int fd) {
  std::string all;
  std::array<char, 4096> chunk{};
  for (ssize_t got; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
    all.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return all;
}

}  // namespace demo::testing
