// The command line that starts a program built for the target: through the
// emulator that the build names (tests/emulator.h, written by CMake), or
// directly where this machine runs it itself.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/emulator.h"

namespace demo::testing {

// The emulator's words, if any, then `program`: its first word is what to
// exec, and the whole is its argv.
inline std::vector<std::string> TargetCommand(std::string program) {
  std::vector<std::string> words(std::begin(kEmulator), std::prev(std::end(kEmulator)));
  words.push_back(std::move(program));
  return words;
}

// Makes the threadsafe death-test style's fresh process start through the
// emulator too: GoogleTest execs its own argv[0] for it, which only the
// emulator runs here. Where there is none, it changes nothing.
inline void StartDeathTestsThroughTheEmulator() {
  if (kEmulator[0] == nullptr) return;
  const std::vector<std::string> given = ::testing::internal::GetArgvs();
  std::vector<std::string> argv = TargetCommand(given.front());
  argv.insert(argv.end(), std::next(given.begin()), given.end());
  ::testing::internal::SetInjectableArgvs(argv);
}

}  // namespace demo::testing
