// The row indicator codewords of PDF417, which give the row's number and, in turns, the size of the symbol.
#pragma once

#include <optional>

#include "symbology/pdf417/detection_result.h"

namespace quorvex::codec::pdf417 {

enum class IndicatorSide { Left, Right };

struct BarcodeMetadata {
  int checkWordCount() const { return 2 << errorCorrectionLevel; }

  int columnCount = 0;
  int rowCount = 0;
  int errorCorrectionLevel = 0;
};

// The codeword that a symbol of that size carries at one end of a row.
int RowIndicatorValue(const BarcodeMetadata& metadata, int row, IndicatorSide side);

// Gives every decoded codeword of an indicator column the row number that it states.
void SetIndicatorRowNumbers(DetectionResultColumn& column);

// Takes a vote among both columns, either of which may be empty, and clears the codewords that disagree with it.
std::optional<BarcodeMetadata> getBarcodeMetadata(DetectionResultColumn& left, DetectionResultColumn& right);

// Estimates the row numbers that the two columns still lack from those around them.
void fillIndicatorRowNumbers(DetectionResultColumn& left, DetectionResultColumn& right, int rowCount);

}  // namespace quorvex::codec::pdf417
