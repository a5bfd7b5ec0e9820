#include "bounds/datamatrix/datamatrix_classifier.h"

#include <algorithm>

#include "bounds/datamatrix/timing_trace.h"
#include "bounds/quad_measures.h"

namespace quorvex::qcr {
namespace {

constexpr int kOrientedSolidCorner = 3;

std::array<SideType, 4> SidesForSolidCorner(int corner) {
  std::array<SideType, 4> types;
  types.fill(SideType::Timing);
  types[corner] = types[PreviousEdge(corner)] = SideType::Solid;
  return types;
}

// Of sides in ascending order.
bool AreAdjacent(const std::vector<int>& sides) { return sides.size() == 2 && sides[1] - sides[0] != 2; }

}  // namespace

DataMatrixClassifier::DataMatrixClassifier(const QVMatrix& binaryImage, QCR_CodeArea& area,
                                           const QCR_BarcodeReaderTaskSetting* taskSetting)
    : SingleFormatClassifier(binaryImage, area),
      m_area(area),
      m_taskSetting(taskSetting),
      m_deformationEnabled(IsDataMatrixDeformationEnabled(taskSetting)),
      m_oriented(area.localizationMode == LM_CONNECTED_BLOCKS || area.localizationMode == LM_LINES) {
  constexpr float kOffsetsInModules[] = {0, 0.025f, 0.075f, 0.125f, 0.175f, 0.25f, 0.5f};
  constexpr int kAssumedModuleSize = 40;
  // The area's module size is read where it is needed rather than kept as a hint of its own.
  const int module = area.moduleSize > 0 ? MathUtils::round(area.moduleSize) : kAssumedModuleSize;
  for (size_t i = 1; i < m_offsets.size(); ++i) {
    m_offsets[i] = std::max(m_offsets[i - 1] + 1, MathUtils::round(module * kOffsetsInModules[i]));
  }
  for (int side = 0; side < 4; ++side) m_sides.emplace_back(binaryImage, QuadStartingAt(area, side), m_colors.bar);
}

void DataMatrixClassifier::Analyse() {
  if (m_oriented) {
    TryHypothesis(SidesForSolidCorner(kOrientedSolidCorner));
    return;
  }
  if (TryHypothesis({SideType::Unknown, SideType::Unknown, SideType::Unknown, SideType::Unknown})) return;

  std::array<int, 4> agreement{};
  for (int corner = 0; corner < 4; ++corner) {
    const SideTypes expected = SidesForSolidCorner(corner);
    for (int side = 0; side < 4; ++side) agreement[corner] += m_findings[side].type == expected[side];
  }
  std::array<int, 4> corners = {0, 1, 2, 3};
  std::ranges::stable_sort(corners, std::greater(), [&](int corner) { return agreement[corner]; });
  for (int corner : corners) {
    if (agreement[corner] == 0 || TryHypothesis(SidesForSolidCorner(corner))) return;
  }
}

bool DataMatrixClassifier::TryHypothesis(const SideTypes& expected) {
  constexpr int kLargeArea = 10000;
  m_expected = expected;
  StartFromKnownSides();
  ProbeAllSides();
  if (Count(SideType::Timing) >= 2 && Count(SideType::Solid) == 1) PromoteBestCoveredSide();
  // Counted after the promotion, which may have taken a timing side.
  if (Count(SideType::Timing) < 2) SearchTimingSidesAgain();
  if (Count(SideType::Solid) < 2) SearchSolidSidesAgain();
  if (Count(SideType::Solid) == 2 && m_area.GetArea() > kLargeArea) DropSidesWithNothingBehind();
  if (m_deformationEnabled) TraceBentTimingSides();
  return WriteDataMatrixVerdict();
}

void DataMatrixClassifier::StartFromKnownSides() {
  const DataMatrixInfo& known = m_area.dataMatrix;
  m_findings = {};
  if (!known.sidesKnown) return;
  for (int side = 0; side < 4; ++side) {
    m_findings[side] = {known.sides[side].type, known.sides[side].thickness, known.sideScores[side]};
  }
}

// Keeps what the line shows unless it contradicts the hypothesis. True when that settles the side.
bool DataMatrixClassifier::Probe(int side, int distance, bool bridgeGaps) {
  SideFinding& finding = m_findings[side];
  finding = m_sides[side].AnalyseSideAtDistance(distance, bridgeGaps, m_expected[side]);
  if (m_expected[side] != SideType::Unknown && finding.type != m_expected[side]) finding.type = SideType::Unknown;
  return !finding.IsOpen();
}

// Side by side rather than distance by distance: the sides do not depend on one another in this round. An area that a
// line locator oriented is probed the same way, bridging gaps: the probe lines know no other gap mode that reads more
// than they do, so one way of probing, and one cache of findings, serves both.
void DataMatrixClassifier::ProbeAllSides() {
  for (int side = 0; side < 4; ++side) {
    for (size_t i = 0; i < m_offsets.size() && m_findings[side].IsOpen(); ++i) Probe(side, m_offsets[i], true);
  }
}

void DataMatrixClassifier::PromoteBestCoveredSide() {
  constexpr int kNearlySolidCoverage = 80;
  int best = -1;
  int bestCoverage = kNearlySolidCoverage;
  for (int side = 0; side < 4; ++side) {
    if (m_findings[side].type == SideType::Solid || m_sides[side].Coverage() <= bestCoverage) continue;
    best = side;
    bestCoverage = m_sides[side].Coverage();
  }
  if (best >= 0) m_findings[best].type = SideType::Solid;
}

// Bridging gaps wipes out a timing pattern of very small modules, so the outermost lines are read again without it.
void DataMatrixClassifier::SearchTimingSidesAgain() {
  const std::array<SideFinding, 4> before = m_findings;
  std::array<bool, 4> searched{};
  for (int side = 0; side < 4; ++side) {
    // With the area oriented only a solid side 2 or 3 stays out; one of those that is still open is searched too and
    // gets its finding back below when nothing is found, which leaves it open as before.
    const bool keepsSolid = m_oriented && side >= 2 && before[side].type == SideType::Solid;
    searched[side] = before[side].type != SideType::Timing && !keepsSolid;
    if (searched[side]) m_findings[side].type = SideType::Unknown;
  }
  for (const int offset : {m_offsets[0], m_offsets[1]}) {
    for (int side = 0; side < 4; ++side) {
      if (!searched[side] || !m_findings[side].IsOpen()) continue;
      Probe(side, offset, false);
      // A pixel further in, once this round has a timing and a solid side to go by.
      const bool promising = Count(SideType::Timing) > 0 && Count(SideType::Solid) > 0;
      if (offset == m_offsets[1] && promising && m_findings[side].type == SideType::Unknown) {
        Probe(side, offset + 1, false);
      }
    }
  }
  // Kept: a side that found nothing gets its whole earlier finding back, not its type alone. Its score, depth and the
  // line it was probed on belong to that type; those of the line that just failed would rate a solid side by a line
  // that was not solid, which lowers the confidence and keeps QR and Aztec on an area whose L is plain.
  for (int side = 0; side < 4; ++side) {
    if (searched[side] && m_findings[side].type == SideType::Unknown) m_findings[side] = before[side];
  }
  if (Count(SideType::Timing) <= 2) return;
  for (int side : SidesOfType(SideType::Timing)) {
    if (before[side].type == SideType::Solid) m_findings[side] = before[side];
  }
}

void DataMatrixClassifier::SearchSolidSidesAgain() {
  constexpr float kSmallModule = 4.0f;
  const bool tooManyTimingSides = Count(SideType::Timing) >= 3;
  if (!tooManyTimingSides && MeanTimingThickness() >= kSmallModule) return;
  const std::array<SideFinding, 4> before = m_findings;
  int newSolidSides = 0;
  for (int offset : m_offsets) {
    for (int side = m_oriented ? 2 : 0; side < 4 && newSolidSides < 2; ++side) {
      const SideFinding& finding = m_findings[side];
      if (!finding.IsOpen() && !(tooManyTimingSides && finding.type == SideType::Timing)) continue;
      Probe(side, offset, false);
      newSolidSides += finding.type == SideType::Solid;
    }
  }
  for (int side : SidesOfType(SideType::Unknown)) m_findings[side] = before[side];
}

// An empty frame has solid sides too.
void DataMatrixClassifier::DropSidesWithNothingBehind() {
  constexpr int kMinDepth = 10;
  constexpr float kMinModuleRatio = 0.05f;
  // Lines lie at whole pixels, so the depth is taken in whole pixels too.
  const int depth = std::max(kMinDepth, MathUtils::trunc(MeanTimingThickness()));
  for (int side = 0; side < 4; ++side) {
    SideFinding& finding = m_findings[side];
    if (finding.type != SideType::Unknown &&
        m_sides[side].ModuleRatioAtDistance(finding.distance + depth, finding.bridgeGaps) < kMinModuleRatio) {
      finding.type = SideType::Unknown;
    }
  }
}

void DataMatrixClassifier::TraceBentTimingSides() {
  for (int side = 0; side < 4 && Count(SideType::Timing) < 2; ++side) {
    if (!m_findings[side].IsOpen()) continue;
    if (const std::optional<float> module = TraceTimingSide(m_image, m_area, side, m_offsets, m_colors.bar)) {
      m_findings[side].type = SideType::Timing;
      m_findings[side].thickness = *module;
    }
  }
}

std::vector<int> DataMatrixClassifier::SidesOfType(SideType type) const {
  std::vector<int> sides;
  for (int side = 0; side < 4; ++side) {
    if (m_findings[side].type == type) sides.push_back(side);
  }
  return sides;
}

int DataMatrixClassifier::Count(SideType type) const {
  return static_cast<int>(std::ranges::count(m_findings, type, &SideFinding::type));
}

// 0 without a timing side.
float DataMatrixClassifier::MeanTimingThickness() const {
  float sum = 0;
  for (int side : SidesOfType(SideType::Timing)) sum += m_findings[side].thickness;
  return sum / std::max(Count(SideType::Timing), 1);
}

bool DataMatrixClassifier::WriteDataMatrixVerdict() {
  const std::vector<int> solid = SidesOfType(SideType::Solid);
  std::vector<int> timing = SidesOfType(SideType::Timing);
  DataMatrixInfo& info = m_area.dataMatrix;
  for (int side = 0; side < 4; ++side) info.sides[side] = {m_findings[side].type, m_findings[side].thickness};
  std::ranges::stable_sort(timing, {}, [this](int side) { return m_findings[side].thickness; });
  if (!timing.empty()) m_area.moduleSize = m_findings[timing.front()].thickness;
  // Cleared on every road, also where a finder with timing patterns on opposite sides is refused for complementing:
  // no locator hands findings in, so the findings of the area are only ever those of an earlier pass of this search.
  info.sidesKnown = false;
  const bool oldCodesEnabled = IsDataMatrixEcc000To140Enabled(m_taskSetting);
  info.ecc000To140Enabled |= oldCodesEnabled;

  m_area.format.SetConfirmed(family::kDataMatrix, false);
  if (!(AreAdjacent(solid) ? AcceptSolidCorner(solid, timing) : AcceptDamagedFinder(solid, timing))) {
    m_area.format.Remove(family::kDataMatrix);
    return false;
  }
  m_area.format.Add(family::kDataMatrix);
  // Counted only where the old codes are enabled: the reader takes the flag for its first pass and, with ECC 200 alone,
  // makes only that pass, so a square misjudged odd would never be read as ECC 200.
  info.oddSquare |= oldCodesEnabled && !timing.empty() && IsOddSquare();
  return true;
}

// `timing` is ordered by module size.
bool DataMatrixClassifier::AcceptSolidCorner(const std::vector<int>& solid, const std::vector<int>& timing) {
  constexpr int kPerfectScore = 91;
  constexpr float kMinModuleToCompare = 3.0f;
  constexpr float kMaxModuleRatio = 1.8f;
  BarcodeFormatContainer& format = m_area.format;
  if (std::ranges::all_of(solid, [this](int side) { return m_findings[side].score >= kPerfectScore; })) {
    format.Remove(family::kAnyQr | family::kAztec);
  }
  const auto isOutermost = [this](int side) { return m_sides[side].HasClearOutside(m_findings[side].bridgeGaps); };
  if (timing.empty() && m_area.localizationMode == LM_STATISTICS && !std::ranges::all_of(solid, isOutermost))
    return false;

  int confidence = 0;
  for (const SideFinding& finding : m_findings) confidence += finding.IsOpen() ? 0 : finding.score / 4;
  // Two weakly solid sides alone score below 0; a confidence is no less than 0.
  format.SetConfidence(family::kDataMatrix, std::max(confidence, 0));
  if (timing.size() != 2) return true;

  const SideFinding& finer = m_findings[timing[0]];
  const SideFinding& coarser = m_findings[timing[1]];
  if (finer.thickness > kMinModuleToCompare && coarser.thickness > kMaxModuleRatio * finer.thickness &&
      m_sides[timing[1]].HasUnevenRuns(coarser)) {
    m_area.dataMatrix.sides[timing[1]].type = SideType::IrregularTiming;
  } else {
    format.SetConfirmed(family::kDataMatrix, true);
  }
  return true;
}

// Without the solid L, an area passes only when a later stage may restore or straighten it.
bool DataMatrixClassifier::AcceptDamagedFinder(const std::vector<int>& solid, const std::vector<int>& timing) {
  constexpr int kConfidence = 75;
  if (solid.size() == 1 && timing.size() >= 2 && IsComplementEnabled(m_taskSetting)) {
    if (timing.size() == 2 && OppositeEdge(timing[0]) == timing[1]) return false;
    m_area.format.Remove(family::kQr);
  } else if (!m_deformationEnabled || timing.empty()) {
    return false;
  }
  m_area.format.Remove(family::kAztec | family::kMicroQr);
  m_area.format.SetConfidence(family::kDataMatrix, kConfidence);
  return true;
}

// ECC 000-140 symbols are squares of an odd number of modules.
bool DataMatrixClassifier::IsOddSquare() const {
  const auto modulesAcross = [this](int edge) {
    const QV_LineSegmentEnhanced& opposite = m_area.GetEdge(edge + 2);
    const float sum =
        opposite.CalcDistanceToPoint(m_area.GetVertex(edge)) + opposite.CalcDistanceToPoint(m_area.GetVertex(edge + 1));
    return MathUtils::round(MathUtils::trunc(std::abs(sum) / 2) / m_area.moduleSize);
  };
  return m_area.moduleSize > 0 && modulesAcross(3) % 2 == 1 && modulesAcross(3) == modulesAcross(2);
}

}  // namespace quorvex::qcr
