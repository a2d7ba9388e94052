// A private mount namespace, in which a test's child process sees system
// files (/dev/urandom, /etc/localtime) of the test's making. This works on
// Linux, as root; elsewhere every call fails, and the tests that need it
// skip and say so.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <string_view>

namespace demo::testing {

// Writes `content` to a new file at `path`, replacing the old one. It
// allocates nothing, so a child may call it between fork and exec.
inline bool WriteFile(const char* path, std::string_view content) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool ok = fd >= 0 && ::write(fd, content.data(), content.size()) ==
                                 static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && ok;
}

#ifdef __linux__
// Moves this process into a mount namespace of its own: what it mounts from
// now on, no other process sees.
inline bool EnterPrivateMounts() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Covers /dev with an empty directory of the process's own.
inline bool MountEmptyDev() { return ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) == 0; }

// Makes `target` show the file at `source`. Where `target` is a link, what
// it names is covered.
inline bool BindFile(const char* source, const char* target) {
  return ::mount(source, target, nullptr, MS_BIND, nullptr) == 0;
}
#else
inline bool EnterPrivateMounts() { return false; }
inline bool MountEmptyDev() { return false; }
inline bool BindFile(const char*, const char*) { return false; }
#endif

// Whether a child of this process may have private mounts and a /dev of its
// own; a child tries once.
inline bool CanUsePrivateMounts() {
  static const bool can = [] {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(EnterPrivateMounts() && MountEmptyDev() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return can;
}

}  // namespace demo::testing
