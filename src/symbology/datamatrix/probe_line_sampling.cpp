// DMSampler's route for symbols whose modules are unevenly spaced.

#include <algorithm>
#include <limits>

#include "bounds/datamatrix/timing_pattern.h"
#include "symbology/datamatrix/dm_sampler.h"
#include "symbology/datamatrix/timing_runs.h"

namespace quorvex::qcr {
namespace {

using codec::ResultPoint;
using codec::datamatrix::GetDataMatrixVersionForDimensions;
using codec::datamatrix::LineEnd;
using codec::datamatrix::RunsBetween;
using codec::datamatrix::SymbolSize;

// One of the two timing sides, from its end at the finder pattern to the top-right corner. The points of the top
// side run that way; those of the right side run from the top-right corner down.
class TimingSide {
 public:
  TimingSide(const QVMatrix& image, ResultPoint& finderEnd, ResultPoint& topRight, int moduleCount, bool fromFinder)
      : moduleCount(moduleCount),
        m_image(image),
        m_finderEnd(finderEnd),
        m_topRight(topRight),
        m_fromFinder(fromFinder),
        m_detectedLine(TruncPoint(finderEnd), TruncPoint(topRight)) {}

  bool IsTraced() const { return !points.empty(); }

  // Sets one point for each module, when the side shows exactly as many runs as it has modules. The runs are walked
  // from the finder end and laid off from the end the points start at, where they are most accurate.
  void Trace() {
    points.clear();
    std::vector<int> runs = RunsBetween(m_image, RoundPoint(m_finderEnd), RoundPoint(m_topRight), LineEnd::Included);
    const float length = ResultPoint::distance(m_finderEnd, m_topRight);
    // A side of one module, or with both corners on one point, has no direction to lay points off along.
    if (std::ssize(runs) != moduleCount || runs.size() < 2 || length == 0) return;
    const ResultPoint& origin = m_fromFinder ? m_finderEnd : m_topRight;
    const ResultPoint& end = m_fromFinder ? m_topRight : m_finderEnd;
    if (!m_fromFinder) std::ranges::reverse(runs);
    points.reserve(moduleCount);
    points.push_back(origin);
    int offset = runs.front();
    for (size_t i = 1; i + 1 < runs.size(); offset += runs[i++]) {
      points.emplace_back(origin + (end - origin) * ((offset + runs[i] / 2.0f) / length));
    }
    points.push_back(end);
  }

  // Moves both corners onto the most regular timing pattern among five parallel lines, and gives its colour changes.
  std::optional<int> RefineByProbeLines(float step) {
    std::optional<int> transitions;
    // The best deviation so far is kept as a whole number: a later line wins only when it lies below that.
    int leastDeviation = std::numeric_limits<int>::max();
    for (const QV_LineSegmentEnhanced& line : TimingProbeLines(m_detectedLine, step)) {
      const QV_BinaryImageProbeLine probe(m_image, line);
      if (JudgeTimingPatternRuns(probe.GetSegmentInfoVector(), probe.GetPixelLength()).type != SideType::Timing)
        continue;
      const float deviation = CalcTimingRunDeviation(probe.GetSegmentInfoVector());
      if (!(deviation < static_cast<float>(leastDeviation))) continue;
      leastDeviation = MathUtils::trunc(deviation);
      transitions = probe.RunCount() - 1;
      m_finderEnd = ResultPoint(probe.Start(), true);
      m_topRight = ResultPoint(probe.End(), true);
    }
    return transitions;
  }

  int moduleCount;
  std::vector<ResultPoint> points;

 private:
  const QVMatrix& m_image;
  ResultPoint& m_finderEnd;
  ResultPoint& m_topRight;
  bool m_fromFinder;
  const QV_LineSegmentEnhanced m_detectedLine;
};

}  // namespace

std::array<QV_LineSegmentEnhanced, 5> TimingProbeLines(const QV_LineSegmentEnhanced& side, float step) {
  const int near = MathUtils::round(step), back = MathUtils::round(3 * step);
  std::array<QV_LineSegmentEnhanced, 5> lines{side, side, side, side, side};
  const std::pair<Direction, int> moves[] = {
      {Direction::Left, near}, {Direction::Left, near}, {Direction::Right, back}, {Direction::Right, near}};
  for (size_t k = 0; k < std::size(moves); ++k) {
    lines[k + 1] = lines[k];
    lines[k + 1].TranslateBasedOnDirection(moves[k].first, moves[k].second);
  }
  return lines;
}

float CalcTimingRunDeviation(std::span<const SegmentInfo> runs) {
  // The inner runs alternate in colour: those at odd places are of one colour, those at even places of the other.
  const size_t inner = runs.size() < 2 ? 0 : runs.size() - 2;
  std::array<double, 2> mean{};
  std::array<int, 2> count{};
  for (size_t i = 1; i <= inner; ++i) {
    mean[i % 2] += runs[i].length;
    ++count[i % 2];
  }
  for (int colour = 0; colour < 2; ++colour) mean[colour] = count[colour] ? mean[colour] / count[colour] : 0;
  float deviation = 0;
  for (size_t i = 1; i <= inner; ++i)
    deviation = static_cast<float>(deviation + MathUtils::Square(runs[i].length - mean[i % 2]));
  return deviation;
}

SymbolSize SnapRevisedSize(SymbolSize size, bool oddSize) {
  if (oddSize) return size.OddSquare();
  // A size is kept as it stands when it is allowed with its columns and rows swapped.
  const SymbolSize lying = size.TransposedIf(true);
  return GetDataMatrixVersionForDimensions(lying.rows, lying.columns) ? size : SizeOf(NearestVersion(size));
}

void DMSampler::SampleByProbeLines(DMSamplerResult& result) const {
  ResultPoint &topLeft = result.points[0], &topRight = result.points[1], &bottomRight = result.points[2];
  TimingSide top(m_binaryImage, topLeft, topRight, result.dimensionX, true);
  TimingSide right(m_binaryImage, bottomRight, topRight, result.dimensionY, false);
  top.Trace();
  right.Trace();

  for (const auto& [side, other] : {std::pair(&top, &right), std::pair(&right, &top)}) {
    if (side->IsTraced()) continue;
    const auto count = side->RefineByProbeLines(std::max(result.moduleSize / 4, 1.0f));
    if (!count) return;
    // A side that agrees with the detector vouches for the size.
    if (other->IsTraced() || *count == side->moduleCount) {
      side->Trace();
    } else {
      side->moduleCount = *count;
      result.dimensionsRevised = true;
    }
  }

  if (result.dimensionsRevised) {
    const SymbolSize size = SnapRevisedSize({top.moduleCount, right.moduleCount}, m_oddSize);
    top.moduleCount = size.columns;
    right.moduleCount = size.rows;
    top.Trace();
    right.Trace();
    result.transform = CreateTransform(topLeft, topRight, result.points[3], bottomRight, size.columns, size.rows);
    result.SetDimensions(size.columns, size.rows);
  }
  if (!top.IsTraced() || !right.IsTraced()) return;
  result.columnPoints = std::move(top.points);
  result.rowPoints = std::move(right.points);
  // Both lists end at the corner itself, wherever the refinement of the right side has moved it since.
  result.columnPoints.back() = result.rowPoints.front() = topRight;
}

}  // namespace quorvex::qcr
