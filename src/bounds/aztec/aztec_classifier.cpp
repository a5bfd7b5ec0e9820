#include "bounds/aztec/aztec_classifier.h"

#include <algorithm>

#include "bounds/quad_measures.h"

namespace quorvex::qcr {
namespace {

constexpr float kAztecClassifierMinTolerance = 3.0f;
constexpr int kFullRangeModules = 11;

// The two runs before a plain pattern and the two after it, when the line has them: the dark ring around the pattern
// and the light one beyond it, on either side.
std::optional<std::array<int, 4>> OuterRuns(const QV_BinaryImageProbeLine& line, int firstRun) {
  if (firstRun < 2 || firstRun + 6 >= line.RunCount()) return std::nullopt;
  const auto width = [&](int i) { return line.GetSegmentInfoVector()[firstRun + i].length; };
  return std::array{width(-2), width(-1), width(5), width(6)};
}

void ExtendToOuterRings(const QV_BinaryImageProbeLine& line, RingCrossing& crossing) {
  const ModuleWindow window(crossing.ModuleSize(), kAztecClassifierMinTolerance);
  const auto outer = OuterRuns(line, crossing.firstRun);
  if (!outer || !std::ranges::all_of(*outer, [&](int width) { return window.Holds(width); })) return;
  crossing.kind = RingKind::WithOuterRings;
  crossing.modules = kFullRangeModules;
  crossing.Cover(line, crossing.firstRun - 2, crossing.firstRun + 7);
}

}  // namespace

// A guess at the bullseye, in relative coordinates of the area.
struct AztecCodeClassifier::Square {
  // From the centre to the middle of the outermost dark ring, in modules.
  int Radius() const { return fullRange ? 6 : 4; }
  QVPointF At(float u, float v) const { return {centre.x + u * module.x, centre.y + v * module.y}; }

  QVPointF centre;
  QVPointF module;
  bool fullRange;
};

void AztecCodeClassifier::Analyse() {
  constexpr int kRowSpacing = 3;
  if (m_core.kind != AztecCoreKind::Unverified) return;
  const RingFrame frame{EdgePairPixelLengths(m_codeArea, 0).second, EdgePairPixelLengths(m_codeArea, 1).second};
  const QV_LineSegmentEnhanced middle(m_codeArea.GetEdge(3).GetMidPoint(), m_codeArea.GetEdge(1).GetMidPoint());
  std::vector<RingCrossing> crossings;
  const auto scanRow = [&](int shift) {
    const auto row = ShiftSegmentBetweenEdges(middle, m_codeArea.GetEdge(3), m_codeArea.GetEdge(1), shift);
    const auto found = FindBullseyeRunPatterns({m_image, row}, RowPosition(m_codeArea, row), false);
    crossings.insert(crossings.end(), found.begin(), found.end());
  };
  scanRow(0);
  // Like every search, this one gives up when the reader's time runs out; the area then keeps no Aztec family. The
  // rows reach a sixth of the height in whole pixels.
  for (int shift = kRowSpacing; shift < frame.lengthV / 6 && !IsNeedExiting(m_timeout); shift += kRowSpacing) {
    scanRow(-shift);
    scanRow(shift);
  }

  std::vector<RingCluster> candidates = ClusterRingCrossings(crossings, frame);
  // Candidates whose rows show the rings outside the pattern go first, then the higher score sums.
  const auto order = [](const RingCluster& candidate) {
    return std::pair(candidate.Kind() == RingKind::WithOuterRings ? 0 : 1, -candidate.ScoreSum());
  };
  std::ranges::stable_sort(candidates, {}, order);
  const size_t rowCount = m_lines.size();
  for (RingCluster& candidate : candidates) {
    if (IsNeedExiting(m_timeout) || CheckBullseyeRings(candidate)) return;
    // The lines cast for a failed candidate are dropped: no later candidate reads them.
    m_lines.erase(m_lines.begin() + rowCount, m_lines.end());
  }
}

std::vector<RingCrossing> AztecCodeClassifier::FindBullseyeRunPatterns(ScanParameters parameters, int across,
                                                                       bool extended) {
  parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  // Paper in a dark-on-light area; an inverted area is read with its colours swapped.
  parameters.firstRunColor = m_colors.background;
  const QV_BinaryImageProbeLine& line = m_lines.emplace_back(parameters);
  std::vector<RingCrossing> crossings;
  for (int first = 0; first < line.RunCount(); first += 2) {
    std::optional<RingCrossing> crossing = MatchRingRuns(line, first, kAztecClassifierMinTolerance);
    if (!crossing) continue;
    crossing->line = static_cast<int>(m_lines.size()) - 1;
    crossing->across = across;
    if (extended) ExtendToOuterRings(line, *crossing);
    crossings.push_back(*crossing);
  }
  return crossings;
}

// Within `reach` pixels of a position along the line.
std::vector<RingCrossing> AztecCodeClassifier::FindPatternsNear(const QV_LineSegmentEnhanced& line, int position,
                                                                float reach, int across) {
  ScanParameters parameters(m_image, line);
  const int range = MathUtils::trunc(reach * kFullScale / line.GetPixelLength());
  parameters.rangeStart = position - range;
  parameters.rangeEnd = position + range;
  return FindBullseyeRunPatterns(parameters, across, true);
}

// The light ring outside on both sides and the dark one on the near side, averaged over the rows. The dark ring on
// the far side is not asked for: a compact symbol has it too, and a full-range guess that fails falls back to compact.
// Kept: each row needs the nine runs from two before its pattern to two after it, and the last of the three averaged
// runs is the second one after the pattern. Runs kept only up to the first one after the pattern would be eight, never
// the nine asked for, so no candidate could ever show its outer rings.
bool AztecCodeClassifier::HasOuterRings(const RingCluster& candidate) const {
  constexpr size_t kAveragedRuns[] = {0, 1, 3};
  const std::vector<RingCrossing>& rows = candidate.Rows();
  if (rows.size() < 2) return false;
  std::array<float, std::size(kAveragedRuns)> means{};
  for (const RingCrossing& row : rows) {
    const auto outer = OuterRuns(m_lines[row.line], row.firstRun);
    if (!outer) return false;
    for (size_t i = 0; i < means.size(); ++i) means[i] += static_cast<float>((*outer)[kAveragedRuns[i]]) / rows.size();
  }
  const ModuleWindow window(candidate.ModuleSize(), kAztecClassifierMinTolerance);
  return std::ranges::all_of(means, [&](float width) { return window.Holds(width); });
}

bool AztecCodeClassifier::CheckBullseyeRings(RingCluster& candidate) {
  constexpr int kRowReachInModules = 5;
  constexpr int kColumnReachInModules = 7;
  // The square is measured on the shorter edges; a column is accepted on the longer ones, as the rows were.
  const RingFrame frame{EdgePairPixelLengths(m_codeArea, 0).first, EdgePairPixelLengths(m_codeArea, 1).first};
  const RingFrame outer{EdgePairPixelLengths(m_codeArea, 0).second, EdgePairPixelLengths(m_codeArea, 1).second};
  const float module = candidate.ModuleSize();
  bool fullRange = HasOuterRings(candidate);
  if (candidate.Rows().size() < 2) {
    const RingCluster lone = candidate;
    for (int shift : kSupportRowShifts) {
      const QV_LineSegmentEnhanced row = lone.ShiftedRow(m_codeArea, shift);
      const auto found =
          FindPatternsNear(row, lone.Centre(), kRowReachInModules * module, RowPosition(m_codeArea, row));
      for (const RingCrossing& crossing : found) candidate.AddRow(crossing);
    }
    if (candidate.Rows().size() < 2) return false;
  }

  // The columns keep to the module size the candidate had before rows beside a lone row joined it, like the square.
  const int columnStep = RingCluster::ColumnStepFor(module);
  for (int steps : {-2, -1, 1, 2}) {
    const QV_LineSegmentEnhanced column = candidate.ShiftedColumn(m_codeArea, steps * columnStep);
    // A column's own position is given as 0: nothing reads it.
    const auto found = FindPatternsNear(column, candidate.Rows().front().across, kColumnReachInModules * module, 0);
    const auto crossing = std::ranges::find_if(found, [&](const auto& c) { return candidate.AcceptsColumn(c, outer); });
    if (crossing == found.end()) continue;
    candidate.AddColumn(*crossing);
    fullRange = fullRange || crossing->kind == RingKind::WithOuterRings;

    Square square{{candidate.Centre() / kFullScale, crossing->centre / kFullScale},
                  {module / frame.lengthU, crossing->ModuleSize() / frame.lengthV},
                  fullRange};
    // A compact symbol's mode message may happen to look like a further ring.
    const bool isFullRange = fullRange && HasSolidRing(square);
    if (!isFullRange || !HasAlternatingAxes(square)) {
      square.fullRange = false;
      if ((!isFullRange && !HasSolidRing(square)) || !HasAlternatingAxes(square)) continue;
    }
    RecordBullseye(square, candidate);
    return true;
  }
  // A failed candidate is not marked: it is not looked at again.
  return false;
}

bool AztecCodeClassifier::HasFeature(QVPointF from, QVPointF to, ProbeLineFeatureType type) const {
  const QV_BinaryImageProbeLine line(m_image, m_codeArea.CalcPointFromRelativeCoord(from.x, from.y),
                                     m_codeArea.CalcPointFromRelativeCoord(to.x, to.y));
  return GetProbeLineFeatureType(line).type == type;
}

bool AztecCodeClassifier::HasSolidRing(const Square& square) const {
  const float r = square.Radius();
  return HasFeature(square.At(-r, -r), square.At(r, -r), ProbeLineFeatureType::Solid) &&
         HasFeature(square.At(-r, -r), square.At(-r, r), ProbeLineFeatureType::Solid);
}

// In a full-range symbol the reference grid continues the alternation to the symbol's border.
bool AztecCodeClassifier::HasAlternatingAxes(const Square& square) const {
  constexpr auto kTiming = ProbeLineFeatureType::Timing;
  const QVPointF centre = square.centre;
  if (square.fullRange) {
    return HasFeature({centre.x, 0}, {centre.x, 1}, kTiming) && HasFeature({0, centre.y}, {1, centre.y}, kTiming);
  }
  const float r = square.Radius();
  return HasFeature(square.At(0, -r - 0.5f), square.At(0, r + 0.5f), kTiming) &&
         HasFeature(square.At(-r - 1, 0), square.At(r + 1, 0), kTiming);
}

void AztecCodeClassifier::RecordBullseye(const Square& square, const RingCluster& candidate) {
  const float r = square.Radius() + 0.5f;
  const QVPointF pixel(1.0f / EdgePairPixelLengths(m_codeArea, 0).first,
                       1.0f / EdgePairPixelLengths(m_codeArea, 1).first);
  m_core.centre = ToFloat(m_codeArea.CalcPointFromRelativeCoord(square.centre.x, square.centre.y));
  m_core.corners = RelativeRectangle(m_codeArea, square.At(-r, -r), square.At(r, r) - pixel);
  // The square reaches half a module past the outermost dark ring on each side, so it spans 13 modules (9 for a
  // compact symbol), two more than the run pattern that confirmed it: dividing by the pattern's 11 or 7 makes a 5 pixel
  // module 5.9 or 6.3 pixels.
  m_core.moduleSize = MeanSideInPixels(m_core.corners) / (2 * r);
  m_core.score = candidate.ScoreSum();
  m_core.kind = square.fullRange ? AztecCoreKind::FullRange : AztecCoreKind::Compact;
  m_confidence = m_core.score / static_cast<int>(candidate.Rows().size() + candidate.Columns().size());
}

bool AztecCodeClassifier::ApplyToCodeArea(QCR_CodeArea& area) {
  if (m_core.kind == AztecCoreKind::Unverified) {
    area.format.Remove(family::kAztec);
    return false;
  }
  area.format.Add(family::kAztec);
  area.format.Remove(family::kQr);
  area.format.SetConfidence(family::kAztec, m_confidence);
  area.aztec = m_core;
  area.moduleSize = m_core.moduleSize;
  return true;
}

}  // namespace quorvex::qcr
