// Counting the test process's open descriptors, to show that code keeps the
// descriptors it should and leaks none.
#pragma once

#include <dirent.h>

namespace demo::testing {

// Returns how many descriptors this process has open. /dev/fd lists them on
// Linux and macOS; the count includes the one that reads the list, the same
// in every count.
inline int OpenDescriptorCount() {
  DIR* const list = ::opendir("/dev/fd");
  if (list == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(list)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(list);
  return count;
}

}  // namespace demo::testing
