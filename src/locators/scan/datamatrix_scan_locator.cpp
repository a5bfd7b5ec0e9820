#include "locators/scan/datamatrix_scan_locator.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr QVPoint kUp{0, -1};
constexpr QVPoint kDown{0, 1};
constexpr QVPoint kDatamatrixScanLocatorRight{1, 0};

// The first ink on the way, if it is near and there is room beyond it. Any value but paper counts as ink, here and in
// the runs: the contour image holds only the two, so this reads as a test for 255 would.
std::optional<QVPoint> FindEdgeStart(const QVMatrix& image, const EdgeRequest& request, float moduleSize) {
  constexpr int kMinRoom = 5;
  QVPoint point = image.ClampPoint(request.from);
  for (int gap = MathUtils::round(3 * moduleSize); gap > 0 && !image.IsInk(point); --gap) point += request.step;
  return image.IsInk(point) && image.isValidPoint(point + request.step * kMinRoom) ? std::optional(point)
                                                                                   : std::nullopt;
}

// The length of the run at `start` whose colour is that of the pixel `skip` steps on; nothing when the image ends it.
std::optional<int> MeasureRun(const QVMatrix& image, QVPoint start, QVPoint step, int skip) {
  const bool ink = image.IsInk(start + step * skip);
  for (int length = 1; image.isValidPoint(start + step * length); ++length) {
    if (image.IsInk(start + step * length) != ink) return length;
  }
  return std::nullopt;
}

// The left side starts one or two modules before the stretch, and runs up from a bottom row or down from a top row,
// in that order. Each walk begins a module outside the row and crosses it, so that the side takes in the row's own
// module and its start gives the timing side drawn from it. Begun a module inside the symbol instead and walked away
// from the row, the side lacks a module and a half: the side of an 8 x 32 symbol then falls short of a quarter of its
// width, and the symbol is lost in all four turns.
std::optional<EdgeTrace> TraceLeftSide(const QVMatrix& image, const ModuleStretch& stretch, int minLength,
                                       int maxLength) {
  for (const QVPoint step : {kUp, kDown}) {
    for (const float modulesBefore : {1.5f, 0.5f}) {
      const QVPoint onRow(stretch.Columns().first - MathUtils::round(modulesBefore * stretch.moduleSize), stretch.row);
      const EdgeRequest request{onRow - step * MathUtils::round(stretch.moduleSize), step, minLength, maxLength};
      if (const auto trace = TraceEdgeRuns(image, request, stretch.moduleSize)) return trace;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<EdgeTrace> TraceEdgeRuns(const QVMatrix& image, const EdgeRequest& request, float moduleSize) {
  constexpr int kMinTimingRuns = 5;
  constexpr float kMinTimingScore = 0.8f;
  const std::optional<QVPoint> start = FindEdgeStart(image, request, moduleSize);
  if (!start) return std::nullopt;
  const QVPoint step = request.step;
  const auto fits = [&](int length) { return length >= request.minLength && length <= request.maxLength; };
  std::optional<int> run = MeasureRun(image, *start, step, 1);
  if (request.type != SideType::Timing && run && fits(*run))
    return EdgeTrace{{*start, *start + step * (*run - 1)}, SideType::Solid};
  if (request.type == SideType::Solid) return std::nullopt;

  // The module runs are summed as they are measured rather than listed: the test reads only their count, their total
  // and their likeness to a module, so no list is kept and no size to reserve for one is asked of the caller.
  int count = 0;
  int length = 0;
  float score = 0;
  while (run && *run >= MathUtils::round(0.5f * moduleSize) && *run <= MathUtils::round(1.5f * moduleSize)) {
    ++count;
    length += *run;
    score += MathUtils::SizeLikeness(*run, moduleSize);
    run = MeasureRun(image, *start + step * length, step, 0);
  }
  if (count < kMinTimingRuns) return std::nullopt;
  const int lightCorner = MathUtils::round(static_cast<float>(length) / count);
  if (!fits(length + lightCorner) || score < kMinTimingScore * count) return std::nullopt;
  // Along a row the ends are placed as along a column, by the walk's direction: taken literally for both horizontal
  // walks alike, a walk to the left would end a pixel past its last module and one to the right with the light corner
  // inside it. The start moves back to the light corner on either axis.
  const Line modules(*start, *start + step * (length - 1));
  if (request.endsAtLightCorner)
    return EdgeTrace{{modules.Start(), modules.End() + step * lightCorner}, SideType::Timing};
  return EdgeTrace{{modules.Start() - step * lightCorner, modules.End()}, SideType::Timing};
}

bool QCRDMDirectScanLocator::LocateDataMatrixFromStretch(const ModuleStretch& stretch) {
  const float moduleSize = stretch.moduleSize;
  const int width = stretch.Columns().Width() + MathUtils::round(2 * moduleSize);
  const bool allowsFlat = m_minRatio > 0 && m_minRatio < 0.25f;
  // The limits are whole pixels, truncated; the flat-symbol ones too, though a side a fraction of a pixel shorter
  // than its limit then passes.
  const auto least = [&](int length) { return MathUtils::trunc(length * (allowsFlat ? m_minRatio : 0.8f)); };
  const auto most = [](int length) { return MathUtils::trunc(length * 1.2f); };

  const auto left = TraceLeftSide(Image(), stretch,
                                  allowsFlat ? MathUtils::trunc(0.6f * width * m_minRatio) : width / 4, most(width));
  if (!left) return false;
  const auto base = TraceEdgeRuns(
      Image(), {left->line.End(), kDatamatrixScanLocatorRight, least(width), most(width), SideType::Solid}, moduleSize);
  if (!base) return false;
  const bool rowIsTop = left->line.Delta().y > 0;
  const bool leftIsSolid = left->type == SideType::Solid;
  const int height = left->line.GetPixelLength();
  const auto right = TraceEdgeRuns(Image(),
                                   {base->line.End(), rowIsTop ? kUp : kDown, least(height), most(height),
                                    leftIsSolid ? SideType::Timing : SideType::Solid, true},
                                   moduleSize);
  if (!right) return false;

  const Line timing(left->line.Start(), right->line.End());
  const auto corners = CornersNearImage(
      Image(), {rowIsTop ? timing : base->line, right->line, rowIsTop ? base->line : timing, left->line});
  if (!corners) return false;
  m_firstEdgeSide = rowIsTop ? (leftIsSolid ? 3 : 2) : (leftIsSolid ? 0 : 1);

  QCR_CodeArea& area = StartArea(family::kDataMatrix);
  area.SetVertices(*corners);
  area.ReorderVertices(m_firstEdgeSide);
  area.dataMatrix.sides = {
      {{SideType::Solid}, {SideType::Timing, moduleSize}, {SideType::Timing, moduleSize}, {SideType::Solid}}};
  area.moduleSize = moduleSize;
  return AddCodeAreaIfNew();
}

}  // namespace quorvex::qcr
