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

// A named error: a constant over `name`, an array with static storage
// duration (one constexpr array at namespace scope per error), whose address
// is the error's identity. It holds nothing to destroy, so a named error is
// constant-initialised (`constinit const NamedError ErrX{kXText};`): the
// program registers nothing for it at start-up and runs nothing for it at
// exit. It converts to the Error it names, which compares equal to it.
class NamedError {
 public:
  template <std::size_t N>
  consteval explicit NamedError(const char (&name)[N]) noexcept : text_(name, N - 1) {}

  // Returns the error's text.
  [[nodiscard]] constexpr std::string_view Text() const noexcept { return text_; }

  // Named errors are equal when they are the same error.
  friend constexpr bool operator==(const NamedError& a, const NamedError& b) noexcept {
    return a.text_.data() == b.text_.data();
  }

 private:
  friend class Error;
  std::string_view text_;  // also the identity
};

class Error {
 public:
  // Returns a new error carrying `text`, equal only to itself and its copies.
  [[nodiscard]] static Error New(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    const std::string_view view = *owned;
    return {view, std::move(owned)};
  }

  // Makes the named error `named`: copying it costs no reference count.
  constexpr Error(const NamedError& named) noexcept  // NOLINT(*-explicit-*)
      : text_(named.text_) {}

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
