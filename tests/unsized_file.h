// A regular file whose size reads 0 although it holds bytes: a process's
// environment as procfs gives it, /proc/<pid>/environ, which holds exactly
// the strings the process was started with, each ending in a NUL. A reader
// that trusts the size it is told reads such a file as empty. Linux only.
#pragma once

#ifdef __linux__
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace demo::testing {

// The strings of an environment whose /proc/<pid>/environ holds `bytes`:
// the strings between their NULs. The file holds `bytes`, and a NUL after
// them unless they end with one.
inline std::vector<std::string> EnvironmentHolding(std::string_view bytes) {
  std::vector<std::string> strings;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    strings.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return strings;
}

class UnsizedFile {
 public:
  // Starts a process that sleeps with the environment that holds `bytes`.
  // Only processes of the same user namespace may read its file.
  explicit UnsizedFile(std::string_view bytes) {
    std::vector<std::string> strings = EnvironmentHolding(bytes);
    std::vector<char*> environment;
    environment.reserve(strings.size() + 1);
    for (std::string& s : strings) environment.push_back(s.data());
    environment.push_back(nullptr);
    char sleep[] = "sleep";
    char seconds[] = "120";
    char* const argv[] = {sleep, seconds, nullptr};
    // The read end sees the end of the pipe once the child has exec'd (or
    // failed to), so the file is the new program's environment by then.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execve("/bin/sleep", argv, environment.data());
      ::_exit(127);
    }
    ::close(started[1]);
    char ignored = 0;
    while (pid_ > 0 && ::read(started[0], &ignored, 1) > 0) {
    }
    ::close(started[0]);
    if (pid_ > 0) path_ = "/proc/" + std::to_string(pid_) + "/environ";
  }
  UnsizedFile(const UnsizedFile&) = delete;
  UnsizedFile& operator=(const UnsizedFile&) = delete;
  ~UnsizedFile() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  // The file's path; empty where the process could not be started.
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

}  // namespace demo::testing
#endif
