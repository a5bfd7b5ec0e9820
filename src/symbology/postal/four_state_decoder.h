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
  // Nothing marks the start of a KIX symbol, so its result carries the turned reading as a further result. With the
  // middle of each bar in the image, a reading that ends where further bars of the symbol follow is refused.
  PostalResult DecodeStateRecords(BarStateList bars, std::span<const QVPoint> middles = {}) const;

 private:
  bool IsPartOfLongerSymbol(const FourStateSymbol& symbol, std::span<const QVPoint> middles) const;
  void RefitOuterRow(RunList& row, int offset, int barLength) const;
  PostalResult BuildFourStateResult(const FourStateSymbol& symbol) const;
};

}  // namespace quorvex::qcr
