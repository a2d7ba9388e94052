/*
 * Keeps sessions in a hash map under freshly made identifiers, and finds them again by the
 * caller's text to replace or hand out their data.
 */
#include "session.h"

#include <functional>

namespace demo {
namespace {

constexpr char kSessionNotFoundText[] = "SessionID does not exists";

}  // namespace

constinit const NamedError ErrSessionNotFound{kSessionNotFoundText};

// Hashes the characters alone, so a stored key and a caller's text with the same bytes get the
// same hash, which a lookup without building a key relies on.
std::size_t SessionManager::IDHash::operator()(std::string_view sessionID) const noexcept {
  return std::hash<std::string_view>{}(sessionID);
}

std::expected<SessionID, Error> SessionManager::CreateSession() {
  auto sessionID = MakeSessionID();
  if (!sessionID) return sessionID;
  sessions.insert_or_assign(*sessionID, Session{});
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
