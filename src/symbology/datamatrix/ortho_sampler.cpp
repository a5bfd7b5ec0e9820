#include "symbology/datamatrix/ortho_sampler.h"

#include <algorithm>

#include "bounds/edge_search/small_step_adjuster.h"
#include "bounds/probes/pixel_profile.h"
#include "platform/core/log.h"
#include "symbology/datamatrix/module_edge_fit.h"

namespace quorvex::qcr {
namespace {

using codec::ResultPoint;
using codec::datamatrix::SymbolSize;

bool HasGivenSize(const QCR_CodeArea& area) { return area.dataMatrix.columns > 0 && area.dataMatrix.rows > 0; }
bool IsEdgeFixed(const QCR_CodeArea& area, int edge) { return HasGivenSize(area) && !area.dataMatrix.refineEdge[edge]; }

enum class EdgeAdjustment {
  Adjusted,
  Restored,  // An edge moved suspiciously far, so all are back where they were.
  Failed,    // There is no finder pattern near the area's edge.
};

EdgeAdjustment AdjustEdges(const QVMatrix& image, QCR_CodeArea& area) {
  constexpr float kMaxSolidMoveModules = 4;
  constexpr int kMaxTurnDegrees = 5;
  const QuadPoints original = area.GetVertices();
  const CodeAreaBdInfo input(area);
  SmallStepBoundAdjuster adjuster(input, image);
  for (const int edge : {2, 3, 0, 1}) {
    if (IsEdgeFixed(area, edge)) continue;
    const int moved = adjuster.AdjustBoundLine(edge, {.moveStep = 1, .maxMoveStep = 1});
    if (edge >= 2 && moved > kMaxSolidMoveModules * area.moduleSize) return EdgeAdjustment::Failed;
    const int turned = input.InputEdge(edge).CalcAngleBetweenLines(area.GetEdge(edge), AngleDomain::Acute);
    if (moved > area.moduleSize || turned > kMaxTurnDegrees) {
      area.SetVertices(original);
      return EdgeAdjustment::Restored;
    }
  }
  area.InitQuad();
  return EdgeAdjustment::Adjusted;
}

// A line along a timing side whose runs are regular.
struct EdgeCountRecord {
  QV_LineSegmentEnhanced line;
  int moduleCount;
  float moduleSize;
  SegmentInfo lastRegularRun;
};

// Probes edge 0 or 1 on lines ever further inside the symbol, and takes the one with the median count.
std::optional<EdgeCountRecord> CountAlongEdge(const QVMatrix& image, const QV_LineSegmentEnhanced& edgeLine, int edge,
                                              float moduleSize) {
  constexpr int kMaxLines = 8;
  constexpr int kMinRegularity = 70;
  constexpr int kMinModuleCount = 6;
  const int step = std::max(MathUtils::trunc(moduleSize / kMaxLines), 1);

  std::vector<EdgeCountRecord> records;
  QV_BinaryImageProbeLine probe;
  QV_LineSegmentEnhanced line = edgeLine;
  for (int i = 0; i < kMaxLines && i * step <= moduleSize; ++i) {
    // Each line lies a step further inside than the last, the move rounded to whole pixels where it is made.
    if (i > 0) line.TranslateBasedOnDirection(Direction::Right, step);
    // Both sides are probed from their end at the finder pattern.
    ScanParameters parameters(image, line.GetVertex(edge), line.GetVertex(1 - edge));
    parameters.firstRunColor = kInk;
    probe.Reset(parameters);
    const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
    if (runs.empty() || runs.front().startPoint.DistanceTo(parameters.start) > 2 * moduleSize) continue;

    const ModuleSizeEstimate estimate = EstimateModuleSizeAlongLine(runs);
    if (estimate.score <= kMinRegularity || estimate.lastIndex < 0) continue;
    const float runLength = estimate.moduleSize * probe.StepLength();
    const int count = MathUtils::round(line.GetRealLength() / runLength);
    if (count >= kMinModuleCount) records.push_back({line, count, runLength, runs[estimate.lastIndex]});
  }
  if (records.empty()) return std::nullopt;
  std::ranges::stable_sort(records, {}, &EdgeCountRecord::moduleCount);
  return records[records.size() / 2];
}

// The timing pattern of the other side ends at this one. If it ends well before the line, the line lies too far out.
QV_LineSegmentEnhanced MovedToEndOf(const EdgeCountRecord& otherSide, const QV_LineSegmentEnhanced& line) {
  int gap = MathUtils::trunc(line.CalcAbsDistanceToPoint(otherSide.lastRegularRun.endPoint));
  if (otherSide.lastRegularRun.color == kInk) gap = MathUtils::trunc(gap - otherSide.moduleSize);
  return gap > otherSide.moduleSize && gap < 3 * otherSide.moduleSize ? line.Translated(Direction::Right, gap) : line;
}

// Columns, then rows; 0 for a side that shows no timing pattern. A side that only reads on a second try is moved there.
std::array<int, 2> CountModules(const QVMatrix& image, QCR_CodeArea& area) {
  std::array<int, 2> counts{};
  std::array<std::optional<EdgeCountRecord>, 2> records;
  for (const int edge : {0, 1}) {
    if (IsEdgeFixed(area, edge)) {
      counts[edge] = edge == 0 ? area.dataMatrix.columns : area.dataMatrix.rows;
    } else if ((records[edge] = CountAlongEdge(image, area.GetEdge(edge), edge, area.moduleSize))) {
      counts[edge] = records[edge]->moduleCount;
    }
  }

  const int edge = counts[0] == 0 ? 0 : 1;
  if (counts[edge] > 0 || !records[1 - edge]) return counts;
  const QV_LineSegmentEnhanced moved = MovedToEndOf(*records[1 - edge], area.GetEdge(edge));
  if (const auto record = CountAlongEdge(image, moved, edge, area.moduleSize)) {
    counts[edge] = record->moduleCount;
    area.SetEdge(edge, record->line);
    area.InitQuad();
  }
  return counts;
}

}  // namespace

bool CompleteMissingCount(const QCR_CodeArea& area, std::array<int, 2>& counts) {
  constexpr int kShortestSide = 8;
  const int edge = counts[0] == 0 ? 0 : 1, otherCount = counts[1 - edge];
  if (otherCount < kShortestSide) return false;
  const float length = area.GetEdge(edge).GetRealLength(), otherLength = area.GetEdge(1 - edge).GetRealLength();
  const float moduleLength = otherLength / otherCount;
  if (moduleLength > 2 * area.moduleSize || (otherCount == kShortestSide && otherLength > length)) return false;
  counts[edge] = MathUtils::round(length / moduleLength);
  return true;
}

std::optional<Matrix3> DMOrthoSampler::CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft,
                                                       QVPointF bottomRight, int dimensionX, int dimensionY) const {
  return TransformFromOuterCorners({topLeft, topRight, bottomRight, bottomLeft}, dimensionX, dimensionY);
}

std::optional<DMSamplerResult> DMOrthoSampler::SupplementLocationInfo(const QCR_CodeArea& area) const {
  auto result = FitLocation(area);
  QVLog::WriteTextLog(9, "DMOrthoSampler::SupplementLocationInfo corners size %d", result ? 4 : 0);
  return result;
}

std::optional<DMSamplerResult> DMOrthoSampler::FitLocation(const QCR_CodeArea& area) const {
  const QVRef<QCR_CodeArea> work = area.Clone();
  const EdgeAdjustment adjustment = AdjustEdges(m_binaryImage, *work);
  if (adjustment == EdgeAdjustment::Failed || IsStopped()) return std::nullopt;

  std::array<int, 2> counts = CountModules(m_binaryImage, *work);
  if (counts[0] == 0 || counts[1] == 0) {
    if (adjustment == EdgeAdjustment::Restored || !CompleteMissingCount(*work, counts)) return std::nullopt;
  }
  const auto size = ApplySizeRules({counts[0], counts[1]}, area);
  if (!size) return std::nullopt;

  // A symbol of a given size may be cut off by the image's border.
  const bool given = HasGivenSize(area);
  const auto corner = [&](int i) { return ResultPoint(work->GetVertex(i), given); };
  auto result = MakeResult({{corner(0), corner(1), corner(2), corner(3)}, *size});
  if (!result) return std::nullopt;
  result->mayLeaveImage = given;
  if (!given) result->transform = FitEdgesToModules(m_binaryImage, *work, *size);
  return result;
}

std::optional<SymbolSize> DMOrthoSampler::ApplySizeRules(SymbolSize counted, const QCR_CodeArea& area) const {
  constexpr int kMaxMiscountOfGivenSize = 3;
  if (m_oddSize) return counted == counted.OddSquare() ? std::optional(counted) : std::nullopt;

  const SymbolSize lying = counted.TransposedIf(counted.IsStanding());
  const SymbolSize nearest = SizeOf(NearestVersion(lying));
  if (HasGivenSize(area) && SizeDistance(nearest, lying) > kMaxMiscountOfGivenSize) return std::nullopt;
  if (!SnapToAllowedDataMatrixSize(area.sizeSettings.get(), nearest)) return std::nullopt;
  return nearest.TransposedIf(counted.IsStanding());
}

}  // namespace quorvex::qcr
