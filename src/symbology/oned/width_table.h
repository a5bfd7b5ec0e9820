// Compile-time tables of element widths.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "symbology/oned/fragment_decoder.h"

namespace quorvex::qcr {

// The module counts of one pattern, written as a digit per element.
class ModulePattern {
 public:
  constexpr ModulePattern() = default;
  constexpr ModulePattern(const char* digits) {
    for (const char digit : std::string_view(digits)) Append(digit - '0');
  }

  constexpr void Append(int modules) { m_modules[m_count++] = modules; }
  constexpr std::span<const int> Modules() const { return {m_modules.data(), m_count}; }

 private:
  std::array<int, OnedPattern::kMaxElements> m_modules{};
  size_t m_count = 0;
};

// Patterns of one length, written as a digit per element with spaces between them.
template <int kRows, int kElements>
class WidthTable {
 public:
  consteval explicit WidthTable(std::string_view digits) {
    size_t count = 0;
    for (const char digit : digits) {
      if (digit != ' ') m_modules.at(count++) = digit - '0';
    }
    if (count != m_modules.size()) throw "the table is incomplete";
  }

  constexpr std::span<const int> Row(int row) const { return {m_modules.data() + row * kElements, kElements}; }
  constexpr PatternTable Descriptor(int rows = kRows) const { return {m_modules.data(), rows, kElements}; }

  // The row with exactly these module counts, or -1.
  constexpr int Find(std::span<const int> modules) const {
    for (int row = 0; row < kRows; ++row) {
      if (std::ranges::equal(Row(row), modules)) return row;
    }
    return -1;
  }

  // The row in which exactly these elements are wide, or -1.
  constexpr int FindByWideElements(std::initializer_list<int> wideElements) const {
    constexpr int kWide = 3;
    std::array<int, kElements> modules;
    modules.fill(1);
    for (const int element : wideElements) modules[element] = kWide;
    return Find(modules);
  }

  template <typename KeyOfRow>
  constexpr std::array<int, kRows> Keys(KeyOfRow keyOf) const {
    std::array<int, kRows> keys{};
    for (int row = 0; row < kRows; ++row) keys[row] = keyOf(Row(row));
    return keys;
  }

 private:
  std::array<int, kRows * kElements> m_modules{};
};

}  // namespace quorvex::qcr
