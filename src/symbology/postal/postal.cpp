#include "symbology/postal/postal.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/analysis/uniform_bars.h"
#include "platform/core/sequences.h"
#include "quorvex/barcode_format.h"
#include "symbology/oned/oned_unit.h"
#include "symbology/postal/four_state_decoder.h"
#include "symbology/postal/two_state_decoder.h"
#include "symbology/postal/two_track_decoder.h"

namespace quorvex::qcr {
namespace {

PostalResult IfConfident(PostalResult result) { return result && result->confidence > 0 ? result : nullptr; }

// Tells by the run counts of four rows which kind of symbol an area holds. In a two-state code the count changes once
// from top to bottom, in a pharmacode it changes in the middle, and in a four-state code it is highest in the middle.
class QCRMultiStateBarcodeDecoder : public QCRMultiStateBarcodeDecoderBase {
 public:
  QCRMultiStateBarcodeDecoder(const QCR_CodeArea& area, const QVMatrix& image, const DecodeHints& hints)
      : QCRMultiStateBarcodeDecoderBase(area, image, hints),
        m_twoState(area, image, hints),
        m_twoTrack(area, image, hints),
        m_fourState(area, image, hints) {
    const std::array<int, 4> rows = GenericProbeRows(image.GetRows());
    m_rows = {ProbeRow(rows[0]), ProbeRow(rows[1]), ProbeRow(rows[2]), ProbeRow(rows[3])};
    m_barWidth = MedianBarWidth();
  }

  PostalResult DecodeGeneric() const {
    constexpr size_t kMaxPharmacodeRuns = 35;
    const auto& [upper, upperMiddle, lowerMiddle, lower] = m_rows;
    if (m_barWidth <= 0 || upperMiddle.size() == 1 || lowerMiddle.size() == 1) return nullptr;
    const bool upperHalfAlike = upper.size() == upperMiddle.size(), lowerHalfAlike = lowerMiddle.size() == lower.size();
    const bool middleAlike = upperMiddle.size() == lowerMiddle.size();
    if (!upperHalfAlike && !lowerHalfAlike) return middleAlike ? DecodeFourState() : DecodeUnevenRows();
    if (upperHalfAlike != lowerHalfAlike) return DecodeTwoOrFourState(upper, lower);

    if (middleAlike && !TracksDifferBothWays()) return nullptr;
    if (std::max(upper.size(), lower.size()) > kMaxPharmacodeRuns) return DecodeTwoOrFourState(upper, lower);
    return middleAlike ? DecodeEqualTracks() : DecodeUnequalTracks();
  }

 private:
  int MedianBarWidth() const {
    std::vector<int> widths;
    for (const RunList* row : {&m_rows.upper, &m_rows.upperMiddle, &m_rows.lowerMiddle, &m_rows.lower}) {
      for (const SegmentInfo& run : *row) {
        if (IsBarRun(run)) widths.push_back(run.normalizedLength);
      }
    }
    return UpperMedian(std::move(widths));
  }

  bool TracksDifferBothWays() const {
    const auto differences = IsTwoTrackPharmaLayout(m_barWidth, m_rows.upperMiddle, m_rows.lowerMiddle);
    return differences && differences->upper && differences->lower;
  }

  PostalResult DecodeFourState() const { return IfConfident(m_fourState.DecodeBars(m_rows.upper, m_rows.lower)); }

  PostalResult DecodeTwoOrFourState(const RunList& upper, const RunList& lower) const {
    const PostalResult result = m_twoState.DecodeBars(upper, lower);
    return result ? IfConfident(result) : DecodeFourState();
  }

  // No two neighbouring rows agree: two further rows tell whether the outer ones were just too far out.
  PostalResult DecodeUnevenRows() const {
    const RunList innerUpper = ProbeRowAtShare(0.375), innerLower = ProbeRowAtShare(0.625);
    const RunList& upper = innerUpper.size() > m_rows.upper.size() ? innerUpper : m_rows.upper;
    const RunList& lower = innerLower.size() > m_rows.lower.size() ? innerLower : m_rows.lower;
    if (&upper != &innerUpper && &lower != &innerLower) return DecodeFourState();
    return DecodeTwoOrFourState(CompareRunLists(upper, m_rows.upperMiddle) ? m_rows.upperMiddle : upper,
                                CompareRunLists(lower, m_rows.lowerMiddle) ? m_rows.lowerMiddle : lower);
  }

  // Both tracks hold equally many bars. Those must stand upright, with clear gaps between them.
  PostalResult DecodeEqualTracks() const {
    const auto firstBar = [](const RunList& row) {
      const auto bar = std::ranges::find_if(row, IsBarRun);
      return bar == row.end() ? 0 : bar->normalizedStart;
    };
    // A gap is nominally as wide as a bar, but spread ink takes from it, so only a gap under half a bar refuses the
    // symbol; the outer two are only what the crop has left of the quiet zones. Refusing every space narrower than a
    // bar reads 2 fewer of 160 drawn two-track symbols whose bars have spread by half a module, and the same clean.
    const auto isNarrowGap = [this](const SegmentInfo& run) {
      const bool isInner = run.index > 0 && run.index + 1 < std::ssize(m_rows.lowerMiddle);
      return isInner && !IsBarRun(run) && 2 * run.normalizedLength < m_barWidth;
    };
    if (std::abs(firstBar(m_rows.upper) - firstBar(m_rows.upperMiddle)) >= 1.2 * m_barWidth ||
        std::ranges::any_of(m_rows.lowerMiddle, isNarrowGap)) {
      return nullptr;
    }
    return IfConfident(m_twoTrack.DecodeBars(m_rows, m_barWidth));
  }

  // A track without gaps may be the base line of a two-state code.
  PostalResult DecodeUnequalTracks() const {
    const auto isUniform = [this](const RunList& row, UniformityMode mode) {
      return JudgeUniformBarRuns(row, IsEnabled(BF_PHARMACODE_TWO_TRACK), mode).uniform;
    };
    if (!isUniform(m_rows.upperMiddle, UniformityMode::IgnoreSpaces) &&
        !isUniform(m_rows.lowerMiddle, UniformityMode::IgnoreSpaces)) {
      return nullptr;
    }
    const RunList& fuller = m_rows.upper.size() > m_rows.lower.size() ? m_rows.upper : m_rows.lower;
    if (!isUniform(fuller, UniformityMode::ScoreBoth)) return IfConfident(m_twoTrack.DecodeBars(m_rows, m_barWidth));
    const PostalResult result = m_twoState.DecodeBars(m_rows.upper, m_rows.lower);
    return result ? result : m_twoTrack.DecodeBars(m_rows, m_barWidth, true);
  }

  QCRTwoStateBarcodeDecoder m_twoState;
  QCRTwoTrackPharmaCodeDecoder m_twoTrack;
  QCRFourStateBarcodeDecoder m_fourState;
  ProbeRunLists m_rows;
  int m_barWidth;
};

}  // namespace

std::array<int, 4> GenericProbeRows(int imageRows) {
  // In a low image the inner rows lie nearer the middle.
  constexpr int kLowImage = 60;
  const bool low = imageRows <= kLowImage;
  const auto at = [=](double share) { return static_cast<int>(share * imageRows); };
  return {at(0.3), at(low ? 0.45 : 0.42), at(low ? 0.55 : 0.58), at(0.7)};
}

bool CompareRunLists(const RunList& a, const RunList& b) {
  const auto order = [](const SegmentInfo& run) { return std::pair(-run.length, run.index); };
  return std::ranges::lexicographical_compare(b, a, std::less(), order, order);
}

QVRef<codec::Result> DecodeMultiStateCodes(const QCR_CodeArea& area, const QVMatrix& image, const DecodeHints& hints) {
  if (image.empty()) return nullptr;
  switch (area.postal.kind) {
    case PostalKind::Undetermined:
      return QCRMultiStateBarcodeDecoder(area, image, hints).DecodeGeneric();
    case PostalKind::TwoState:
      return QCRTwoStateBarcodeDecoder(area, image, hints).DecodeBars({}, {});
    case PostalKind::FourState:
      return QCRFourStateBarcodeDecoder(area, image, hints).DecodeBars({}, {});
    default:  // a pharmacode is only read from the rows that the undetermined kind lays
      return nullptr;
  }
}

QVRef<codec::Result> DecodePostalCode(const QCR_CodeArea& area, const QVMatrix& image, const DecodeHints& hints) {
  if (image.empty()) return nullptr;
  const std::vector<QVPoint>& points = area.postal.probePoints;
  const auto segment = [&](int index) { return QV_LineSegmentEnhanced(points[2 * index], points[2 * index + 1]); };
  switch (points.size()) {
    case 4:
      return QCRTwoStateBarcodeDecoder(area, image, hints).DecodeFromProbeSegments(segment(0), segment(1));
    case 6:
      return QCRFourStateBarcodeDecoder(area, image, hints).DecodeFromProbeSegments(segment(0), segment(1), segment(2));
    default:
      return nullptr;
  }
}

std::vector<int> CountPostalBarsPerProbeLine(const QCR_CodeArea& area, const QVMatrix& image, int lineCount) {
  const PostalProber prober(area, image);
  std::vector<int> counts;
  for (int line = 1; line <= lineCount; ++line) {
    const RunList runs = prober.ProbeRow(line * (image.GetRows() / (lineCount + 1)));
    counts.push_back(static_cast<int>(std::ranges::count_if(runs, IsBarRun)));
  }
  return counts;
}

}  // namespace quorvex::qcr
