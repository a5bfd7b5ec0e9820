#pragma once

#include <optional>

#include "symbology/postal/multi_state_decoder.h"

namespace quorvex::qcr {

// Which of two rows, one through each track, shows bars that the other lacks or gaps that the other fills.
struct TrackDifferences {
  bool upper = false;
  bool lower = false;
};

// Nothing when the bars of the two rows do not stand on one grid. `barWidth` is normalised.
std::optional<TrackDifferences> IsTwoTrackPharmaLayout(int barWidth, const RunList& upper, const RunList& lower);

// Reads two-track pharmacode: a number in base three, each bar filling the lower track (1), the upper one (2) or
// both (3). Nothing marks its start, so a result carries the reading from the other end as a further result.
class QCRTwoTrackPharmaCodeDecoder : public QCRMultiStateBarcodeDecoderBase {
 public:
  using QCRMultiStateBarcodeDecoderBase::QCRMultiStateBarcodeDecoderBase;

  // `barWidth` is the median of the rows. With `tracksMayAgree`, rows that show the same bars are read too.
  PostalResult DecodeBars(const ProbeRunLists& rows, int barWidth, bool tracksMayAgree = false) const;
  PostalResult DecodeStateRecords(BarStateList bars) const;

 private:
  PostalResult BuildResult(const BarStateList& bars) const;
};

}  // namespace quorvex::qcr
