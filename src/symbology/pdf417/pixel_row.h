// One row of a binary image, as the PDF417 family scans it.
#pragma once

#include <cstdint>
#include <span>

#include "platform/imaging/matrix.h"

namespace quorvex::codec::pdf417 {

// The value is the step from one column to the next.
enum class ScanDirection { LeftToRight = 1, RightToLeft = -1 };

constexpr int StepOf(ScanDirection direction) { return static_cast<int>(direction); }

// Columns from `begin` up to, but not including, `end`.
struct ColumnRange {
  bool contains(int x) const { return x >= begin && x < end; }

  int begin = 0;
  int end = 0;
};

class PixelRow {
 public:
  // A row outside the image has no pixels.
  PixelRow(const QVMatrix& image, int y) : m_y(y) {
    if (y >= 0 && y < image.GetRows()) m_pixels = {image.ptr(y), static_cast<size_t>(image.GetCols())};
  }

  int y() const { return m_y; }
  int width() const { return static_cast<int>(m_pixels.size()); }

  // Everything outside the image is space.
  bool isBar(int x) const { return static_cast<size_t>(x) < m_pixels.size() && m_pixels[x] != 0; }

  // Adds up the runs from x on into `widths`, the first being a bar or a space as told and possibly empty. Returns how
  // many of them ended before the range did.
  int countElements(int x, ScanDirection direction, ColumnRange range, bool firstIsBar, std::span<int> widths) const {
    size_t element = 0;
    for (bool expectsBar = firstIsBar; range.contains(x) && element < widths.size();) {
      if (isBar(x) == expectsBar) {
        ++widths[element];
        x += StepOf(direction);
      } else {
        ++element;
        expectsBar = !expectsBar;
      }
    }
    return static_cast<int>(element);
  }

 private:
  std::span<const uint8_t> m_pixels;
  int m_y;
};

}  // namespace quorvex::codec::pdf417
