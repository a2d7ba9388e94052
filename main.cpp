// session-demo: creates one session, replaces its data with a table that
// names a website, reads the data back and logs each stage on standard error.
// Exits 0 when the run completes; a failed step logs its error and exits 1.

#include <csignal>
#include <expected>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/session_data.h"
#include "session.h"

namespace {

constexpr char kWebsite[] = "example.com";

// Runs the demonstration, logging each stage through `log`, and returns the
// first error.
std::expected<void, demo::Error> RunDemonstration(demo::Logger& log) {
  demo::SessionManager manager;

  const auto sessionID = manager.CreateSession();
  if (!sessionID) return std::unexpected(sessionID.error());
  log.Info("Created new session with ID", *sessionID);

  // The entry is made in the table's own node, not copied in from a list.
  const demo::SessionData data;
  data->try_emplace("website", std::in_place_type<std::string>, kWebsite);
  if (auto updated = manager.UpdateSessionData(*sessionID, data); !updated) {
    return updated;
  }
  log.Info("Update session data, set website to", kWebsite);

  const auto updatedData = manager.GetSessionData(*sessionID);
  if (!updatedData) return std::unexpected(updatedData.error());
  log.Info("Get session data:", *updatedData);
  return {};
}

}  // namespace

int main() {
  // A log write past the file size limit (standard error a file) then fails
  // with EFBIG and is ignored like any failed write, rather than end the
  // run by SIGXFSZ. The program starts no other process to inherit this.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  demo::Logger log;
  if (auto done = RunDemonstration(log); !done) log.Fatal(done.error());
  return 0;
}
