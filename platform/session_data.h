// A session data table: text keys to values of any type, held by reference.
#pragma once

#include <any>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>

namespace demo {

// A handle to a table of named values. Copying a handle shares the table: a
// change made through one copy is seen through every other, and the table
// lives until its last handle goes.
//
// A table may hold a handle to itself, directly or through other tables.
// Such a table keeps itself alive: it outlives its last outside handle, until
// the entries that close the circle are erased or replaced.
//
// A handle always refers to a table. It has no empty state, not even after a
// move (a move shares the table, as a copy does), so an absent table cannot be
// stored or handed back by accident.
class SessionData {
 public:
  using Table = std::unordered_map<std::string, std::any>;

  // Makes a handle to a new, empty table.
  SessionData() : table_(std::make_shared<Table>()) {}

  // Makes a handle to a new table holding `entries`.
  SessionData(std::initializer_list<Table::value_type> entries)
      : table_(std::make_shared<Table>(entries)) {}

  // Copies and moves alike share the table. Declaring the copies keeps the
  // compiler from making moves that would leave the source empty.
  SessionData(const SessionData&) = default;
  SessionData& operator=(const SessionData&) = default;
  ~SessionData() = default;

  // Give the table itself; `&*a == &*b` tells whether two handles share one.
  [[nodiscard]] Table& operator*() const noexcept { return *table_; }
  [[nodiscard]] Table* operator->() const noexcept { return table_.get(); }

 private:
  std::shared_ptr<Table> table_;
};

}  // namespace demo
