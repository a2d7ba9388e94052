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
#include <cerrno>
#include <cstring>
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
  // Starts a process that sleeps with the environment that holds `bytes`,
  // and waits until its file holds them. Only processes of the same user
  // namespace may read its file.
  explicit UnsizedFile(std::string_view bytes) {
    std::vector<std::string> strings = EnvironmentHolding(bytes);
    std::vector<char*> environment;
    environment.reserve(strings.size() + 1);
    for (std::string& s : strings) environment.push_back(s.data());
    environment.push_back(nullptr);
    char sleep[] = "sleep";
    char seconds[] = "120";
    char* const argv[] = {sleep, seconds, nullptr};
    // The pipe's write end closes when the child execs; where the exec
    // fails, the child writes its errno first.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
      problem_ = std::string("pipe2: ") + std::strerror(errno);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execve("/bin/sleep", argv, environment.data());
      const int error = errno;
      [[maybe_unused]] const ssize_t told = ::write(started[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(started[1]);
    int error = 0;
    ssize_t got = 0;
    while (pid_ > 0 && (got = ::read(started[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    if (pid_ < 0) {
      problem_ = std::string("fork: ") + std::strerror(errno);
      return;
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
      problem_ = std::string("execve of /bin/sleep: ") + std::strerror(error);
      return;
    }
    // The exec closes the pipe before it sets the new program's
    // environment up, so the file may read empty for a moment: it is read
    // whole, as a plain read gives it, until it holds what was meant, for
    // at most 30 s.
    std::string meant(bytes);
    if (meant.empty() || meant.back() != '\0') meant += '\0';
    const std::string path = "/proc/" + std::to_string(pid_) + "/environ";
    std::string held;
    for (int tries = 0; tries < 3000; ++tries) {
      held = ReadWhole(path);
      if (held == meant) {
        path_ = path;
        return;
      }
      ::usleep(10'000);
    }
    problem_ = path + " holds " + std::to_string(held.size()) + " bytes, not the " +
               std::to_string(meant.size()) + " of the environment it was started with";
  }
  UnsizedFile(const UnsizedFile&) = delete;
  UnsizedFile& operator=(const UnsizedFile&) = delete;
  ~UnsizedFile() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  // The file's path, once it holds the bytes meant; empty where it does
  // not, and then Problem() says why.
  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] const std::string& Problem() const { return problem_; }

 private:
  // The file's bytes as reads give them until the end.
  static std::string ReadWhole(const std::string& path) {
    std::string whole;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return whole;
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
      whole.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return whole;
  }

  pid_t pid_ = -1;
  std::string path_;
  std::string problem_;
};

}  // namespace demo::testing
#endif
