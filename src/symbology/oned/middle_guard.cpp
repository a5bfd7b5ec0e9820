// Finds the middle guard of EAN-13, EAN-8 and UPC-A on one row.
#include <algorithm>
#include <cstdlib>

#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/pattern_matching.h"

namespace quorvex::qcr {
namespace {

// The run halfway between two good guards, else the one that begins nearest to the middle of the row.
int FindCentreRun(const QCROnedRowDecoder& row) {
  constexpr int kGoodGuardScore = 61;
  if (row.HasBothGuards()) {
    const OnedUnit& start = row.m_pDecoder->Unit(row.m_nStartGuardUnit);
    const OnedUnit& stop = row.m_pDecoder->Unit(row.m_nStopGuardUnit);
    if (std::min(start.m_nScore, stop.m_nScore) >= kGoodGuardScore) return (start.m_nLastRun + stop.m_nFirstRun) / 2;
  }
  int centre = -1;
  int nearest = row.m_nFormat == BF_EAN_8 ? 280 : 150;
  for (int i = row.m_nFirstRun; i <= row.m_nLastRun; ++i) {
    const int offset = row.m_vecRuns[i].normalizedStart - kRowScale / 2;
    if (std::abs(offset) < nearest) {
      centre = i;
      nearest = std::abs(offset);
    } else if (offset > 0) {
      break;
    }
  }
  return centre;
}

}  // namespace

bool QCROnedRowDecoder::FindMiddleGuard(RunRange range) {
  if (m_nFormat != BF_EAN_13 && m_nFormat != BF_UPC_A && m_nFormat != BF_EAN_8) return false;
  if (!range.IsSet()) {
    const int centre = FindCentreRun(*this);
    if (centre == -1) return false;
    range = {std::max(centre - 3, m_nFirstRun), std::min(centre + 3, m_nLastRun)};
  }
  // A given range outside the row's runs is refused rather than read past them.
  if (!HasRuns(range)) return false;

  QCROnedDecoderBase& decoder = *m_pDecoder;
  decoder.EnsureInkSpread();
  const int spread = (decoder.m_stats.inkSpreadNorm[0] + decoder.m_stats.inkSpreadNorm[1]) / 2;
  FragmentContext context{
      .pDecoder = m_pDecoder,
      .runs = m_vecRuns,
      .state = {.nFormat = m_nFormat, .bInGuardSearch = true, .nSpaceCorrection = spread, .nBarCorrection = spread}};
  std::optional<OnedUnit> guard;
  const int firstSpace = range.first + (IsBarRun(m_vecRuns[range.first]) ? 1 : 0);
  for (int first = firstSpace; first + kMiddleGuardRuns - 1 <= range.last; first += 2) {
    std::optional<OnedUnit> match = MatchMiddleGuard(context, first);
    // Where two places fit, neither can be trusted.
    if (match && guard) return false;
    if (match) guard = std::move(match);
  }
  if (!guard) return false;
  guard->m_nRowPos = m_nRowPos;
  const int unit = decoder.AppendUnit(std::move(*guard)).m_nIndex;
  if (!InsertUnit(unit)) return false;
  m_nMiddleGuardUnit = unit;
  return true;
}

}  // namespace quorvex::qcr
