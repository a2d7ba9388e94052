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

SessionManager::Key SessionManager::ToKey(std::string_view sessionID) noexcept {
  Key key;
  std::copy_n(sessionID.begin(), key.size(), key.begin());
  return key;
}

std::optional<SessionManager::Key> SessionManager::KeyFor(std::string_view sessionID) noexcept {
  if (sessionID.size() != kSessionIDLength) return std::nullopt;
  return ToKey(sessionID);
}

std::expected<std::string, Error> SessionManager::CreateSession() {
  auto sessionID = MakeSessionID();
  if (!sessionID) return sessionID;
  sessions.insert_or_assign(ToKey(*sessionID), Session{});  // always 36 characters
  return sessionID;
}

std::expected<void, Error> SessionManager::UpdateSessionData(std::string_view sessionID,
                                                             const SessionData& data) {
  const auto key = KeyFor(sessionID);
  const auto found = key ? sessions.find(*key) : sessions.end();
  if (found == sessions.end()) return std::unexpected(ErrSessionNotFound);
  found->second.Data = data;
  return {};
}

std::expected<SessionData, Error> SessionManager::GetSessionData(std::string_view sessionID) const {
  const auto key = KeyFor(sessionID);
  const auto found = key ? sessions.find(*key) : sessions.end();
  if (found == sessions.end()) return std::unexpected(ErrSessionNotFound);
  return found->second.Data;
}

}  // namespace demo
