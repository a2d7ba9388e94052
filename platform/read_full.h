// Reading a buffer full from a file descriptor, with the outcomes that the
// session identifiers need: all bytes, an end of data at once or part-way, or
// the system's error.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "platform/error.h"

namespace demo {

// The source ended before any byte arrived. Text: "EOF".
extern const NamedError ErrEOF;
// The source ended after some bytes but before the buffer was full.
// Text: "unexpected EOF".
extern const NamedError ErrUnexpectedEOF;

// Fills `buf` from `fd`, reading until every byte has arrived; each read goes
// on where the last one stopped. Reads interrupted by a signal (EINTR) or
// refused as temporarily unavailable (EAGAIN) are repeated. Returns ErrEOF or
// ErrUnexpectedEOF when the source ends first, and for any other failure an
// error whose text is "read ", `name`, ": " and the system's error text.
// Reads go straight to the descriptor: nothing is buffered beyond `buf`.
[[nodiscard]] std::expected<void, Error> ReadFull(int fd, std::string_view name,
                                                  std::span<std::byte> buf);

// Returns an error for a failed system call on `name`: `operation`, " ",
// `name`, ": " and the text of `errnum`, as in "open /dev/urandom: No such
// file or directory".
[[nodiscard]] Error SystemError(std::string_view operation, std::string_view name, int errnum);

}  // namespace demo
