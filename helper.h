// Session identifiers: unpredictable, fixed-length, printable names for
// sessions, made from the system's random device.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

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

// A session identifier: the padded standard Base64 form of 26 bytes, so always
// kSessionIDLength characters, held inline. It is a text: it converts to
// std::string_view, and identifiers compare byte for byte.
class SessionID {
 public:
  // Makes the identifier that encodes `bytes`.
  explicit SessionID(std::span<const std::byte, kSessionIDBytes> bytes) noexcept {
    EncodeBase64(bytes, chars_.data());
  }

  // Gives the identifier's characters.
  [[nodiscard]] std::string_view View() const noexcept { return {chars_.data(), chars_.size()}; }
  operator std::string_view() const noexcept { return View(); }  // NOLINT(*-explicit-*)

  friend bool operator==(const SessionID&, const SessionID&) = default;

 private:
  std::array<char, kSessionIDLength> chars_;
};

// Returns a new session identifier: 26 bytes read from the random device,
// encoded as padded standard Base64. The bytes are read when the identifier
// is made, straight from the device, and nothing of them is kept afterwards.
// On failure returns the device's error unchanged: "open /dev/urandom: ...",
// "read /dev/urandom: ...", ErrEOF or ErrUnexpectedEOF.
[[nodiscard]] std::expected<SessionID, Error> MakeSessionID();

}  // namespace demo
