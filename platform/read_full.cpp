#include "platform/read_full.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace demo {
namespace {

constexpr char kEOFText[] = "EOF";
constexpr char kUnexpectedEOFText[] = "unexpected EOF";

// Appends the system's text for `errnum`, as strerror gives it in the C
// locale, which is the program's. glibc's strerror looks every text up in
// its message catalogues, and that machinery is about 60 KiB of a static
// session-demo; strerrordesc_np gives the same untranslated text without it.
void AppendErrorText(std::string& out, int errnum) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  if (const char* text = ::strerrordesc_np(errnum); text != nullptr) {
    out.append(text);
  } else {
    out.append("Unknown error ").append(std::to_string(errnum));
  }
#else
  out.append(std::strerror(errnum));
#endif
}

}  // namespace

constinit const NamedError ErrEOF{kEOFText};
constinit const NamedError ErrUnexpectedEOF{kUnexpectedEOFText};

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
  text.append(operation).append(" ").append(name).append(": ");
  AppendErrorText(text, errnum);
  return Error::New(std::move(text));
}

}  // namespace demo
