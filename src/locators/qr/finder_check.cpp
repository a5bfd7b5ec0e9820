// Checks what lies around a dark square, once as if it were a QR finder pattern and once as a Micro QR one.

#include <algorithm>
#include <numeric>

#include "locators/qr/qr_locator_base.h"
#include "platform/analysis/probe_line_feature.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using Candidate = QRFinderPatternCandidate;

constexpr int kKeptTimingScore = 70;
constexpr int kConvincingTimingScore = 80;

// How much a side promises; the lowest value is the best. An open side has the distance of its ink share from a half.
constexpr float kFailedRatio = 100.0f;
constexpr float kMaxOpenValue = 5.0f;
constexpr float kBesideTimingValue = -1.0f;
constexpr float kMaxTimingValue = -10.0f;  // a side with a timing pattern has the negated score

struct RankedSide {
  int side;
  float value;
};

// The surroundings of a candidate under the assumption that it is of one kind.
class Reading {
 public:
  Reading(const QVMatrix& image, const Candidate& candidate, FinderKind kind)
      : m_image(image), m_candidate(candidate), m_micro(kind == FinderKind::MicroQr) {}

  void Evaluate() {
    MeasureSides();
    FailFaintSides();
    const std::array<float, 4> measured = m_ratios;
    std::array<float, 4> impurities{};
    for (int side = 0; side < 4; ++side) {
      if (!HasFailed(side)) impurities[side] = TestBands(side);
    }
    ReviveSides(measured, impurities);
    RankSides();
    SearchTiming();
  }

  int BetterTimingScore() const { return std::max(m_timing[0].score, m_timing[1].score); }
  TimingScores Scores() const { return {BetterTimingScore(), WorseTimingScore()}; }
  int WorseTimingScore() const { return std::min(m_timing[0].score, m_timing[1].score); }
  bool FoundTimingCorner() const { return m_timingCorner != Candidate::kNone; }

  void WriteTiming(Candidate& candidate) const {
    candidate.timingLines = m_timing;
    candidate.timingCorner = m_timingCorner;
    if (candidate.HasAnyTiming()) candidate.moduleSize = m_timing[candidate.HasTiming(0) ? 0 : 1].moduleSize;
  }

  void WriteSides(Candidate& candidate) {
    SortRanking();
    for (int i = 0; i < 4; ++i) {
      const auto [side, value] = m_ranking[i];
      candidate.sideOrder[i] = side;
      candidate.sideScores[side] = value > kMaxOpenValue         ? -MathUtils::trunc(value)
                                   : value < kMaxTimingValue     ? 100
                                   : value == kBesideTimingValue ? 60
                                                                 : 20;
    }
  }

 private:
  bool HasFailed(int side) const { return m_ratios[side] == kFailedRatio; }
  int FailedCount() const { return static_cast<int>(std::ranges::count(m_ratios, kFailedRatio)); }
  void SortRanking() { std::ranges::stable_sort(m_ranking, {}, &RankedSide::value); }

  // The smallest Micro QR symbol ends four modules beyond its pattern.
  Line ProbeBeyond(int side) const {
    Line line = m_candidate.OutwardLine(side);
    if (m_micro) line.StretchLength(Alignment::End, -0.68, StretchMode::ShareOfLength);
    return line;
  }

  // Kept as the share of 255 pixels, which are ink in this image, not of light: the measure has that one meaning for
  // every caller, and the bar search relies on it (two edges bound one bar when more than 0.8 of the line between
  // their middles is 255). A side that faces the quiet zone then fails below, as the cap of two faint sides expects,
  // and only the sides that face the code body pair up for the timing search. Read as light here and in the band test,
  // the check found as many QR and Micro QR symbols (493 of 540 pictures either way).
  std::optional<float> InkShareBeyond(int side) const {
    Line line = ProbeBeyond(side);
    std::optional<float> most = LineWRatio(m_image, line);
    if (!m_micro) return most;
    const Line across = m_candidate.Side(side + 2);
    const float quarter = across.GetRealLength() * 0.25f;
    for (const int shift : {MathUtils::round(quarter), -MathUtils::round(2 * quarter)}) {
      line.TranslateBasedOnAngle(across.GetAngle(), shift);
      const std::optional<float> share = LineWRatio(m_image, line);
      if (!most || !share) return std::nullopt;
      most = std::max(*most, *share);
    }
    return most;
  }

  void MeasureSides() {
    constexpr float kBlankShare = 0.06f;
    for (int side = 0; side < 4; ++side) {
      const float share = InkShareBeyond(side).value_or(0);
      m_ratios[side] = share < kBlankShare ? kFailedRatio : share;
    }
  }

  // Two sides of every pattern face the quiet zone, so that many may fail on weaker evidence.
  void FailFaintSides() {
    constexpr float kFaintShare = 0.1f;
    while (FailedCount() < 2) {
      float& faintest = *std::ranges::min_element(m_ratios);
      if (faintest >= kFaintShare) return;
      faintest = kFailedRatio;
    }
  }

  // Lines parallel to a side that faces the symbol cross both colours. Returns how mixed they were.
  float TestBands(int side) {
    const int one = MathUtils::round(m_candidate.moduleSize);
    const int oneAndHalf = MathUtils::round(1.5f * m_candidate.moduleSize);
    const std::array<int, 4> steps{oneAndHalf, one, m_micro ? one : oneAndHalf, one};
    const int outward = m_candidate.OutwardLine(side).GetAngle();
    Line band = m_candidate.Side(side);
    float impurity = 0;
    int plainBands = 0;
    // The moves add up along the outward angle. Our share tells nothing beyond itself, so no count is added to them.
    // A band that leaves the image is taken as blank, so it counts as plain: a side at the border keeps little room
    // for the symbol beyond it.
    for (const int step : std::span(steps).first(m_micro ? 3 : 4)) {
      band.TranslateBasedOnAngle(outward, step);
      const float share = LineWRatio(m_image, band).value_or(0);
      impurity += std::min(share, 1 - share);
      if ((share < 0.1f || share > 0.96f) && ++plainBands == 2) {
        m_ratios[side] = kFailedRatio;
        break;
      }
    }
    return impurity;
  }

  // Only a side that failed the band test can come back, the most mixed first.
  void ReviveSides(const std::array<float, 4>& measured, const std::array<float, 4>& impurities) {
    const auto merit = [&](int side) { return std::pair(impurities[side], impurities[side] > 0 ? 0 : measured[side]); };
    while (FailedCount() > 2) {
      int best = Candidate::kNone;
      for (int side = 0; side < 4; ++side) {
        if (HasFailed(side) && measured[side] != kFailedRatio &&
            (best == Candidate::kNone || merit(side) > merit(best)))
          best = side;
      }
      if (best == Candidate::kNone) return;
      m_ratios[best] = measured[best];
    }
  }

  void RankSides() {
    for (int side = 0; side < 4; ++side) m_ranking[side] = {side, std::abs(m_ratios[side] - 0.5f)};
    SortRanking();
    if (std::abs(m_ranking[0].side - m_ranking[1].side) == 2) std::swap(m_ranking[1], m_ranking[2]);
  }

  void SearchTiming() {
    const std::array<RankedSide, 4> ranking = m_ranking;
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) {
        const int a = ranking[i].side;
        const int b = ranking[j].side;
        if (ranking[i].value > kMaxOpenValue || ranking[j].value > kMaxOpenValue || a % 2 == b % 2) continue;
        ProbeCorner(((a + 1) & 3) == b ? b : a);
        if ((m_micro ? WorseTimingScore() : BetterTimingScore()) > kConvincingTimingScore) return;
      }
    }
  }

  // A QR timing pattern leaves a side next to the inner corner, a Micro QR one at the side's other end.
  CodeAreaFinderLine ProbeTiming(int corner, int side) const {
    const QVPoint inner = m_candidate.Corner(corner);
    const QVPoint outer = m_candidate.Corner(side == corner ? corner + 1 : corner + 3);
    const QVPoint halfModule = TruncPoint(ToFloat(outer - inner) / 14 + QVPointF(0.5f, 0.5f));
    const QVPoint start = m_micro ? outer - halfModule : inner + halfModule;

    ScanParameters parameters(m_image, start, start + ProbeBeyond(side).Delta());
    if (m_candidate.moduleSize > 10) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
    parameters.maxRunCount = 16;
    parameters.firstRunColor = kPaper;
    const ProbeLineFeatureInfo feature = GetProbeLineFeatureType(QV_BinaryImageProbeLine(parameters), true);
    int score = feature.type == ProbeLineFeatureType::Timing ? feature.score : 0;
    if (m_micro && feature.type == ProbeLineFeatureType::ShortTiming) score = 2 * feature.score;
    return score < kKeptTimingScore ? CodeAreaFinderLine()
                                    : CodeAreaFinderLine{parameters.start, parameters.end, feature.moduleSize, score};
  }

  void ProbeCorner(int corner) {
    const std::array<int, 2> sides{(corner + 3) & 3, corner};
    const std::array<CodeAreaFinderLine, 2> probes{ProbeTiming(corner, sides[0]), ProbeTiming(corner, sides[1])};
    if (m_micro && !(probes[0].IsPresent() && probes[1].IsPresent())) return;
    if (std::max(probes[0].score, probes[1].score) <= BetterTimingScore()) return;
    m_timingCorner = corner;
    for (int line = 0; line < 2; ++line) {
      if (!probes[line].IsPresent()) continue;
      Promote(sides[line], -static_cast<float>(probes[line].score));
      Promote(sides[1 - line], kBesideTimingValue);
      m_timing[line] = probes[line];
    }
  }

  void Promote(int side, float value) {
    RankedSide& entry = *std::ranges::find(m_ranking, side, &RankedSide::side);
    if (entry.value >= kMaxTimingValue) entry.value = value;
  }

  const QVMatrix& m_image;
  const Candidate& m_candidate;
  bool m_micro;
  std::array<float, 4> m_ratios{};
  std::array<RankedSide, 4> m_ranking{};
  std::array<CodeAreaFinderLine, 2> m_timing;
  int m_timingCorner = Candidate::kNone;
};

// The corners are those of the image the binary image was made from: no contour image is given a transform to another
// frame, so the square is measured where it was found and nothing is mapped back: the corner mapping through
// `CalRotatePts`, forward and back, has no call here.
void MeasureSquare(Candidate& candidate) {
  constexpr float kModulesAround = 28;
  const float evenSides = candidate.Side(0).GetRealLength() + candidate.Side(2).GetRealLength();
  const float oddSides = candidate.Side(1).GetRealLength() + candidate.Side(3).GetRealLength();
  candidate.area = static_cast<float>(QV_Quad(candidate.corners).GetArea());
  if (candidate.aspect == FinderAspect::Unknown) candidate.aspect = AspectOfSides(evenSides, oddSides);
  if (candidate.moduleSize < 1) candidate.moduleSize = (evenSides + oddSides) / kModulesAround;
  for (int side = 0; side < 4; ++side) {
    const QVPoint middle = candidate.Side(side).GetMidPoint();
    candidate.outwardLines[side] = {middle, middle + (middle - candidate.Side(side + 2).GetMidPoint()) * 2};
  }
}

}  // namespace

FinderReading ChooseFinderReading(TimingScores qr, TimingScores micro, bool qrEnabled, bool microEnabled,
                                  FinderKind current) {
  FinderReading reading{.kind = current};
  reading.isMicro =
      !qrEnabled || (microEnabled && micro.worse >= kKeptTimingScore && qr.better <= kConvincingTimingScore);
  if (reading.isMicro) {
    reading.kind = FinderKind::MicroQr;
  } else if (!microEnabled || qr.worse > 0 || qr.better > kConvincingTimingScore) {
    reading.kind = FinderKind::Qr;
  }
  return reading;
}

void QCRQRLocatorBase::CollectPatternCandidates(Candidate& candidate) const {
  MeasureSquare(candidate);
  const bool microEnabled = m_source.GetOptionBarcodeFormat() & BF_MICRO_QR;
  // A square checked with neither kind wanted is read as a QR pattern: taking both rules for a kind that is not
  // wanted would leave no reading to rank its sides by.
  const bool qrEnabled = (m_source.GetOptionBarcodeFormat() & BF_QR_CODE) || !microEnabled;
  Reading qr(Image(), candidate, FinderKind::Qr);
  Reading micro(Image(), candidate, FinderKind::MicroQr);
  if (qrEnabled) qr.Evaluate();
  if (microEnabled) micro.Evaluate();

  const FinderReading reading =
      ChooseFinderReading(qr.Scores(), micro.Scores(), qrEnabled, microEnabled, candidate.kind);
  candidate.kind = reading.kind;
  Reading& chosen = reading.isMicro ? micro : qr;
  chosen.WriteSides(candidate);
  if (qr.FoundTimingCorner() || micro.FoundTimingCorner()) chosen.WriteTiming(candidate);
}

}  // namespace quorvex::qcr
