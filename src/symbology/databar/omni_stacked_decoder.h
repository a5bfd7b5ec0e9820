#pragma once

#include "symbology/databar/omni_decoder.h"

namespace quorvex::qcr {

// Reads DataBar Stacked and Stacked Omnidirectional: the left half of the symbol above the right half.
class QCRDataBarStackedDecoder final : public QCRDatabarDecoder {
 public:
  explicit QCRDataBarStackedDecoder(const QCR_CodeArea* codeArea) : QCRDatabarDecoder(codeArea, 3600, 6800) {}

  OnedResult DecodeArea(bool reversed) override;
  codec::BitMatrix BuildRowBitMatrix(std::span<const int> widths) override;

  // ---- A symbol whose rows come as runs measured elsewhere, one half a row.
  void BeginMeasuredHalves();
  // The characters that one half shows, in reading order; empty when it shows none.
  std::vector<int> ReadMeasuredHalf(std::span<const OnedRun> runs, int lineWidth);
  // The text of the characters of all halves, joined in reading order.
  OnedResult ResolveMeasuredHalves(std::vector<int> units);

 private:
  void SplitRowsByFinderColour();
  // True when the decoded widths place the element centres far off those measured on every row of either half.
  bool StraysFromHalfRowCentres(std::span<const int> widths) const;
  // The start side is the upper half.
  bool DecodeHalf(RowSide half, bool reversed);
};

}  // namespace quorvex::qcr
