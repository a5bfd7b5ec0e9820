// From the deblurrer's module grid to the module matrices that the decoders read.

#include "symbology/datamatrix/deblurrer.h"

namespace quorvex::qcr {
namespace {

// The modules of one data region with its border, along one axis of a grid of `count` modules (ISO/IEC 16022):
// two, four or six regions for the larger square sizes, one otherwise.
int RegionModules(int count, bool oddSize) {
  if (oddSize) return count;
  if (count >= 32 && count <= 52 && count % 2 == 0) return count / 2;
  if (count >= 64 && count <= 104 && count % 4 == 0) return count / 4;
  if (count >= 120 && count <= 144 && count % 6 == 0) return count / 6;
  return count;
}

// ECC 200 symbols have even module counts, ECC 000-140 symbols odd ones.
bool HasWrongParity(int count, bool oddSize) { return (count % 2 == 0) == oddSize; }

// The modules kept along one axis: all of them, or all but the thinner edge module when the count has the wrong
// parity (blur added a line there).
struct KeptRange {
  int first = 0;
  int end = 0;  // exclusive
  bool cropped = false;

  // The same axis cropped at its other end.
  KeptRange Other(int count) const {
    if (!cropped) return *this;
    return first == 0 ? KeptRange{1, count, true} : KeptRange{0, count - 1, true};
  }
};

KeptRange KeepModules(int count, bool oddSize, const std::vector<int>& lines) {
  if (!HasWrongParity(count, oddSize)) return {0, count, false};
  const int lineCount = static_cast<int>(lines.size());
  // Fewer than two lines on an axis measure no edge module; both sizes then count as equal.
  const int firstSize = lineCount >= 2 ? lines[1] - lines[0] : 0;
  const int lastSize = lineCount >= 2 ? lines[lineCount - 1] - lines[lineCount - 2] : 0;
  return firstSize <= lastSize ? KeptRange{1, count, true} : KeptRange{0, count - 1, true};
}

codec::BitMatrix DarkModules(const ImageModuleInfo& info, KeptRange rows, KeptRange columns) {
  codec::BitMatrix bits(columns.end - columns.first, rows.end - rows.first);
  for (int row = rows.first; row < rows.end; ++row) {
    for (int column = columns.first; column < columns.end; ++column) {
      if (info.IsDark(row, column)) bits.set(column - columns.first, row - rows.first);
    }
  }
  return bits;
}

}  // namespace

bool DeblurDataMatrix::BuildModuleMatrices(bool sharpen) {
  if (blockLayout.moduleRows < 0) {
    const int rowLines = static_cast<int>(positions[GridAxis::Rows].size());
    const int columnLines = static_cast<int>(positions[GridAxis::Columns].size());
    if (rowLines == 0 || columnLines == 0) return false;
    // Line counts of the other parity than the modules'.
    const bool oddModules = rowLines % 2 == 0 && columnLines % 2 == 0;
    const bool evenModules = rowLines % 2 == 1 && columnLines % 2 == 1;
    if (m_oddSize ? evenModules : oddModules) return false;
    if (!sharpen) {
      m_moduleInfo = std::make_unique<ImageModuleInfo>(workImage, positions[GridAxis::Rows],
                                                       positions[GridAxis::Columns], m_oddSize);
    } else if (m_moduleInfo) {
      // The colours decided on the plain values would stand; they are decided afresh on the sharpened ones.
      m_moduleInfo->SharpenModuleValues();
      m_moduleInfo->ClearColors();
    } else {
      return false;  // nothing built yet to sharpen
    }
  } else {
    const int rows = blockLayout.moduleRows, columns = blockLayout.moduleColumns;
    // The caller builds the module info from the layout; without one there is nothing to classify.
    if (rows == 0 || columns == 0 || !m_moduleInfo) return false;
    const bool bothOdd = rows % 2 == 1 && columns % 2 == 1, bothEven = rows % 2 == 0 && columns % 2 == 0;
    if (m_oddSize ? bothEven : bothOdd) return false;
  }
  if (IsNeedExiting()) return false;

  ImageModuleInfo& info = *m_moduleInfo;
  const int rows = info.Rows(), columns = info.Columns();
  const DataMatrixRegionSize region = {RegionModules(rows, m_oddSize), RegionModules(columns, m_oddSize)};
  info.MarkDataMatrixPatterns(region);
  ModuleGreyLevels levels;
  info.CalcDataMatrixPatternGreyLevels(levels, region);
  info.ScoreModules(levels);
  info.ResolveModuleColors();
  if (IsNeedExiting()) return false;

  const KeptRange keptRows = KeepModules(rows, m_oddSize, positions[GridAxis::Rows]);
  const KeptRange keptColumns = KeepModules(columns, m_oddSize, positions[GridAxis::Columns]);
  m_primary = DarkModules(info, keptRows, keptColumns);
  if (rows % 2 == 1 || columns % 2 == 1) {
    m_alternative = DarkModules(info, keptRows.Other(rows), keptColumns.Other(columns));
  }
  return true;
}

}  // namespace quorvex::qcr
