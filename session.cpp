#include "session.h"

#include <algorithm>
#include <functional>

namespace demo {
namespace {

constexpr char kSessionNotFoundText[] = "SessionID does not exists";

}  // namespace

constinit const Error ErrSessionNotFound{kSessionNotFoundText};

std::size_t SessionManager::KeyHash::operator()(const Key& key) const noexcept {
  return std::hash<std::string_view>{}(std::string_view(key.data(), key.size()));
}

std::optional<SessionManager::Key> SessionManager::KeyFor(
    std::string_view sessionID) noexcept {
  if (sessionID.size() != kSessionIDLength) return std::nullopt;
  Key key;
  std::ranges::copy(sessionID, key.begin());
  return key;
}

std::expected<std::string, Error> SessionManager::CreateSession() {
  auto sessionID = MakeSessionID();
  if (!sessionID) return sessionID;
  // MakeSessionID gives kSessionIDLength characters, so there is a key.
  sessions.insert_or_assign(*KeyFor(*sessionID), Session{});
  return sessionID;
}

std::expected<void, Error> SessionManager::UpdateSessionData(
    std::string_view sessionID, const SessionData& data) {
  const auto key = KeyFor(sessionID);
  const auto found = key ? sessions.find(*key) : sessions.end();
  if (found == sessions.end()) return std::unexpected(ErrSessionNotFound);
  found->second.Data = data;
  return {};
}

std::expected<SessionData, Error> SessionManager::GetSessionData(
    std::string_view sessionID) const {
  const auto key = KeyFor(sessionID);
  const auto found = key ? sessions.find(*key) : sessions.end();
  if (found == sessions.end()) return std::unexpected(ErrSessionNotFound);
  return found->second.Data;
}

}  // namespace demo
