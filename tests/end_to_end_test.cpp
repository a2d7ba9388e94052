// Runs the built session-demo as a process, the way a user does, and reads
// its standard error, standard output and exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/descriptors.h"
#include "tests/open_watch.h"
#include "tests/private_mounts.h"
#include "tests/target_command.h"
#include "tests/unsized_file.h"
#include "tests/zone_writer.h"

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
  std::string LocalTime;   // a file to stand at /etc/localtime; empty: the real one
  std::string Database;    // a directory to stand at /usr/share/zoneinfo; empty: the real one
  std::string RandomFile;  // a file to stand at /dev/urandom; empty: as Urandom says
  Stderr StderrTo = Stderr::kPipe;
  int StderrFd = -1;  // a descriptor of the test's to be standard error instead
  Sigpipe SigpipeAtStart = Sigpipe::kDefault;
  bool StdinClosed = false;
  int StdinFd = -1;                     // a descriptor of the test's to be standard input
  std::optional<rlim_t> FileSizeLimit;  // RLIMIT_FSIZE, set before exec
};

struct Result {
  std::string Out;
  std::string Err;
  std::vector<std::string> Writes;  // what each write to kDatagrams carried
  int Status = 0;                   // as waitpid gives it
  bool TimedOut = false;            // the run was killed after kRunTimeout
};

// A run that takes longer than this has hung: it is killed, and the test
// fails rather than waits.
constexpr int kRunTimeoutMs = 20000;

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
// in which /dev/urandom, /etc/localtime and the zone database are what
// `options` asks for. Returns whether that worked.
bool ReplaceFiles(const Options& options) {
  // The database first: /etc/localtime may be a link into it. Where it is,
  // the bind mount covers what the link names.
  return demo::testing::EnterPrivateMounts() &&
         (options.Database.empty() ||
          demo::testing::BindFile(options.Database.c_str(), "/usr/share/zoneinfo")) &&
         (options.LocalTime.empty() ||
          demo::testing::BindFile(options.LocalTime.c_str(), "/etc/localtime")) &&
         (options.RandomFile.empty() ||
          demo::testing::BindFile(options.RandomFile.c_str(), "/dev/urandom")) &&
         (options.Urandom == Device::kReal || ReplaceDevice(options.Urandom));
}

// Reads `fds` (-1: none) into `into` until each has ended or the deadline
// has passed; returns false at the deadline.
bool ReadUntilEnd(std::array<int, 2> fds, std::array<std::string*, 2> into,
                  std::chrono::steady_clock::time_point deadline) {
  while (fds[0] >= 0 || fds[1] >= 0) {
    std::array<pollfd, 2> polled{};
    for (std::size_t i = 0; i < fds.size(); ++i) polled[i] = {.fd = fds[i], .events = POLLIN};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // poll passes over negative descriptors.
    if (left.count() <= 0 ||
        (::poll(polled.data(), polled.size(), static_cast<int>(left.count())) < 0 &&
         errno != EINTR)) {
      return false;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] < 0 || polled[i].revents == 0) continue;
      std::array<char, 4096> chunk{};
      const ssize_t got = ::read(fds[i], chunk.data(), chunk.size());
      if (got > 0) into[i]->append(chunk.data(), static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR)) fds[i] = -1;
    }
  }
  return true;
}

void SetUpSigpipe(Sigpipe sigpipe) {
  ::signal(SIGPIPE, sigpipe == Sigpipe::kIgnored ? SIG_IGN : SIG_DFL);
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::sigprocmask(sigpipe == Sigpipe::kBlocked ? SIG_BLOCK : SIG_UNBLOCK, &brokenPipe, nullptr);
}

// In the child: sets up the run as `options` say, with standard output on
// `out` and standard error on `err`, and runs the program.
[[noreturn]] void ExecDemo(const Options& options, int out, int err, char* const* argv,
                           char* const* envp) {
  SetUpSigpipe(options.SigpipeAtStart);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(options.StderrFd >= 0 ? options.StderrFd : err, STDERR_FILENO);
  if (options.StderrTo == Stderr::kClosed) ::close(STDERR_FILENO);
  if (options.StdinFd >= 0) ::dup2(options.StdinFd, STDIN_FILENO);
  if (options.StdinClosed) ::close(STDIN_FILENO);
  if (options.FileSizeLimit) {
    const rlimit limit{.rlim_cur = *options.FileSizeLimit, .rlim_max = *options.FileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kSetupFailed);
  }
  const bool replaces = options.Urandom != Device::kReal || !options.LocalTime.empty() ||
                        !options.Database.empty() || !options.RandomFile.empty();
  if (replaces && !ReplaceFiles(options)) ::_exit(kSetupFailed);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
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

  std::vector<std::string> argvText = demo::testing::TargetCommand(kProgram);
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
  if (pid == 0) ExecDemo(options, out[1], err[1], argv.data(), envp.data());
  ::close(out[1]);
  ::close(err[1]);
  Result result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  const bool readsErr = options.StderrTo != Stderr::kPipeWithoutReader &&
                        options.StderrTo != Stderr::kDatagrams && options.StderrFd < 0;
  // At the end of standard output the program has exited.
  result.TimedOut =
      !ReadUntilEnd({out[0], readsErr ? err[0] : -1}, {&result.Out, &result.Err}, deadline);
  if (result.TimedOut) ::kill(pid, SIGKILL);
  ::waitpid(pid, &result.Status, 0);
  ::close(out[0]);
  if (options.StderrTo == Stderr::kDatagrams) {
    std::array<char, 4096> message{};
    for (ssize_t got; (got = ::recv(err[0], message.data(), message.size(), MSG_DONTWAIT)) > 0;) {
      result.Writes.emplace_back(message.data(), static_cast<std::size_t>(got));
    }
  }
  if (options.StderrTo != Stderr::kPipeWithoutReader) ::close(err[0]);
  EXPECT_FALSE(result.TimedOut) << "the run hung, and was killed after " << kRunTimeoutMs << " ms";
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
      GTEST_SKIP() << demo::testing::NoPrivateMountsReason()
                   << ", to replace /dev/urandom, /etc/localtime and the zone database";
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
  // Standard error a file at its size limit: EFBIG, not SIGXFSZ.
  char path[] = "/tmp/session-demo-stderr-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  const Result limited =
      RunReplaced({.Urandom = Device::kEmpty, .StderrFd = file, .FileSizeLimit = 0});
  EXPECT_TRUE(ExitedWith(limited, 1)) << "status " << limited.Status;
  ::close(file);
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

// A file at its size limit as standard error: each write fails with EFBIG,
// which is ignored like any failed write; SIGXFSZ does not end the run.
TEST(SessionDemo, AStandardErrorFileAtItsSizeLimitLosesTheLinesAndExitsZero) {
  char path[] = "/tmp/session-demo-stderr-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  const Result run = RunDemo({.StderrFd = file, .FileSizeLimit = 0});
  EXPECT_TRUE(ExitedWith(run, 0)) << "status " << run.Status;
  struct stat info{};
  ASSERT_EQ(::fstat(file, &info), 0);
  EXPECT_EQ(info.st_size, 0);
  ::close(file);
}

// An unconnected datagram socket refuses each write with EDESTADDRREQ,
// which is no broken pipe.
TEST(SessionDemo, AStandardErrorThatRefusesWritesOtherwiseThanAPipeExitsZero) {
  const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(socket, 0);
  ASSERT_EQ(::write(socket, "x", 1), -1);
  ASSERT_EQ(errno, EDESTADDRREQ);
  const Result run = RunDemo({.StderrFd = socket});
  EXPECT_TRUE(ExitedWith(run, 0)) << "status " << run.Status;
  ::close(socket);
}

// A non-blocking pipe that is full while its reader is alive and drains
// only after a pause: the run waits, and every line arrives whole.
TEST(SessionDemo, AFullNonBlockingStandardErrorIsWaitedOn) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  ASSERT_EQ(::fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t filled = 0;
  for (const std::string block(4096, 'f'); ::write(err[1], block.data(), block.size()) > 0;) {
    filled += block.size();
  }
  std::string received;
  std::thread reader([&err, &received] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    received = ReadAll(err[0]);
  });
  const Result run = RunDemo({.StderrFd = err[1]});
  ::close(err[1]);
  reader.join();
  ::close(err[0]);
  EXPECT_TRUE(ExitedWith(run, 0)) << "status " << run.Status;
  ASSERT_GE(received.size(), filled);
  EXPECT_EQ(received.find_first_not_of('f'), filled);
  const std::regex lines(std::string(kTimestamp) + "Created new session with ID .{36}\n" +
                         kTimestamp + "Update session data, set website to example\\.com\n" +
                         kTimestamp + "Get session data: map\\[website:example\\.com\\]\n");
  EXPECT_TRUE(std::regex_match(received.substr(filled), lines)) << received.substr(filled);
}

// Returns the first line's timestamp read as UTC, in seconds since the epoch.
std::optional<std::time_t> FirstTimestamp(const std::string& err) {
  std::tm stamp{};
  if (::strptime(err.c_str(), "%Y/%m/%d %H:%M:%S", &stamp) == nullptr) return std::nullopt;
  return ::timegm(&stamp);
}

// Returns the system clock's seconds as the program reads them. time(2)
// may read a coarser clock, which can lag a second behind at its turn.
std::time_t Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// The lines of `text`, each without its newline; a last line that has none
// is a line too, so that a loop over them ends on any text.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Runs the program as `options` say and tells whether every timestamp is
// local time `offsetSeconds` east of UTC, at a moment of the run. The window
// is the run's own, about a second wide, so that a clock 27 leap seconds off
// shows.
::testing::AssertionResult StampsLocalTime(const Options& options, int offsetSeconds) {
  const std::time_t before = Now();
  const Result run = RunDemo(options);
  const std::time_t after = Now();
  if (!ExitedWith(run, 0)) return ::testing::AssertionFailure() << "status " << run.Status;
  if (!run.Err.ends_with('\n')) {
    return ::testing::AssertionFailure() << "no last newline: " << run.Err;
  }
  const std::vector<std::string_view> lines = LinesOf(run.Err);
  for (const std::string_view line : lines) {
    const std::optional<std::time_t> stamp = FirstTimestamp(std::string(line));
    if (!stamp || *stamp - offsetSeconds < before || *stamp - offsetSeconds > after) {
      return ::testing::AssertionFailure()
             << "not UTC" << std::showpos << offsetSeconds << " s: " << run.Err;
    }
  }
  if (lines.size() != 3) {
    return ::testing::AssertionFailure() << lines.size() << " lines: " << run.Err;
  }
  return ::testing::AssertionSuccess() << run.Err;
}

// A zone file that counts the leap seconds: UTC 27 seconds behind its clock.
std::string LeapSecondZone() {
  return demo::testing::MakeZone({.Leaps = demo::testing::RealLeapSeconds(), .Rule = "UTC0"});
}
constexpr int kLeapSecondOffset = -27;

// A TZDIR whose files all count leap seconds, under every name a C library
// might look up for the rows below: a run whose clock went through a C
// library's reading of TZ and TZDIR would be 27 seconds early.
class LeapSecondTZDIR {
 public:
  LeapSecondTZDIR() {
    char pattern[] = "/tmp/session-demo-tzdir-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    for (const char* name :
         {"UTC", "UTC0", "GMT", "GMT0", "Universal", "Zulu", "posixrules", "localtime", "Etc/UTC",
          "etc/localtime", "Nowhere/Zone", "XYZ3", "XYZ-3", "Asia/Kolkata", "Asia/Tokyo",
          ":Asia/Tokyo", "Test/Plus0530", "Test/Fifo", "right/UTC"}) {
      demo::testing::PutFile(root_ / name, LeapSecondZone());
    }
  }
  LeapSecondTZDIR(const LeapSecondTZDIR&) = delete;
  LeapSecondTZDIR& operator=(const LeapSecondTZDIR&) = delete;
  ~LeapSecondTZDIR() {
    if (!root_.empty()) fs::remove_all(root_);
  }

  [[nodiscard]] const fs::path& Root() const { return root_; }
  [[nodiscard]] std::string Variable() const { return "TZDIR=" + root_.string(); }

 private:
  fs::path root_;
};

// A row of a time-zone table: TZ (nullopt: unset) and the local time's
// offset from UTC that the rule gives.
struct ZoneRow {
  std::optional<std::string> Tz;
  int OffsetSeconds;
};

// Runs each row with and without the leap-second TZDIR.
void ExpectStamps(const std::vector<ZoneRow>& rows, const Options& options) {
  const LeapSecondTZDIR tzdir;
  ASSERT_FALSE(tzdir.Root().empty());
  for (const bool withTZDIR : {false, true}) {
    for (const ZoneRow& row : rows) {
      SCOPED_TRACE(::testing::Message() << (row.Tz ? "TZ=" + *row.Tz : "TZ unset")
                                        << (withTZDIR ? ", leap-second TZDIR" : ""));
      Options run = options;
      if (row.Tz) run.Env.push_back("TZ=" + *row.Tz);
      if (withTZDIR) run.Env.push_back(tzdir.Variable());
      EXPECT_TRUE(StampsLocalTime(run, row.OffsetSeconds));
    }
  }
}

// The rows that the system's own files can show, on any system.
TEST(SessionDemo, TimestampsFollowTheTimeZoneRule) {
  std::vector<ZoneRow> rows = {
      {"", 0},
      {"UTC", 0},
      {"XYZ3", 0},  // a POSIX rule, which a C library would honour
      {"XYZ-3", 0},
      {"Nowhere/Zone", 0},
      {"../../../etc/localtime", 0},
      {"/etc/localtime", 0},
      {"/dev/stdin", 0},
  };
  const bool hasDatabase = ::access("/usr/share/zoneinfo/Asia/Kolkata", R_OK) == 0 &&
                           ::access("/usr/share/zoneinfo/Asia/Tokyo", R_OK) == 0;
  if (hasDatabase) {
    rows.push_back({"Asia/Kolkata", (5 * 3600) + (30 * 60)});
    rows.push_back({"Asia/Tokyo", 9 * 3600});
    rows.push_back({":Asia/Tokyo", 0});  // ':' and a name: no file of the database
    rows.push_back({"/Asia/Tokyo", 0});  // absolute: never looked up
    rows.push_back({"Asia/../Asia/Tokyo", 0});
  }
  const bool hasLeapSecondZone = ::access("/usr/share/zoneinfo/right/UTC", R_OK) == 0;
  if (hasLeapSecondZone) {
    rows.push_back({"right/UTC", kLeapSecondOffset});  // a zone that counts leap seconds
  }
  ExpectStamps(rows, {});
  if (!hasDatabase) GTEST_SKIP() << "the system's zone database (tzdata) is not installed";
  if (!hasLeapSecondZone) {
    GTEST_SKIP() << "the system's zone database has no right/UTC, the zone that counts leap "
                    "seconds (the rest of the rows ran)";
  }
}

TEST(SessionDemo, AnAbsoluteTZIsNeverOpened) {
  // Standard input is a pipe that holds a byte and whose writer stays open:
  // a run that opened /dev/stdin as its zone would read the byte or wait.
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::write(in[1], "z", 1), 1);
  EXPECT_TRUE(StampsLocalTime({.Env = {"TZ=/dev/stdin"}, .StdinFd = in[0]}, 0));
  ASSERT_EQ(::fcntl(in[0], F_SETFL, O_NONBLOCK), 0);
  char left = '\0';
  EXPECT_EQ(::read(in[0], &left, 1), 1) << "standard input was read";
  ::close(in[0]);
  ::close(in[1]);
}

// Runs with the system's zone file and database replaced by the test's own:
// /etc/localtime far from UTC, so that a run that takes the system's zone
// where the rule says UTC, or UTC where it says the system's zone, shows the
// wrong time; a database with known zones, a FIFO, and a UTC+7 file under
// the name that means UTC.
class SessionDemoTimeZones : public SessionDemoWithReplacedFiles {
 protected:
  static constexpr int kSystemOffset = (11 * 3600) + (30 * 60);  // UTC+11:30

  void SetUp() override {
    SessionDemoWithReplacedFiles::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/session-demo-zones-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    using demo::testing::FixedZone;
    using demo::testing::PutFile;
    PutFile(root_ / "localtime", FixedZone(kSystemOffset));
    PutFile(root_ / "zoneinfo/Test/Plus0530", FixedZone((5 * 3600) + (30 * 60)));
    PutFile(root_ / "zoneinfo/Test/Leaps", LeapSecondZone());
    PutFile(root_ / "zoneinfo/UTC", FixedZone(7 * 3600));
    // No transitions, type 0 standard time, and a rule that keeps daylight
    // time all year: the rule holds at every instant, so every line is
    // daylight time.
    PutFile(root_ / "zoneinfo/Test/RuleOnly",
            demo::testing::MakeZone(
                {.Types = {{.Offset = -5 * 3600}, {.Offset = -4 * 3600, .IsDST = true}},
                 .Rule = "EST5EDT,0/0,J365/25"}));
    ASSERT_EQ(::mkfifo((root_ / "zoneinfo/Test/Fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0644), 0);
    // /etc/localtime is often a link into the database, which the run sees
    // replaced: the file it names must be there too, for /etc/localtime's
    // own replacement to cover.
    std::error_code noLink;
    const fs::path linked = fs::read_symlink("/etc/localtime", noLink);
    const fs::path database = "/usr/share/zoneinfo";
    const fs::path target = (fs::path("/etc") / linked).lexically_normal();
    if (!noLink && target.string().starts_with(database.string() + "/")) {
      PutFile(root_ / "zoneinfo" / target.lexically_relative(database), "");
    }
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  [[nodiscard]] Options Replaced(std::string_view localTime = "localtime") const {
    return {.LocalTime = (root_ / localTime).string(), .Database = (root_ / "zoneinfo").string()};
  }

  [[nodiscard]] std::string Path(std::string_view relative) const {
    return (root_ / relative).string();
  }

  fs::path root_;
};

TEST_F(SessionDemoTimeZones, TimestampsFollowTheTimeZoneRule) {
  ExpectStamps(
      {
          {std::nullopt, kSystemOffset},  // the system's zone file
          {"", 0},
          {"UTC", 0},
          {"Test/Plus0530", (5 * 3600) + (30 * 60)},
          {"Test/Leaps", kLeapSecondOffset},
          {"Test/RuleOnly", -4 * 3600},
          {"Test/Fifo", 0},  // a FIFO: the run does not wait on it
          {"Test", 0},       // a directory
          {"Nowhere/Zone", 0},
          {"../../../etc/localtime", 0},
          {"/etc/localtime", 0},
      },
      Replaced());
}

#ifdef __linux__
// What a run opens, seen from outside by inotify: the random device, and the
// one zone file that the rule chooses, if any, once. Every file the run
// could open for its time zone or identifier is one of this test's own,
// which no other process opens: the database, /etc/localtime, the
// leap-second TZDIR, and a file at /dev/urandom.
TEST_F(SessionDemoTimeZones, OpensTheRandomDeviceAndAtMostTheChosenZoneFile) {
  std::string random(64, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>(i * 37);
  demo::testing::PutFile(root_ / "urandom", random);
  const LeapSecondTZDIR tzdir;
  demo::testing::OpenWatch watch({root_, tzdir.Root()});
  for (const fs::path& top : {root_ / "zoneinfo", tzdir.Root()}) {
    watch.Watch(top);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (entry.is_directory()) watch.Watch(entry.path());
    }
  }
  ASSERT_TRUE(watch.Watching());
  struct Case {
    std::optional<std::string> Tz;
    std::vector<std::string_view> Zone;  // what is opened beside the device
  };
  const Case cases[] = {
      {std::nullopt, {"localtime"}},
      {"Test/Plus0530", {"zoneinfo/Test/Plus0530"}},
      {"Test/Leaps", {"zoneinfo/Test/Leaps"}},
      {"Test/Fifo", {"zoneinfo/Test/Fifo"}},
      {"Test", {"zoneinfo/Test", "zoneinfo/Test"}},  // seen by its own watch and its parent's
      {"", {}},
      {"UTC", {}},
      {"XYZ3", {}},
      {"Nowhere/Zone", {}},
      {":Test/Plus0530", {}},
      {"/etc/localtime", {}},
      {"/dev/stdin", {}},
      {"../../../etc/localtime", {}},
  };
  (void)watch.Opened();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tz ? "TZ=" + *c.Tz : "TZ unset");
    Options options = Replaced();
    options.RandomFile = Path("urandom");
    options.Env = {tzdir.Variable()};
    if (c.Tz) options.Env.push_back("TZ=" + *c.Tz);
    const Result run = RunReplaced(options);
    EXPECT_TRUE(ExitedWith(run, 0)) << run.Err;
    std::vector<fs::path> opened = watch.Opened();
    std::vector<fs::path> expected = {Path("urandom")};
    for (const std::string_view path : c.Zone) expected.emplace_back(Path(path));
    std::ranges::sort(opened);
    std::ranges::sort(expected);
    EXPECT_EQ(opened, expected);
  }
}
#endif

// A leap-second table that starts late, as zic -r makes it: its first
// record carries the correction so far and still adds one second. The
// record is put at a second that the test then waits for, and a run that
// falls wholly within it shows that second as second 60 on every line.
TEST_F(SessionDemoTimeZones, TheFirstRecordOfATruncatedLeapTableAddsASecond) {
  Options options = Replaced();
  options.Env = {"TZ=Test/Truncated"};
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The correction puts the record at the end of a minute of UTC, and is
    // at least 2, so that an ordinary first leap second (+1) cannot pass
    // for it.
    const std::time_t second = Now() + 1;
    auto correction = static_cast<std::int32_t>(((second - 59) % 60 + 60) % 60);
    if (correction < 2) correction += 60;
    demo::testing::PutFile(
        root_ / "zoneinfo/Test/Truncated",
        demo::testing::MakeZone(
            {.Leaps = {{.Occurrence = second, .Correction = correction}}, .Version = '4'}));
    while (Now() < second) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Result run = RunReplaced(options);
    ASSERT_TRUE(ExitedWith(run, 0)) << run.Err;
    if (Now() != second) continue;  // the run went past the second: again
    // 23:59:59 or whichever minute's last second it is, read as 60.
    const std::time_t shown = second - correction;
    std::tm utc{};
    ASSERT_NE(::gmtime_r(&shown, &utc), nullptr);
    ASSERT_EQ(utc.tm_sec, 59);
    std::array<char, 32> stamp{};
    ASSERT_GT(std::strftime(stamp.data(), stamp.size(), "%Y/%m/%d %H:%M:60 ", &utc), 0U);
    EXPECT_TRUE(run.Err.ends_with('\n')) << run.Err;
    const std::vector<std::string_view> lines = LinesOf(run.Err);
    for (const std::string_view line : lines) {
      EXPECT_EQ(line.substr(0, 20), stamp.data()) << run.Err;
    }
    EXPECT_EQ(lines.size(), 3U) << run.Err;
    return;
  }
  FAIL() << "no run fell within one second in five tries";
}

#ifdef __linux__
TEST_F(SessionDemoTimeZones, ASystemZoneFileWhoseSizeReadsZeroIsReadWhole) {
  // /etc/localtime is a file whose size reads 0 but which holds a zone of
  // UTC+5:45: the run's own environment, as procfs gives it, made of the
  // zone's bytes (a file of another process would be out of reach from the
  // user namespace of an unprivileged run). The run reads it to its end and
  // follows it.
  Options options = Replaced();
  options.Env = demo::testing::EnvironmentHolding(demo::testing::FixedZone((5 * 3600) + (45 * 60)));
  options.LocalTime = "/proc/self/environ";
  ExpectStamps({{std::nullopt, (5 * 3600) + (45 * 60)}}, options);
}
#endif

TEST_F(SessionDemoTimeZones, ASystemZoneFileThatIsAFIFOGivesUTC) {
  ExpectStamps({{std::nullopt, 0}}, Replaced("fifo"));
}

TEST_F(SessionDemoTimeZones, WithStandardInputClosedLocalTimeStillFollowsTZ) {
  // Descriptor 0 is free at the start; the run goes on as it would without.
  Options closed = Replaced();
  closed.StdinClosed = true;
  EXPECT_TRUE(StampsLocalTime(closed, kSystemOffset));
  closed.Env = {"TZ=UTC"};
  EXPECT_TRUE(StampsLocalTime(closed, 0));
  closed.Env = {"TZ=Test/Plus0530"};
  EXPECT_TRUE(StampsLocalTime(closed, (5 * 3600) + (30 * 60)));
  closed.Env = {};
  closed.Urandom = Device::kKnownBytes;
  const Result run = RunReplaced(closed);
  EXPECT_TRUE(ExitedWith(run, 0)) << run.Err;
  EXPECT_EQ(IdentifierIn(run.Err), kKnownBytesID)
      << "the device, opened as descriptor 0: " << run.Err;
}

}  // namespace
