// Listing the test process's open descriptors, to show that code keeps the
// descriptors it should and leaks none.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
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

}  // namespace demo::testing
