#pragma once

#include "symbology/postal/multi_state_decoder.h"

namespace quorvex::qcr {

// Reads Postnet and Planet, whose full and half bars stand on a common base line.
class QCRTwoStateBarcodeDecoder : public QCRMultiStateBarcodeDecoderBase {
 public:
  using QCRMultiStateBarcodeDecoderBase::QCRMultiStateBarcodeDecoderBase;

  // Starts from an upper and a lower row, which may be empty, and lays them anew where they are unfit.
  PostalResult DecodeBars(RunList upper, RunList lower) const;
  // One segment crosses every bar, the other the full bars only.
  PostalResult DecodeFromProbeSegments(const QV_LineSegmentEnhanced& base, const QV_LineSegmentEnhanced& top) const;
  // The bars are in reading order; every state but Full is a half bar. `flipped`: they were found upside down.
  PostalResult DecodeStateRecords(BarStateList bars, bool flipped) const;

 private:
  void RefitRows(RunList& upper, RunList& lower) const;
};

}  // namespace quorvex::qcr
