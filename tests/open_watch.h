// Watches directories with inotify and reports each file or directory that
// is opened in them, by any process: a test runs the code under watch and
// asks what it opened. Linux only.
#pragma once

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace demo::testing {

class OpenWatch {
 public:
  explicit OpenWatch(const std::vector<std::filesystem::path>& directories)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::filesystem::path& directory : directories) Watch(directory);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() { ::close(fd_); }

  // Returns whether the watch could be set up.
  [[nodiscard]] bool Watching() const { return fd_ >= 0 && allWatched_; }

  // Watches `directory` too.
  void Watch(const std::filesystem::path& directory) {
    const int wd = ::inotify_add_watch(fd_, directory.c_str(), IN_OPEN);
    if (wd < 0) allWatched_ = false;
    watched_[wd] = directory;
  }

  // Returns what was opened since the last call, one entry for each open
  // that a watch saw (a directory is seen by its own watch and its parent's).
  std::vector<std::filesystem::path> Opened() {
    std::vector<std::filesystem::path> opened;
    alignas(inotify_event) std::array<char, 4096> events{};
    for (ssize_t got; (got = ::read(fd_, events.data(), events.size())) > 0;) {
      for (ssize_t at = 0; at < got;) {
        inotify_event event{};
        std::memcpy(&event, events.data() + at, sizeof event);
        const char* name = events.data() + at + sizeof event;
        opened.push_back(event.len > 0 ? watched_[event.wd] / name : watched_[event.wd]);
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    return opened;
  }

 private:
  int fd_;
  bool allWatched_ = true;
  std::map<int, std::filesystem::path> watched_;
};

}  // namespace demo::testing
#endif
