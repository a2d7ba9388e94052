// The C library's broken-down time, as an oracle for the tests of the
// program's own calendar and zone reader. The tests run it in a fresh
// process with an environment of their choosing (TZ set to a zone file's
// absolute path, or nothing at all), so that no state of the C library's
// time-zone code carries over from one question to the next.
//
// Usage: time_oracle gmtime|localtime <instants >times
//   Reads one instant (seconds since the epoch) per line and writes, per
//   line, "year month day hour minute second", or "-" where the C library
//   gives no result.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool local = std::strcmp(argv[1], "localtime") == 0;
  if (local) ::tzset();
  std::int64_t instant = 0;
  while (std::scanf("%" SCNd64, &instant) == 1) {
    const auto time = static_cast<std::time_t>(instant);
    std::tm broken{};
    const std::tm* got = local ? ::localtime_r(&time, &broken) : ::gmtime_r(&time, &broken);
    if (got == nullptr) {
      std::puts("-");
    } else {
      std::printf("%lld %d %d %d %d %d\n", broken.tm_year + 1900LL, broken.tm_mon + 1,
                  broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec);
    }
  }
  return 0;
}
