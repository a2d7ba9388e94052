// Session identifiers: unpredictable, fixed-length, printable names for
// sessions, made from the system's random device.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "platform/base64.h"
#include "platform/error.h"

namespace demo {

// Random bytes behind each identifier: 208 bits.
inline constexpr std::size_t kSessionIDBytes = 26;
// Characters in an identifier: eight full Base64 groups, three characters and
// one "=".
inline constexpr std::size_t kSessionIDLength = Base64EncodedSize(kSessionIDBytes);

// The random device. It is opened at first use and stays open until the
// process ends.
inline constexpr char kRandomDevicePath[] = "/dev/urandom";

// Returns a new session identifier: 26 bytes read from the random device,
// encoded as padded standard Base64. The bytes are read when the identifier
// is made, straight from the device, and nothing of them is kept afterwards.
// On failure returns the device's error unchanged: "open /dev/urandom: ...",
// "read /dev/urandom: ...", ErrEOF or ErrUnexpectedEOF.
[[nodiscard]] std::expected<std::string, Error> MakeSessionID();

}  // namespace demo
