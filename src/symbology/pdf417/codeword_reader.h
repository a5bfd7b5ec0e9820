// Reading single codewords along image rows.
#pragma once

#include <optional>

#include "symbology/pdf417/detection_result.h"

namespace quorvex::codec::pdf417 {

// How many pixels a codeword's start may move, and its width may leave the expected range without being doubted.
inline constexpr int kCodewordSkew = 2;

// How far a width may leave the range before the reading is dropped.
int WidthTolerance(const WidthRange& widths);

// Where and how one codeword is sought.
struct CodewordScan {
  PixelRow row;
  ColumnRange columns;
  ScanDirection direction;
  int startColumn;  // The codeword's first pixel in scan order.
};

// The edge within kCodewordSkew of the start at which the codeword begins; the start itself when there is none.
// `beginsWithBar` is the colour that the scan is to meet first.
int adjustCodewordStartColumn(const CodewordScan& scan, bool beginsWithBar);

// The eight runs from the start column on, in scan order.
std::optional<ElementWidths> getModuleBitCount(const CodewordScan& scan);

struct CodewordReading {
  float moduleWidth;
  WidthRange widths;
  bool allowClosest = false;  // Widths that are no codeword give the one they resemble most.
  bool trimLast = false;      // The last element may have merged with what follows.
};

// Samples at the module pitch first and measures the runs when that yields no codeword.
Codeword detectCodeword(CodewordScan scan, const CodewordReading& reading);

// Estimates where the codeword of a column begins on each image row, from the codewords read before. The other
// columns must not change while it is in use.
class StartColumnEstimate {
 public:
  StartColumnEstimate(const DetectionResult& result, int column);
  int at(int imageRow);

 private:
  int fromEarlierColumns() const;

  const DetectionResult& m_result;
  int m_column;
  std::optional<int> m_fromEarlierColumns;  // The same for every row; found on first need.
};

}  // namespace quorvex::codec::pdf417
