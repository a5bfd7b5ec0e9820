#pragma once

#include "symbology/postal/four_state_symbol.h"
#include "symbology/postal/multi_state_decoder.h"

namespace quorvex::qcr {

// Reads Intelligent Mail, Australia Post, Royal Mail 4-State and KIX. A middle line crosses every bar, and a line on
// either side of it tells which bars reach that far.
class QCRFourStateBarcodeDecoder : public QCRMultiStateBarcodeDecoderBase {
 public:
  using QCRMultiStateBarcodeDecoderBase::QCRMultiStateBarcodeDecoderBase;

  // Starts from an upper and a lower row, which may be empty; falls back on the outlines of the bars.
  PostalResult DecodeBars(RunList upper, RunList lower) const;
  PostalResult DecodeFromProbeSegments(const QV_LineSegmentEnhanced& middle, const QV_LineSegmentEnhanced& descenders,
                                       const QV_LineSegmentEnhanced& ascenders) const;
  // Nothing marks the start of a KIX symbol, so its result carries the turned reading as a further result.
  PostalResult DecodeStateRecords(BarStateList bars) const;

 private:
  void RefitOuterRow(RunList& row, int offset, int barLength) const;
  PostalResult BuildFourStateResult(const FourStateSymbol& symbol) const;
};

}  // namespace quorvex::qcr
