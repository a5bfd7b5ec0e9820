#pragma once

#include <cstdint>
#include <vector>

#include "codec/bit_array.h"

namespace quorvex {
class QVMatrix;
}

namespace quorvex::codec {

// A grid of modules; a set bit is a dark module. It is a value: an empty matrix stands for "none".
// Coordinates are not checked, so callers that can leave the matrix test isInside first.
class BitMatrix {
 public:
  BitMatrix() = default;
  // A negative size is taken as 0, an empty matrix, rather than sizing the words from it.
  BitMatrix(int width, int height);

  int getWidth() const { return m_width; }
  int getHeight() const { return m_height; }
  bool empty() const { return m_words.empty(); }
  bool isInside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

  bool get(int x, int y) const { return m_words[WordIndex(x, y)] & BitMask(x); }
  void set(int x, int y) { m_words[WordIndex(x, y)] |= BitMask(x); }
  void flip(int x, int y) { m_words[WordIndex(x, y)] ^= BitMask(x); }

  // Sets a rectangle of modules. False, with nothing changed, when it is empty or leaves the matrix. A negative
  // width or height is refused as well: it sets nothing, and saying it did would report a failure as success.
  bool setRegion(int left, int top, int regionWidth, int regionHeight);
  // Copies row y word for word into row, which is reused when it holds at least the width and replaced by a new
  // row of the width otherwise; words of a longer row past the matrix's keep what they held.
  BitArray& getRow(int y, BitArray& row) const;
  BitArray getRow(int y) const;

  void rotate180();
  void rotate90();   // Clockwise on screen.
  void transpose();  // Mirrors at the main diagonal.

  bool operator==(const BitMatrix&) const = default;

 private:
  size_t WordIndex(int x, int y) const { return static_cast<size_t>(y) * m_rowSize + (x >> 5); }
  static uint32_t BitMask(int x) { return uint32_t{1} << (x & 31); }
  void SetRow(int y, const BitArray& row);

  int m_width = 0;
  int m_height = 0;
  int m_rowSize = 0;              // Words a row.
  std::vector<uint32_t> m_words;  // zero-filled at construction, which is all that `NewUIntArray` did
};

// Draws each module as a square of scale x scale pixels: 255 where set, 0 elsewhere.
QVMatrix CreateImageFromBitMatrix(const BitMatrix& matrix, int scale);

// One module for each pixel, set where the pixel is not 0.
BitMatrix CreateBitMatrixFromImage(const QVMatrix& image);

}  // namespace quorvex::codec
