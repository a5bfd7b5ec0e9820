#include <algorithm>

#include "platform/analysis/probe_line.h"
#include "platform/imaging/image_process.h"
#include "symbology/qr/alignment_centre_search.h"
#include "symbology/twod/deblur/code_boundary.h"

namespace quorvex::qcr {
namespace {

using Probe = QV_BinaryImageProbeLine;

// A side of the ring is a line of dark pixels with at most one in twenty light.
constexpr float kSideDarkShare = 0.95f;
// The ring of an alignment pattern is 5 modules across, its light inside 3; blur and tilt may stretch it.
constexpr float kMinRingModules = 3.5f;
constexpr float kInsideModules = 3;
constexpr float kMaxRingModules = 5;
constexpr float kMinSideGapModules = 2;
// Small modules are scanned at every pixel, larger ones at every half module.
constexpr float kFineScanModuleSize = 3;
// A centre with more than six light pixels of the nine around it is no centre module.
constexpr int kMaxLightAroundCentre = 6;

struct RingScan {
  explicit RingScan(float moduleSize)
      : step(moduleSize < kFineScanModuleSize ? 1 : MathUtils::round(moduleSize * 0.5f)),
        minInside(MathUtils::round(kInsideModules * moduleSize)),
        minRing(MathUtils::round(kMinRingModules * moduleSize)),
        maxRing(MathUtils::round(kMaxRingModules * moduleSize)),
        minLight(MathUtils::trunc(kMinSideGapModules * moduleSize)),
        bridgeGaps(moduleSize >= kFineScanModuleSize) {}

  int step;
  int minInside;
  int minRing;
  int maxRing;
  int minLight;
  bool bridgeGaps;
};

Probe MakeProbe(const QVMatrix& image, QVPoint from, QVPoint to, int firstRunColor, const RingScan& scan) {
  Probe::ParameterObject parameters(image, from, to);
  parameters.firstRunColor = firstRunColor;
  if (scan.bridgeGaps) parameters.gapMode = Probe::GapMode::Bridge;
  return Probe(parameters);
}

// Dark runs come at the even places of a probe that starts with one.
Probe DarkRunProbe(const QVMatrix& image, QVPoint from, QVPoint to, const RingScan& scan) {
  return MakeProbe(image, from, to, kInk, scan);
}

bool IsDarkSide(const QVMatrix& image, int column, int top, int bottom, const RingScan& scan) {
  const Probe probe = MakeProbe(image, {column, top}, {column, bottom}, Probe::kAnyColor, scan);
  return probe.RunCount() > 0 && probe.CalcWhitePixelRatio() >= kSideDarkShare;
}

struct LightStretch {
  float length = 0;
  Probe probe;
};

LightStretch MeasureLight(const QVMatrix& image, QVPoint from, QVPoint to, int span, const RingScan& scan) {
  Probe probe = MakeProbe(image, from, to, kPaper, scan);
  return {(1 - probe.CalcWhitePixelRatio()) * static_cast<float>(span), std::move(probe)};
}

// The right side of a ring whose left side is `left`, between two and five modules away.
std::optional<int> FindRightSide(const QVMatrix& image, int left, int top, int bottom, float moduleSize,
                                 const RingScan& scan) {
  const int last = std::min(left + scan.maxRing, image.GetCols() - 1);
  for (int right = MathUtils::trunc(left + kMinSideGapModules * moduleSize); right <= last; right += scan.step) {
    if (IsDarkSide(image, right, top, bottom, scan)) return right;
  }
  return std::nullopt;
}

// The inside of a ring whose top side runs along `top` and bottom side along `bottom`, searched from its left side.
std::optional<RingInterior> FindBetweenRows(const QVMatrix& image, int top, int bottom, int first, int last,
                                            float moduleSize, const RingScan& scan) {
  for (int left = first; left < last - scan.minInside; left += scan.step) {
    if (!IsDarkSide(image, left, top, bottom, scan)) continue;
    const std::optional<int> right = FindRightSide(image, left, top, bottom, moduleSize, scan);
    if (!right) continue;
    const float limit = static_cast<float>(scan.minLight);
    const LightStretch down =
        MeasureLight(image, {left + scan.step, top}, {left + scan.step, bottom}, bottom - top, scan);
    if (limit > down.length) continue;
    const LightStretch across =
        MeasureLight(image, {left, top + scan.step}, {*right, top + scan.step}, *right - left, scan);
    if (limit > across.length) continue;

    RingInterior interior{top, bottom, left, *right};
    const auto& downRuns = down.probe.GetSegmentInfoVector();
    if (!downRuns.empty() && downRuns[0].endPoint.y - downRuns[0].startPoint.y > scan.minLight) {
      interior.top = downRuns[0].startPoint.y;
      interior.bottom = downRuns[0].endPoint.y;
    }
    const auto& acrossRuns = across.probe.GetSegmentInfoVector();
    if (!acrossRuns.empty() && acrossRuns[0].endPoint.x - acrossRuns[0].startPoint.x > scan.minLight) {
      interior.left = acrossRuns[0].startPoint.x;
      interior.right = acrossRuns[0].endPoint.x;
    }
    return interior;
  }
  return std::nullopt;
}

// Below a dark run of a row: a second dark row two to five modules lower, joined to it by dark columns.
std::optional<RingInterior> FindBelowRun(const QVMatrix& image, int top, int first, int last, float moduleSize,
                                         const RingScan& scan) {
  const int lastRow = std::min(top + scan.maxRing, image.GetRows() - 1);
  for (int bottom = MathUtils::trunc(top + kMinSideGapModules * moduleSize); bottom <= lastRow; bottom += scan.step) {
    const Probe row = DarkRunProbe(image, {first, bottom}, {last, bottom}, scan);
    const auto& runs = row.GetSegmentInfoVector();
    for (size_t i = 0; i < runs.size(); i += 2) {
      const int from = std::max(first, first + runs[i].startOffset);
      const int to = std::min(last, first + runs[i].startOffset + runs[i].length);
      if (to - from < scan.minRing || from >= to - scan.minInside) continue;
      if (auto interior = FindBetweenRows(image, top, bottom, from, to, moduleSize, scan)) return interior;
    }
  }
  return std::nullopt;
}

}  // namespace

bool FindRingInterior(const QVMatrix& closedImage, float moduleSize, RingInterior& interior) {
  const RingScan scan(moduleSize);
  const int rows = closedImage.GetRows();
  const int columns = closedImage.GetCols();
  for (int y = 1; y <= rows - scan.minInside; y += scan.step) {
    const Probe row = DarkRunProbe(closedImage, {0, y}, {columns - 1, y}, scan);
    const auto& runs = row.GetSegmentInfoVector();
    for (size_t i = 0; i < runs.size(); i += 2) {
      if (runs[i].length < scan.minRing) continue;
      const int first = runs[i].startPoint.x;
      const int last = std::min(first + runs[i].length, columns - 1);
      if (auto found = FindBelowRun(closedImage, y, first, last, moduleSize, scan)) {
        interior = *found;
        return true;
      }
    }
  }
  return false;
}

bool LocateAlignmentCentreByRing(const QVMatrix& window, const QVMatrix& binaryWindow, float moduleSize,
                                 AlignmentSearchRecord& record, const QVTimeoutChecker* timeout) {
  // Closing fills light gaps narrower than a third of a module inside the dark ring.
  const int closing = std::max(2, MathUtils::round(moduleSize / 3));
  const QVMatrix dilated =
      QVBlur::Morphology(binaryWindow, MorphOperation::Dilate, MorphShape::Rectangle, closing, closing);
  const QVMatrix closed = QVBlur::Morphology(dilated, MorphOperation::Erode, MorphShape::Rectangle, closing, closing);
  RingInterior interior;
  if (!FindRingInterior(closed, moduleSize, interior)) return false;

  const int inset = MathUtils::round(moduleSize) / 2;
  // The light square's sides are moved onto the grey edges of the ring.
  BoundarySearchContext context(window, timeout);
  const CodeBoundaryRequest request{
      .rect = {interior.top + inset, interior.bottom - inset, interior.left + inset, interior.right - inset},
      .window = MathUtils::round(moduleSize),
      .mode = BoundaryMode::Iterative,
      .polaritySet = PolaritySet::LightInside,
      .kind = BoundaryScoreKind::Strict,
      .family = family::kNone};
  const std::optional<CodeCornersF> corners = RefineCodeBoundary(context, request);
  if (!corners) return false;

  QVPoint sum;
  for (QVPointF corner : corners->Clockwise()) sum = sum + RoundPoint(corner);
  const QVPoint centre{sum.x / 4, sum.y / 4};
  int light = 0;
  for (int y = std::max(centre.y - 1, 0); y <= std::min(centre.y + 1, binaryWindow.GetRows() - 1); ++y) {
    for (int x = std::max(centre.x - 1, 0); x <= std::min(centre.x + 1, binaryWindow.GetCols() - 1); ++x) {
      light += binaryWindow.at(x, y) == kPaper;
    }
  }
  if (light > kMaxLightAroundCentre) return false;
  record.found = centre;
  return true;
}

}  // namespace quorvex::qcr
