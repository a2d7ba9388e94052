// Asks the C library, in a fresh process of tests/time_oracle.cpp, for the
// broken-down times of a list of instants.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/time/civil.h"
#include "tests/descriptors.h"
#include "tests/target_command.h"

namespace demo::testing {

// Returns, for each of `instants`, what the C library's gmtime_r (with
// `localtimeTZ` nullopt) or localtime_r (with TZ set to `localtimeTZ`)
// gives in a process whose environment holds nothing else; nullopt where it
// gives nothing. Returns an empty list where the oracle cannot be run.
inline std::vector<std::optional<CivilTime>> AskCLibrary(
    const std::vector<std::int64_t>& instants, const std::optional<std::string>& localtimeTZ) {
  char inputPath[] = "/tmp/time-oracle-XXXXXX";
  const int input = ::mkstemp(inputPath);
  if (input < 0) return {};
  ::unlink(inputPath);
  {
    std::string text;
    for (const std::int64_t instant : instants) text += std::to_string(instant) + "\n";
    if (::write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
    ::lseek(input, 0, SEEK_SET);
  }
  int output[2];
  if (::pipe(output) != 0) return {};
  std::string tz = localtimeTZ ? "TZ=" + *localtimeTZ : "";
  char* envp[] = {tz.data(), nullptr};
  std::vector<std::string> command = TargetCommand(TIME_ORACLE_PATH);
  command.emplace_back(localtimeTZ ? "localtime" : "gmtime");
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::execve(argv[0], argv.data(), localtimeTZ ? envp : envp + 1);
    ::_exit(127);
  }
  ::close(input);
  ::close(output[1]);
  std::istringstream lines(ReadAll(output[0]));
  ::close(output[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::vector<std::optional<CivilTime>> times;
  for (std::string line; std::getline(lines, line);) {
    CivilTime civil;
    long long year = 0;
    if (std::sscanf(line.c_str(), "%lld %d %d %d %d %d", &year, &civil.Month, &civil.Day,
                    &civil.Hour, &civil.Minute, &civil.Second) == 6) {
      civil.Year = year;
      times.emplace_back(civil);
    } else {
      times.emplace_back(std::nullopt);
    }
  }
  return times;
}

}  // namespace demo::testing
