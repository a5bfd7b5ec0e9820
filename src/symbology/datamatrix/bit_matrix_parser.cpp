#include "symbology/datamatrix/bit_matrix_parser.h"

namespace quorvex::codec::datamatrix {
namespace {

BitMatrix ExtractDataRegions(const BitMatrix& bits, const DMVersion& version) {
  // Each region has one module of pattern on every side. The region counts divide a side by region plus patterns;
  // every side is a whole number of those, so that is also the side over the region size alone.
  const auto inSymbol = [](int position, int regionSize) { return position + 2 * (position / regionSize) + 1; };
  BitMatrix mapping(version.regionColumnCount() * version.dataRegionColumns,
                    version.regionRowCount() * version.dataRegionRows);
  for (int y = 0; y < mapping.getHeight(); ++y) {
    for (int x = 0; x < mapping.getWidth(); ++x) {
      if (bits.get(inSymbol(x, version.dataRegionColumns), inSymbol(y, version.dataRegionRows))) mapping.set(x, y);
    }
  }
  return mapping;
}

}  // namespace

BitMatrixParser::BitMatrixParser(const BitMatrix& bits, const DMVersion& version)
    : m_mapping(ExtractDataRegions(bits, version)),
      m_read(m_mapping.getWidth(), m_mapping.getHeight()),
      m_expectedCount(version.totalCodewords()) {}

ByteArray BitMatrixParser::readCodewords() {
  const int rows = m_mapping.getHeight(), columns = m_mapping.getWidth();
  int row = 4, column = 0;
  while (row < rows || column < columns) {
    if (const auto corner = CornerShapeAt(row, column)) {
      ReadShape(corner->modules);
      m_cornerRead[corner->index] = true;
      row -= 2;
      column += 2;
      continue;
    }

    do {  // Up and to the right.
      ReadUtahIfUnread(row, column);
      row -= 2;
      column += 2;
    } while (row >= 0 && column < columns);
    row += 1;
    column += 3;

    do {  // Down and to the left.
      ReadUtahIfUnread(row, column);
      row += 2;
      column -= 2;
    } while (row < rows && column >= 0);
    row += 3;
    column += 1;
  }
  if (std::ssize(m_codewords) != m_expectedCount) return {};
  return std::move(m_codewords);
}

std::optional<BitMatrixParser::Corner> BitMatrixParser::CornerShapeAt(int row, int column) const {
  const int n = m_mapping.getHeight(), m = m_mapping.getWidth();
  if (row == n && column == 0 && !m_cornerRead[0]) {
    return Corner{0,
                  {{{n - 1, 0}, {n - 1, 1}, {n - 1, 2}, {0, m - 2}, {0, m - 1}, {1, m - 1}, {2, m - 1}, {3, m - 1}}}};
  }
  if (row == n - 2 && column == 0 && m % 4 != 0 && !m_cornerRead[1]) {
    return Corner{1,
                  {{{n - 3, 0}, {n - 2, 0}, {n - 1, 0}, {0, m - 4}, {0, m - 3}, {0, m - 2}, {0, m - 1}, {1, m - 1}}}};
  }
  if (row == n + 4 && column == 2 && m % 8 == 0 && !m_cornerRead[2]) {
    return Corner{
        2, {{{n - 1, 0}, {n - 1, m - 1}, {0, m - 3}, {0, m - 2}, {0, m - 1}, {1, m - 3}, {1, m - 2}, {1, m - 1}}}};
  }
  if (row == n - 2 && column == 0 && m % 8 == 4 && !m_cornerRead[3]) {
    return Corner{3,
                  {{{n - 3, 0}, {n - 2, 0}, {n - 1, 0}, {0, m - 2}, {0, m - 1}, {1, m - 1}, {2, m - 1}, {3, m - 1}}}};
  }
  return std::nullopt;
}

// The standard shape, with its last module at (row, column). A position off the matrix on any side is skipped: no
// sweep begins above it or right of it, so only the lower and left edges ever stop a read, and no bit is asked for
// outside the matrix.
void BitMatrixParser::ReadUtahIfUnread(int row, int column) {
  if (!m_read.isInside(column, row) || m_read.get(column, row)) return;
  Shape shape = {{{-2, -2}, {-2, -1}, {-1, -2}, {-1, -1}, {-1, 0}, {0, -2}, {0, -1}, {0, 0}}};
  for (Module& module : shape) module = {row + module.row, column + module.column};
  ReadShape(shape);
}

void BitMatrixParser::ReadShape(const Shape& shape) {
  int codeword = 0;
  for (const Module module : shape) codeword = codeword << 1 | ReadModule(module);
  m_codewords.push_back(codeword);
}

// A shape that sticks out on one side continues on the opposite one.
bool BitMatrixParser::ReadModule(Module module) {
  const int rows = m_mapping.getHeight(), columns = m_mapping.getWidth();
  auto [row, column] = module;
  if (row < 0) {
    row += rows;
    column += 4 - (rows + 4) % 8;
  }
  if (column < 0) {
    column += columns;
    row += 4 - (columns + 4) % 8;
  }
  if (row >= rows) row -= rows;
  m_read.set(column, row);
  return m_mapping.get(column, row);
}

BitMatrix MirrorSymbol(BitMatrix bits) {
  bits.transpose();
  bits.rotate180();
  return bits;
}

}  // namespace quorvex::codec::datamatrix
