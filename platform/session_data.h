// A session data table: text keys to values of any type, held by reference.
#pragma once

#include <any>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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
//
// Tables nested in one another to any depth are released without recursion
// as deep as the nesting: a table that goes takes the tables it alone held
// out of itself first, and they are emptied one after another.
class SessionData {
 public:
  using Table = std::unordered_map<std::string, std::any>;

  // Makes a handle to a new, empty table.
  SessionData() : SessionData(std::make_shared<Node>()) {}

  // Makes a handle to a new table holding `entries`.
  SessionData(std::initializer_list<Table::value_type> entries)
      : SessionData(std::make_shared<Node>(entries)) {}

  // Copies and moves alike share the table. Declaring the copies keeps the
  // compiler from making moves that would leave the source empty.
  SessionData(const SessionData&) = default;
  SessionData& operator=(const SessionData&) = default;
  ~SessionData() = default;

  // Give the table itself; `&*a == &*b` tells whether two handles share one.
  [[nodiscard]] Table& operator*() const noexcept { return *table_; }
  [[nodiscard]] Table* operator->() const noexcept { return table_.get(); }

 private:
  // A table in the one allocation with its count of handles, which empties
  // the tables it alone holds before it goes.
  struct Node {
    Node() = default;
    explicit Node(std::initializer_list<Table::value_type> entries) : Entries(entries) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() { ReleaseNested(Entries); }

    Table Entries;
  };

  explicit SessionData(const std::shared_ptr<Node>& node) : table_(node, &node->Entries) {}

  // Empties `table`, and every table that only it held, nested to any depth,
  // one table at a time.
  static void ReleaseNested(Table& table);

  std::shared_ptr<Table> table_;  // shares the Node's count
};

}  // namespace demo
