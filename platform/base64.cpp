/*
 * Encodes each three bytes as four characters; the string overload sizes its buffer first, then
 * has the pointer overload fill it, without a terminator.
 */
#include "platform/base64.h"

#include <cstdint>

namespace demo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr char Sextet(std::uint32_t group, int shift) noexcept {
  return kAlphabet[(group >> shift) & 0x3F];
}

}  // namespace

void EncodeBase64(std::span<const std::byte> bytes, char* out) noexcept {
  const auto byte = [&bytes](std::size_t i) { return static_cast<std::uint32_t>(bytes[i]); };
  std::size_t i = 0;
  // Adding to `i` avoids `bytes.size() - 3`, which would wrap for inputs under three bytes.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *out++ = Sextet(group, 18);
    *out++ = Sextet(group, 12);
    *out++ = Sextet(group, 6);
    *out++ = Sextet(group, 0);
  }
  // One or two bytes left: their bits, zero-filled to whole characters, then
  // "=" for each character that no input bit reaches.
  const std::size_t left = bytes.size() - i;
  // Empty input and whole groups end here; going on would read past `bytes` and write four
  // characters too many.
  if (left == 0) return;
  // A lone 0xFF gives 0xFF0000, sextets 63 and 48, so "/w==".
  std::uint32_t group = byte(i) << 16;
  if (left == 2) group |= byte(i + 1) << 8;
  *out++ = Sextet(group, 18);
  *out++ = Sextet(group, 12);
  *out++ = left == 2 ? Sextet(group, 6) : '=';
  *out = '=';
}

std::string EncodeBase64(std::span<const std::byte> bytes) {
  std::string text(Base64EncodedSize(bytes.size()), '\0');
  EncodeBase64(bytes, text.data());
  return text;
}

}  // namespace demo
