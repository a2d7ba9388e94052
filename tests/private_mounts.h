// A private mount namespace, in which a test's child process sees system
// files (/dev/urandom, /etc/localtime) of the test's making. This works on
// Linux: as root directly, and as any other user inside a user namespace
// of the process's own, where the user and group stay themselves. Where
// neither can be made (macOS, or a kernel or policy that forbids
// unprivileged user namespaces) every call fails, and the tests that need
// it skip and say so.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cstddef>
#include <string>
#include <string_view>

// kNoPrivateMounts: why a test that needs a private mount namespace is
// skipped, in the words of tools/with-bind --why (written there by CMake).
#include "tests/emulator.h"
#include "tests/no_private_mounts.h"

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
// Maps `id` to itself in the user namespace of this process, through the
// map file at `path` (/proc/self/uid_map or gid_map). It allocates nothing.
inline bool MapToItself(const char* path, unsigned id) {
  // "<id> <id> 1\n": at most 10 digits each.
  char line[32];
  char digits[10];
  std::size_t size = 0;
  for (int copy = 0; copy < 2; ++copy) {
    std::size_t count = 0;
    unsigned rest = id;
    do {
      digits[count++] = static_cast<char>('0' + (rest % 10));
      rest /= 10;
    } while (rest != 0);
    while (count > 0) line[size++] = digits[--count];
    line[size++] = ' ';
  }
  line[size++] = '1';
  line[size++] = '\n';
  return WriteFile(path, {line, size});
}

// Moves this process into a mount namespace of its own: what it mounts from
// now on, no other process sees. Without the privilege for that, it first
// enters a user namespace of its own, which gives it the privilege over
// its mounts; its user and group are mapped to themselves there, so that
// the files it reads are its own as before. It allocates nothing, so a
// child may call it between fork and exec.
inline bool EnterPrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // The group map may be written only once setgroups(2) is refused.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteFile("/proc/self/setgroups", "deny") ||
        !MapToItself("/proc/self/uid_map", uid) || !MapToItself("/proc/self/gid_map", gid)) {
      return false;
    }
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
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

// Why a test that needs a private mount namespace skips here: the system's
// want of one, or, where the tests run under an emulator (tests/emulator.h),
// the emulator's. qemu-user runs threads of its own beside the program it
// runs, and the kernel makes a user namespace only for a process of one
// thread, so an unprivileged test under it cannot have one, whatever the
// system gives.
inline std::string NoPrivateMountsReason() {
  if (kEmulation[0] != '\0') {
    return std::string("runs under ") + kEmulation +
           ", whose own threads keep an unprivileged test from making a user namespace";
  }
  return kNoPrivateMounts;
}

}  // namespace demo::testing
