// The session store: sessions of one process kept in memory, each named by a
// random identifier and holding a session data table.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <unordered_map>

#include "helper.h"
#include "platform/error.h"
#include "platform/session_data.h"

namespace demo {

// No session is stored under the identifier. Text: "SessionID does not
// exists". Every not-found result is this very error.
extern const NamedError ErrSessionNotFound;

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
  [[nodiscard]] std::expected<SessionID, Error> CreateSession();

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
  // Sessions are keyed by their SessionID, held inline. Lookups take the
  // caller's text as it is (no identifier is built for them) and compare it
  // byte for byte; a text of another length matches nothing.
  struct IDHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sessionID) const noexcept;
  };
  struct IDEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  };

  std::unordered_map<SessionID, Session, IDHash, IDEqual> sessions;
};

}  // namespace demo
