// How the decoding section reads a linear or DataBar area from its binary image. There is no entry that builds a
// decoder only to destroy it unused (`CreateAndDiscardOnedDecoder`).
#pragma once

#include <array>
#include <vector>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

struct OnedUnitOptions {
  std::array<int, 2> directions{0, 1};  // 0 forwards, 1 reversed, anything else skipped
  bool secondPass = false;              // the format scored better without its guards
  int attemptIndex = 0;                 // rank of the format among the area's possible ones
  DecodeAttemptState attemptState{};
};

struct OnedUnitOutcome {
  OnedResult result;
  DecodeAttemptState attemptState;
  ScanRowsInfo scanRows;  // for KeepBetterScanRows
};

// Reads the area as the hints' format, with the hints' list of specifications. One-track pharmacode is read too.
// The area is only read, so several threads can work on it.
OnedUnitOutcome DecodeUnitWithOnedDecoder(const QCR_CodeArea& area, const QVMatrix& binaryImage,
                                          const OnedUnitOptions& options, DecodeHints& hints);

// Takes over the attempt's rows when they are rated higher. The caller holds the lock of a shared area.
void KeepBetterScanRows(ScanRowsInfo& areaRows, const ScanRowsInfo& attemptRows);

struct ScanRowStatistics {
  int runCount = 0;
  int barLength = 0;  // pixels
};

// One entry for each of the first eight scan rows of the image.
std::vector<ScanRowStatistics> ListScanRowStatistics(const QVMatrix& binaryImage);

}  // namespace quorvex::qcr
