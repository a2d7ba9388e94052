#include "platform/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace demo {
namespace {

// Written for a table met again inside itself, where writing it out in full
// would never end.
constexpr char kRepeatedTable[] = "map[...]";

// Appends `number` in decimal.
template <class Integer>
void AppendInteger(std::string& out, Integer number) {
  std::array<char, 24> digits{};  // enough for any 64-bit integer
  char* const first = digits.data();
  out.append(first, std::to_chars(first, first + digits.size(), number).ptr);
}

// Appends `number` in its shortest form, std::to_chars's: the fewest
// significant digits that read back as the same number, in fixed notation
// ("10", "0.001") unless exponent notation is shorter ("1e+21", "1e-05").
template <class Floating>
void AppendFloating(std::string& out, Floating number) {
  std::array<char, 32> text{};  // at most "-d.dddddddddddddddde-308"
  char* const first = text.data();
  out.append(first, std::to_chars(first, first + text.size(), number).ptr);
}

// Appends `value` if it holds a `T` other than a table, returning whether
// it did.
template <class T>
bool AppendIf(std::string& out, const std::any& value) {
  const T* held = std::any_cast<T>(&value);
  if (held == nullptr) return false;
  if constexpr (std::is_same_v<T, const char*>) {
    if (*held != nullptr) out.append(*held);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(*held ? "true" : "false");
  } else if constexpr (std::is_floating_point_v<T>) {
    AppendFloating(out, *held);
  } else if constexpr (std::is_integral_v<T>) {
    AppendInteger(out, *held);
  } else {
    AppendText(out, *held);
  }
  return true;
}

// Appends a value that is no table.
void AppendPlainValue(std::string& out, const std::any& value) {
  const bool known = AppendIf<std::string>(out, value) || AppendIf<std::string_view>(out, value) ||
                     AppendIf<const char*>(out, value) || AppendIf<bool>(out, value) ||
                     AppendIf<int>(out, value) || AppendIf<long>(out, value) ||
                     AppendIf<long long>(out, value) || AppendIf<unsigned>(out, value) ||
                     AppendIf<unsigned long>(out, value) ||
                     AppendIf<unsigned long long>(out, value) || AppendIf<double>(out, value) ||
                     AppendIf<float>(out, value) || AppendIf<Error>(out, value);
  if (!known) out.push_back('?');
}

// The tables whose text is being written, outermost first, each with the
// entry it goes on with. A table that holds itself, directly or through
// others, is met again among them. The path is kept on the heap, so a table
// nested as deep as memory allows is written without deep recursion; past
// a few levels a set of the tables on it keeps each lookup short.
class TablePath {
 public:
  // Returns whether `table` is on the path.
  [[nodiscard]] bool Has(const SessionData::Table* table) const {
    if (frames_.size() > kScanned) return onPath_.contains(table);
    return std::ranges::any_of(frames_, [table](const Frame& f) { return f.Table == table; });
  }

  void Enter(const SessionData::Table* table) {
    frames_.push_back({table, table->begin()});
    if (frames_.size() == kScanned + 1) {
      for (const Frame& frame : frames_) onPath_.insert(frame.Table);
    } else if (frames_.size() > kScanned) {
      onPath_.insert(table);
    }
  }

  void Leave() {
    if (frames_.size() == kScanned + 1) {
      onPath_.clear();
    } else if (frames_.size() > kScanned) {
      onPath_.erase(frames_.back().Table);
    }
    frames_.pop_back();
  }

  [[nodiscard]] bool Empty() const { return frames_.empty(); }

  // The innermost table's next entry, or nullptr at its end; moves on.
  const SessionData::Table::value_type* NextEntry(bool& first) {
    Frame& frame = frames_.back();
    first = frame.Next == frame.Table->begin();
    if (frame.Next == frame.Table->end()) return nullptr;
    return &*frame.Next++;
  }

 private:
  // Paths up to this deep are searched in place.
  static constexpr std::size_t kScanned = 16;

  struct Frame {
    const SessionData::Table* Table;
    SessionData::Table::const_iterator Next;
  };
  std::vector<Frame> frames_;
  std::unordered_set<const SessionData::Table*> onPath_;
};

}  // namespace

void AppendText(std::string& out, std::string_view text) { out.append(text); }

void AppendText(std::string& out, const Error& error) { out.append(error.Text()); }

void AppendText(std::string& out, const SessionData& data) {
  TablePath path;
  out.append("map[");
  path.Enter(&*data);
  while (!path.Empty()) {
    bool first = false;
    const auto* entry = path.NextEntry(first);
    if (entry == nullptr) {
      out.push_back(']');
      path.Leave();
      continue;
    }
    if (!first) out.push_back(' ');
    out.append(entry->first).push_back(':');
    const auto* nested = std::any_cast<SessionData>(&entry->second);
    if (nested == nullptr) {
      AppendPlainValue(out, entry->second);
    } else if (path.Has(&**nested)) {
      out.append(kRepeatedTable);
    } else {
      out.append("map[");
      path.Enter(&**nested);
    }
  }
}

void AppendValueText(std::string& out, const std::any& value) {
  if (const auto* table = std::any_cast<SessionData>(&value)) {
    AppendText(out, *table);
  } else {
    AppendPlainValue(out, value);
  }
}

}  // namespace demo
