#include "session.h"

#include <algorithm>
#include <functional>

namespace demo {
namespace {

constexpr char kSessionNotFoundText[] = "SessionID does not exists";

}  // namespace

constinit const Error ErrSessionNotFound{kSessionNotFoundText};

namespace {

std::string_view View(const std::array<char, kSessionIDLength>& key) noexcept {
  return {key.data(), key.size()};
}

}  // namespace

std::size_t SessionManager::KeyHash::operator()(std::string_view sessionID) const noexcept {
  return std::hash<std::string_view>{}(sessionID);
}

std::size_t SessionManager::KeyHash::operator()(const Key& key) const noexcept {
  return (*this)(View(key));
}

bool SessionManager::KeyEqual::operator()(std::string_view sessionID,
                                          const Key& key) const noexcept {
  return sessionID == View(key);
}

bool SessionManager::KeyEqual::operator()(const Key& key,
                                          std::string_view sessionID) const noexcept {
  return sessionID == View(key);
}

std::expected<std::string, Error> SessionManager::CreateSession() {
  auto sessionID = MakeSessionID();
  if (!sessionID) return sessionID;
  Key key;
  std::copy_n(sessionID->data(), key.size(), key.begin());  // it has kSessionIDLength
  sessions.insert_or_assign(key, Session{});
  return sessionID;
}

std::expected<void, Error> SessionManager::UpdateSessionData(std::string_view sessionID,
                                                             const SessionData& data) {
  const auto found = sessions.find(sessionID);
  if (found == sessions.end()) return std::unexpected(ErrSessionNotFound);
  found->second.Data = data;
  return {};
}

std::expected<SessionData, Error> SessionManager::GetSessionData(std::string_view sessionID) const {
  const auto found = sessions.find(sessionID);
  if (found == sessions.end()) return std::unexpected(ErrSessionNotFound);
  return found->second.Data;
}

}  // namespace demo
