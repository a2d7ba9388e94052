// Error values: the outcome of an operation that failed, carried upward
// unchanged beside (or instead of) a result, as in std::expected<T, Error>.
//
// An error carries a text and an identity. Every copy of an error is the same
// error; two errors made separately are different, even when their texts
// match. Named errors (ErrSessionNotFound, ErrEOF, ...) are made once, before
// main() runs, and callers recognise them by comparing with ==.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace demo {

class Error {
 public:
  // Returns a new error carrying `text`, equal only to itself and its copies.
  [[nodiscard]] static Error New(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    const std::string_view view = *owned;
    return {view, std::move(owned)};
  }

  // Makes a named error over `name`, an array with static storage duration
  // (one constexpr array at namespace scope per error). The array's address
  // is the error's identity, so a named error can be constant-initialised
  // (`constinit const Error ErrX{kXText};`) and copying it costs no
  // reference count.
  template <std::size_t N>
  constexpr explicit Error(const char (&name)[N]) noexcept : text_(name, N - 1) {}

  // Returns the error's text, as a fatal log line shows it.
  [[nodiscard]] std::string_view Text() const noexcept { return text_; }

  // Errors are equal when they are the same error, whatever their texts say.
  friend bool operator==(const Error& a, const Error& b) noexcept {
    return a.text_.data() == b.text_.data();
  }

 private:
  Error(std::string_view text, std::shared_ptr<const std::string> owner) noexcept
      : text_(text), owner_(std::move(owner)) {}

  std::string_view text_;                     // also the identity
  std::shared_ptr<const std::string> owner_;  // empty for named errors
};

}  // namespace demo
