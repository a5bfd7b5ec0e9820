#include "codec/bit_matrix.h"

#include <algorithm>

#include "platform/imaging/matrix.h"

namespace quorvex::codec {

// The words are counted in size_t, so a matrix too large to hold fails in the allocation itself, not at a byte count
// past 32 bits; a smaller limit would only refuse sizes that fit in memory.
BitMatrix::BitMatrix(int width, int height)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_rowSize((m_width + 31) / 32),
      m_words(static_cast<size_t>(m_rowSize) * m_height) {}

bool BitMatrix::setRegion(int left, int top, int regionWidth, int regionHeight) {
  if (left < 0 || top < 0 || regionWidth < 1 || regionHeight < 1) return false;
  if (regionWidth > m_width - left || regionHeight > m_height - top) return false;
  for (int y = top; y < top + regionHeight; ++y) {
    for (int x = left; x < left + regionWidth; ++x) set(x, y);
  }
  return true;
}

BitArray& BitMatrix::getRow(int y, BitArray& row) const {
  if (row.getSize() < m_width) row = BitArray(m_width);
  std::copy_n(m_words.begin() + WordIndex(0, y), m_rowSize, row.words().begin());
  return row;
}

BitArray BitMatrix::getRow(int y) const {
  BitArray row;
  getRow(y, row);
  return row;
}

void BitMatrix::SetRow(int y, const BitArray& row) {
  std::copy_n(row.words().begin(), m_rowSize, m_words.begin() + WordIndex(0, y));
}

// Swaps row i with row height - 1 - i, each reversed; an odd height's middle row meets itself and ends reversed.
void BitMatrix::rotate180() {
  BitArray topRow(m_width), bottomRow(m_width);
  for (int i = 0; i < (m_height + 1) / 2; ++i) {
    getRow(i, topRow).reverse();
    getRow(m_height - 1 - i, bottomRow).reverse();
    SetRow(i, bottomRow);
    SetRow(m_height - 1 - i, topRow);
  }
}

// Module (x, y) moves to column height - 1 - y of row x.
void BitMatrix::rotate90() {
  const int newRowSize = (m_height + 31) / 32;
  std::vector<uint32_t> turned(static_cast<size_t>(newRowSize) * m_width);
  for (int y = 0; y < m_height; ++y) {
    const int column = m_height - 1 - y;
    for (int x = 0; x < m_width; ++x) {
      if (get(x, y)) turned[static_cast<size_t>(x) * newRowSize + (column >> 5)] |= BitMask(column);
    }
  }
  std::swap(m_width, m_height);
  m_rowSize = newRowSize;
  m_words = std::move(turned);
}

void BitMatrix::transpose() {
  BitMatrix transposed(m_height, m_width);
  for (int y = 0; y < m_height; ++y) {
    for (int x = 0; x < m_width; ++x) {
      if (get(x, y)) transposed.set(y, x);
    }
  }
  *this = std::move(transposed);
}

QVMatrix CreateImageFromBitMatrix(const BitMatrix& matrix, int scale) {
  QVMatrix image(matrix.getHeight() * scale, matrix.getWidth() * scale);
  for (int y = 0; y < image.GetRows(); ++y) {
    uint8_t* pixels = image.ptr(y);
    for (int x = 0; x < image.GetCols(); ++x) pixels[x] = matrix.get(x / scale, y / scale) ? kInk : kPaper;
  }
  return image;
}

BitMatrix CreateBitMatrixFromImage(const QVMatrix& image) {
  BitMatrix matrix(image.GetCols(), image.GetRows());
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0; x < image.GetCols(); ++x) {
      if (image.at(x, y) != kPaper) matrix.set(x, y);
    }
  }
  return matrix;
}

}  // namespace quorvex::codec
