// One row of a binary image, as the PDF417 family scans it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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
      const int end = runEnd(x, direction, range, expectsBar);
      widths[element] += end > x ? end - x : x - end;
      x = end;
      if (!range.contains(x)) break;
      ++element;
      expectsBar = !expectsBar;
    }
    return static_cast<int>(element);
  }

  // The first column from x on, in the direction, that is not of the colour or lies outside the range: x itself when
  // it does, and the column just past the range when the colour lasts to its end.
  int runEnd(int x, ScanDirection direction, ColumnRange range, bool bar) const {
    if (!range.contains(x)) return x;
    const int size = width();
    if (direction == ScanDirection::LeftToRight) {
      if (x < 0) {
        if (bar) return x;
        x = std::min(0, range.end);
      }
      const int inImage = std::min(range.end, size);
      if (x < inImage) {
        x = forwardRunEnd(x, inImage, bar);
        if (x < inImage) return x;
      }
      return x >= range.end || bar ? x : range.end;
    }
    if (x >= size) {
      if (bar) return x;
      x = std::max(size - 1, range.begin - 1);
    }
    const int inImage = std::max(range.begin, 0);
    if (x >= inImage) {
      x = backwardRunEnd(x, inImage, bar);
      if (x >= inImage) return x;
    }
    return x < range.begin || bar ? x : range.begin - 1;
  }

 private:
  // Exactly the bytes that are zero, as their top bits.
  static uint64_t ZeroBytes(uint64_t word) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
    return ~(((word & kLow7) + kLow7) | word | kLow7);
  }
  // Of the eight pixels at `from`, those that end a run of the colour, as the top bits of their bytes.
  uint64_t endsOfRunIn(int from, bool bar) const {
    uint64_t word;
    std::memcpy(&word, m_pixels.data() + from, sizeof word);
    return bar ? ZeroBytes(word) : word;
  }

  // Within the image: the first column in [x, stop) that is not of the colour, else stop.
  int forwardRunEnd(int x, int stop, bool bar) const {
    if constexpr (std::endian::native == std::endian::little) {
      for (; x + 8 <= stop; x += 8) {
        if (const uint64_t ends = endsOfRunIn(x, bar)) return x + std::countr_zero(ends) / 8;
      }
    }
    while (x < stop && (m_pixels[x] != 0) == bar) ++x;
    return x;
  }
  // Within the image: the last column in [stop, x] that is not of the colour, else stop - 1.
  int backwardRunEnd(int x, int stop, bool bar) const {
    if constexpr (std::endian::native == std::endian::little) {
      for (; x - 7 >= stop; x -= 8) {
        if (const uint64_t ends = endsOfRunIn(x - 7, bar)) return x - std::countl_zero(ends) / 8;
      }
    }
    while (x >= stop && (m_pixels[x] != 0) == bar) --x;
    return x;
  }

  std::span<const uint8_t> m_pixels;
  int m_y;
};

}  // namespace quorvex::codec::pdf417
