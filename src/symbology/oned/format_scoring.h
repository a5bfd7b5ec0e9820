// Scores one format after another on the same rows.
#pragma once

#include <span>

#include "symbology/oned/multi_format_decoder.h"
#include "symbology/oned/oned_unit.h"

namespace quorvex::qcr {

// How far the rows agree on one finder of DataBar Expanded.
struct FinderAgreement {
  int score = 0;
  bool disagree = false;  // as the rows of a stacked symbol do
  int rows = 0;
  bool sawFirstFinder = false;
};

// Rates how many of the guards on one side (`side` of each pair; -1 for none) carry the same finder value, against
// `expected` rows, or against the guards found when that is below 1.
FinderAgreement CalcUnitValueAgreement(const QCROnedDecoderBase& decoder, std::span<const GuardPair> guards,
                                       int GuardPair::*side, int expected);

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
