#pragma once

#include <span>

namespace quorvex::codec::datamatrix {

// One size of ECC 200 symbol. Its number is its place in GetAllDataMatrixVersions, counted from 1. The data codewords
// are spread over the blocks in turn, so that the first dataCodewords % blockCount blocks hold one more.
struct DMVersion {
  int regionRowCount() const { return symbolRows / (dataRegionRows + 2); }
  int regionColumnCount() const { return symbolColumns / (dataRegionColumns + 2); }
  int getDataRegionCount() const { return regionRowCount() * regionColumnCount(); }
  int totalCodewords() const { return dataCodewords + blockCount * ecCodewordsPerBlock; }

  int symbolRows;  // With the finder and timing patterns.
  int symbolColumns;
  // `getDataRegionSizeRows` and `getDataRegionSizeColumns` are these two fields, read directly.
  int dataRegionRows;  // Of one region, without its patterns.
  int dataRegionColumns;
  int blockCount;
  int dataCodewords;  // Of all blocks together.
  int ecCodewordsPerBlock;
};

// The squares in ascending order, then the standard rectangles, then the rectangular extension (DMRE).
std::span<const DMVersion> GetAllDataMatrixVersions();
std::span<const DMVersion> GetSquareDataMatrixVersions();
std::span<const DMVersion> GetRectangularDataMatrixVersions();
std::span<const DMVersion> GetExtensionDataMatrixVersions();

// Null when there is no such size; the table holds no odd size. The version is the table's own, shared and never
// changed, so a caller keeps the pointer and needs no copy.
const DMVersion* GetDataMatrixVersionForDimensions(int rows, int columns);

}  // namespace quorvex::codec::datamatrix
