// The session store: sessions of one process kept in memory, each named by a
// random identifier and holding a session data table.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "helper.h"
#include "platform/error.h"
#include "platform/session_data.h"

namespace demo {

// No session is stored under the identifier. Text: "SessionID does not
// exists". Every not-found result is this very error.
extern const Error ErrSessionNotFound;

// One session. Storing or copying a Session shares its table.
struct Session {
  SessionData Data;
};

// Keeps sessions in memory until the manager is discarded. Not for use from
// several threads at once.
class SessionManager {
 public:
  // Stores a new session with an empty table under a new identifier from
  // MakeSessionID and returns the identifier. A session already stored under
  // the same identifier would be replaced. If no identifier can be made,
  // returns that error unchanged and stores nothing.
  [[nodiscard]] std::expected<std::string, Error> CreateSession();

  // Makes `data` itself, not a copy, the data of the session stored under
  // `sessionID`, replacing its previous table wholesale. Returns
  // ErrSessionNotFound, and stores nothing, when there is no such session.
  [[nodiscard]] std::expected<void, Error> UpdateSessionData(std::string_view sessionID,
                                                             const SessionData& data);

  // Returns the table of the session stored under `sessionID`, the stored
  // table itself, or ErrSessionNotFound when there is no such session.
  [[nodiscard]] std::expected<SessionData, Error> GetSessionData(std::string_view sessionID) const;

  // Returns how many sessions are stored.
  [[nodiscard]] std::size_t SessionCount() const noexcept { return sessions.size(); }

 private:
  // Identifiers are always kSessionIDLength characters, so the table keeps
  // them inline rather than as heap strings. Lookups take the caller's text
  // as it is (no key is built for them) and compare it byte for byte.
  using Key = std::array<char, kSessionIDLength>;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sessionID) const noexcept;
    std::size_t operator()(const Key& key) const noexcept;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view sessionID, const Key& key) const noexcept;
    bool operator()(const Key& key, std::string_view sessionID) const noexcept;
    bool operator()(const Key& a, const Key& b) const noexcept { return a == b; }
  };

  std::unordered_map<Key, Session, KeyHash, KeyEqual> sessions;
};

}  // namespace demo
