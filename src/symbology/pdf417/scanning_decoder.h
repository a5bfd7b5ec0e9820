// Reads every codeword of a PDF417 symbol on every image row, starting from its guard patterns.
#pragma once

#include <optional>

#include "symbology/pdf417/detector.h"
#include "symbology/pdf417/row_indicators.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::codec::pdf417 {

struct PDF417Scan {
  PDF417DetectorResult guards;
  BarcodeMetadata metadata;
  DetectionResult detection;
};

// `area` bounds the search for rows when only one guard pattern was found.
std::optional<PDF417Scan> ScanPDF417Codewords(const QVMatrix& image, const PDF417DetectorResult& guards,
                                              const BoundingBox& area, const StopCondition& stop);

}  // namespace quorvex::codec::pdf417
