#pragma once

// Tests for whether two areas describe the same symbol.

#include <array>
#include <optional>

#include "localization/code_area_decoder.h"

namespace quorvex::qcr {

// Whether two edges are nearly parallel, lie close together, and share a stretch along their main axis.
bool IsEdgePairOverlapping(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b, float distanceLimit,
                           float angleLimit);

struct EdgeMatchLimits {
  float distanceInModules = 8;
  float angle = 10;
};

struct EdgeMatches {
  int count = 0;
  std::array<bool, 4> matched{};
  bool opposite = false;  // The other area starts half a turn on, so edge k faces its edge k + 2.
};

// The edges of `area` that overlap the facing edge of `other`: all four, the two ends of a linear code, or `onlyEdge`.
EdgeMatches CountMatchingEdgesOfCodeAreas(const QCR_CodeArea& area, const QCR_CodeArea& other,
                                          const EdgeMatchLimits& limits = {}, std::optional<int> onlyEdge = {});

// The higher of the confidence from which a result counts and the one that its format specification demands.
int GetConfidenceThreshold(const DecodeBarcodeObject& result, const QCR_BarcodeReaderTaskSetting& taskSetting);

// The earlier located barcodes that a new one coincides with.
struct EarlierAreas {
  FormatFamily families = family::kNone;
  FormatFamily familiesOnSameImage = family::kNone;
  int score = -1;
};

// Nothing when the barcode only repeats what was decoded or tried before. When it coincides with an earlier one of the
// same families, it shares that one's decoded state from now on.
std::optional<EarlierAreas> CheckDuplicatedCodeArea(const LocatedBarcodeList& earlierBarcodes,
                                                    const QCR_BarcodeReaderTaskSetting& taskSetting,
                                                    LocalizedBarcodeObject& barcode);

}  // namespace quorvex::qcr
