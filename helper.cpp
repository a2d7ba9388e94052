#include "helper.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "platform/read_full.h"

namespace demo {
namespace {

// The random device's descriptor, or the error of the attempt to open it.
// A failed open is not remembered: the next identifier tries again.
std::expected<int, Error> RandomDevice() {
  static int fd = -1;
  if (fd < 0) {
    const int opened = ::open(kRandomDevicePath, O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
      return std::unexpected(SystemError("open", kRandomDevicePath, errno));
    }
    fd = opened;
  }
  return fd;
}

}  // namespace

std::expected<SessionID, Error> MakeSessionID() {
  const auto device = RandomDevice();
  if (!device) return std::unexpected(device.error());

  std::array<std::byte, kSessionIDBytes> buf;
  if (auto filled = ReadFull(*device, kRandomDevicePath, buf); !filled) {
    return std::unexpected(filled.error());
  }
  return SessionID(buf);
}

}  // namespace demo
