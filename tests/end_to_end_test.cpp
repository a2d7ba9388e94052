// Runs the built session-demo as a process, the way a user does, and reads
// its standard error, standard output and exit status.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/descriptors.h"
#include "tests/private_mounts.h"
#include "tests/zone_file.h"

namespace {

namespace fs = std::filesystem;
using demo::testing::ReadAll;

constexpr char kProgram[] = SESSION_DEMO_PATH;
constexpr char kTimestamp[] = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// What stands at /dev/urandom for the run.
enum class Device : std::uint8_t { kReal, kMissing, kEmpty, kTenBytes, kDirectory, kKnownBytes };

// kKnownBytes holds the 40 bytes 200, 201, ... 239; an identifier is the
// Base64 form of the first 26 of them.
constexpr unsigned char kFirstKnownByte = 200;
constexpr std::string_view kKnownBytesID = "yMnKy8zNzs/Q0dLT1NXW19jZ2tvc3d7f4OE=";

// Where the run's standard error goes.
// kDatagrams is a datagram socket, which keeps each write(2) apart.
enum class Stderr : std::uint8_t { kPipe, kPipeWithoutReader, kClosed, kDatagrams };

// How the run finds SIGPIPE when it starts; both survive exec.
enum class Sigpipe : std::uint8_t { kDefault, kIgnored, kBlocked };

struct Options {
  std::vector<std::string> Args;
  std::vector<std::string> Env;  // the whole environment
  Device Urandom = Device::kReal;
  std::string LocalTime;  // a file to stand at /etc/localtime; empty: the real one
  Stderr StderrTo = Stderr::kPipe;
  Sigpipe SigpipeAtStart = Sigpipe::kDefault;
  bool StdinClosed = false;
};

struct Result {
  std::string Out;
  std::string Err;
  std::vector<std::string> Writes;  // what each write to kDatagrams carried
  int Status = 0;                   // as waitpid gives it
};

// Exit status of a child whose files could not be replaced.
constexpr int kSetupFailed = 125;

// Puts what `device` asks for at /dev/urandom, in a /dev of its own.
bool ReplaceDevice(Device device) {
  if (!demo::testing::MountEmptyDev()) return false;
  std::array<char, 40> known{};
  for (std::size_t i = 0; i < known.size(); ++i) {
    known[i] = static_cast<char>(kFirstKnownByte + i);
  }
  switch (device) {
    case Device::kReal:
    case Device::kMissing:
      return true;
    case Device::kDirectory:
      return ::mkdir("/dev/urandom", 0755) == 0;
    case Device::kEmpty:
      return demo::testing::WriteFile("/dev/urandom", "");
    case Device::kTenBytes:
      return demo::testing::WriteFile("/dev/urandom", "0123456789");
    case Device::kKnownBytes:
      return demo::testing::WriteFile("/dev/urandom", {known.data(), known.size()});
  }
  return false;
}

// In a child about to run the program: gives it a private mount namespace
// in which /dev/urandom and /etc/localtime are what `options` asks for.
// Returns whether that worked.
bool ReplaceFiles(const Options& options) {
  // /etc/localtime is often a link; the bind mount covers what it names.
  return demo::testing::EnterPrivateMounts() &&
         (options.LocalTime.empty() ||
          demo::testing::BindFile(options.LocalTime.c_str(), "/etc/localtime")) &&
         (options.Urandom == Device::kReal || ReplaceDevice(options.Urandom));
}

void SetUpSigpipe(Sigpipe sigpipe) {
  ::signal(SIGPIPE, sigpipe == Sigpipe::kIgnored ? SIG_IGN : SIG_DFL);
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::sigprocmask(sigpipe == Sigpipe::kBlocked ? SIG_BLOCK : SIG_UNBLOCK, &brokenPipe, nullptr);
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
    SetUpSigpipe(options.SigpipeAtStart);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (options.StderrTo == Stderr::kClosed) ::close(STDERR_FILENO);
    if (options.StdinClosed) ::close(STDIN_FILENO);
    const bool replaces = options.Urandom != Device::kReal || !options.LocalTime.empty();
    if (replaces && !ReplaceFiles(options)) ::_exit(kSetupFailed);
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

bool ExitedWith(const Result& result, int code) {
  return WIFEXITED(result.Status) && WEXITSTATUS(result.Status) == code;
}

bool KilledBySIGPIPE(const Result& result) {
  return WIFSIGNALED(result.Status) && WTERMSIG(result.Status) == SIGPIPE;
}

// Returns the identifier that the first line of a run shows.
std::string IdentifierIn(const std::string& err) {
  const std::string_view marker = "ID ";
  const std::size_t at = err.find(marker);
  return at == std::string::npos ? "" : err.substr(at + marker.size(), 36);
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
  EXPECT_NE(IdentifierIn(first.Err), IdentifierIn(second.Err));
}

// Runs whose /dev/urandom or /etc/localtime is replaced; skipped where that
// cannot be done.
class SessionDemoWithReplacedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!demo::testing::CanUsePrivateMounts()) {
      GTEST_SKIP() << "needs a private mount namespace (Linux, as root) to replace /dev/urandom "
                      "and /etc/localtime";
    }
  }

  static Result RunReplaced(const Options& options) {
    Result run = RunDemo(options);
    EXPECT_FALSE(ExitedWith(run, kSetupFailed)) << "could not replace the files";
    return run;
  }
};

TEST_F(SessionDemoWithReplacedFiles, AFailingRandomDeviceGivesOneFatalLineAndExitOne) {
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
    const std::regex fatalLine(kTimestamp + std::string(c.Line) + "\n");
    const Result run = RunReplaced({.Urandom = c.Urandom});
    EXPECT_TRUE(ExitedWith(run, 1)) << "status " << run.Status;
    EXPECT_TRUE(std::regex_match(run.Err, fatalLine)) << run.Err;
    EXPECT_EQ(run.Out, "");

    const Result written = RunReplaced({.Urandom = c.Urandom, .StderrTo = Stderr::kDatagrams});
    EXPECT_TRUE(ExitedWith(written, 1)) << "status " << written.Status;
    ASSERT_EQ(written.Writes.size(), 1U) << "the fatal line takes one write";
    EXPECT_TRUE(std::regex_match(written.Writes[0], fatalLine)) << written.Writes[0];
  }
}

TEST_F(SessionDemoWithReplacedFiles, TheIdentifierIsTheBase64FormOfTheDevicesFirst26Bytes) {
  const Result run = RunReplaced({.Urandom = Device::kKnownBytes});
  EXPECT_TRUE(ExitedWith(run, 0)) << run.Err;
  EXPECT_EQ(IdentifierIn(run.Err), kKnownBytesID) << run.Err;
  EXPECT_NE(run.Err.find("Get session data: map[website:example.com]\n"), std::string::npos);
}

TEST_F(SessionDemoWithReplacedFiles, AFatalLineThatCannotBeWrittenStillExitsOne) {
  const Result run = RunReplaced({.Urandom = Device::kEmpty, .StderrTo = Stderr::kClosed});
  EXPECT_TRUE(ExitedWith(run, 1)) << "status " << run.Status;
  EXPECT_EQ(run.Out, "");
}

TEST(SessionDemo, ClosedStandardErrorLosesTheLinesAndExitsZero) {
  for (const Sigpipe sigpipe : {Sigpipe::kDefault, Sigpipe::kIgnored}) {
    const Result run = RunDemo({.StderrTo = Stderr::kClosed, .SigpipeAtStart = sigpipe});
    EXPECT_TRUE(ExitedWith(run, 0)) << "status " << run.Status;
    EXPECT_EQ(run.Out, "");
  }
}

TEST(SessionDemo, AStandardErrorPipeWithoutReaderEndsTheRunBySIGPIPE) {
  // However SIGPIPE stood when the run started.
  for (const Sigpipe sigpipe : {Sigpipe::kDefault, Sigpipe::kIgnored, Sigpipe::kBlocked}) {
    SCOPED_TRACE(static_cast<int>(sigpipe));
    const Result run = RunDemo({.StderrTo = Stderr::kPipeWithoutReader, .SigpipeAtStart = sigpipe});
    EXPECT_TRUE(KilledBySIGPIPE(run)) << "status " << run.Status;
    EXPECT_EQ(run.Out, "");
  }
}

// Returns the first line's timestamp read as UTC, in seconds since the epoch.
std::optional<std::time_t> FirstTimestamp(const std::string& err) {
  std::tm stamp{};
  if (::strptime(err.c_str(), "%Y/%m/%d %H:%M:%S", &stamp) == nullptr) return std::nullopt;
  return ::timegm(&stamp);
}

// Runs the program as `options` say and tells whether its first timestamp
// is local time `offsetSeconds` east of UTC, at a moment of the run.
::testing::AssertionResult StampsLocalTime(const Options& options, int offsetSeconds) {
  const std::time_t before = std::time(nullptr);
  const Result run = RunDemo(options);
  const std::time_t after = std::time(nullptr);
  if (!ExitedWith(run, 0)) return ::testing::AssertionFailure() << "status " << run.Status;
  const std::optional<std::time_t> stamp = FirstTimestamp(run.Err);
  if (!stamp || *stamp - offsetSeconds < before || *stamp - offsetSeconds > after) {
    return ::testing::AssertionFailure()
           << "not UTC" << std::showpos << offsetSeconds << " s: " << run.Err;
  }
  return ::testing::AssertionSuccess() << run.Err;
}

// Runs with /etc/localtime replaced by a zone far from UTC, so that a run
// that takes the system's zone where the rule says UTC, or UTC where it says
// the system's zone, shows the wrong time. A hostile TZDIR holds a third
// zone under every name the C library could look up for UTC.
class SessionDemoTimeZones : public SessionDemoWithReplacedFiles {
 protected:
  static constexpr int kSystemOffset = (11 * 3600) + (30 * 60);  // UTC+11:30
  static constexpr int kTZDIROffset = -7 * 3600;                 // UTC-07:00

  void SetUp() override {
    SessionDemoWithReplacedFiles::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/session-demo-zones-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    demo::testing::PutFile(root_ / "localtime", demo::testing::FixedZone(kSystemOffset));
    for (const char* name : {"UTC", "UTC0", "Universal", "Etc/UTC", "Nowhere/Zone", "XYZ-3",
                             "Asia/Kolkata", "etc/localtime"}) {
      demo::testing::PutFile(root_ / "tzdir" / name, demo::testing::FixedZone(kTZDIROffset));
    }
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path root_;
};

TEST_F(SessionDemoTimeZones, TimestampsFollowTheTimeZoneRule) {
  struct Case {
    std::optional<std::string> Tz;  // nullopt: unset
    int OffsetSeconds;              // of local time from UTC
  };
  std::vector<Case> cases = {
      {std::nullopt, kSystemOffset},  // the system's zone file
      {"", 0},
      {"UTC", 0},
      {"XYZ-3", 0},  // a POSIX rule, which the C library would honour
      {"Nowhere/Zone", 0},
      {"../../../etc/localtime", 0},
      {"/etc/localtime", 0},
  };
  if (::access("/usr/share/zoneinfo/Asia/Kolkata", R_OK) == 0) {
    cases.push_back({"Asia/Kolkata", (5 * 3600) + (30 * 60)});
    cases.push_back({":Asia/Kolkata", 0});
  }
  const std::string tzdir = "TZDIR=" + (root_ / "tzdir").string();
  for (const bool withTZDIR : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << (c.Tz ? "TZ=" + *c.Tz : "TZ unset") << (withTZDIR ? ", hostile TZDIR" : ""));
      std::vector<std::string> env;
      if (c.Tz) env.push_back("TZ=" + *c.Tz);
      if (withTZDIR) env.push_back(tzdir);
      EXPECT_TRUE(StampsLocalTime({.Env = env, .LocalTime = (root_ / "localtime").string()},
                                  c.OffsetSeconds));
    }
  }
}

TEST_F(SessionDemoTimeZones, WithStandardInputClosedLocalTimeStillFollowsTZ) {
  // Descriptor 0 is free at the start; the run goes on as it would without.
  const std::string localTime = (root_ / "localtime").string();
  EXPECT_TRUE(StampsLocalTime({.LocalTime = localTime, .StdinClosed = true}, kSystemOffset));
  EXPECT_TRUE(StampsLocalTime({.Env = {"TZ=UTC"}, .LocalTime = localTime, .StdinClosed = true}, 0));
  const Result run =
      RunReplaced({.Urandom = Device::kKnownBytes, .LocalTime = localTime, .StdinClosed = true});
  EXPECT_TRUE(ExitedWith(run, 0)) << run.Err;
  EXPECT_EQ(IdentifierIn(run.Err), kKnownBytesID)
      << "the device, opened as descriptor 0: " << run.Err;
}

}  // namespace
