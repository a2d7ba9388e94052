// Runs the built session-demo as a process, the way a user does, and reads
// its standard error, standard output and exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <array>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kProgram[] = SESSION_DEMO_PATH;
constexpr char kTimestamp[] = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// What stands at /dev/urandom for the run.
enum class Device : std::uint8_t { kReal, kMissing, kEmpty, kTenBytes, kDirectory };

// Where the run's standard error goes.
// kDatagrams is a datagram socket, which keeps each write(2) apart.
enum class Stderr : std::uint8_t { kPipe, kPipeWithoutReader, kClosed, kDatagrams };

struct Options {
  std::vector<std::string> Args;
  std::vector<std::string> Env;  // the whole environment
  Device Urandom = Device::kReal;
  Stderr StderrTo = Stderr::kPipe;
};

struct Result {
  std::string Out;
  std::string Err;
  std::vector<std::string> Writes;  // what each write to kDatagrams carried
  int Status = 0;                   // as waitpid gives it
};

// Exit status of a child whose device could not be replaced.
constexpr int kSetupFailed = 125;

#ifdef __linux__
// In a child about to run the program: gives it a private /dev of its own,
// holding only what `device` asks for. Returns whether that worked.
bool ReplaceDevice(Device device) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
    return false;
  }
  switch (device) {
    case Device::kReal:
    case Device::kMissing:
      return true;
    case Device::kDirectory:
      return ::mkdir("/dev/urandom", 0755) == 0;
    case Device::kEmpty:
    case Device::kTenBytes: {
      const int fd = ::open("/dev/urandom", O_WRONLY | O_CREAT, 0644);
      const bool ten = device == Device::kTenBytes;
      const bool ok = fd >= 0 && (!ten || ::write(fd, "0123456789", 10) == 10);
      return ::close(fd) == 0 && ok;
    }
  }
  return false;
}
#else
bool ReplaceDevice(Device) { return false; }
#endif

std::string ReadAll(int fd) {
  std::string all;
  std::array<char, 4096> chunk{};
  for (ssize_t got; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
    all.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return all;
}

Result RunDemo(const Options& options) {
  int out[2];
  int err[2];
  EXPECT_EQ(::pipe(out), 0);
  if (options.StderrTo == Stderr::kDatagrams) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, err), 0);
  } else {
    EXPECT_EQ(::pipe(err), 0);
  }
  if (options.StderrTo == Stderr::kPipeWithoutReader) ::close(err[0]);

  std::vector<std::string> argvText = {kProgram};
  argvText.insert(argvText.end(), options.Args.begin(), options.Args.end());
  std::vector<char*> argv;
  argv.reserve(argvText.size() + 1);
  for (auto& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = options.Env;
  std::vector<char*> envp;
  envp.reserve(envText.size() + 1);
  for (auto& var : envText) envp.push_back(var.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (options.StderrTo == Stderr::kClosed) ::close(STDERR_FILENO);
    if (options.Urandom != Device::kReal && !ReplaceDevice(options.Urandom)) {
      ::_exit(kSetupFailed);
    }
    ::execve(kProgram, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Result result;
  if (options.StderrTo == Stderr::kDatagrams) {
    result.Out = ReadAll(out[0]);  // at its end the program has exited
    ::waitpid(pid, &result.Status, 0);
    std::array<char, 4096> message{};
    for (ssize_t got; (got = ::recv(err[0], message.data(), message.size(), MSG_DONTWAIT)) > 0;) {
      result.Writes.emplace_back(message.data(), static_cast<std::size_t>(got));
    }
    ::close(err[0]);
    return result;
  }
  if (options.StderrTo != Stderr::kPipeWithoutReader) {
    result.Err = ReadAll(err[0]);
    ::close(err[0]);
  }
  result.Out = ReadAll(out[0]);
  ::close(out[0]);
  ::waitpid(pid, &result.Status, 0);
  return result;
}

// Whether this process may give a child a private mount namespace (on Linux,
// as root); the device failures can be shown only where it may.
bool CanReplaceDevice() {
  static const bool can = [] {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(ReplaceDevice(Device::kMissing) ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return can;
}

bool ExitedWith(const Result& result, int code) {
  return WIFEXITED(result.Status) && WEXITSTATUS(result.Status) == code;
}

TEST(SessionDemo, ARunWritesThreeLinesToStandardErrorAndExitsZero) {
  const std::regex expected(std::string(kTimestamp) +
                            R"(Created new session with ID [A-Za-z0-9+/]{34}[AEIMQUYcgkosw048]=
)" + kTimestamp + R"(Update session data, set website to example\.com
)" + kTimestamp + R"(Get session data: map\[website:example\.com\]
)");
  const std::vector<std::string> argumentLists[] = {{}, {"--help", "-v", "extra"}};
  for (const auto& args : argumentLists) {
    SCOPED_TRACE(args.size());
    const Result run = RunDemo({.Args = args});
    EXPECT_TRUE(ExitedWith(run, 0)) << "status " << run.Status;
    EXPECT_TRUE(std::regex_match(run.Err, expected)) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
}

TEST(SessionDemo, EachLineTakesOneWrite) {
  const Result run = RunDemo({.StderrTo = Stderr::kDatagrams});
  ASSERT_TRUE(ExitedWith(run, 0)) << "status " << run.Status;
  ASSERT_EQ(run.Writes.size(), 3U);
  const std::string_view messages[] = {"Created new session with ID ",
                                       "Update session data, set website to example.com\n",
                                       "Get session data: map[website:example.com]\n"};
  for (std::size_t i = 0; i < run.Writes.size(); ++i) {
    SCOPED_TRACE(run.Writes[i]);
    EXPECT_TRUE(std::regex_search(run.Writes[i], std::regex(std::string("^") + kTimestamp)));
    EXPECT_NE(run.Writes[i].find(messages[i]), std::string::npos);
    EXPECT_TRUE(run.Writes[i].ends_with('\n'));
  }
}

TEST(SessionDemo, EachRunMakesANewIdentifier) {
  const Result first = RunDemo({});
  const Result second = RunDemo({});
  ASSERT_TRUE(ExitedWith(first, 0) && ExitedWith(second, 0));
  const auto identifier = [](const std::string& err) {
    const std::string_view marker = "ID ";
    return err.substr(err.find(marker) + marker.size(), 36);
  };
  EXPECT_NE(identifier(first.Err), identifier(second.Err));
}

// Runs whose /dev/urandom is replaced; skipped where that cannot be done.
class SessionDemoWithReplacedDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanReplaceDevice()) {
      GTEST_SKIP() << "needs a private mount namespace (Linux, as root) to replace /dev/urandom";
    }
  }
};

TEST_F(SessionDemoWithReplacedDevice, AFailingRandomDeviceGivesOneFatalLineAndExitOne) {
  struct Case {
    Device Urandom;
    std::string_view Line;
  };
  const Case cases[] = {
      {Device::kMissing, "open /dev/urandom: No such file or directory"},
      {Device::kDirectory, "read /dev/urandom: Is a directory"},
      {Device::kEmpty, "EOF"},
      {Device::kTenBytes, "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    const Result run = RunDemo({.Urandom = c.Urandom});
    ASSERT_NE(WEXITSTATUS(run.Status), kSetupFailed) << "could not replace /dev/urandom";
    EXPECT_TRUE(ExitedWith(run, 1)) << "status " << run.Status;
    EXPECT_TRUE(std::regex_match(run.Err, std::regex(kTimestamp + std::string(c.Line) + "\n")))
        << run.Err;
    EXPECT_EQ(run.Out, "");
  }
}

TEST_F(SessionDemoWithReplacedDevice, AFatalLineThatCannotBeWrittenStillExitsOne) {
  const Result run = RunDemo({.Urandom = Device::kEmpty, .StderrTo = Stderr::kClosed});
  EXPECT_TRUE(ExitedWith(run, 1)) << "status " << run.Status;
  EXPECT_EQ(run.Out, "");
}

TEST(SessionDemo, ClosedStandardErrorLosesTheLinesAndExitsZero) {
  const Result run = RunDemo({.StderrTo = Stderr::kClosed});
  EXPECT_TRUE(ExitedWith(run, 0)) << "status " << run.Status;
  EXPECT_EQ(run.Out, "");
}

TEST(SessionDemo, AStandardErrorPipeWithoutReaderEndsTheRunBySIGPIPE) {
  const Result run = RunDemo({.StderrTo = Stderr::kPipeWithoutReader});
  EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGPIPE)
      << "status " << run.Status;
  EXPECT_EQ(run.Out, "");
}

// Returns the first line's timestamp read as UTC, in seconds since the epoch.
std::optional<std::time_t> FirstTimestamp(const std::string& err) {
  std::tm stamp{};
  if (::strptime(err.c_str(), "%Y/%m/%d %H:%M:%S", &stamp) == nullptr) return std::nullopt;
  return ::timegm(&stamp);
}

TEST(SessionDemo, TimestampsFollowTheTimeZoneRule) {
  struct Case {
    std::string Tz;
    int OffsetSeconds;  // of local time from UTC
  };
  std::vector<Case> cases = {
      {"TZ=", 0},
      {"TZ=UTC", 0},
      {"TZ=XYZ-3", 0},  // a POSIX rule, which the C library would honour
      {"TZ=Nowhere/Zone", 0},
      {"TZ=../../../etc/localtime", 0},
  };
  if (::access("/usr/share/zoneinfo/Asia/Kolkata", R_OK) == 0) {
    cases.push_back({"TZ=Asia/Kolkata", (5 * 3600) + (30 * 60)});
    cases.push_back({"TZ=:Asia/Kolkata", 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tz);
    const std::time_t before = std::time(nullptr);
    const Result run = RunDemo({.Env = {c.Tz}});
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(ExitedWith(run, 0)) << run.Err;
    const std::time_t stamp = FirstTimestamp(run.Err).value_or(0);  // 0 fails below
    EXPECT_GE(stamp - c.OffsetSeconds, before) << run.Err;
    EXPECT_LE(stamp - c.OffsetSeconds, after) << run.Err;
  }
}

}  // namespace
