#include "symbology/oned/format_scoring.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace quorvex::qcr {

FinderAgreement CalcUnitValueAgreement(const QCROnedDecoderBase& decoder, std::span<const GuardPair> guards,
                                       int GuardPair::*side, int expected) {
  FinderAgreement agreement;
  std::map<int, int> counts;
  for (const GuardPair& pair : guards) {
    if (pair.*side == -1) continue;
    ++counts[decoder.Unit(pair.*side).Best().m_nFinderValue];
    ++agreement.rows;
  }
  if (expected < 1) expected = agreement.rows;
  agreement.sawFirstFinder = counts.contains(0);
  agreement.disagree = counts.size() >= 3;
  for (const auto& [value, count] : counts) {
    agreement.disagree |= counts.size() == 2 && count > 0.8 * expected;
    // Double rather than single precision changes nothing: a quotient of small integers that is not a half lies at
    // least 1 / (2 x expected) from one, far beyond the rounding error of either.
    agreement.score +=
        MathUtils::round(static_cast<double>(count) * MathUtils::round(100.0 / expected) * count / expected);
  }
  if (counts.size() == 1 && agreement.rows == expected) agreement.score = kFullScore;
  return agreement;
}

void QCROnedMultiFormatDecoder::SelectFormat(uint64_t format) {
  SetFormat(Code39VariantsAsOne(format));
  m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(format);
  LoadPatternTables();
  for (const RowRef& row : m_rows.all) row->m_nStartGuardUnit = row->m_nStopGuardUnit = -1;
}

int QCROnedMultiFormatDecoder::ScoreFormatOnRows(bool guardFree, OnedFormatScore& record, float factor, bool reversed) {
  // An EAN-13 with a five-digit add-on has more.
  constexpr int kMaxAddOnRuns = 65;
  // The rows' scores are summed from 0 rather than onto what the record holds: a second scoring of the same record
  // and direction, as without guards, would otherwise add its rows to the mean of the first.
  int& score = record.scores[reversed] = 0;
  if (!m_inputs.fragmentDecoder || m_rows.all.empty()) return 0;
  m_inputs.secondPass = guardFree;
  const bool expanded = record.format == BF_GS1_DATABAR_EXPANDED;
  std::vector<GuardPair> finders;
  int sum = 0;
  for (const RowRef& row : m_rows.all) {
    if (record.format == kAddOnFormats && row->RunCount() > kMaxAddOnRuns) continue;
    // Kept: the rows search in their own format, which the record's format was made by SelectFormat, rather than
    // with the record's format handed in as an override: the two differ only for the variants of Code 39, which share
    // one start and stop character and are searched as one format.
    const GuardPair guards = row->SearchUnits({.rescore = false, .weighing = true});
    if (expanded) {
      finders.push_back(guards);
    } else {
      sum += ScoreRow(*row, guards, record.format, factor, reversed);
    }
  }
  if (expanded) return score = ScoreExpandedFinders(finders, record, factor, reversed);
  const int rows = ExpectedRowCount();
  return score = sum / (2 * (rows >= 1 ? rows : static_cast<int>(m_rows.all.size())));
}

// Up to twice the full score.
int QCROnedMultiFormatDecoder::ScoreRow(QCROnedRowDecoder& row, GuardPair guards, uint64_t recordFormat, float factor,
                                        bool reversed) {
  const int startScore = guards.start == -1 ? 0 : Unit(guards.start).Best().m_nScore;
  const int stopScore = guards.stop == -1 ? 0 : Unit(guards.stop).Best().m_nScore;
  // The guards of MSI are so short that they fit anywhere. Each guard weighs 0.8 beside the first digit, and the two
  // halves are averaged: 0.5 (0.8 stop + digit) + 0.5 (0.8 start + digit), written as one sum, which truncates to the
  // same whole number for all scores from 0 to 100.
  if (recordFormat == BF_MSI_CODE) {
    const double sum = 0.4 * (startScore + stopScore) + ScoreFirstMsiDigit(row, guards.start);
    return std::min(MathUtils::trunc(sum * factor), 2 * kFullScore);
  }
  // The factors are single-precision values, and so is the product: 100 x 1.15 gives 115, not 114.
  const auto weigh = [factor](int sum) {
    return std::min(MathUtils::trunc(static_cast<float>(sum) * factor), 2 * kFullScore);
  };
  if (!HasAnyFormat(recordFormat, kEanUpcFormats) || startScore == 0 || stopScore == 0) {
    return weigh(startScore + stopScore);
  }

  // A DataBar symbol has this many runs, and guards like those of EAN at both ends.
  constexpr int kDataBarRuns = 45;
  constexpr int kMaxEanModules = 130;
  // A chosen guard always scores above 0, so its own runs give the two positions.
  const RunRange symbol{Unit(guards.start).m_nFirstRun, Unit(guards.stop).m_nLastRun};
  const bool dataBarSpan = HasAnyFormat(recordFormat, BF_EAN_13) && symbol.Count() == kDataBarRuns;
  const int score = weigh(dataBarSpan ? startScore / 2 + stopScore / 2 : startScore + stopScore);
  const OnedRun& last = row.m_vecRuns[symbol.last];
  // A row built from widths runs forwards from x = 0 however it is read, since reading it back reverses the widths:
  // its runs always end ahead of where they start.
  const int lastX = last.startPoint.x + (reversed && !m_rows.fromWidths ? 1 - last.length : last.length - 1);
  const int width = std::abs(lastX - row.m_vecRuns[symbol.first].startPoint.x);
  return MeanModuleWidth() > 0 && MathUtils::trunc(width / MeanModuleWidth()) > kMaxEanModules ? score / 2 : score;
}

int QCROnedMultiFormatDecoder::ScoreFirstMsiDigit(const QCROnedRowDecoder& row, int startGuard) {
  // The length along the row's longer axis: a row down a vertical symbol would be one pixel wide across x.
  m_stats.symbolWidth = m_rows.all[0]->LineLength();
  if (startGuard <= 0) return 0;
  // The state keeps its defaults: eight runs hold one MSI digit, so no cap on elements is needed, and without an edge
  // list the reversed flag would be read by nothing.
  FragmentContext context{.pDecoder = this, .runs = row.m_vecRuns, .pTable = &m_zoneUnits.patternTables[0]};
  const int first = Unit(startGuard).m_nLastRun + 1;
  ContinousOnedUnit digit;
  m_inputs.fragmentDecoder->BuildUnitsFromSegments(
      context, {.range = {first, first + RunsPerCharacter(BF_MSI_CODE) - 1}}, digit);
  return digit.m_vecUnits.empty() ? 0 : Unit(digit.m_vecUnits[0]).Best().m_nScore;
}

// The bonus tells the record of the stacked form how likely that is instead.
int QCROnedMultiFormatDecoder::ScoreExpandedFinders(std::span<const GuardPair> guards, OnedFormatScore& record,
                                                    float factor, bool reversed) const {
  const FinderAgreement start = CalcUnitValueAgreement(*this, guards, &GuardPair::start, ExpectedRowCount());
  const FinderAgreement stop = CalcUnitValueAgreement(*this, guards, &GuardPair::stop, ExpectedRowCount());
  const bool good = start.sawFirstFinder || start.rows >= 4;
  record.expandedBonus[reversed] = start.disagree || stop.disagree ? (good ? 20 : 0) : (good ? 10 : -10);
  return std::min(MathUtils::trunc(((good ? start.score : 0) + stop.score) * factor) / 2, kFullScore);
}

// The rows that should cross the symbol; 0 for measured rows, which all do.
int QCROnedMultiFormatDecoder::ExpectedRowCount() const {
  constexpr int kLowArea = 64;
  // A decoder without an area only ever holds measured rows; the test of the area keeps a misuse from reading none.
  if (m_rows.fromWidths || !m_inputs.area) return 0;
  const auto [top, bottom] =
      std::minmax({m_inputs.area->GetEdge(0).GetMidPoint().y, m_inputs.area->GetEdge(2).GetMidPoint().y});
  int count = kMaxScanRows;
  for (const RowRef& row : m_rows.all) {
    if (bottom - top > kLowArea && (row->m_nRowPos < top || row->m_nRowPos > bottom)) --count;
  }
  return count;
}

}  // namespace quorvex::qcr
