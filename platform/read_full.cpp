#include "platform/read_full.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace demo {
namespace {

constexpr char kEOFText[] = "EOF";
constexpr char kUnexpectedEOFText[] = "unexpected EOF";

}  // namespace

constinit const Error ErrEOF{kEOFText};
constinit const Error ErrUnexpectedEOF{kUnexpectedEOFText};

std::expected<void, Error> ReadFull(int fd, std::string_view name, std::span<std::byte> buf) {
  std::size_t filled = 0;
  while (filled < buf.size()) {
    const ssize_t got = ::read(fd, buf.data() + filled, buf.size() - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got == 0) {
      return std::unexpected(filled == 0 ? ErrEOF : ErrUnexpectedEOF);
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::unexpected(SystemError("read", name, errno));
    }
  }
  return {};
}

Error SystemError(std::string_view operation, std::string_view name, int errnum) {
  std::string text;
  const char* reason = std::strerror(errnum);
  text.reserve(operation.size() + 1 + name.size() + 2 + std::strlen(reason));
  text.append(operation).append(" ").append(name).append(": ").append(reason);
  return Error::New(std::move(text));
}

}  // namespace demo
