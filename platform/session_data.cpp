#include "platform/session_data.h"

#include <any>

namespace demo {

void SessionData::ReleaseNested(Table& table) {
  // The handles to nested tables are taken out of each table before it is
  // cleared, so that no table's release reaches into the next; a table
  // whose last handle is on the list is emptied here in turn. A table that
  // holds no table is left whole to its own destructor.
  std::vector<SessionData> detached;
  const auto detach = [&detached](Table& from) {
    const std::size_t before = detached.size();
    for (auto& [key, value] : from) {
      if (auto* nested = std::any_cast<SessionData>(&value)) detached.push_back(*nested);
    }
    if (detached.size() != before) from.clear();
  };
  detach(table);
  while (!detached.empty()) {
    const SessionData last = detached.back();  // a copy: a handle is never empty
    detached.pop_back();
    if (last.table_.use_count() == 1) detach(*last);
  }
}

}  // namespace demo
