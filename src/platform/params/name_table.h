#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvex {

// One entry of the table that gives an enumeration its names in templates.
template <class Value>
struct NamedValue {
  const char* name;
  Value value;
};

// The table entry of an enumerator that templates spell as the code does.
#define QV_NAMED(enumerator) \
  { #enumerator, enumerator }

// Compares without regard to letter case and to spaces around `text`.
bool IsSameName(std::string_view text, std::string_view name);

// An empty optional is the failure, for an empty, blank or unknown name alike; the caller turns it into the
// out-of-range code under its own key, so that no status travels beside the value.
template <class Value>
std::optional<Value> GetModeValueByName(std::span<const NamedValue<Value>> table, std::string_view name) {
  for (const auto& entry : table) {
    if (IsSameName(name, entry.name)) return entry.value;
  }
  return std::nullopt;
}

// A value that the table lacks gets the table's first name.
template <class Value>
const char* FindNameByValue(std::span<const NamedValue<Value>> table, Value value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return table.front().name;
}

// Every enumeration of the templates has a `NamesOf` overload that returns its table.
template <class Enum>
const char* NameOf(Enum value) {
  return FindNameByValue(NamesOf(value), value);
}

// Joins texts and numbers into the identity string of a setting: "[a][1]".
template <class... Parts>
std::string Bracketed(const Parts&... parts) {
  const auto text = [](const auto& part) -> std::string {
    if constexpr (std::is_integral_v<std::decay_t<decltype(part)>>) {
      return std::to_string(part);
    } else {
      return part;
    }
  };
  return (("[" + text(parts) + "]") + ...);
}

}  // namespace quorvex
