// The search for a PDF417 start or stop pattern along one image row.
#pragma once

#include <array>
#include <span>

#include "symbology/pdf417/pixel_row.h"

namespace quorvex::codec::pdf417 {

struct GuardShape {
  std::span<const int> modules;  // In the order in which the scan meets the elements; the first is a bar.
  ScanDirection direction;
};

// Both are scanned from the outside of the symbol inwards.
inline constexpr std::array kStartModules = {8, 1, 1, 1, 1, 1, 1, 3};
inline constexpr std::array kStopModules = {1, 2, 1, 1, 1, 3, 1, 1, 7};
inline constexpr GuardShape kStartShape{kStartModules, ScanDirection::LeftToRight};
inline constexpr GuardShape kStopShape{kStopModules, ScanDirection::RightToLeft};

// A window of as many elements as the pattern has, which slides along the row by one bar and one space at a time.
class GuardSearch {
 public:
  enum class Outcome { Found, Rejected, Exhausted };

  // A lenient comparison lets two elements be far off.
  enum class Tolerance { Lenient, Strict };

  // Scans from `startColumn` up to, but not including, `limit`.
  GuardSearch(const PixelRow& row, const GuardShape& shape, int startColumn, int limit);

  // Tests the next window. After Found the window stays until `skip` is called.
  Outcome testNext(Tolerance tolerance = Tolerance::Lenient);

  // Tests windows until one fits.
  bool findGuardPattern();

  // Drops the first bar and space of the window.
  void skip();

  void setLimit(int limit) { m_limit = limit; }

  // The window's first column, and the first column behind it, in scan order.
  int begin() const { return m_begin; }
  int end() const { return m_x; }
  int width() const { return (m_x - m_begin) * step(); }
  int y() const { return m_row.y(); }

 private:
  int step() const { return StepOf(m_shape.direction); }
  bool fillWindow();
  bool matches(Tolerance tolerance) const;

  PixelRow m_row;
  GuardShape m_shape;
  int m_limit;
  int m_begin;
  int m_x;
  int m_element = 0;
  std::array<int, kStopModules.size()> m_counters{};
};

}  // namespace quorvex::codec::pdf417
