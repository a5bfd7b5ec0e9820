// What scanning an image row by row has read of a PDF417 or MicroPDF417 symbol.
#pragma once

#include <vector>

#include "symbology/pdf417/codeword_decoder.h"
#include "symbology/pdf417/error_correction.h"
#include "symbology/pdf417/pixel_row.h"

namespace quorvex::codec::pdf417 {

// One codeword or row address as read on one image row. The default stands for "nothing read".
struct Codeword {
  bool isDecoded() const { return pattern >= 0; }
  bool hasRowNumber() const { return rowNumber >= 0; }
  bool fitsRow(int row) const { return row != -1 && bucket == ClusterOfRow(row); }
  bool hasValidRowNumber() const { return fitsRow(rowNumber); }
  int width() const { return endX - startX; }

  // The ends at which a scan in the given direction enters and leaves it.
  int entryX(ScanDirection direction) const { return direction == ScanDirection::LeftToRight ? startX : endX; }
  int exitX(ScanDirection direction) const { return direction == ScanDirection::LeftToRight ? endX : startX; }

  void undecode() {
    value = pattern;
    pattern = -1;
  }

  int value = -1;    // The modules that were read, when they are no codeword.
  int pattern = -1;  // -1 when they are none.
  int bucket = -1;   // The cluster.
  int rowNumber = -1;
  int startX = -1;
  int endX = -1;
  int imageRow = -1;
  bool widthInRange = false;
  int widthDeviation = -1;  // Pixels off the expected width; MicroPDF417 only.
};

// Inclusive pixel bounds.
struct BoundingBox {
  int minX = 0;
  int maxX = 0;
  int minY = 0;
  int maxY = 0;
  // The rows a lone guard pattern's indicators were sought on, kept when they found none beyond the guard; else -1.
  int firstRow = -1;
  int lastRow = -1;
};

// A column of the symbol with one reading for each image row. It is empty while the column has not been read.
struct DetectionResultColumn {
  DetectionResultColumn() = default;
  DetectionResultColumn(int first, int last) : firstRow(first), codewords(last - first + 1) {}

  bool empty() const { return codewords.empty(); }
  int size() const { return static_cast<int>(codewords.size()); }
  int lastRow() const { return firstRow + size() - 1; }
  bool covers(int imageRow) const { return imageRow >= firstRow && imageRow <= lastRow(); }
  Codeword& at(int imageRow) { return codewords[imageRow - firstRow]; }
  const Codeword& at(int imageRow) const { return codewords[imageRow - firstRow]; }

  // Null for a row outside the column and for a reading that is no codeword.
  const Codeword* decodedAt(int imageRow) const {
    return covers(imageRow) && at(imageRow).isDecoded() ? &at(imageRow) : nullptr;
  }

  int firstRow = 0;
  std::vector<Codeword> codewords;
};

// The narrowest and the widest codeword in pixels.
struct WidthRange {
  float moduleSize() const { return (min + max) / (2.0f * kCodewordModules); }
  bool admits(int width, int tolerance) const { return width >= min - tolerance && width <= max + tolerance; }

  int min = 0;
  int max = 0;
};

struct DetectionResult {
  int columnCount() const { return static_cast<int>(columns.size()) - 2; }
  int dataColumnCount() const { return columnCount() - (centreColumn > 0); }

  SymbolKind kind = SymbolKind::Pdf417;
  int rowCount = 0;
  int checkWordCount = 0;
  BoundingBox boundingBox;  // The inner columns cover exactly its rows.
  // The row indicators (or row addresses) first and last, the inner columns between them.
  std::vector<DetectionResultColumn> columns;
  int centreColumn = -1;  // Of MicroPDF417: the inner column that holds row addresses instead of data.
  ScanDirection direction = ScanDirection::LeftToRight;
  WidthRange codewordWidths;
  int rowHeight = -1;         // The longest run of image rows in one cluster.
  bool rowsReversed = false;  // Row numbers fall from top to bottom.
  CompositeRole composite = CompositeRole::None;
};

}  // namespace quorvex::codec::pdf417
