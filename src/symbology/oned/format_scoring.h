// Scores one format after another on the same rows.
#pragma once

#include "symbology/oned/multi_format_decoder.h"

namespace quorvex::qcr {

class QCROnedMultiFormatDecoder : public QCROnedDecoderBase {
 public:
  static constexpr int kMaxScanRows = 8;  // `m_nMaxScanRows`: the same for every scoring, so a constant

  using QCROnedDecoderBase::QCROnedDecoderBase;

  // Makes the rows those of the format, with no guards known.
  void SelectFormat(uint64_t format);

  // Sets and returns the record's score for one direction: the mean score of the selected format's guards over the
  // rows, times the factor. With `guardFree`, any character may stand in for a guard.
  int ScoreFormatOnRows(bool guardFree, OnedFormatScore& record, float factor, bool reversed);

 private:
  int ScoreRow(QCROnedRowDecoder& row, GuardPair guards, uint64_t recordFormat, float factor, bool reversed);
  int ScoreFirstMsiDigit(const QCROnedRowDecoder& row, int startGuard);
  int ScoreExpandedFinders(std::span<const GuardPair> guards, OnedFormatScore& record, float factor,
                           bool reversed) const;
  int ExpectedRowCount() const;
};

}  // namespace quorvex::qcr
