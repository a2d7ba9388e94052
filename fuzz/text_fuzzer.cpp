// Fuzzes the text form of tables. The input is decoded into a tree of
// tables holding values of every kind the form knows: texts of any bytes,
// integers of each type, doubles and floats of any bits (NaN, infinities,
// -0 and subnormals among them), booleans, nested tables, one table that
// is reached from two places, and tables that hold one of the tables they
// are in. Properties, checked by reading the text back against the tree:
// every table is "map[" and its entries in the table's own order, each
// "key:value", separated by single spaces, then "]"; a text is as it is; an
// integer reads back as itself; a float is its shortest form (the tests'
// own oracle, and std::to_chars to the letter); a table met again inside
// itself is "map[...]", and the table reached twice is written in full both
// times; nothing else is written, so the text ends and is bounded by the
// tree.

#include <algorithm>
#include <any>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/session_data.h"
#include "platform/text.h"
#include "tests/shortest_form.h"

namespace {

using demo::SessionData;
using demo::fuzz::Input;
using demo::fuzz::Require;

// Builds the tree: each step adds one entry to the innermost open table, or
// closes it. Returns every table made, so that their circles can be broken.
SessionData Build(Input& input, std::vector<SessionData>& made) {
  const SessionData top;
  made.push_back(top);
  std::vector<SessionData> open = {top};
  std::optional<SessionData> shared;
  int sharedUses = 0;
  while (!input.Empty() && made.size() < 512) {
    const auto step = input.Take<std::uint8_t>();
    if (step % 13 == 12) {  // close the innermost table
      if (open.size() > 1) open.pop_back();
      continue;
    }
    const std::string key = input.TakeText();
    auto& table = *open.back();
    switch (step % 13) {
      case 0:
        table[key] = input.TakeText();
        break;
      case 1:
        table[key] = input.Take<int>();
        break;
      case 2:
        table[key] = input.Take<long long>();
        break;
      case 3:
        table[key] = input.Take<unsigned long long>();
        break;
      case 4:
        table[key] = input.Take<unsigned>();
        break;
      case 5:
        table[key] = input.Take<double>();
        break;
      case 6:
        table[key] = input.Take<float>();
        break;
      case 7:
        table[key] = (input.Take<std::uint8_t>() & 1) != 0;
        break;
      case 8: {  // a nested table, which later steps fill
        const SessionData nested;
        made.push_back(nested);
        table[key] = nested;
        open.push_back(nested);
        break;
      }
      case 9: {  // one of the open tables: a circle
        table[key] = open[input.Take<std::uint8_t>() % open.size()];
        break;
      }
      case 10: {  // the shared table, reached from at most two places
        if (!shared) {
          shared = SessionData{{"shared", std::string("yes")}};
          made.push_back(*shared);
        }
        if (sharedUses++ < 2) table[key] = *shared;
        break;
      }
      default:
        table[key] = std::string_view("view");
        break;
    }
  }
  return top;
}

void Read(std::string_view text, std::size_t& at, const SessionData& data,
          std::vector<const SessionData::Table*>& path);

// Takes `part` from `text` at `at`, which must be there.
void Expect(std::string_view text, std::size_t& at, std::string_view part, std::string_view what) {
  Require(text.substr(at, part.size()) == part, what);
  at += part.size();
}

// Returns the number's text at `at`: it ends at the next space or ']',
// which no number's text holds.
std::string NumberAt(std::string_view text, std::size_t at) {
  const std::size_t end = std::min({text.find(' ', at), text.find(']', at), text.size()});
  return std::string(text.substr(at, end - at));
}

template <class Integer>
void ReadInteger(std::string_view text, std::size_t& at, Integer held) {
  const std::string number = NumberAt(text, at);
  Integer read{};
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), read);
  Require(ec == std::errc() && ptr == number.data() + number.size() && read == held,
          "an integer reads back as itself");
  at += number.size();
}

template <class Floating>
void ReadFloating(std::string_view text, std::size_t& at, Floating held) {
  const std::string number = NumberAt(text, at);
  if (std::isnan(held)) {
    Require(number == (std::signbit(held) ? "-nan" : "nan"), "NaN is nan or -nan");
  } else if (std::isinf(held)) {
    Require(number == (held < 0 ? "-inf" : "inf"), "an infinity is inf or -inf");
  } else {
    Require(demo::testing::ShortestFormFault(number, held).empty(),
            "a float takes its shortest form");
    // std::to_chars's shortest form is the documented one to the letter:
    // no whole number padded with zeros, no farther of two candidates.
    std::array<char, 64> shortest{};
    const auto [end, ec] = std::to_chars(shortest.data(), shortest.data() + shortest.size(), held);
    Require(ec == std::errc() && number == std::string_view(shortest.data(), end),
            "a float is written as std::to_chars writes it");
  }
  at += number.size();
}

// Reads the text of one value of the tree.
void ReadValue(std::string_view text, std::size_t& at, const std::any& value,
               std::vector<const SessionData::Table*>& path) {
  if (const auto* s = std::any_cast<std::string>(&value)) {
    Expect(text, at, *s, "a text is as it is");
  } else if (const auto* v = std::any_cast<std::string_view>(&value)) {
    Expect(text, at, *v, "a text is as it is");
  } else if (const auto* b = std::any_cast<bool>(&value)) {
    Expect(text, at, *b ? "true" : "false", "a boolean is true or false");
  } else if (const auto* i = std::any_cast<int>(&value)) {
    ReadInteger(text, at, *i);
  } else if (const auto* ll = std::any_cast<long long>(&value)) {
    ReadInteger(text, at, *ll);
  } else if (const auto* ull = std::any_cast<unsigned long long>(&value)) {
    ReadInteger(text, at, *ull);
  } else if (const auto* u = std::any_cast<unsigned>(&value)) {
    ReadInteger(text, at, *u);
  } else if (const auto* d = std::any_cast<double>(&value)) {
    ReadFloating(text, at, *d);
  } else if (const auto* f = std::any_cast<float>(&value)) {
    ReadFloating(text, at, *f);
  } else if (const auto* nested = std::any_cast<SessionData>(&value)) {
    Read(text, at, *nested, path);
  } else {
    Require(false, "the tree holds only the kinds it was built with");
  }
}

// Reads the text of `data` from `text` at `at`, against the tree, with
// `path` the tables it is inside; moves `at` past it.
void Read(std::string_view text, std::size_t& at, const SessionData& data,
          std::vector<const SessionData::Table*>& path) {
  const SessionData::Table* table = &*data;
  if (std::ranges::find(path, table) != path.end()) {
    Expect(text, at, "map[...]", "a table met again inside itself is map[...]");
    return;
  }
  Expect(text, at, "map[", "a table starts with map[");
  path.push_back(table);
  bool first = true;
  for (const auto& [key, value] : *table) {
    if (!first) Expect(text, at, " ", "entries are separated by single spaces");
    first = false;
    Expect(text, at, key, "entries come in the table's order, key first");
    Expect(text, at, ":", "a key and its value are joined by ':'");
    ReadValue(text, at, value, path);
  }
  Expect(text, at, "]", "a table ends with ]");
  path.pop_back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  std::vector<SessionData> made;
  const SessionData top = Build(input, made);
  const std::string text = demo::ToText(top);
  std::size_t at = 0;
  std::vector<const SessionData::Table*> path;
  Read(text, at, top, path);
  Require(at == text.size(), "nothing follows the table's text");
  // Break the circles, so that every table is released.
  for (const SessionData& table : made) table->clear();
  return 0;
}
