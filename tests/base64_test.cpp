#include "platform/base64.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace demo {
namespace {

std::vector<std::byte> Bytes(std::string_view text) {
  std::vector<std::byte> bytes;
  for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

TEST(Base64, EncodesTheStandardTestVectors) {
  struct Case {
    std::string_view Input;
    std::string_view Encoded;
  };
  // RFC 4648, section 10, then inputs whose 6-bit groups are 62 and 63.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {"\xff\xff\xff", "////"},
      {std::string_view("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Encoded);
    const auto input = Bytes(c.Input);
    EXPECT_EQ(EncodeBase64(input), c.Encoded);
    EXPECT_EQ(Base64EncodedSize(input.size()), c.Encoded.size());
  }
}

TEST(Base64, TwentySixBytesGiveThirtySixCharactersWithOnePad) {
  // The 35th character holds the last byte's low four bits and two zero bits.
  struct Case {
    std::byte Fill;
    std::string_view Encoded;
  };
  const Case cases[] = {
      {std::byte{0x00}, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {std::byte{0xff}, "//////////////////////////////////8="},
      {std::byte{0x0f}, "Dw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8PDw8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Encoded);
    std::array<std::byte, 26> bytes{};
    bytes.fill(c.Fill);
    EXPECT_EQ(EncodeBase64(bytes), c.Encoded);
  }
}

TEST(Base64, ReadsNoByteBeyondTheSpanItIsGiven) {
  // Each span ends inside a longer buffer; a tail that read one byte too many
  // would show that byte's bits.
  const auto buffer = Bytes("foobar\xff\xff");
  struct Case {
    std::size_t Size;
    std::string_view Encoded;
  };
  const Case cases[] = {{1, "Zg=="}, {2, "Zm8="}, {3, "Zm9v"}, {4, "Zm9vYg=="}, {5, "Zm9vYmE="}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Encoded);
    EXPECT_EQ(EncodeBase64(std::span(buffer).first(c.Size)), c.Encoded);
  }
}

TEST(Base64, WritesExactlyTheEncodedSizeIntoABuffer) {
  const auto input = Bytes("fooba");
  std::string out(10, '#');
  EncodeBase64(input, out.data());
  EXPECT_EQ(out, "Zm9vYmE=##");
}

}  // namespace
}  // namespace demo
