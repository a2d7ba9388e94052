// Standard Base64 (RFC 4648, section 4): the alphabet A-Z a-z 0-9 + /, with
// "=" padding to a whole number of four-character groups.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace demo {

// Returns the number of characters that encoding `size` bytes gives.
[[nodiscard]] constexpr std::size_t Base64EncodedSize(std::size_t size) noexcept {
  return (size + 2) / 3 * 4;
}

// Writes the padded Base64 form of `bytes` to `out`, which must hold
// Base64EncodedSize(bytes.size()) characters.
void EncodeBase64(std::span<const std::byte> bytes, char* out) noexcept;

// Returns the padded Base64 form of `bytes`.
[[nodiscard]] std::string EncodeBase64(std::span<const std::byte> bytes);

}  // namespace demo
